/*
 * Checks the property getters against real environment variables. Each test sets or unsets a
 * variable through a scoped helper, calls the getters and compares the answer with a default
 * chosen so that it can be told from a parsed value. The tables cover trimming, word lists, signs
 * and the limits of both integer widths; the remaining tests cover raw text, refused keys and the
 * setter. The tests share the process environment, so they rely on the helper clearing up after
 * each case.
 */
#include "qor/compat/SystemPropertiesProxy.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace qor {
namespace {

using S = SystemPropertiesProxy;

// Sets one environment variable for the test's lifetime.
class SystemPropertiesEnv {
public:
    // A null value makes sure the variable is absent, whatever the process inherited. An empty
    // string still sets it, which the getters treat differently.
    SystemPropertiesEnv(std::string name, const char* value) : name_(std::move(name)) {
        if (value)
            ::setenv(name_.c_str(), value, 1);
        else
            ::unsetenv(name_.c_str());
    }
    // Unsets the variable instead of restoring an earlier value, so an inner instance for the same
    // name would also end the outer one's setting.
    ~SystemPropertiesEnv() { ::unsetenv(name_.c_str()); }
    // A copy would unset the variable when it died, while the original still relied on it.
    SystemPropertiesEnv(const SystemPropertiesEnv&) = delete;
    SystemPropertiesEnv& operator=(const SystemPropertiesEnv&) = delete;

private:
    std::string name_;
};

constexpr const char* kSysPropKey = "QOR_SYSPROP_TEST";

TEST(SystemPropertiesProxyTest, GetBooleanReadsTheTwoWordListsOtherwiseTheDefault) {
    struct Case {
        const char* value;  // nullptr: unset
        bool def;
        bool expected;
    };
    // "maybe" and the unset case appear with both defaults, which shows that the default is passed
    // through and not a fixed answer.
    const std::vector<Case> cases = {
        {" Yes ", false, true},
        {"\ton\n", false, true},
        {"TRUE", false, true},
        {"1", false, true},
        {"y", false, true},
        {"No", true, false},
        {" off ", true, false},
        {"0", true, false},
        {"FALSE", true, false},
        {"n", true, false},
        {"maybe", true, true},
        {"maybe", false, false},
        {"", true, true},
        {"yes please", false, false},
        {nullptr, true, true},
        {nullptr, false, false},
        // Unicode white space and line breaks are trimmed too (U+3000, U+00A0, U+2028, U+0085).
        {"\u3000yes\u3000", false, true},
        {"\u00a0off\u2028", true, false},
        {"\u0085\u3000", true, true},
        // A zero-width space is no white space.
        {"\u200byes", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        // Lives for one iteration, so the next case starts with the variable unset.
        SystemPropertiesEnv env(kSysPropKey, c.value);
        EXPECT_EQ(S::getBoolean({}, kSysPropKey, c.def), c.expected);
    }
}

TEST(SystemPropertiesProxyTest, GetIntAndGetLongReadSignedDecimalsOnly) {
    struct Case {
        const char* value;
        std::int64_t expectedLong;  // with default -99
        int expectedInt;            // with default -99
    };
    // The rows around 2147483647 and the 64-bit limits separate the two getters: 2147483648 is a
    // valid long, but getInt falls back to -99.
    const std::vector<Case> cases = {
        {"+42", 42, 42},
        {"-7", -7, -7},
        {" 15\n", 15, 15},
        {"0", 0, 0},
        {"1 2", -99, -99},
        {"0x1F", -99, -99},
        {"12345678901234567890", -99, -99},
        {"9223372036854775807", INT64_MAX, -99},
        {"-9223372036854775808", INT64_MIN, -99},
        {"9223372036854775808", -99, -99},
        {"2147483648", 2147483648, -99},
        {"-2147483648", -2147483648LL, INT32_MIN},
        {"+", -99, -99},
        {"-", -99, -99},
        {"", -99, -99},
        {"  ", -99, -99},
        {"+-1", -99, -99},
        {"4.0", -99, -99},
        {"٣", -99, -99},  // a non-ASCII digit
        {"\u300017\u3000", 17, 17},
        {"\u00a0-3\u2029\u0085", -3, -3},
        {"\u3000", -99, -99},
        {"17\u200b", -99, -99},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        SystemPropertiesEnv env(kSysPropKey, c.value);
        EXPECT_EQ(S::getLong({}, kSysPropKey, -99), c.expectedLong);
        EXPECT_EQ(S::getInt({}, kSysPropKey, -99), c.expectedInt);
    }
    // The defaults 5 and 6 differ from -99 and from each other, so neither answer can be a
    // leftover from the table.
    SystemPropertiesEnv unset(kSysPropKey, nullptr);
    EXPECT_EQ(S::getLong({}, kSysPropKey, 5), 5);
    EXPECT_EQ(S::getInt({}, kSysPropKey, 6), 6);
}

TEST(SystemPropertiesProxyTest, GetReturnsTheStoredValueOrTheDefault) {
    {
        // The blanks must survive, since only the parsing getters trim.
        SystemPropertiesEnv env(kSysPropKey, "  raw value ");
        EXPECT_EQ(S::get({}, kSysPropKey), "  raw value ");
        EXPECT_EQ(S::get({}, kSysPropKey, "def"), "  raw value ");
    }
    {
        SystemPropertiesEnv env(kSysPropKey, "");
        EXPECT_EQ(S::get({}, kSysPropKey, "def"), "");  // an empty variable is set
    }
    SystemPropertiesEnv unset(kSysPropKey, nullptr);
    EXPECT_EQ(S::get({}, kSysPropKey), "");
    EXPECT_EQ(S::get({}, kSysPropKey, "def"), "def");
    EXPECT_EQ(S::get({}, "", "def"), "def");
}

TEST(SystemPropertiesProxyTest, KeysOfMoreThan32BytesHaveNoValue) {
    // The prefix has 12 bytes, so 20 more letters make exactly 32, the longest key allowed.
    const std::string key32 = "QOR_SYSPROP_" + std::string(20, 'A');
    const std::string key33 = key32 + "B";
    ASSERT_EQ(key32.size(), 32u);
    SystemPropertiesEnv env32(key32, "32");
    // The longer variable really is set, so the default below can only come from the length limit.
    SystemPropertiesEnv env33(key33, "33");
    EXPECT_EQ(S::get({}, key32, "def"), "32");
    EXPECT_EQ(S::get({}, key33, "def"), "def");
    EXPECT_EQ(S::getInt({}, key33, 1), 1);
}

TEST(SystemPropertiesProxyTest, AKeyHoldingAnEqualsSignOrNulDoesNotReadAnotherVariable) {
    // "QOR_SYSPROP_EQ=inner" would otherwise match the variable QOR_SYSPROP_EQ whose value starts "inner=".
    SystemPropertiesEnv env("QOR_SYSPROP_EQ", "inner=secret");
    EXPECT_EQ(S::get({}, "QOR_SYSPROP_EQ=inner", "def"), "def");
    // The explicit length of 16 keeps the NUL and the "x" in the view; built from the bare literal
    // it would stop after 14 bytes and name the existing variable.
    EXPECT_EQ(S::get({}, std::string_view("QOR_SYSPROP_EQ\0x", 16), "def"), "def");
}

TEST(SystemPropertiesProxyTest, SetChangesNothing) {
    {
        SystemPropertiesEnv env(kSysPropKey, "from env");
        S::set({}, kSysPropKey, "mine");
        EXPECT_EQ(S::get({}, kSysPropKey), "from env");
    }
    // Here the variable is unset again, so this shows that set() does not create one either.
    S::set({}, kSysPropKey, "mine");
    EXPECT_EQ(S::get({}, kSysPropKey, "def"), "def");
}

}  // namespace
}  // namespace qor
