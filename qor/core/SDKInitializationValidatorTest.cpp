/*
 * Runs configurations through SDKInitializationValidator::validate and pins which error each one
 * gives. A table starts from a configuration that passes, applies one change per row, and compares
 * the error's code and debug text with the row's expectation, or expects no error. Rows that break
 * two rules at once fix the order of the checks: app identity, API base URL, V2 URL and token,
 * consent, then key length. A second test looks at one error as a whole, with its context, default
 * user text and level.
 */
#include "qor/core/SDKInitializationValidator.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace qor {
namespace {

// Appends the unit count times, so the byte length is count times the unit's bytes: the two-byte
// "\xC3\xA9" repeated 8 times gives 16 bytes, a valid key length, while a three-byte unit repeated
// 16 times gives 48. A count of 0 gives an empty string.
std::string repeated(std::string_view unit, std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) out += unit;
    return out;
}

// The baseline that must pass all rules, which the "valid" row checks. If a value here broke a
// rule, rows aimed at later rules would report that earlier failure instead. The V2 settings and
// the AES key keep their defaults; rows that need them set them.
QORConfiguration validConfiguration() {
    QORConfiguration::Members members;
    members.appId = "app";
    members.appName = "Name";
    members.appBundle = "com.host.app";
    members.appVersion = "1.0";
    members.environment = QOREnvironment{"https://api.test", "https://report.test/stats/report"};
    members.consent = QORConsentConfig::legacy(true);
    return QORConfiguration(members);
}

// What a failing row must give. Only code and debug text are compared here; context, user text and
// level are left to the second test.
struct Expected {
    QORErrorCode code;
    const char* debug;
};

struct Case {
    const char* name;
    // Edits the fresh baseline in place; an empty lambda leaves it valid.
    std::function<void(QORConfiguration&)> change;
    // Empty means that validation must return no error at all.
    std::optional<Expected> expected;
};

// Turns V2 on with all the settings its two rules read. The default token is not blank, so rows
// about the URL can fail on the URL alone; the blank token row passes " \n" to get past the URL
// rule and fail on the token.
void enableV2(QORConfiguration& c, std::string url, bool testMode, std::string token = "token") {
    c.sdkV2Enabled = true;
    c.sdkV2BaseURL = std::move(url);
    c.sdkV2TestMode = testMode;
    c.authToken = std::move(token);
}

const Expected kAppId{QORErrorCode::missingAppInfo, "appId is empty"};
const Expected kBaseURL{QORErrorCode::invalidBaseURL, "strategyBaseURL is invalid"};
// Has the same code as kBaseURL. Only the debug text tells which of the two URL rules refused the
// configuration, so the loop has to compare both members.
const Expected kV2URL{QORErrorCode::invalidBaseURL, "sdkV2BaseURL is invalid"};
const Expected kV2Token{QORErrorCode::configurationMissing, "sdkV2 authToken is empty"};
const Expected kConsent{QORErrorCode::trackingPermissionDenied, "valid consent for basic advertising is required"};
const Expected kAesKey{QORErrorCode::invalidAESKey, "aesKey length must be 16/24/32"};

TEST(SDKInitializationValidator, FirstFailingRuleWins) {
    const std::vector<Case> cases = {
        {"valid", [](auto&) {}, std::nullopt},
        // Rules 1 to 4: app identity.
        {"appId of three blanks", [](auto& c) { c.appId = "   "; }, kAppId},
        {"appId of line breaks", [](auto& c) { c.appId = "\n\t\r"; }, kAppId},
        {"every app text blank", [](auto& c) { c.appId = c.appName = c.appBundle = c.appVersion = ""; }, kAppId},
        {"appName empty", [](auto& c) { c.appName = ""; }, Expected{QORErrorCode::missingAppInfo, "appName is empty"}},
        {"appBundle blank", [](auto& c) { c.appBundle = " "; },
         Expected{QORErrorCode::missingAppInfo, "appBundle is empty"}},
        {"appVersion empty and base URL invalid",
         [](auto& c) {
             // Breaks the version rule and the base URL rule together. Expecting the version error
             // shows that app identity is checked before the URL.
             c.appVersion = "";
             c.environment.apiHost = "ftp://x";
         },
         Expected{QORErrorCode::missingAppInfo, "appVersion is empty"}},
        {"appId with surrounding blanks passes", [](auto& c) { c.appId = "  app  "; }, std::nullopt},
        // Rule 5: the API base URL.
        {"ftp scheme", [](auto& c) { c.environment.apiHost = "ftp://api.test"; }, kBaseURL},
        {"https without host", [](auto& c) { c.environment.apiHost = "https://"; }, kBaseURL},
        {"https with empty authority and a path", [](auto& c) { c.environment.apiHost = "https:///path"; }, kBaseURL},
        {"no scheme", [](auto& c) { c.environment.apiHost = "api.test"; }, kBaseURL},
        {"not a URL", [](auto& c) { c.environment.apiHost = "not a url"; }, kBaseURL},
        {"empty", [](auto& c) { c.environment.apiHost = ""; }, kBaseURL},
        {"upper-case scheme", [](auto& c) { c.environment.apiHost = "HTTPS://API.test"; }, std::nullopt},
        {"plain http with port", [](auto& c) { c.environment.apiHost = "http://10.1.2.3:8080"; }, std::nullopt},
        // Rules 6 and 7: only with V2 on.
        {"V2 off ignores its URL and token",
         [](auto& c) {
             // An empty URL is refused once V2 is on, as the "V2 empty URL" row shows. This row
             // leaves sdkV2Enabled alone and must pass, so both V2 rules have to look at that flag
             // first.
             c.sdkV2BaseURL = "";
             c.authToken = "";
         },
         std::nullopt},
        {"V2 https", [](auto& c) { enableV2(c, "https://v2.test", false); }, std::nullopt},
        {"V2 upper-case https", [](auto& c) { enableV2(c, "HTTPS://v2.test/base", false); }, std::nullopt},
        {"V2 http localhost in test mode", [](auto& c) { enableV2(c, "http://localhost", true); }, std::nullopt},
        {"V2 http localhost with port in test mode", [](auto& c) { enableV2(c, "http://localhost:9000", true); },
         std::nullopt},
        {"V2 http LOCALHOST in test mode", [](auto& c) { enableV2(c, "HTTP://LOCALHOST:9000", true); }, std::nullopt},
        {"V2 http 127.0.0.1 in test mode", [](auto& c) { enableV2(c, "http://127.0.0.1:8080/", true); }, std::nullopt},
        {"V2 http other address in test mode", [](auto& c) { enableV2(c, "http://10.0.0.1", true); }, kV2URL},
        {"V2 http host that merely starts like localhost",
         [](auto& c) { enableV2(c, "http://localhost.evil.test", true); }, kV2URL},
        {"V2 http localhost without test mode", [](auto& c) { enableV2(c, "http://localhost", false); }, kV2URL},
        {"V2 http 127.0.0.1 without test mode", [](auto& c) { enableV2(c, "http://127.0.0.1", false); }, kV2URL},
        {"V2 ftp localhost in test mode", [](auto& c) { enableV2(c, "ftp://localhost", true); }, kV2URL},
        {"V2 https without host", [](auto& c) { enableV2(c, "https://", true); }, kV2URL},
        {"V2 empty URL", [](auto& c) { enableV2(c, "", true); }, kV2URL},
        {"V2 bad URL before missing token", [](auto& c) { enableV2(c, "nope", false, ""); }, kV2URL},
        {"V2 blank token", [](auto& c) { enableV2(c, "https://v2.test", false, " \n"); }, kV2Token},
        // Rule 8: consent, before the key is looked at.
        {"consent without agreement", [](auto& c) { c.consent = QORConsentConfig::legacy(false); }, kConsent},
        {"consent lacking ad delivery and a bad key",
         [](auto& c) {
             // Starts from an agreed consent, takes its fields and removes the purpose grants,
             // then builds a new consent from them. The agreement stays, so the refusal comes from
             // the missing grants, unlike the legacy(false) row.
             auto fields = QORConsentConfig::legacy(true).fields();
             fields.purposeGrants.clear();
             c.consent = QORConsentConfig(fields);
             // Five bytes, which the key rule would refuse. Expecting kConsent proves that consent
             // is checked before the key.
             c.aesKey = "short";
         },
         kConsent},
        {"withdrawn consent", [](auto& c) { c.consent = c.consent.withdrawn(); }, kConsent},
        // Rule 9: key length in UTF-8 bytes, untrimmed.
        {"key of 15 ASCII characters", [](auto& c) { c.aesKey = repeated("k", 15); }, kAesKey},
        {"key of 17 ASCII characters", [](auto& c) { c.aesKey = repeated("k", 17); }, kAesKey},
        {"empty key", [](auto& c) { c.aesKey = ""; }, std::nullopt},
        {"key of 16", [](auto& c) { c.aesKey = repeated("k", 16); }, std::nullopt},
        {"key of 24", [](auto& c) { c.aesKey = repeated("k", 24); }, std::nullopt},
        {"key of 32", [](auto& c) { c.aesKey = repeated("k", 32); }, std::nullopt},
        {"key of 16 non-ASCII bytes", [](auto& c) { c.aesKey = repeated("\xC3\xA9", 8); }, std::nullopt},
        {"key of 16 non-ASCII characters of three bytes", [](auto& c) { c.aesKey = repeated("\xE5\xAF\x86", 16); },
         kAesKey},
        {"key of 16 characters, one of them two bytes", [](auto& c) { c.aesKey = repeated("k", 15) + "\xC3\xA9"; },
         kAesKey},
        {"key padded with blanks is not trimmed", [](auto& c) { c.aesKey = "k" + repeated(" ", 15); }, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew for each row, so that one row's change cannot leak into the next.
        QORConfiguration configuration = validConfiguration();
        c.change(configuration);
        const auto error = SDKInitializationValidator::validate(configuration);
        // Passing rows end here with continue, since the checks below dereference both the error
        // and the expectation. If an error does turn up, its debug text is printed to show which
        // rule fired.
        if (!c.expected) {
            EXPECT_EQ(error, std::nullopt) << (error ? error->debugDescription : "");
            continue;
        }
        // Has to be ASSERT, as the next lines dereference the error. It leaves the whole test, so
        // rows after a missing error do not run; the EXPECT checks let the loop go on.
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(error->code, c.expected->code);
        EXPECT_EQ(error->debugDescription, c.expected->debug);
    }
}

// Compares a complete error value, which the table test does not do. Any failing rule would serve;
// consent is used because its default level is warning, which sets it apart from a plain error.
TEST(SDKInitializationValidator, ErrorsCarryTheStartUpContextAndThePerCodeDefaults) {
    QORConfiguration configuration = validConfiguration();
    configuration.consent = QORConsentConfig::legacy(false);
    const auto error = SDKInitializationValidator::validate(configuration);
    ASSERT_TRUE(error.has_value());
    QORErrorContext context;
    // The module and operation that the validator must stamp on its error; the other context
    // fields stay at their defaults.
    context.module = QORErrorModule::sdk;
    context.operation = "initialize";
    // The expected error is built without a user text, so it takes the default for its code just
    // as the validator's error should. Equality alone would still hold if that default changed, so
    // the literal text and level are checked separately below.
    EXPECT_EQ(*error, QORError(QORErrorCode::trackingPermissionDenied, context, std::nullopt,
                               "valid consent for basic advertising is required"));
    EXPECT_EQ(error->userDescription, "追踪权限未授权");
    EXPECT_EQ(error->errorLevel, QORErrorLevel::warning);
    // Start-up validation fills none of these request details. They are checked one by one so that
    // a failure names the field.
    EXPECT_EQ(error->context.statusCode, std::nullopt);
    EXPECT_EQ(error->context.requestId, std::nullopt);
    EXPECT_EQ(error->context.traceId, std::nullopt);
    EXPECT_EQ(error->context.underlyingErrorDescription, std::nullopt);
}

}  // namespace
}  // namespace qor
