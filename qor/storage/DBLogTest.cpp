/*
 * Checks what the debug log writes, how it renders arguments and errors, and what keeps it silent.
 * The fixture opens both gates a line must pass, the logger's settings and the log's own switch,
 * and captures what gets through. The tests then log and compare the captured texts, apart from
 * the rendering test, which calls the renderer directly.
 */
#include "qor/storage/DBLog.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "qor/diagnostics/QORError.h"
#include "qor/diagnostics/QORLogger.h"
#include "testing/LogCapture.h"

namespace qor {
namespace {

using platform::JsonValue;

// Debug logging on at level debug, the DBLog switch on, lines captured.
class DBLogTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Both gates are process-wide, so they are set again for each test instead of relying on
        // the one before.
        QORLogger::shared().configure(true, QORLogLevel::debug, false, false, false, 50);
        DBLog::debugEnable(true);
    }
    // Puts the switch back on even when a failed assertion ends a test while it is off.
    void TearDown() override { DBLog::debugEnable(true); }

    testkit::LogCapture capture_;
};

TEST_F(DBLogTest, WritesSqlWithItsArgumentsAsDebugLinesOfTheDbOperation) {
    DBLog::debugSql("SELECT 1", std::vector<JsonValue>{"a", "b"});
    const auto lines = capture_.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("[DEBUG][module=sdk][op=db]"), std::string::npos) << lines[0];
    EXPECT_EQ(capture_.messages(), std::vector<std::string>{R"({SQL:SELECT 1,PARAMS:[Optional("a"), Optional("b")]})"});
}

TEST_F(DBLogTest, RendersArguments) {
    // Absent and empty lists render alike, while a null inside a list keeps its place as nil.
    const std::pair<std::optional<std::vector<JsonValue>>, std::string> cases[] = {
        {std::nullopt, "[]"},
        {std::vector<JsonValue>{}, "[]"},
        {std::vector<JsonValue>{nullptr, 5, "x"}, R"([nil, Optional(5), Optional("x")])"},
        {std::vector<JsonValue>{"q\"b\\s\nr\rt\t"}, R"([Optional("q\"b\\s\nr\rt\t")])"},
        {std::vector<JsonValue>{std::string("\x01", 1)}, R"([Optional("\u{1}")])"},
    };
    for (const auto& [args, rendered] : cases) EXPECT_EQ(DBLog::renderArguments(args), rendered);
}

TEST_F(DBLogTest, DescribesMessagesAndErrors) {
    DBLog::debug("plain");
    DBLog::debug(JsonValue(42));
    // A null still writes a line, with empty text.
    DBLog::debug(JsonValue());
    DBLog::debug("failed", QORError(QORErrorCode::unknown, QORErrorContext{}, std::string("user text")));
    DBLog::debug("threw", std::runtime_error("boom"));
    EXPECT_EQ(capture_.messages(), (std::vector<std::string>{"plain", "42", "", "failed user text", "threw boom"}));
}

TEST_F(DBLogTest, NothingIsWrittenWhenEitherSwitchIsOff) {
    DBLog::debugEnable(false);
    EXPECT_FALSE(DBLog::isDebug());
    DBLog::debug("hidden");
    DBLog::debugSql("SELECT 1", std::nullopt);
    EXPECT_TRUE(capture_.lines().empty());

    DBLog::debugEnable(true);
    // With the log's own switch on, the logger's switch alone stops SELECT 2, and its info level
    // alone stops SELECT 3.
    QORLogger::shared().setEnabled(false);
    DBLog::debugSql("SELECT 2", std::nullopt);
    QORLogger::shared().setEnabled(true);
    QORLogger::shared().configure(true, QORLogLevel::info, false, false, false, 50);
    DBLog::debugSql("SELECT 3", std::nullopt);
    EXPECT_TRUE(capture_.lines().empty());
}

}  // namespace
}  // namespace qor
