// Public: the user's consent as the host hands it over, and the rules derived from it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "qor/base/EnumNames.h"

namespace qor {

// The user's consent as the host hands it over. The SDK never asks the user; it only evaluates this record, and
// every "may we request ads / send this identifier" decision is one of its derived rules. Read-only: a change is
// always a new record, built through the same normalisation as the constructor.
class QORConsentConfig {
public:
    enum class Purpose {
        adDelivery,
        basicMeasurement,
        frequencyCapping,
        fraudPrevention,
        personalizedAds,
        attribution,
        debugTelemetry,
    };
    enum class MinorMode { adult, minor, unknown };
    enum class TrackingStatus { authorized, denied, restricted, notDetermined, notApplicable };
    enum class State { disabled, contextual, personalized, minorContextual, withdrawn };

    // Every field of the record, for building one with designated initialisers. The defaults describe a record
    // that allows nothing.
    struct Fields {
        std::string schemaVersion = "1.0";
        std::string policyVersion;
        std::string consentVersion;
        bool noticeAcknowledged = false;
        bool processingEnabled = false;
        bool basicAdsAllowed = false;
        bool personalizedAdsAllowed = false;
        bool advertisingIdentifierAllowed = false;
        bool vendorIdentifierAllowed = false;
        bool basicDeviceInfoAllowed = false;
        bool thirdPartyProvisionAllowed = false;
        bool sensitiveInfoAllowed = false;
        bool installedApplicationListAllowed = false;
        bool crossBorderAllowed = false;
        MinorMode minorMode = MinorMode::unknown;
        bool guardianConsent = false;
        TrackingStatus trackingStatus = TrackingStatus::denied;
        bool limitAdTracking = true;
        std::set<Purpose> purposeGrants;
        std::int64_t issuedAtMillis = 0;
        std::optional<std::int64_t> expiresAtMillis;
        std::optional<std::int64_t> withdrawnAtMillis;
        std::string evidenceRef;
    };

    // The record that allows nothing: legacy(false).
    QORConsentConfig();
    // Trims the four texts; times below 1 become 0 (an absent expiry or withdrawal stays absent).
    explicit QORConsentConfig(const Fields& fields);
    // Copies share the one immutable record, so passing a consent around costs no allocation. No move: a
    // moved-from consent must still answer, so a move is a copy.
    QORConsentConfig(const QORConsentConfig&) = default;
    QORConsentConfig& operator=(const QORConsentConfig&) = default;
    // Every field, in the host API's argument order (the vendor-identifier and basic-device flags come last).
    QORConsentConfig(std::string schemaVersion, std::string policyVersion, std::string consentVersion,
                     bool noticeAcknowledged, bool processingEnabled, bool basicAdsAllowed, bool personalizedAdsAllowed,
                     bool advertisingIdentifierAllowed, bool thirdPartyProvisionAllowed, bool sensitiveInfoAllowed,
                     bool installedApplicationListAllowed, bool crossBorderAllowed, MinorMode minorMode,
                     bool guardianConsent, TrackingStatus trackingStatus, bool limitAdTracking,
                     std::set<Purpose> purposeGrants, std::int64_t issuedAtMillis,
                     std::optional<std::int64_t> expiresAtMillis, std::optional<std::int64_t> withdrawnAtMillis,
                     std::string evidenceRef, bool vendorIdentifierAllowed, bool basicDeviceInfoAllowed);

    // The record standing for the older single agreement switch. Accepted: ads without any identifier or device
    // data, issued now. Not accepted: not well formed, so nothing is allowed.
    static QORConsentConfig legacy(bool privacyAgreementAccepted);

    const Fields& fields() const { return *fields_; }
    const std::string& schemaVersion() const { return fields_->schemaVersion; }
    const std::string& policyVersion() const { return fields_->policyVersion; }
    const std::string& consentVersion() const { return fields_->consentVersion; }
    bool noticeAcknowledged() const { return fields_->noticeAcknowledged; }
    bool processingEnabled() const { return fields_->processingEnabled; }
    bool basicAdsAllowed() const { return fields_->basicAdsAllowed; }
    bool personalizedAdsAllowed() const { return fields_->personalizedAdsAllowed; }
    bool advertisingIdentifierAllowed() const { return fields_->advertisingIdentifierAllowed; }
    bool vendorIdentifierAllowed() const { return fields_->vendorIdentifierAllowed; }
    bool basicDeviceInfoAllowed() const { return fields_->basicDeviceInfoAllowed; }
    bool thirdPartyProvisionAllowed() const { return fields_->thirdPartyProvisionAllowed; }
    bool sensitiveInfoAllowed() const { return fields_->sensitiveInfoAllowed; }
    bool installedApplicationListAllowed() const { return fields_->installedApplicationListAllowed; }
    bool crossBorderAllowed() const { return fields_->crossBorderAllowed; }
    MinorMode minorMode() const { return fields_->minorMode; }
    bool guardianConsent() const { return fields_->guardianConsent; }
    TrackingStatus trackingStatus() const { return fields_->trackingStatus; }
    bool limitAdTracking() const { return fields_->limitAdTracking; }
    const std::set<Purpose>& purposeGrants() const { return fields_->purposeGrants; }
    std::int64_t issuedAtMillis() const { return fields_->issuedAtMillis; }
    std::optional<std::int64_t> expiresAtMillis() const { return fields_->expiresAtMillis; }
    std::optional<std::int64_t> withdrawnAtMillis() const { return fields_->withdrawnAtMillis; }
    const std::string& evidenceRef() const { return fields_->evidenceRef; }

    // The derived rules. Time-dependent ones read the installed clock.
    bool canRequestAds() const;
    bool permitsAdvertisingIdentifier() const;
    bool permitsVendorIdentifier() const;
    bool permitsBasicDeviceInfo() const;
    bool permitsMediaProvidedRequestData() const;
    bool permitsInstalledApplicationList() const;
    bool permitsSensitiveInformation() const;
    State state() const;

    bool hasPurpose(Purpose purpose) const;

    // Every permission off, ad tracking limited, withdrawn now. Versions, purposes and times are kept.
    QORConsentConfig withdrawn() const;
    // Can switch personalisation off, never on.
    QORConsentConfig settingPersonalizedAdsAllowed(bool allowed) const;
    // A minor loses every personal permission; going back to adult or unknown restores none of them.
    QORConsentConfig settingMinorMode(MinorMode mode, bool guardianConsent) const;

    bool operator==(const QORConsentConfig& other) const;

    // Milliseconds since 1970 on the installed clock, truncated.
    static std::int64_t currentTimeMillis();

private:
    bool isWellFormed() const;
    bool isWithdrawnOrExpired() const;
    bool isAdult() const { return fields_->minorMode == MinorMode::adult; }
    bool isMinor() const { return fields_->minorMode == MinorMode::minor; }

    std::shared_ptr<const Fields> fields_;
};

// The raw values; construction from text is exact and case-sensitive.
template <>
struct EnumNames<QORConsentConfig::Purpose> {
    using E = QORConsentConfig::Purpose;
    static constexpr std::array<EnumName<E>, 7> table{{
        {E::adDelivery, "AD_DELIVERY"},
        {E::basicMeasurement, "BASIC_MEASUREMENT"},
        {E::frequencyCapping, "FREQUENCY_CAPPING"},
        {E::fraudPrevention, "FRAUD_PREVENTION"},
        {E::personalizedAds, "PERSONALIZED_ADS"},
        {E::attribution, "ATTRIBUTION"},
        {E::debugTelemetry, "DEBUG_TELEMETRY"},
    }};
};

template <>
struct EnumNames<QORConsentConfig::MinorMode> {
    using E = QORConsentConfig::MinorMode;
    static constexpr std::array<EnumName<E>, 3> table{{
        {E::adult, "ADULT"},
        {E::minor, "MINOR"},
        {E::unknown, "UNKNOWN"},
    }};
};

template <>
struct EnumNames<QORConsentConfig::TrackingStatus> {
    using E = QORConsentConfig::TrackingStatus;
    static constexpr std::array<EnumName<E>, 5> table{{
        {E::authorized, "AUTHORIZED"},
        {E::denied, "DENIED"},
        {E::restricted, "RESTRICTED"},
        {E::notDetermined, "NOT_DETERMINED"},
        {E::notApplicable, "NOT_APPLICABLE"},
    }};
};

template <>
struct EnumNames<QORConsentConfig::State> {
    using E = QORConsentConfig::State;
    static constexpr std::array<EnumName<E>, 5> table{{
        {E::disabled, "DISABLED"},
        {E::contextual, "CONTEXTUAL"},
        {E::personalized, "PERSONALIZED"},
        {E::minorContextual, "MINOR_CONTEXTUAL"},
        {E::withdrawn, "WITHDRAWN"},
    }};
};

}  // namespace qor
