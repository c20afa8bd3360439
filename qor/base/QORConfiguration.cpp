/*
 * Builds the host's settings and keeps the fields that depend on consent in step with it. The
 * Members constructor and Builder::build() both settle the consent first, then derive the privacy
 * switches and filter the media request data from it; updatingConsent repeats those two steps on a
 * copy. The Android-style agreement setter works on the privacy switches alone. Splash auto-close
 * and the bidding key are stored raw and resolved when read, so later field writes still take
 * effect.
 */
#include "qor/base/QORConfiguration.h"

#include <algorithm>
#include <utility>

#include "qor/base/QORSettings.h"
#include "qor/platform/text/Text.h"

namespace qor {

// Shared by the Members constructor, updatingConsent and build(), so all three derive the same
// switches. The last three arguments are constant, so no consent turns those switches on.
QORPrivacyConfig QORConfiguration::privacyFor(const QORConsentConfig& consent) {
    return QORPrivacyConfig(consent.canRequestAds(), consent.permitsAdvertisingIdentifier(), false, false, false);
}

// Takes the members by value so that the texts and sets can be moved out. Without a consent, the
// agreement flag chooses the legacy one. A maxBufferedLogCount of 20 becomes 50, while 200 stays
// 200.
QORConfiguration::QORConfiguration(Members members)
    : appId(std::move(members.appId)),
      appName(std::move(members.appName)),
      appBundle(std::move(members.appBundle)),
      appVersion(std::move(members.appVersion)),
      authToken(std::move(members.authToken)),
      osType(std::move(members.osType)),
      requestVersion(std::move(members.requestVersion)),
      requestTimeout(members.requestTimeout),
      reportTimeout(members.reportTimeout),
      debugLogEnabled(members.debugLogEnabled),
      environment(std::move(members.environment)),
      strategyMethod(members.strategyMethod),
      aesKey(std::move(members.aesKey)),
      anonymousUserId(std::move(members.anonymousUserId)),
      injectedLocation(std::move(members.injectedLocation)),
      caid(std::move(members.caid)),
      caidVersion(std::move(members.caidVersion)),
      consent(members.consent ? std::move(*members.consent)
                              : QORConsentConfig::legacy(members.privacy.privacyAgreementAccepted)),
      logLevel(members.logLevel),
      enableVerboseNetworkLog(members.enableVerboseNetworkLog),
      enableResponseSummaryLog(members.enableResponseSummaryLog),
      enableInMemoryLogBuffer(members.enableInMemoryLogBuffer),
      maxBufferedLogCount(std::max(members.maxBufferedLogCount, kMinBufferedLogCount)),
      sdkEnabled(members.sdkEnabled),
      disabledPlacementIds(std::move(members.disabledPlacementIds)),
      enableMetricsCollection(members.enableMetricsCollection),
      enableTraceRecorder(members.enableTraceRecorder),
      videoPlaybackDefaults(members.videoPlaybackDefaults),
      rewardedVideoDefaults(members.rewardedVideoDefaults),
      bannerRefreshDefaults(members.bannerRefreshDefaults),
      enableInitPreflight(members.enableInitPreflight),
      enablePackageScan(false),
      initPath(std::move(members.initPath)),
      sdkV2Enabled(members.sdkV2Enabled),
      sdkV2BaseURL(platform::text::trimmed(members.sdkV2BaseURL)),
      sdkV2TestMode(members.sdkV2TestMode),
      splashMainAssetClickableMediaSiteIds(std::move(members.splashMainAssetClickableMediaSiteIds)),
      splashPlusAutoCloseMilliseconds(members.splashPlusAutoCloseMilliseconds),
      biddingEncryptionKey(std::move(members.biddingEncryptionKey)) {
    // Done in the body because privacy and mediaRequestData are declared before consent: in the
    // initialiser list they would be set first and would read a consent not yet constructed.
    privacy = privacyFor(consent);
    mediaRequestData = members.mediaRequestData.filteredByConsent(consent);
}

// The set lists exceptions, so an empty set leaves every placement enabled.
bool QORConfiguration::isPlacementEnabled(const std::string& mediaSiteId) const {
    return !disabledPlacementIds.contains(mediaSiteId);
}

// The set lists permissions, the reverse of disabledPlacementIds: an empty set makes no splash
// clickable this way.
bool QORConfiguration::isSplashMainAssetClickable(const std::string& mediaSiteId) const {
    return splashMainAssetClickableMediaSiteIds.contains(mediaSiteId);
}

// Leaves this object unchanged. The filter starts from data that may already have been filtered,
// so a wider consent brings nothing back; the host has to supply that data again. The CAID goes
// even when the new consent is wider, so it must be set again on the copy.
QORConfiguration QORConfiguration::updatingConsent(const QORConsentConfig& newConsent) const {
    QORConfiguration copy = *this;
    copy.consent = newConsent;
    copy.privacy = privacyFor(newConsent);
    copy.mediaRequestData = mediaRequestData.filteredByConsent(newConsent);
    copy.caid.clear();
    copy.caidVersion.clear();
    return copy;
}

// 0 gives -1, 1000 gives 3000, 4500 stays 4500 and 45000 gives 30000.
std::int64_t QORConfiguration::normalizedSplashPlusAutoCloseMilliseconds(std::int64_t value) {
    if (value <= 0) return -1;
    return std::clamp(value, kSplashPlusAutoCloseMinMilliseconds, kSplashPlusAutoCloseMaxMilliseconds);
}

// Tests for off before converting, since the normalised -1 would otherwise come out as -0.001 s. A
// stored 4500 gives 4.5, and 1000 gives 3.0.
std::optional<double> QORConfiguration::splashPlusAutoCloseSeconds() const {
    if (splashPlusAutoCloseMilliseconds <= 0) return std::nullopt;
    return static_cast<double>(normalizedSplashPlusAutoCloseMilliseconds()) / 1000.0;
}

// The fallback is looked up on each call and never stored in the field, so an empty
// biddingEncryptionKey keeps meaning "not set here".
std::string QORConfiguration::resolvedBiddingEncryptionKey() const {
    if (!biddingEncryptionKey.empty()) return biddingEncryptionKey;
    return QORSettings::biddingEncryptionKey();
}

// The single-flag setters check the agreement only at the moment they are called, so withdrawing
// it has to clear the flags here; otherwise they would stay on without an agreement.
void QORConfiguration::setAgreePrivacyStrategy(bool value) {
    privacy.privacyAgreementAccepted = value;
    if (!value) {
        privacy.allowIDFAWhenAuthorized = false;
        privacy.allowLocationWhenAuthorized = false;
        privacy.allowNetworkIPCollection = false;
        privacy.allowWifiStateCollection = false;
    }
}

// ---- builder ----------------------------------------------------------------------------------------------------

QORConfiguration::Builder::Builder() : environment_(QOREnvironment::makeDefault()) {
    // Read once, when the builder is made; appBundle() and appVersion() can replace the values
    // later. value_or covers only an absent value, so one that is present but empty is kept.
    const platform::Bundle bundle = platform::Bundle::main();
    appBundle_ = bundle.identifier.value_or("com.qor.app");
    appVersion_ = bundle.shortVersion().value_or("1.0.0");
}

// Becomes the configuration's authToken.
QORConfiguration::Builder& QORConfiguration::Builder::injectionToken(std::string token) {
    authToken_ = std::move(token);
    return *this;
}
QORConfiguration::Builder& QORConfiguration::Builder::appId(std::string value) {
    appId_ = std::move(value);
    return *this;
}
QORConfiguration::Builder& QORConfiguration::Builder::appName(std::string value) {
    appName_ = std::move(value);
    return *this;
}
QORConfiguration::Builder& QORConfiguration::Builder::appBundle(std::string value) {
    appBundle_ = std::move(value);
    return *this;
}
QORConfiguration::Builder& QORConfiguration::Builder::appVersion(std::string value) {
    appVersion_ = std::move(value);
    return *this;
}
QORConfiguration::Builder& QORConfiguration::Builder::anonymousUserId(std::string value) {
    anonymousUserId_ = std::move(value);
    return *this;
}
QORConfiguration::Builder& QORConfiguration::Builder::caid(std::string value) {
    caid_ = std::move(value);
    return *this;
}
QORConfiguration::Builder& QORConfiguration::Builder::caidVersion(std::string value) {
    caidVersion_ = std::move(value);
    return *this;
}
QORConfiguration::Builder& QORConfiguration::Builder::mediaRequestData(QORMediaRequestData data) {
    mediaRequestData_ = std::move(data);
    return *this;
}
// Wins over agreePrivacyStrategy whichever of the two is called first, because the choice is made
// in build().
QORConfiguration::Builder& QORConfiguration::Builder::consent(QORConsentConfig consent) {
    consent_ = std::move(consent);
    return *this;
}
QORConfiguration::Builder& QORConfiguration::Builder::debug(bool enabled) {
    debugLogEnabled_ = enabled;
    return *this;
}
QORConfiguration::Builder& QORConfiguration::Builder::isCanUseLocation(bool value) {
    canUseLocation_ = value;
    return *this;
}
QORConfiguration::Builder& QORConfiguration::Builder::isCanUseIP(bool value) {
    canUseIP_ = value;
    return *this;
}
QORConfiguration::Builder& QORConfiguration::Builder::isCanUsePhoneState(bool value) {
    canUsePhoneState_ = value;
    return *this;
}
QORConfiguration::Builder& QORConfiguration::Builder::isCanUseWifiState(bool value) {
    canUseWifiState_ = value;
    return *this;
}
QORConfiguration::Builder& QORConfiguration::Builder::agreePrivacyStrategy(bool value) {
    agreePrivacy_ = value;
    return *this;
}
QORConfiguration::Builder& QORConfiguration::Builder::environment(QOREnvironment environment) {
    environment_ = std::move(environment);
    return *this;
}
// A value of 1000 is stored as 1000 and becomes 3 s only when the configuration is asked for
// seconds.
QORConfiguration::Builder& QORConfiguration::Builder::splashPlusAutoClose(std::int64_t milliseconds) {
    splashPlusAutoCloseMilliseconds_ = milliseconds;
    return *this;
}
// The configuration's getOaId() returns anonymousUserId, so a value meant to be read there goes
// through anonymousUserId().
QORConfiguration::Builder& QORConfiguration::Builder::oaId(const std::string&) { return *this; }
QORConfiguration::Builder& QORConfiguration::Builder::biddingEncryptionKey(std::string key) {
    biddingEncryptionKey_ = std::move(key);
    return *this;
}

// Starts from a default configuration, not from Members, so the constructor's buffer minimum and
// URL trimming do not run; the defaults of 200 and an empty URL already meet them. The consent is
// set first because the privacy switches and the media data are derived from it.
QORConfiguration QORConfiguration::Builder::build() const {
    QORConfiguration configuration;
    configuration.consent = consent_ ? *consent_ : QORConsentConfig::legacy(agreePrivacy_);
    configuration.appId = appId_;
    configuration.appName = appName_;
    configuration.appBundle = appBundle_;
    configuration.appVersion = appVersion_;
    configuration.authToken = authToken_;
    configuration.debugLogEnabled = debugLogEnabled_;
    configuration.environment = environment_;
    configuration.anonymousUserId = anonymousUserId_;
    configuration.caid = caid_;
    configuration.caidVersion = caidVersion_;
    configuration.splashPlusAutoCloseMilliseconds = splashPlusAutoCloseMilliseconds_;
    configuration.biddingEncryptionKey = biddingEncryptionKey_;
    // Every other field keeps its fixed default.
    configuration.privacy = privacyFor(configuration.consent);
    // Filters a copy and leaves the builder's own data whole, so a later build() with a wider
    // consent starts again from everything the host gave.
    configuration.mediaRequestData = mediaRequestData_.filteredByConsent(configuration.consent);
    return configuration;
}

}  // namespace qor
