/*
 * Builds consent, configuration and load request values with fixed contents that tests can compare
 * against. The consent functions feed the configurations: configurationFor takes the consent its
 * caller chose and adds the sample media data, while sdkV2ConfigurationFor uses full consent.
 * Everything is returned by value, so a test can change its own result without touching another's.
 */
#include "testing/AdRequestFixtures.h"

namespace qor::testkit {

// Returns the raw fields rather than a finished config, so a test can alter one permission and
// build its own QORConsentConfig from the rest.
QORConsentConfig::Fields permissiveConsentFields() {
    // One named container supplies both begin and end below; two separate calls could yield
    // iterators into different containers.
    const auto& purposes = allCases<QORConsentConfig::Purpose>();
    // The grants come from allCases, so a purpose added there is granted here without an edit.
    return QORConsentConfig::Fields{
        .policyVersion = "policy-1.2",
        .consentVersion = "consent_7",
        .noticeAcknowledged = true,
        .processingEnabled = true,
        .basicAdsAllowed = true,
        .personalizedAdsAllowed = true,
        .advertisingIdentifierAllowed = true,
        .vendorIdentifierAllowed = true,
        .basicDeviceInfoAllowed = true,
        .thirdPartyProvisionAllowed = true,
        .sensitiveInfoAllowed = true,
        .installedApplicationListAllowed = true,
        .crossBorderAllowed = true,
        .minorMode = QORConsentConfig::MinorMode::adult,
        .trackingStatus = QORConsentConfig::TrackingStatus::authorized,
        .limitAdTracking = false,
        .purposeGrants = {purposes.begin(), purposes.end()},
        .issuedAtMillis = 1'690'000'000'123,
    };
}

QORConsentConfig fullConsent() { return QORConsentConfig(permissiveConsentFields()); }

// Shares its versions and issue time with the permissive set but grants ad delivery alone.
// Permissions not named here, such as personalized ads and identifiers, take the defaults of
// Fields, so a changed default changes this fixture too.
QORConsentConfig contextualConsent() {
    return QORConsentConfig(QORConsentConfig::Fields{
        .policyVersion = "policy-1.2",
        .consentVersion = "consent_7",
        .noticeAcknowledged = true,
        .processingEnabled = true,
        .basicAdsAllowed = true,
        .minorMode = QORConsentConfig::MinorMode::adult,
        .purposeGrants = {QORConsentConfig::Purpose::adDelivery},
        .issuedAtMillis = 1'690'000'000'123,
    });
}

QORMediaRequestData sampleMediaData() {
    QORMediaRequestData data;
    data.idfa = "6D92078A-8246-4BA4-AE5B-76104861E7DC";
    data.idfaHash = "3b5d3c7d207e37dceeedd301e35e2e58";
    data.idfv = "599F9C00-92DC-4B5C-9464-7971F01F8370";
    data.caid = "caid-value-1";
    data.caidVersion = "20230330";
    data.oaid = "oaid-value-1";
    data.oaidHash = "0f6b8c6a6a1b0e5b0bbd3f1ab0c1e6d2";
    data.hashAlgorithm = QORMediaRequestData::HashAlgorithm::md5;
    data.brand = "Apple";
    data.manufacturer = "Apple";
    data.model = "iPhone15,2";
    data.language = "zh-Hans-CN";
    data.countryCode = "CN";
    data.timeZone = "Asia/Shanghai";
    data.ip = "203.0.113.7";
    data.userAgent = "Mozilla/5.0 (iPhone; CPU iPhone OS 17_2 like Mac OS X)";
    data.cpuCoreCount = 6;
    // This and the disk size exceed 4'294'967'295, the largest unsigned 32-bit value, so they need
    // wider fields.
    data.totalMemoryBytes = 6'000'000'000;
    data.totalDiskBytes = 128'000'000'000;
    data.runtimeSignals = {{"boot", "1700000000"}};
    data.installedPackages = {"com.example.alpha", "com.example.beta"};
    // Callers receive what make returns, so a comparison should use this function's result rather
    // than the literals above.
    return QORMediaRequestData::make(data);
}

QORConfiguration configurationFor(const std::string& baseUrl, const QORConsentConfig& consent) {
    QORConfiguration::Members members;
    members.appId = "app-demo-1";
    members.appName = "QOR Demo";
    members.appBundle = "com.example.qordemo";
    members.appVersion = "1.4.0";
    members.authToken = "token-demo";
    members.environment.apiHost = baseUrl;
    // Plain concatenation: a baseUrl that ends in a slash would give a double slash before
    // "report".
    members.environment.reportHost = baseUrl + "/report";
    members.mediaRequestData = sampleMediaData();
    members.consent = consent;
    members.requestTimeout = 3.0;
    return QORConfiguration(members);
}

// Starts from a default QORConfiguration and assigns fields directly, so the environment and media
// data set by configurationFor keep their defaults here.
QORConfiguration sdkV2ConfigurationFor(const std::string& v2BaseURL) {
    QORConfiguration config;
    config.appId = "app-42";
    config.appName = "Demo App";
    config.appBundle = "com.example.demo";
    config.appVersion = "3.1.0";
    config.authToken = "auth-token-secret";
    config.requestTimeout = 2.5;
    config.reportTimeout = 3.0;
    config.sdkV2Enabled = true;
    config.sdkV2BaseURL = v2BaseURL;
    config.consent = fullConsent();
    return config;
}

// The arguments go by position, so two swapped numbers would still compile. Media site, tag, 1080
// and 607 repeat in appNativeAdRequest, which asks for appNative rendering instead of sdkTemplate.
AdLoadRequest nativeLoadRequest() {
    return AdLoadRequest("ms-native-1", 1, "3f1c0c8e-5a8b-4c1e-9b8f-0d2f5c7a9e11", "tag-1", 1080, 607, 1, std::nullopt,
                         1, "", QORAdRenderMode::sdkTemplate);
}

QORNativeAdLoadRequest appNativeAdRequest() {
    return {.mediaSiteId = "ms-native-1",
            .tagId = "tag-1",
            .width = 1080,
            .height = 607,
            .imageCount = 1,
            .dplink = 1,
            .renderMode = QORNativeAdRenderMode::appNative};
}

// Designated initializers must follow the order in which the struct declares its fields; unnamed
// ones keep their defaults.
QORVideoAdLoadRequest videoAdRequest() {
    return {.mediaSiteId = "ms-video-1", .tagId = "tag-v", .width = 1280, .height = 720, .imageCount = 1, .dplink = 1};
}

}  // namespace qor::testkit
