/*
 * Captures the logger's output and compares complete lines, so that tag, level, message and field
 * layout are all pinned. A fixed clock makes the time stamp predictable. The fixture resets the
 * process-wide debug mode around each test, and tests that need lines below warning first open the
 * logger with debugLogging.
 */
#include "qor/diagnostics/LogUtils.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "qor/platform/runtime/Clock.h"
#include "testing/LogCapture.h"

namespace qor {
namespace {

// The facade passes no context to the logger, so these fields all print as "-".
constexpr const char* kFields = "[trace=-][req=-][adType=-][placement=-][stage=-][event=-] ";

class LogUtilsTest : public ::testing::Test {
protected:
    void SetUp() override { LogUtils::setDebugMode(true); }
    // Debug mode outlives the test; without this reset, a test that turns it off would silence
    // later ones.
    void TearDown() override { LogUtils::setDebugMode(true); }

    // Lets lines below warning through. Tests that log only warnings and errors do without it.
    static void debugLogging(QORLogLevel level) { QORLogger::shared().configure(true, level, false, true, false, 200); }

    std::string line(std::string_view level, std::string_view op, std::string_view message) {
        return "[RIRADUZozAVE][2023-11-14T22:13:20Z][" + std::string(level) +
               "][module=general][op=" + std::string(op) + "]" + kFields + std::string(message);
    }

    // 1'700'000'000 seconds after 1970 is 2023-11-14T22:13:20Z, the stamp that line() expects.
    platform::ScopedClock clock_{
        std::make_shared<platform::ManualClock>(platform::Date::fromSecondsSince1970(1'700'000'000.0))};
    testkit::LogCapture capture_;
};

TEST_F(LogUtilsTest, DebugLineUsesTheTagAsOperation) {
    debugLogging(QORLogLevel::verbose);
    // The value after "idfa=" must come out as "***", showing that facade lines go through the
    // logger's redaction.
    LogUtils::d("Feed", "rendered idfa=ABC");
    EXPECT_EQ(capture_.lines(), std::vector<std::string>{line("DEBUG", "Feed", "rendered idfa=***")});
}

TEST_F(LogUtilsTest, ShortcutsUseTheirFixedTags) {
    debugLogging(QORLogLevel::debug);
    LogUtils::logBidding("b");
    LogUtils::logExposure("x");
    LogUtils::logReport("r");
    EXPECT_EQ(capture_.lines(), (std::vector<std::string>{line("DEBUG", "Bidding", "b"), line("DEBUG", "Exposure", "x"),
                                                          line("DEBUG", "Report", "r")}));
}

TEST_F(LogUtilsTest, DebugModeOffSilencesAllButErrors) {
    debugLogging(QORLogLevel::verbose);
    // The logger is open down to verbose here, so the missing lines can only be the work of debug
    // mode.
    LogUtils::setDebugMode(false);
    LogUtils::d("T", "d");
    LogUtils::i("T", "i");
    LogUtils::w("T", "w");
    LogUtils::logReport("r");
    LogUtils::e("T", "e");
    EXPECT_EQ(capture_.lines(), std::vector<std::string>{line("ERROR", "T", "e")});
}

TEST_F(LogUtilsTest, LoggerGateStillApplies) {
    // The reverse case: debug mode is on, so it is the logger that drops the info line.
    LogUtils::i("T", "dropped by the logger");
    LogUtils::w("T", "warning passes");
    EXPECT_EQ(capture_.lines(), std::vector<std::string>{line("WARNING", "T", "warning passes")});
}

TEST_F(LogUtilsTest, MissingOrBlankTagAndMissingMessage) {
    LogUtils::w(std::nullopt, "a");
    // U+3000, the ideographic space, must count as blank too.
    LogUtils::w(" \n\t\u3000", "b");
    LogUtils::w("  Tag ", std::nullopt);
    EXPECT_EQ(capture_.lines(),
              (std::vector<std::string>{line("WARNING", "QorAds", "a"), line("WARNING", "QorAds", "b"),
                                        line("WARNING", "Tag", "null")}));
}

TEST_F(LogUtilsTest, ErrorWithAnErrorValue) {
    const QORError error(QORErrorCode::noFill, QORErrorContext{QORErrorModule::network, "loadAd"});
    LogUtils::e("T", std::nullopt, error);
    // An empty optional must give the bare message, without " error=".
    LogUtils::e("T", "m", std::optional<QORError>{});
    LogUtils::e("T", "m", std::runtime_error("boom"));
    EXPECT_EQ(capture_.lines(),
              (std::vector<std::string>{line("ERROR", "T", "null error=无可用广告"), line("ERROR", "T", "m"),
                                        line("ERROR", "T", "m error=boom")}));
}

}  // namespace
}  // namespace qor
