/*
 * Checks jsonReadTolerant, which tries a list of keys in order and gives the first usable value,
 * or nothing. Each table row names a reader, a JSON object and the expected result; the
 * parameterized test parses the object, picks the value type from the reader's name and always
 * asks for "a" before "b". Rows with both keys therefore show whether a value under "a" is taken,
 * is passed over in favour of "b", or ends the search. Lists of texts have a test of their own,
 * because their rule for null differs.
 */
#include "qor/util/JsonRecord.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

// Reading one value under a list of keys, the way documents' members with alternative keys are read.
namespace qor {
namespace {

using platform::JsonArray;
using platform::JsonObject;
using platform::JsonValue;

// A failed parse is recorded as a test failure but doesn't stop the test; the caller then goes on
// with an empty object, as it does when the JSON is something other than an object. The object is
// returned as a copy because the parsed value ends with this function.
JsonObject parseObject(const std::string& json) {
    auto value = JsonValue::parse(json);
    EXPECT_TRUE(value.has_value()) << json;
    return value && value->isObject() ? *value->ifObject() : JsonObject();
}

// One reading of the keys ["a", "b"] from a JSON object, and what it must give.
struct ReaderCase {
    // Chooses the branch of the test: "bool", "integer" or "double"; any other word, "text" in the
    // table, reads a string.
    std::string reader;
    std::string json;
    // The monostate means that no key gives a value. Otherwise the alternative held must be the
    // one the reader produces, since std::get throws on a mismatch: an "integer" row needs a
    // std::int64_t, not a double.
    std::variant<std::monostate, bool, std::int64_t, double, std::string> expected;
};

// GoogleTest uses this to print the parameter, so a failing row shows its reader and JSON.
std::ostream& operator<<(std::ostream& out, const ReaderCase& c) { return out << c.reader << " " << c.json; }

class LenientReaderTable : public ::testing::TestWithParam<ReaderCase> {};

TEST_P(LenientReaderTable, ReadsTheFirstUsableKey) {
    const ReaderCase& c = GetParam();
    const JsonObject object = parseObject(c.json);
    if (c.reader == "bool") {
        const auto value = jsonReadTolerant<bool>(object, {"a", "b"});
        if (std::holds_alternative<std::monostate>(c.expected)) {
            EXPECT_EQ(value, std::nullopt);
        } else {
            // Compares the optional itself with the expected value. An empty optional equals no
            // value, so an unexpected miss fails here without being dereferenced.
            EXPECT_EQ(value, std::get<bool>(c.expected));
        }
    } else if (c.reader == "integer") {
        const auto value = jsonReadTolerant<std::int64_t>(object, {"a", "b"});
        if (std::holds_alternative<std::monostate>(c.expected)) {
            EXPECT_EQ(value, std::nullopt);
        } else {
            EXPECT_EQ(value, std::get<std::int64_t>(c.expected));
        }
    } else if (c.reader == "double") {
        const auto value = jsonReadTolerant<double>(object, {"a", "b"});
        if (std::holds_alternative<std::monostate>(c.expected)) {
            EXPECT_EQ(value, std::nullopt);
        } else {
            EXPECT_EQ(value, std::get<double>(c.expected));
        }
    } else {
        const auto value = jsonReadTolerant<std::string>(object, {"a", "b"});
        if (std::holds_alternative<std::monostate>(c.expected)) {
            EXPECT_EQ(value, std::nullopt);
        } else {
            EXPECT_EQ(value, std::get<std::string>(c.expected));
        }
    }
}

using None = std::monostate;
// The rows pair near-alikes that take different paths. For flags the number 2 is true, but the
// text "2" is no flag word, so "b" answers. For integers 1e30 ends the search with nothing
// although "b" holds 1, while the text "99999999999999999999" moves on and gives 6. Truncation
// goes toward zero, so -15.9 gives -15, yet the text "15.0" is not a digit text and is passed
// over.
INSTANTIATE_TEST_SUITE_P(
    EdgeCases, LenientReaderTable,
    ::testing::Values(
        // Flags: words trimmed and case-folded, numbers as "not zero"; other words go on to the next key.
        ReaderCase{"bool", R"({"a": " YES ", "b": false})", true},
        ReaderCase{"bool", R"({"a": "N", "b": true})", false},
        ReaderCase{"bool", R"({"a": 2})", true},
        ReaderCase{"bool", R"({"a": 0.0, "b": true})", false},
        ReaderCase{"bool", R"({"a": -0.0, "b": true})", false},
        ReaderCase{"bool", R"({"a": "on", "b": "y"})", true},
        ReaderCase{"bool", R"({"a": "2", "b": "no"})", false},
        ReaderCase{"bool", R"({"a": "", "b": 1})", true},
        ReaderCase{"bool", R"({"a": "on"})", None{}},
        // Integers: signed digit texts after trimming; a fractional number is the answer, truncated.
        ReaderCase{"integer", R"({"a": "+15", "b": 1})", std::int64_t{15}},
        ReaderCase{"integer", R"({"a": " 15 ", "b": 1})", std::int64_t{15}},
        ReaderCase{"integer", R"({"a": 15.9, "b": 1})", std::int64_t{15}},
        ReaderCase{"integer", R"({"a": -15.9, "b": 1})", std::int64_t{-15}},
        ReaderCase{"integer", R"({"a": 1e30, "b": 1})", None{}},
        ReaderCase{"integer", R"({"a": "15.0", "b": 2})", std::int64_t{2}},
        ReaderCase{"integer", R"({"a": "abc", "b": 3})", std::int64_t{3}},
        ReaderCase{"integer", R"({"a": "", "b": 4})", std::int64_t{4}},
        ReaderCase{"integer", R"({"a": true, "b": 5})", std::int64_t{5}},
        ReaderCase{"integer", R"({"a": "1e3"})", None{}},
        ReaderCase{"integer", R"({"a": "99999999999999999999", "b": 6})", std::int64_t{6}},
        // Texts: untrimmed, numbers in their shortest form, flags as words; an empty text is a value.
        ReaderCase{"text", R"({"a": 3})", std::string("3")},
        ReaderCase{"text", R"({"a": 2.5})", std::string("2.5")},
        ReaderCase{"text", R"({"a": 4.0})", std::string("4")},
        ReaderCase{"text", R"({"a": true})", std::string("true")},
        ReaderCase{"text", R"({"a": "", "b": "y"})", std::string("")},
        ReaderCase{"text", R"({"a": " x ", "b": "y"})", std::string(" x ")},
        ReaderCase{"text", R"({"a": [1], "b": "y"})", std::string("y")},
        // Doubles: whole finite literals after trimming.
        ReaderCase{"double", R"({"a": "1e3"})", 1000.0},
        ReaderCase{"double", R"({"a": " 2.5 "})", 2.5},
        ReaderCase{"double", R"({"a": 7})", 7.0},
        ReaderCase{"double", R"({"a": "2,5", "b": 3})", 3.0},
        ReaderCase{"double", R"({"a": "nan", "b": 4})", 4.0},
        ReaderCase{"double", R"({"a": "1e999", "b": 5})", 5.0},
        ReaderCase{"double", R"({"a": true, "b": 6})", 6.0},
        // Null counts as absent; the first key that gives a value wins.
        ReaderCase{"text", R"({"a": null, "b": "x"})", std::string("x")},
        ReaderCase{"text", R"({"a": "x", "b": "y"})", std::string("x")},
        ReaderCase{"text", R"({})", None{}},
        ReaderCase{"integer", R"({"a": null, "b": "7"})", std::int64_t{7}},
        ReaderCase{"bool", R"({"a": null})", None{}}));

TEST(LenientArrayTest, NullIsEmptyAndAnUnreadableElementMovesOn) {
    const auto texts = [](const std::string& json) { return jsonReadTolerant<std::vector<std::string>>(parseObject(json), {"a", "b"}); };
    // For a list, null is an answer, the empty list, so "b" is not read; for the single values in
    // the table above null moves on to the next key.
    EXPECT_EQ(texts(R"({"a": null, "b": ["x"]})"), std::vector<std::string>());
    // One element that is not a text rejects the whole list: "x" is not kept, and the result comes
    // from "b" alone.
    EXPECT_EQ(texts(R"({"a": ["x", 1], "b": ["y"]})"), std::vector<std::string>{"y"});
    // The extra parentheses keep the macro from splitting its arguments at the comma inside the
    // braces.
    EXPECT_EQ(texts(R"({"a": "x", "b": ["y", "z"]})"), (std::vector<std::string>{"y", "z"}));
    // With no further key to try, the rejected list gives nothing, which differs from the empty
    // list that null or [] gives.
    EXPECT_EQ(texts(R"({"a": ["x", 1]})"), std::nullopt);
    EXPECT_EQ(texts(R"({"b": []})"), std::vector<std::string>());
}

}  // namespace
}  // namespace qor
