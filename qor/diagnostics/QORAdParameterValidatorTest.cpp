/*
 * Exercises the ad spot id store, the parameter checks built on it and the log lines they write.
 * The fixture empties the process-wide id before and after a test, fixes the clock and captures
 * log output, so exact texts and line counts can be compared. Tests that store an id first and
 * then count lines clear the capture in between, because storing an id writes a line of its own.
 * Result texts and log lines are compared separately, since a line is redacted on its way out and
 * the returned text is not.
 */
#include "qor/diagnostics/QORAdParameterValidator.h"

#include <gtest/gtest.h>

#include "qor/diagnostics/QORAdGlobalConfig.h"
#include "qor/platform/runtime/Clock.h"
#include "testing/LogCapture.h"

namespace qor {
namespace {

QORConfiguration configuration(std::string appId = "app1", std::string token = "tk") {
    QORConfiguration config;
    config.appId = std::move(appId);
    config.authToken = std::move(token);
    return config;
}

// The clock and the capture are members, so both are in place before SetUp runs and outlast
// TearDown. The shared id is process-wide and would otherwise leak from one test into the next.
class ParameterValidationTest : public ::testing::Test {
protected:
    void SetUp() override {
        QORAdGlobalConfig::shared().clearAdSpotId();
        // Debug logging on, so the info and debug lines of the validators are written too.
        QORLogger::shared().configure(true, QORLogLevel::verbose, false, true, false, 200);
    }
    void TearDown() override { QORAdGlobalConfig::shared().clearAdSpotId(); }

    std::vector<std::string> messages() { return capture_.messages(); }

    // The fraction is 123.9 ms, so a timestamp cut to whole milliseconds ends in 123 and a rounded
    // one in 124.
    platform::ScopedClock clock_{
        std::make_shared<platform::ManualClock>(platform::Date::fromSecondsSince1970(1'700'000'000.1239))};
    testkit::LogCapture capture_;
};

TEST(QORAdParameterValidationResult, CollectsEveryProblemInOrder) {
    QORAdParameterValidationResult result;
    // A result starts out valid with empty texts; adding an error is what turns it invalid.
    EXPECT_EQ(result, (QORAdParameterValidationResult{true, "", ""}));
    result.addError("a", std::nullopt, "first");
    // An absent value leaves nothing between "=" and "(", while a present one is printed
    // untrimmed, which gives "b= x (second)".
    result.addError("b", " x ", "second");
    EXPECT_FALSE(result.isValid());
    EXPECT_EQ(result.getFirstErrorReason(), "first");
    EXPECT_EQ(result.getErrorMessage(), "a=(first); b= x (second)");
}

TEST_F(ParameterValidationTest, SetAdSpotIdTrimsAndRefusesBlank) {
    QORAdGlobalConfig& config = QORAdGlobalConfig::shared();
    EXPECT_TRUE(config.setAdSpotId(" \t123\n"));
    EXPECT_EQ(config.getAdSpotId(), "123");
    // A refused value reports false and leaves the stored id alone, so "123" is still there
    // afterwards.
    EXPECT_FALSE(config.setAdSpotId(" \n "));
    EXPECT_FALSE(config.setAdSpotId(std::nullopt));
    EXPECT_EQ(config.getAdSpotId(), "123");
    // Exactly three lines also shows that clearing the id in SetUp writes none.
    EXPECT_EQ(messages(), (std::vector<std::string>{"adSpotId set success adSpotId=123",
                                                    "adSpotId is empty, set failed", "adSpotId is empty, set failed"}));
    EXPECT_TRUE(capture_.lines()[0].find("[DEBUG][module=sdk][op=adGlobalConfig]") != std::string::npos);
}

TEST_F(ParameterValidationTest, InstancesAreIndependentOfTheSharedOne) {
    // Setting an id on a separate instance must not reach the shared one, which SetUp left empty.
    QORAdGlobalConfig own;
    own.setAdSpotId("9");
    EXPECT_EQ(QORAdGlobalConfig::shared().getAdSpotId(), "");
    EXPECT_EQ(&QORAdGlobalConfig::getInstance(), &QORAdGlobalConfig::shared());
}

TEST_F(ParameterValidationTest, AdSpotIdValidityTable) {
    struct Case {
        std::string id;
        bool valid;
    };
    // This check has no upper length, so ten digits pass. The two escaped characters are
    // Arabic-Indic digits and count as decimal; a sign does not. The empty id is refused by the
    // setter, so that case tests an instance with nothing stored.
    for (const Case& c : {Case{"", false}, Case{"12a", false}, Case{"1234567890", true}, Case{"\u0661\u0662", true},
                          Case{"-1", false}}) {
        QORAdGlobalConfig config;
        config.setAdSpotId(c.id);
        EXPECT_EQ(config.isAdSpotIdValid(), c.valid) << c.id;
    }
}

TEST_F(ParameterValidationTest, GlobalRequiredParamsListsAllThreeProblems) {
    // The blank app id counts as empty but is printed as given, hence the space after "应用ID=" in
    // the expected text.
    const auto result = QORAdGlobalConfig::shared().validateRequiredParams(" ", std::nullopt);
    EXPECT_FALSE(result.valid);
    EXPECT_EQ(result.firstErrorReason, "广告位ID无效或为空");
    EXPECT_EQ(result.errorMessage, "广告位ID=(广告位ID无效或为空); 应用ID= (应用ID为空); 授权Token=(授权Token为空)");
    // The global check only returns its result; the validator class is the one that logs.
    EXPECT_TRUE(messages().empty());
}

TEST_F(ParameterValidationTest, GlobalRequiredParamsPassWithStoredDigits) {
    QORAdGlobalConfig::shared().setAdSpotId("77");
    // Success equals a default-constructed result, so both texts must be empty too.
    EXPECT_EQ(QORAdGlobalConfig::shared().validateRequiredParams("app", "tk"), (QORAdParameterValidationResult{}));
}

TEST_F(ParameterValidationTest, RequiredParamsLogTheirOutcome) {
    const auto ok = QORAdParameterValidator::validateRequiredParams("12", configuration(), "load");
    // The absent id falls back to the stored one, which is empty here, so all three problems are
    // reported.
    const auto bad = QORAdParameterValidator::validateRequiredParams(std::nullopt, std::nullopt, "show");
    EXPECT_TRUE(ok.valid);
    EXPECT_EQ(bad.errorMessage, "广告位ID=(广告位ID无效或为空); 应用ID=(应用ID为空); 授权Token=(授权Token为空)");
    const auto lines = capture_.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(lines[0].find("[INFO][module=sdk][op=adParameterValidator]") != std::string::npos);
    EXPECT_TRUE(lines[0].ends_with("] ad parameter validation operation=load valid=true message="));
    // The redaction of the line treats "Token=" as a credential and hides what follows it.
    EXPECT_TRUE(lines[1].ends_with(
        "] ad parameter validation operation=show valid=false message=广告位ID=(广告位ID无效或为空); "
        "应用ID=(应用ID为空); 授权Token=***"))
        << lines[1];
    EXPECT_TRUE(lines[1].find("[ERROR]") != std::string::npos);
}

TEST_F(ParameterValidationTest, StoredIdStandsInForAnAbsentArgumentButNotForTheFormat) {
    QORAdGlobalConfig::shared().setAdSpotId("77");
    // Drops the line written by storing the id, so that the count of four below covers the
    // validator calls alone.
    capture_.clear();
    EXPECT_TRUE(QORAdParameterValidator::validateRequiredParams(std::nullopt, configuration(), "op").valid);
    // The required checks accept the stored "77", but the format check looks at the argument
    // alone, and an absent one has no digits.
    const auto result = QORAdParameterValidator::validateAdSpotParameters(std::nullopt, "op", configuration(), true);
    EXPECT_FALSE(result.valid);
    EXPECT_EQ(result.errorMessage, "广告位ID=(广告位ID格式错误，仅支持1-5位纯数字)");
    const auto all = messages();
    // One validation line from each of the two calls, then the format line and the mismatch line
    // of the second.
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(all[2], "adSpotId format invalid adSpotId=");
    // The mismatch is reported even though the format already failed, and the absent argument
    // prints as empty.
    EXPECT_EQ(all[3], "adSpotId mismatch current= global=77");
}

TEST_F(ParameterValidationTest, NumericFormTable) {
    struct Case {
        std::optional<std::string> id;
        bool enforce;
        bool valid;
    };
    // Surrounding spaces do not count towards the five digits. Six digits fail only when the form
    // is enforced. The escaped digit takes two bytes in UTF-8 but counts as one.
    for (const Case& c : {Case{"12345", true, true}, Case{" 12345 ", true, true}, Case{"123456", true, false},
                          Case{"123456", false, true}, Case{"12a", true, false}, Case{"\u0661", true, true}}) {
        // The required checks accept all of these ids, even "12a", so a failure in the next call
        // comes from the format check.
        EXPECT_TRUE(QORAdParameterValidator::validateRequiredParams(c.id, configuration(), "op").valid);
        EXPECT_EQ(QORAdParameterValidator::validateAdSpotParameters(c.id, "op", configuration(), c.enforce).valid,
                  c.valid)
            << *c.id;
    }
}

TEST_F(ParameterValidationTest, InvalidRequiredParamsSkipFormatAndMismatch) {
    QORAdGlobalConfig::shared().setAdSpotId("5");
    capture_.clear();
    // "123456" is too long and also differs from the stored "5", yet the missing app id ends the
    // checks before either is looked at.
    const auto result =
        QORAdParameterValidator::validateAdSpotParameters("123456", "op", configuration("", "tk"), true);
    EXPECT_EQ(result.errorMessage, "应用ID=(应用ID为空)");
    EXPECT_EQ(messages().size(), 1u);  // only the validation line
}

TEST_F(ParameterValidationTest, ApiCallLinesAreWarnings) {
    // Turns debug logging off again, so the two lines below can only appear because they are
    // warnings.
    QORLogger::shared().configure(false, QORLogLevel::info, false, true, false, 200);
    QORAdParameterValidator::logBeforeApiCall("loadBanner", "12", std::nullopt);
    QORAdParameterValidator::logAfterApiResponse("loadBanner", "code=0");
    const auto lines = capture_.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(lines[0].find("[WARNING][module=sdk][op=adParameterValidator]") != std::string::npos);
    // The absent app id prints as empty, and the clock's 123.9 ms is cut to 123.
    EXPECT_TRUE(
        lines[0].ends_with("] before api call interface=loadBanner adSpotId=12 appId= timestamp=1700000000123"));
    EXPECT_TRUE(lines[1].ends_with("] after api response interface=loadBanner response=code=0"));
}

}  // namespace
}  // namespace qor
