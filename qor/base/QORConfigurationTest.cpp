/*
 * Checks how a configuration is built, normalised, narrowed by consent and read through a
 * provider. Configurations arise in two ways, from the builder and from a filled-in members
 * struct, and both are expected to derive the stored privacy switches and the surviving media data
 * from the consent. Later tests change a finished configuration through updatingConsent or the
 * setters and check what is cleared and what stays. The configuration tests share a fixture that
 * supplies a known host bundle and a fixed clock, because defaults come from the bundle and
 * consent times from the clock. The remaining tests need neither and cover the provider, the
 * privacy switches and the HTTP method names.
 */
#include "qor/base/QORConfiguration.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "qor/base/QORSettings.h"
#include "qor/platform/device/FactStore.h"
#include "qor/platform/json/JsonValue.h"
#include "qor/platform/runtime/Clock.h"
#include "testing/AdRequestFixtures.h"

namespace qor {
namespace {

using platform::Bundle;
using platform::ScopedFact;

// The two values here are the ones the builder falls back on: the identifier becomes appBundle and
// the short version becomes appVersion when the caller sets neither.
Bundle hostBundle() {
    Bundle bundle;
    bundle.identifier = "com.host.app";
    bundle.infoDictionary = platform::JsonObject{{std::string(Bundle::kShortVersionKey), "4.2.0"}};
    return bundle;
}

// Each field gets a non-empty value, so a test can tell a field that was filtered out from one
// that was kept.
QORMediaRequestData someMediaData() {
    QORMediaRequestData data;
    data.oaid = "oaid-1";
    data.idfv = "idfv-1";
    data.brand = "brand-1";
    data.idfa = "idfa-1";
    data.installedPackages = {"com.a"};
    return QORMediaRequestData::make(data);
}

class ConfigurationTest : public ::testing::Test {
protected:
    // Individual tests may put another bundle on top of this one in an inner scope, as the
    // fallback test does.
    ScopedFact<Bundle> bundle_{hostBundle()};
    // The clock stands at 1'700'000'000 seconds, or 1'700'000'000'000 in the milliseconds that
    // consents store. An accepted legacy consent takes its issue time from the clock and is well
    // formed only if that time is above zero.
    platform::ScopedClock clock_{
        std::make_shared<platform::ManualClock>(platform::Date::fromSecondsSince1970(1'700'000'000.0))};
};

TEST_F(ConfigurationTest, EmptyBuilderBuildsTheDocumentedDefaults) {
    const QORConfiguration c = QORConfiguration::Builder().build();
    EXPECT_EQ(c.appId, "");
    EXPECT_EQ(c.appName, "QORApp");
    EXPECT_EQ(c.appBundle, "com.host.app");
    EXPECT_EQ(c.appVersion, "4.2.0");
    EXPECT_EQ(c.authToken, "");
    EXPECT_EQ(c.osType, "3");
    EXPECT_EQ(c.requestVersion, "2.1.1");
    EXPECT_EQ(c.requestTimeout, 3.0);
    EXPECT_EQ(c.reportTimeout, 3.0);
    EXPECT_FALSE(c.debugLogEnabled);
    // Compared with the settings functions and not with literal addresses, so the test holds
    // whichever addresses those functions return.
    EXPECT_EQ(c.environment, (QOREnvironment{QORSettings::apiBaseURL(), QORSettings::reportURL()}));
    EXPECT_EQ(c.strategyMethod, QORStrategyHTTPMethod::get);
    EXPECT_EQ(c.aesKey, "");
    EXPECT_EQ(c.anonymousUserId, "");
    EXPECT_EQ(c.injectedLocation, std::nullopt);
    EXPECT_EQ(c.caid, "");
    EXPECT_EQ(c.caidVersion, "");
    EXPECT_EQ(c.mediaRequestData, QORMediaRequestData{});
    EXPECT_EQ(c.privacy, QORPrivacyConfig());
    // A builder that was never told of an agreement acts as if it had been refused. The refused
    // legacy consent carries no clock reading, so the two sides can be compared directly.
    EXPECT_EQ(c.consent, QORConsentConfig::legacy(false));
    EXPECT_FALSE(c.consent.canRequestAds());
    EXPECT_EQ(c.logLevel, QORLogLevel::info);
    EXPECT_FALSE(c.enableVerboseNetworkLog);
    EXPECT_TRUE(c.enableResponseSummaryLog);
    EXPECT_FALSE(c.enableInMemoryLogBuffer);
    EXPECT_EQ(c.maxBufferedLogCount, 200);
    EXPECT_TRUE(c.sdkEnabled);
    EXPECT_TRUE(c.disabledPlacementIds.empty());
    EXPECT_TRUE(c.enableMetricsCollection);
    EXPECT_TRUE(c.enableTraceRecorder);
    EXPECT_EQ(c.videoPlaybackDefaults, (QORVideoPlaybackConfig{.autoplayEnabled = true,
                                                               .initialMuted = true,
                                                               .resumeWhenVisible = true,
                                                               .autoplayRequiresExposure = true}));
    EXPECT_EQ(c.rewardedVideoDefaults, (QORRewardedVideoPolicy{.skipAfterSeconds = 15,
                                                               .autoCloseAfterReward = false,
                                                               .skipEnabled = true,
                                                               .rewardOnVideoComplete = true,
                                                               .maxRewardPerSession = std::nullopt}));
    EXPECT_EQ(c.bannerRefreshDefaults, (QORBannerRefreshPolicy{true, 30.0, 5.0, std::nullopt}));
    EXPECT_TRUE(c.enableInitPreflight);
    EXPECT_FALSE(c.enablePackageScan);
    EXPECT_EQ(c.initPath, "/init/v1");
    EXPECT_FALSE(c.sdkV2Enabled);
    EXPECT_EQ(c.sdkV2BaseURL, "");
    EXPECT_FALSE(c.sdkV2TestMode);
    EXPECT_TRUE(c.splashMainAssetClickableMediaSiteIds.empty());
    // The raw default of -1 means no automatic closing: it normalises to -1 again, and the reading
    // in seconds is then empty and not -0.001.
    EXPECT_EQ(c.splashPlusAutoCloseMilliseconds, -1);
    EXPECT_EQ(c.normalizedSplashPlusAutoCloseMilliseconds(), -1);
    EXPECT_EQ(c.splashPlusAutoCloseSeconds(), std::nullopt);
}

TEST_F(ConfigurationTest, BuilderFallsBackWhenTheBundleHasNoIdentityOrVersionText) {
    Bundle bare;
    // The version is present but is a number, not text. The builder is expected to ignore it and
    // use "1.0.0", not to turn it into "42".
    bare.infoDictionary = platform::JsonObject{{std::string(Bundle::kShortVersionKey), 42}};
    {
        ScopedFact<Bundle> scoped(bare);
        const auto c = QORConfiguration::Builder().build();
        EXPECT_EQ(c.appBundle, "com.qor.app");
        EXPECT_EQ(c.appVersion, "1.0.0");
    }
    {
        // Here the version key is missing altogether, which must lead to the same fallback as a
        // value of the wrong type.
        ScopedFact<Bundle> scoped(Bundle{});
        EXPECT_EQ(QORConfiguration::Builder().build().appVersion, "1.0.0");
    }
}

TEST_F(ConfigurationTest, BuilderStoresWhatItIsGivenAndTheConsentAloneDecidesPrivacy) {
    QORConfiguration::Builder builder;
    // The spaces around the app id are deliberate: the builder has to store it untrimmed. The five
    // permission switches at the end of the chain are all on, so the privacy check below can show
    // that only the agreement counts.
    builder.appId(" app ")
        .appName("Name")
        .appBundle("b")
        .appVersion("v")
        .injectionToken("tok")
        .anonymousUserId("anon")
        .caid("caid")
        .caidVersion("cv")
        .debug(true)
        .environment(QOREnvironment{"https://api.test", "https://report.test/stats/report"})
        .splashPlusAutoClose(45000)
        .oaId("ignored")
        .isCanUseLocation(true)
        .isCanUseIP(true)
        .isCanUsePhoneState(true)
        .isCanUseWifiState(true)
        .agreePrivacyStrategy(true);
    const auto c = builder.build();
    EXPECT_EQ(c.appId, " app ");
    EXPECT_EQ(c.appName, "Name");
    EXPECT_EQ(c.authToken, "tok");
    // The builder's oaId call came later in the chain and still left this value alone. That
    // differs from setOaId on a finished configuration, which does write anonymousUserId.
    EXPECT_EQ(c.anonymousUserId, "anon");
    EXPECT_EQ(c.caid, "caid");
    EXPECT_EQ(c.caidVersion, "cv");
    EXPECT_TRUE(c.debugLogEnabled);
    EXPECT_EQ(c.environment.apiHost, "https://api.test");
    // The raw value is stored even though it lies above the upper limit. Limiting it to 30000
    // happens only when the normalised value is asked for.
    EXPECT_EQ(c.splashPlusAutoCloseMilliseconds, 45000);
    // The legacy consent with agreement: ads, but no advertising identifier, and the builder's switches are unread.
    EXPECT_TRUE(c.consent.canRequestAds());
    EXPECT_EQ(c.consent.policyVersion(), "legacy");
    EXPECT_EQ(c.privacy, QORPrivacyConfig(true, false, false, false, false));

    // A given consent wins over the agreement switch.
    builder.consent(QORConsentConfig(testkit::permissiveConsentFields())).agreePrivacyStrategy(false);
    const auto withConsent = builder.build();
    EXPECT_EQ(withConsent.consent, QORConsentConfig(testkit::permissiveConsentFields()));
    // Compared with the legacy result, only the second switch has changed, because this consent
    // permits more. The last three stay off although the chain turned on location, IP, phone state
    // and Wi-Fi.
    EXPECT_EQ(withConsent.privacy, QORPrivacyConfig(true, true, false, false, false));

    // Building leaves the builder as it was, and earlier results are independent values.
    builder.appId("other");
    EXPECT_EQ(c.appId, " app ");
    EXPECT_EQ(builder.build().appId, "other");
}

TEST_F(ConfigurationTest, BuilderFiltersTheMediaDataByTheConsent) {
    // An accepted legacy consent limits ad tracking and grants ad delivery as its only purpose.
    // The consent's checks for media data, vendor identifier and basic device information
    // therefore all answer no, and nothing of the media data survives.
    const auto restricted =
        QORConfiguration::Builder().mediaRequestData(someMediaData()).agreePrivacyStrategy(true).build();
    EXPECT_EQ(restricted.mediaRequestData, QORMediaRequestData{});

    const auto permitted = QORConfiguration::Builder()
                               .mediaRequestData(someMediaData())
                               .consent(QORConsentConfig(testkit::permissiveConsentFields()))
                               .build();
    // With the permissive consent the data comes through whole, including the list of installed
    // packages.
    EXPECT_EQ(permitted.mediaRequestData, someMediaData());
}

TEST_F(ConfigurationTest, SplashPlusAutoCloseNormalisation) {
    // The seconds are the normalised milliseconds divided by 1000, and are empty when the
    // normalised value is -1.
    struct Case {
        std::int64_t raw;
        std::int64_t normalized;
        std::optional<double> seconds;
    };
    // Values below 1 switch automatic closing off, 1 to 2999 are raised to 3000, 3000 to 30000
    // pass unchanged, and larger ones drop to 30000. The rows sit on or beside these limits, and
    // the last shows that the largest integer is capped without overflowing.
    for (const Case& c : std::vector<Case>{{0, -1, std::nullopt},
                                           {-5, -1, std::nullopt},
                                           {1, 3000, 3.0},
                                           {2999, 3000, 3.0},
                                           {3000, 3000, 3.0},
                                           {12000, 12000, 12.0},
                                           {30000, 30000, 30.0},
                                           {45000, 30000, 30.0},
                                           {INT64_MAX, 30000, 30.0}}) {
        const auto config = QORConfiguration::Builder().splashPlusAutoClose(c.raw).build();
        EXPECT_EQ(config.splashPlusAutoCloseMilliseconds, c.raw);
        EXPECT_EQ(config.normalizedSplashPlusAutoCloseMilliseconds(), c.normalized) << c.raw;
        // The static form must agree with the member form, since callers may hold only a raw
        // number and no configuration.
        EXPECT_EQ(QORConfiguration::normalizedSplashPlusAutoCloseMilliseconds(c.raw), c.normalized);
        EXPECT_EQ(config.splashPlusAutoCloseSeconds(), c.seconds) << c.raw;
    }
}

TEST_F(ConfigurationTest, MemberwiseInitialiserNormalises) {
    QORConfiguration::Members members;
    // Surrounding blanks stay in the app id but are trimmed from the V2 base URL set below,
    // including its line break.
    members.appId = "  spaced  ";
    members.maxBufferedLogCount = 10;
    members.enablePackageScan = true;
    members.sdkV2BaseURL = "  https://v2.test\n";
    members.privacy = QORPrivacyConfig(true, true, true, true, true);
    members.privacy.allowLocationWhenAuthorized = true;
    members.mediaRequestData = someMediaData();
    // A negative timeout is kept as given: this constructor raises a small log buffer count but
    // puts no lower limit on the timeout.
    members.requestTimeout = -1;
    members.splashPlusAutoCloseMilliseconds = 99999;
    const QORConfiguration c(members);
    EXPECT_EQ(c.appId, "  spaced  ");
    EXPECT_EQ(c.maxBufferedLogCount, 50);
    // The requested scan is stored as off under this legacy consent. A value assigned to the field
    // after construction is treated differently: updatingConsent leaves it as it finds it.
    EXPECT_FALSE(c.enablePackageScan);
    EXPECT_EQ(c.sdkV2BaseURL, "https://v2.test");
    EXPECT_EQ(c.requestTimeout, -1);
    EXPECT_EQ(c.splashPlusAutoCloseMilliseconds, 99999);
    // No consent given: the legacy consent of the agreement flag; the given switches are not stored.
    EXPECT_EQ(c.consent.policyVersion(), "legacy");
    EXPECT_TRUE(c.consent.canRequestAds());
    // All five switches went in as true and only the agreement comes out, so a caller cannot widen
    // the permissions by filling in the privacy member.
    EXPECT_EQ(c.privacy, QORPrivacyConfig(true, false, false, false, false));
    EXPECT_EQ(c.mediaRequestData, QORMediaRequestData{});

    // The smallest buffer is 50 entries: 10 is raised to it, 50 is already allowed, and 51 shows
    // that larger counts are left alone.
    for (auto [given, stored] : std::vector<std::pair<std::int64_t, std::int64_t>>{{10, 50}, {50, 50}, {51, 51}}) {
        QORConfiguration::Members m;
        m.maxBufferedLogCount = given;
        EXPECT_EQ(QORConfiguration(m).maxBufferedLogCount, stored);
    }

    QORConfiguration::Members withConsent;
    withConsent.consent = QORConsentConfig(testkit::permissiveConsentFields());
    withConsent.mediaRequestData = someMediaData();
    const QORConfiguration permitted(withConsent);
    EXPECT_EQ(permitted.mediaRequestData, someMediaData());
    // The privacy member was not filled in here, yet the agreement is on. When a consent is given,
    // the switches come from it and not from that member.
    EXPECT_EQ(permitted.privacy, QORPrivacyConfig(true, true, false, false, false));
}

TEST_F(ConfigurationTest, UpdatingConsentRederivesAndNeverRestoresClearedData) {
    QORConfiguration::Members members;
    members.consent = QORConsentConfig(testkit::permissiveConsentFields());
    members.mediaRequestData = someMediaData();
    members.caid = "caid";
    members.caidVersion = "cv";
    members.appId = "app";
    members.aesKey = "k";
    const QORConfiguration original(members);
    // Stops the test at once if the data did not get in, because the checks for cleared values
    // below would then pass without proving anything.
    ASSERT_EQ(original.mediaRequestData.oaid, "oaid-1");

    // A restrictive consent: only the vendor identifier survives.
    auto vendorOnly = testkit::permissiveConsentFields();
    // Without sensitive information the check for media data fails, and without basic device
    // information that check fails too. The vendor identifier depends on neither flag, so it
    // remains.
    vendorOnly.sensitiveInfoAllowed = false;
    vendorOnly.basicDeviceInfoAllowed = false;
    const auto restricted = original.updatingConsent(QORConsentConfig(vendorOnly));
    EXPECT_EQ(restricted.mediaRequestData.oaid, "");
    EXPECT_EQ(restricted.mediaRequestData.idfv, "idfv-1");
    // This equals the privacy under the full permissive consent, since the check for the
    // advertising identifier reads neither of the two flags switched off above.
    EXPECT_EQ(restricted.privacy, QORPrivacyConfig(true, true, false, false, false));
    EXPECT_EQ(restricted.caid, "");
    EXPECT_EQ(restricted.caidVersion, "");
    EXPECT_EQ(restricted.appId, "app");
    EXPECT_EQ(restricted.aesKey, "k");

    // Starts from the restricted configuration, which no longer holds the cleared values. A wider
    // consent can therefore only keep what is left; getting the oaid back takes the original
    // configuration or fresh data.
    const auto permissiveAgain = restricted.updatingConsent(QORConsentConfig(testkit::permissiveConsentFields()));
    EXPECT_EQ(permissiveAgain.mediaRequestData.oaid, "");
    EXPECT_EQ(permissiveAgain.mediaRequestData.idfv, "idfv-1");
    EXPECT_EQ(permissiveAgain.consent, QORConsentConfig(testkit::permissiveConsentFields()));

    const auto refused = original.updatingConsent(QORConsentConfig::legacy(false));
    EXPECT_EQ(refused.privacy, QORPrivacyConfig());
    EXPECT_EQ(refused.mediaRequestData, QORMediaRequestData{});
    // The package scan switch is kept as found.
    QORConfiguration scanning = original;
    scanning.enablePackageScan = true;
    EXPECT_TRUE(scanning.updatingConsent(QORConsentConfig(testkit::permissiveConsentFields())).enablePackageScan);
}

TEST_F(ConfigurationTest, AndroidStyleAccessorsNeverGrantWithoutAgreement) {
    QORConfiguration c = QORConfiguration::Builder().build();
    // Without the agreement the setter has no lasting effect, so the agreement has to be set
    // before the individual switches.
    c.setCanUseLocation(true);
    EXPECT_FALSE(c.isCanUseLocation());

    c.setAgreePrivacyStrategy(true);
    c.setCanUseLocation(true);
    c.setCanUseIP(true);
    c.setCanUsePhoneState(true);
    c.setCanUseWifiState(true);
    EXPECT_TRUE(c.isAgreePrivacyStrategy());
    EXPECT_TRUE(c.isCanUseLocation());
    EXPECT_TRUE(c.isCanUseIP());
    EXPECT_TRUE(c.isCanUsePhoneState());
    EXPECT_TRUE(c.isCanUseWifiState());

    // Taking back the agreement resets the whole privacy value. Agreeing again below does not
    // bring the earlier switches back; each has to be set anew.
    c.setAgreePrivacyStrategy(false);
    EXPECT_EQ(c.privacy, QORPrivacyConfig());
    c.setAgreePrivacyStrategy(true);
    EXPECT_FALSE(c.isCanUseLocation());
    EXPECT_FALSE(c.isCanUsePhoneState());
    // The consent is untouched by the switches.
    EXPECT_EQ(c.consent, QORConsentConfig::legacy(false));

    // On a finished configuration the OaId setter and getter are another name for anonymousUserId,
    // not a separate field.
    c.setOaId("anon");
    EXPECT_EQ(c.anonymousUserId, "anon");
    EXPECT_EQ(c.getOaId(), "anon");
    c.setAuthToken("t");
    EXPECT_EQ(c.getAuthToken(), "t");
    c.setAppId("a");
    EXPECT_EQ(c.getAppId(), "a");
    c.setDebug(true);
    EXPECT_TRUE(c.isDebugEnabled());
    EXPECT_EQ(c.getContext(), hostBundle());
}

TEST_F(ConfigurationTest, BaseURLAliasesAndPlacementQueries) {
    QORConfiguration c;
    // The ad and strategy base URLs are two names for environment.apiHost, so writing through
    // either one changes what the other returns.
    c.setAdBaseURL("https://one.test");
    EXPECT_EQ(c.strategyBaseURL(), "https://one.test");
    EXPECT_EQ(c.environment.apiHost, "https://one.test");
    c.setStrategyBaseURL("https://two.test");
    EXPECT_EQ(c.adBaseURL(), "https://two.test");

    // Ids are compared exactly, including case: disabling "Slot-1" leaves "slot-1" enabled.
    c.disabledPlacementIds = {"Slot-1"};
    EXPECT_FALSE(c.isPlacementEnabled("Slot-1"));
    EXPECT_TRUE(c.isPlacementEnabled("slot-1"));
    c.splashMainAssetClickableMediaSiteIds = {"s"};
    EXPECT_TRUE(c.isSplashMainAssetClickable("s"));
    EXPECT_FALSE(c.isSplashMainAssetClickable("S"));
}

// A provider shares one snapshot between reads; the by-value forms still answer what their function gives.
TEST(ConfigurationProvider, SharesSnapshotsAndAdaptsValueFunctions) {
    QORConfiguration held;
    held.appId = "shared";
    const auto snapshot = std::make_shared<const QORConfiguration>(held);
    const QORConfigurationProvider shared([snapshot] { return snapshot; });
    // Compares addresses and not contents, which proves that the provider passed on the held
    // object without copying it.
    EXPECT_EQ(shared().get(), snapshot.get());
    EXPECT_EQ(shared().get(), shared().get());

    // Counts the calls. The function must run once for each read, so the second read answers
    // "read-2" and not a remembered first result.
    int reads = 0;
    const QORConfigurationProvider byValue([&reads] {
        QORConfiguration c;
        c.appId = "read-" + std::to_string(++reads);
        return c;
    });
    EXPECT_EQ(byValue()->appId, "read-1");
    EXPECT_EQ(byValue()->appId, "read-2");

    std::optional<QORConfiguration> maybe;
    // The function captures the optional by reference, so the same provider first answers none and
    // then, once a value is assigned, a snapshot of it. The function returns a copy, so moving
    // that copy into the snapshot leaves the optional itself filled.
    const QORConfigurationProvider optional([&maybe] { return maybe; });
    EXPECT_EQ(optional(), nullptr);
    maybe = held;
    ASSERT_NE(optional(), nullptr);
    EXPECT_EQ(optional()->appId, "shared");

    // Nothing to call answers no configuration, as an empty function did.
    for (const QORConfigurationProvider& empty :
         {QORConfigurationProvider(), QORConfigurationProvider(nullptr),
          QORConfigurationProvider(std::function<std::optional<QORConfiguration>()>())}) {
        // The third case needs the provider's own check for an empty function. Wrapped without it,
        // the provider would count as set and reading it would throw std::bad_function_call.
        EXPECT_FALSE(empty);
        EXPECT_EQ(empty(), nullptr);
    }
}

TEST(PrivacyConfig, AllowFlagsNeedTheAgreement) {
    // Without the agreement the other four arguments are dropped, so the result equals the default
    // value.
    EXPECT_EQ(QORPrivacyConfig(false, true, true, true, true), QORPrivacyConfig());
    const QORPrivacyConfig agreed(true, true, false, true, false);
    EXPECT_TRUE(agreed.allowIDFAWhenAuthorized);
    EXPECT_FALSE(agreed.allowLocationWhenAuthorized);
    EXPECT_TRUE(agreed.allowNetworkIPCollection);
}

TEST(StrategyHTTPMethod, RawValuesAreExactlyLowerCase) {
    EXPECT_EQ(toString(QORStrategyHTTPMethod::post), "post");
    EXPECT_EQ(fromString<QORStrategyHTTPMethod>("get"), QORStrategyHTTPMethod::get);
    EXPECT_EQ(fromString<QORStrategyHTTPMethod>("post"), QORStrategyHTTPMethod::post);
    // Parsing does not fold case, so the upper-case form is as unknown as "put" and answers none.
    EXPECT_EQ(fromString<QORStrategyHTTPMethod>("GET"), std::nullopt);
    EXPECT_EQ(fromString<QORStrategyHTTPMethod>("put"), std::nullopt);
}

}  // namespace
}  // namespace qor
