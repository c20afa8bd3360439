// Public: the host's whole set of settings and its builder.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>

#include "qor/base/QORBannerRefreshPolicy.h"
#include "qor/base/QORConfigurationProvider.h"
#include "qor/base/QORConsentConfig.h"
#include "qor/base/QOREnvironment.h"
#include "qor/base/QORLocation.h"
#include "qor/base/QORLogLevel.h"
#include "qor/base/QORMediaRequestData.h"
#include "qor/base/QORPrivacyConfig.h"
#include "qor/base/QORRewardedVideoPolicy.h"
#include "qor/base/QORStrategyHTTPMethod.h"
#include "qor/base/QORVideoPlaybackConfig.h"
#include "qor/platform/device/Bundle.h"

namespace qor {

// The host's whole set of settings. A plain value: services read the SDK object's current one through their
// configuration provider and keep no copy of their own. Constructing one (from Members, by the builder or by
// updatingConsent) supplies a consent when none is given, derives the privacy switches from the consent and
// keeps only a consent-filtered copy of the media request data; plain field writes derive nothing.
struct QORConfiguration {
    class Builder;

    // The memberwise initialiser's arguments, in its order (the two splash settings before the three V2 ones).
    struct Members {
        std::string appId;
        std::string appName;
        std::string appBundle;
        std::string appVersion;
        std::string authToken;
        std::string osType = "3";
        std::string requestVersion = "2.1.1";
        double requestTimeout = 3.0;
        double reportTimeout = 3.0;
        bool debugLogEnabled = false;
        QOREnvironment environment;
        QORStrategyHTTPMethod strategyMethod = QORStrategyHTTPMethod::get;
        std::string aesKey;
        std::string anonymousUserId;
        std::optional<QORLocation> injectedLocation;
        std::string caid;
        std::string caidVersion;
        QORMediaRequestData mediaRequestData;
        // Only its agreement flag is read, and only when no consent is given.
        QORPrivacyConfig privacy;
        std::optional<QORConsentConfig> consent;
        QORLogLevel logLevel = QORLogLevel::info;
        bool enableVerboseNetworkLog = false;
        bool enableResponseSummaryLog = true;
        bool enableInMemoryLogBuffer = false;
        std::int64_t maxBufferedLogCount = 200;
        bool sdkEnabled = true;
        std::set<std::string> disabledPlacementIds;
        bool enableMetricsCollection = true;
        bool enableTraceRecorder = true;
        QORVideoPlaybackConfig videoPlaybackDefaults;
        QORRewardedVideoPolicy rewardedVideoDefaults;
        QORBannerRefreshPolicy bannerRefreshDefaults;
        bool enableInitPreflight = true;
        bool enablePackageScan = false;
        std::string initPath = "/init/v1";
        std::set<std::string> splashMainAssetClickableMediaSiteIds;
        std::int64_t splashPlusAutoCloseMilliseconds = -1;
        bool sdkV2Enabled = false;
        std::string sdkV2BaseURL;
        bool sdkV2TestMode = false;
        // Empty: the environment's key, else the built-in one.
        std::string biddingEncryptionKey;
    };

    static constexpr std::int64_t kMinBufferedLogCount = 50;
    static constexpr std::int64_t kSplashPlusAutoCloseMinMilliseconds = 3000;
    static constexpr std::int64_t kSplashPlusAutoCloseMaxMilliseconds = 30000;

    std::string appId;
    std::string appName;
    std::string appBundle;
    std::string appVersion;
    std::string authToken;
    std::string osType = "3";
    std::string requestVersion = "2.1.1";
    double requestTimeout = 3.0;
    double reportTimeout = 3.0;
    bool debugLogEnabled = false;
    QOREnvironment environment;
    QORStrategyHTTPMethod strategyMethod = QORStrategyHTTPMethod::get;
    // Key of the encrypted auction price; empty or 16, 24 or 32 bytes.
    std::string aesKey;
    std::string anonymousUserId;
    std::optional<QORLocation> injectedLocation;
    std::string caid;
    std::string caidVersion;
    QORMediaRequestData mediaRequestData;
    QORPrivacyConfig privacy;
    QORConsentConfig consent;
    QORLogLevel logLevel = QORLogLevel::info;
    bool enableVerboseNetworkLog = false;
    bool enableResponseSummaryLog = true;
    bool enableInMemoryLogBuffer = false;
    std::int64_t maxBufferedLogCount = 200;
    bool sdkEnabled = true;
    std::set<std::string> disabledPlacementIds;
    bool enableMetricsCollection = true;
    bool enableTraceRecorder = true;
    QORVideoPlaybackConfig videoPlaybackDefaults;
    QORRewardedVideoPolicy rewardedVideoDefaults;
    QORBannerRefreshPolicy bannerRefreshDefaults;
    bool enableInitPreflight = true;
    bool enablePackageScan = false;
    std::string initPath = "/init/v1";
    bool sdkV2Enabled = false;
    std::string sdkV2BaseURL;
    bool sdkV2TestMode = false;
    std::set<std::string> splashMainAssetClickableMediaSiteIds;
    // Zero or less: off.
    std::int64_t splashPlusAutoCloseMilliseconds = -1;
    // The bidding layer's price key; empty means the environment's key, else the built-in one. Never logged.
    std::string biddingEncryptionKey;

    // Every field at its default, with the consent that allows nothing and empty texts.
    QORConfiguration() = default;
    // The memberwise initialiser: the legacy consent of `privacy.privacyAgreementAccepted` when none is given,
    // privacy derived from the consent, media data filtered by it, the log buffer raised to at least 50, the
    // package scan off, the V2 base URL trimmed. Everything else is stored unchanged.
    explicit QORConfiguration(Members members);

    // A copy with the given consent, the privacy switches derived again, the media data filtered again (what an
    // earlier consent cleared stays cleared) and the CAID and its version emptied.
    QORConfiguration updatingConsent(const QORConsentConfig& newConsent) const;

    // Both names read and write environment.apiHost.
    const std::string& strategyBaseURL() const { return environment.apiHost; }
    void setStrategyBaseURL(std::string url) { environment.apiHost = std::move(url); }
    const std::string& adBaseURL() const { return environment.apiHost; }
    void setAdBaseURL(std::string url) { environment.apiHost = std::move(url); }
    bool isDebugEnabled() const { return debugLogEnabled; }
    void setDebugEnabled(bool enabled) { debugLogEnabled = enabled; }

    // Exact, case-sensitive comparison.
    bool isPlacementEnabled(const std::string& mediaSiteId) const;
    bool isSplashMainAssetClickable(const std::string& mediaSiteId) const;

    // -1 (off) for zero or less, else clamped to 3000...30000.
    std::int64_t normalizedSplashPlusAutoCloseMilliseconds() const {
        return normalizedSplashPlusAutoCloseMilliseconds(splashPlusAutoCloseMilliseconds);
    }
    static std::int64_t normalizedSplashPlusAutoCloseMilliseconds(std::int64_t value);
    std::optional<double> splashPlusAutoCloseSeconds() const;

    // The bidding key in effect: this configuration's, else the environment's, else the built-in one.
    std::string resolvedBiddingEncryptionKey() const;

    // Android-style accessors; they change `privacy` only, never the consent or the media data.
    const std::string& getAppId() const { return appId; }
    void setAppId(std::string value) { appId = std::move(value); }
    const std::string& getOaId() const { return anonymousUserId; }
    void setOaId(std::string value) { anonymousUserId = std::move(value); }
    const std::string& getAuthToken() const { return authToken; }
    void setAuthToken(std::string value) { authToken = std::move(value); }
    bool isDebug() const { return debugLogEnabled; }
    void setDebug(bool value) { debugLogEnabled = value; }
    platform::Bundle getContext() const { return platform::Bundle::main(); }
    template <class Context>
    void setContext(const Context&) {}
    bool isAgreePrivacyStrategy() const { return privacy.privacyAgreementAccepted; }
    // false also clears the four allow flags; true restores none of them.
    void setAgreePrivacyStrategy(bool value);
    bool isCanUsePhoneState() const { return privacy.allowIDFAWhenAuthorized; }
    void setCanUsePhoneState(bool value) {
        privacy.allowIDFAWhenAuthorized = value && privacy.privacyAgreementAccepted;
    }
    bool isCanUseLocation() const { return privacy.allowLocationWhenAuthorized; }
    void setCanUseLocation(bool value) {
        privacy.allowLocationWhenAuthorized = value && privacy.privacyAgreementAccepted;
    }
    bool isCanUseIP() const { return privacy.allowNetworkIPCollection; }
    void setCanUseIP(bool value) { privacy.allowNetworkIPCollection = value && privacy.privacyAgreementAccepted; }
    bool isCanUseWifiState() const { return privacy.allowWifiStateCollection; }
    void setCanUseWifiState(bool value) {
        privacy.allowWifiStateCollection = value && privacy.privacyAgreementAccepted;
    }

    // The privacy switches a consent gives: the agreement when it allows ads, the advertising identifier when it
    // permits one, nothing else.
    static QORPrivacyConfig privacyFor(const QORConsentConfig& consent);
};

// Chainable: every setter stores its argument unchanged and returns the same builder. build() may be called any
// number of times and leaves the builder as it is. No lock: fill and build it on one thread at a time.
class QORConfiguration::Builder {
public:
    // App name "QORApp", bundle and version from the main bundle ("com.qor.app", "1.0.0" when it has none), the
    // built-in service addresses, nothing agreed, no consent, splash-plus auto-close off.
    Builder();

    Builder& injectionToken(std::string token);
    Builder& appId(std::string value);
    Builder& appName(std::string value);
    Builder& appBundle(std::string value);
    Builder& appVersion(std::string value);
    Builder& anonymousUserId(std::string value);
    Builder& caid(std::string value);
    Builder& caidVersion(std::string value);
    Builder& mediaRequestData(QORMediaRequestData data);
    Builder& consent(QORConsentConfig consent);
    Builder& debug(bool enabled);
    // Kept, but build() does not read them: the privacy switches come from the consent alone.
    Builder& isCanUseLocation(bool value);
    Builder& isCanUseIP(bool value);
    Builder& isCanUsePhoneState(bool value);
    Builder& isCanUseWifiState(bool value);
    // Read only when no consent is given: it chooses the legacy consent.
    Builder& agreePrivacyStrategy(bool value);
    Builder& environment(QOREnvironment environment);
    // Stored as given; the configuration normalises it when read.
    Builder& splashPlusAutoClose(std::int64_t milliseconds);
    // Accepted for Android compatibility; stores nothing.
    Builder& oaId(const std::string& value);
    Builder& biddingEncryptionKey(std::string key);

    QORConfiguration build() const;
    // The context is not used.
    template <class Context>
    QORConfiguration build(const Context&) const {
        return build();
    }

private:
    std::string appId_;
    std::string appName_ = "QORApp";
    std::string appBundle_;
    std::string appVersion_;
    std::string authToken_;
    bool debugLogEnabled_ = false;
    bool canUseLocation_ = false;
    bool canUsePhoneState_ = false;
    bool canUseIP_ = false;
    bool canUseWifiState_ = false;
    bool agreePrivacy_ = false;
    std::string anonymousUserId_;
    std::string caid_;
    std::string caidVersion_;
    QORMediaRequestData mediaRequestData_;
    std::optional<QORConsentConfig> consent_;
    QOREnvironment environment_;
    std::int64_t splashPlusAutoCloseMilliseconds_ = -1;
    std::string biddingEncryptionKey_;
};

}  // namespace qor
