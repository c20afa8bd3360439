/*
 * Holds one user's consent and answers what it permits. The constructors here lead to the one that
 * takes Fields, which trims the texts and raises negative times to zero, so the checks can rely on
 * normalised values. The permission checks build on canRequestAds, which joins the checks for
 * form, withdrawal, expiry and minors, and each adds its own conditions. The methods that change a
 * consent copy the fields and construct a new object, so an existing consent keeps its values. Its
 * answers can still change over time, because expiry is compared with the current clock.
 */
#include "qor/base/QORConsentConfig.h"

#include <utility>

#include "qor/platform/runtime/Date.h"
#include "qor/platform/text/NumberText.h"
#include "qor/platform/text/Text.h"

namespace qor {

namespace {

std::int64_t atLeastZero(std::int64_t millis) { return millis < 1 ? 0 : millis; }

// A missing time stays missing and does not become 0. The difference matters: a withdrawal time of
// 0 still counts as withdrawn, while a missing one does not.
std::optional<std::int64_t> atLeastZero(std::optional<std::int64_t> millis) {
    if (!millis) return std::nullopt;
    // The dereferenced value is a plain integer, so this calls the overload above and does not
    // recurse.
    return atLeastZero(*millis);
}

}  // namespace

// Delegates so that fields_ points to an object here too; the other methods dereference it without
// a check.
QORConsentConfig::QORConsentConfig() : QORConsentConfig(Fields{}) {}

QORConsentConfig::QORConsentConfig(const Fields& fields) {
    auto normalised = std::make_shared<Fields>(fields);
    normalised->schemaVersion = platform::text::trimmed(fields.schemaVersion);
    normalised->policyVersion = platform::text::trimmed(fields.policyVersion);
    normalised->consentVersion = platform::text::trimmed(fields.consentVersion);
    normalised->evidenceRef = platform::text::trimmed(fields.evidenceRef);
    normalised->issuedAtMillis = atLeastZero(fields.issuedAtMillis);
    // A negative expiry becomes 0, which isWithdrawnOrExpired reads as no expiry at all.
    normalised->expiresAtMillis = atLeastZero(fields.expiresAtMillis);
    normalised->withdrawnAtMillis = atLeastZero(fields.withdrawnAtMillis);
    fields_ = std::move(normalised);
}

// The vendor identifier and basic device flags come last in this parameter list but follow the
// advertising identifier in Fields. Neighbouring bool arguments can be swapped without a compiler
// error, so go by the names when changing a call.
QORConsentConfig::QORConsentConfig(std::string schemaVersion, std::string policyVersion, std::string consentVersion,
                                   bool noticeAcknowledged, bool processingEnabled, bool basicAdsAllowed,
                                   bool personalizedAdsAllowed, bool advertisingIdentifierAllowed,
                                   bool thirdPartyProvisionAllowed, bool sensitiveInfoAllowed,
                                   bool installedApplicationListAllowed, bool crossBorderAllowed, MinorMode minorMode,
                                   bool guardianConsent, TrackingStatus trackingStatus, bool limitAdTracking,
                                   std::set<Purpose> purposeGrants, std::int64_t issuedAtMillis,
                                   std::optional<std::int64_t> expiresAtMillis,
                                   std::optional<std::int64_t> withdrawnAtMillis, std::string evidenceRef,
                                   bool vendorIdentifierAllowed, bool basicDeviceInfoAllowed)
    : QORConsentConfig(Fields{
          .schemaVersion = std::move(schemaVersion),
          .policyVersion = std::move(policyVersion),
          .consentVersion = std::move(consentVersion),
          .noticeAcknowledged = noticeAcknowledged,
          .processingEnabled = processingEnabled,
          .basicAdsAllowed = basicAdsAllowed,
          .personalizedAdsAllowed = personalizedAdsAllowed,
          .advertisingIdentifierAllowed = advertisingIdentifierAllowed,
          .vendorIdentifierAllowed = vendorIdentifierAllowed,
          .basicDeviceInfoAllowed = basicDeviceInfoAllowed,
          .thirdPartyProvisionAllowed = thirdPartyProvisionAllowed,
          .sensitiveInfoAllowed = sensitiveInfoAllowed,
          .installedApplicationListAllowed = installedApplicationListAllowed,
          .crossBorderAllowed = crossBorderAllowed,
          .minorMode = minorMode,
          .guardianConsent = guardianConsent,
          .trackingStatus = trackingStatus,
          .limitAdTracking = limitAdTracking,
          .purposeGrants = std::move(purposeGrants),
          .issuedAtMillis = issuedAtMillis,
          .expiresAtMillis = expiresAtMillis,
          .withdrawnAtMillis = withdrawnAtMillis,
          .evidenceRef = std::move(evidenceRef),
      }) {}

std::int64_t QORConsentConfig::currentTimeMillis() {
    // Converts seconds to whole milliseconds, for example 1'700'000'000.0 to 1'700'000'000'000. A
    // value too large for the integer is held at its limit and does not overflow.
    return platform::text::saturatingInt64(platform::Date::now().timeIntervalSince1970() * 1000.0);
}

QORConsentConfig QORConsentConfig::legacy(bool privacyAgreementAccepted) {
    // A refusal is not stamped with the time, so two refusals compare equal. Two accepted consents
    // do so only if they were made in the same millisecond.
    if (!privacyAgreementAccepted) return QORConsentConfig(Fields{});
    // Permits plain ads and little else: limitAdTracking blocks the advertising identifier and
    // media data, and the single purpose is not enough for the vendor identifier or basic device
    // information.
    return QORConsentConfig(Fields{
        .schemaVersion = "1.0",
        .policyVersion = "legacy",
        .consentVersion = "legacy",
        .noticeAcknowledged = true,
        .processingEnabled = true,
        .basicAdsAllowed = true,
        .minorMode = MinorMode::unknown,
        .guardianConsent = false,
        .trackingStatus = TrackingStatus::denied,
        .limitAdTracking = true,
        .purposeGrants = {Purpose::adDelivery},
        .issuedAtMillis = currentTimeMillis(),
    });
}

bool QORConsentConfig::isWellFormed() const {
    // The schema version must match exactly. Since it was trimmed on construction, " 1.0 " passes,
    // but "1.1" does not.
    return fields_->schemaVersion == "1.0" && !fields_->policyVersion.empty() && !fields_->consentVersion.empty() &&
           fields_->noticeAcknowledged && fields_->processingEnabled && fields_->issuedAtMillis > 0;
}

bool QORConsentConfig::isWithdrawnOrExpired() const {
    // The presence of a withdrawal time is enough; its value is not compared with the clock, so
    // even 0 or a future time counts.
    if (fields_->withdrawnAtMillis) return true;
    // The expiry moment itself already counts as expired: with an expiry of 1000, a clock at 999
    // is still valid and one at 1000 is not.
    return fields_->expiresAtMillis && *fields_->expiresAtMillis > 0 &&
           currentTimeMillis() >= *fields_->expiresAtMillis;
}

bool QORConsentConfig::hasPurpose(Purpose purpose) const { return fields_->purposeGrants.contains(purpose); }

// The other permission checks all require this one, so a condition added here narrows them as
// well. Guardian consent matters only for a minor.
bool QORConsentConfig::canRequestAds() const {
    return isWellFormed() && fields_->basicAdsAllowed && !isWithdrawnOrExpired() && hasPurpose(Purpose::adDelivery) &&
           (!isMinor() || fields_->guardianConsent);
}

// Asks for an adult, where the vendor and device checks ask only that the user is not a minor.
// These are separate questions, because the mode can also be unknown.
bool QORConsentConfig::permitsAdvertisingIdentifier() const {
    return canRequestAds() && isAdult() && fields_->advertisingIdentifierAllowed &&
           fields_->thirdPartyProvisionAllowed && !fields_->limitAdTracking;
}

// Does not look at limitAdTracking, so this identifier can be permitted while the advertising
// identifier is not.
bool QORConsentConfig::permitsVendorIdentifier() const {
    return canRequestAds() && fields_->vendorIdentifierAllowed && fields_->thirdPartyProvisionAllowed &&
           hasPurpose(Purpose::frequencyCapping) && !isMinor();
}

bool QORConsentConfig::permitsBasicDeviceInfo() const {
    return canRequestAds() && fields_->basicDeviceInfoAllowed && fields_->thirdPartyProvisionAllowed &&
           hasPurpose(Purpose::fraudPrevention) && !isMinor();
}

bool QORConsentConfig::permitsMediaProvidedRequestData() const {
    // Ad delivery is not among these four purposes, so a consent that grants nothing else fails
    // here.
    const bool anyPurpose = hasPurpose(Purpose::frequencyCapping) || hasPurpose(Purpose::fraudPrevention) ||
                            hasPurpose(Purpose::personalizedAds) || hasPurpose(Purpose::attribution);
    return canRequestAds() && isAdult() && fields_->advertisingIdentifierAllowed &&
           fields_->thirdPartyProvisionAllowed && fields_->sensitiveInfoAllowed && !fields_->limitAdTracking &&
           anyPurpose;
}

bool QORConsentConfig::permitsInstalledApplicationList() const {
    return permitsMediaProvidedRequestData() && fields_->installedApplicationListAllowed;
}

bool QORConsentConfig::permitsSensitiveInformation() const {
    return canRequestAds() && fields_->sensitiveInfoAllowed && isAdult();
}

// The order decides the answer. A withdrawn consent also fails canRequestAds, so testing that
// first would report it as disabled; an expired one does end up as disabled.
QORConsentConfig::State QORConsentConfig::state() const {
    if (fields_->withdrawnAtMillis) return State::withdrawn;
    if (!canRequestAds()) return State::disabled;
    if (isMinor()) return State::minorContextual;
    // The personalized state follows from the advertising identifier check, not from the
    // personalizedAdsAllowed flag.
    if (permitsAdvertisingIdentifier()) return State::personalized;
    return State::contextual;
}

// The versions, purposes, issue time and evidence are kept as a record of what was agreed. The
// other changing methods copy the withdrawal time along, so they cannot undo it.
QORConsentConfig QORConsentConfig::withdrawn() const {
    Fields copy = *fields_;
    copy.processingEnabled = false;
    copy.basicAdsAllowed = false;
    copy.personalizedAdsAllowed = false;
    copy.advertisingIdentifierAllowed = false;
    copy.vendorIdentifierAllowed = false;
    copy.basicDeviceInfoAllowed = false;
    copy.thirdPartyProvisionAllowed = false;
    copy.sensitiveInfoAllowed = false;
    copy.installedApplicationListAllowed = false;
    copy.crossBorderAllowed = false;
    copy.limitAdTracking = true;
    copy.withdrawnAtMillis = currentTimeMillis();
    return QORConsentConfig(copy);
}

QORConsentConfig QORConsentConfig::settingPersonalizedAdsAllowed(bool allowed) const {
    // This can only narrow the consent. Passing true keeps a permission that is already there, and
    // after a call with false a later true does not bring it back.
    const bool personalized = allowed && fields_->personalizedAdsAllowed;
    Fields copy = *fields_;
    copy.personalizedAdsAllowed = personalized;
    // The advertising identifier falls together with personalised ads, but turning them on does
    // not grant it.
    copy.advertisingIdentifierAllowed = fields_->advertisingIdentifierAllowed && personalized;
    if (personalized) {
        copy.purposeGrants.insert(Purpose::personalizedAds);
    } else {
        copy.purposeGrants.erase(Purpose::personalizedAds);
    }
    return QORConsentConfig(copy);
}

QORConsentConfig QORConsentConfig::settingMinorMode(MinorMode mode, bool guardianConsent) const {
    Fields copy = *fields_;
    copy.minorMode = mode;
    copy.guardianConsent = guardianConsent;
    // Basic ads and ad delivery are left in place, so a minor with guardian consent can still get
    // contextual ads. The cleared permissions are not remembered: setting the mode back to adult
    // does not restore them.
    if (mode == MinorMode::minor) {
        copy.personalizedAdsAllowed = false;
        copy.advertisingIdentifierAllowed = false;
        copy.vendorIdentifierAllowed = false;
        copy.basicDeviceInfoAllowed = false;
        copy.sensitiveInfoAllowed = false;
        copy.installedApplicationListAllowed = false;
        copy.crossBorderAllowed = false;
        copy.limitAdTracking = true;
        copy.purposeGrants.erase(Purpose::personalizedAds);
    }
    return QORConsentConfig(copy);
}

bool QORConsentConfig::operator==(const QORConsentConfig& other) const {
    // Two consents that share one set of fields are equal without comparing each member.
    if (fields_ == other.fields_) return true;
    const Fields& a = *fields_;
    const Fields& b = *other.fields_;
    // Members are listed by hand, so a new field has to be added here or consents that differ only
    // in it will compare equal. Both sides are already normalised, so blanks around the texts make
    // no difference.
    return a.schemaVersion == b.schemaVersion && a.policyVersion == b.policyVersion &&
           a.consentVersion == b.consentVersion && a.noticeAcknowledged == b.noticeAcknowledged &&
           a.processingEnabled == b.processingEnabled && a.basicAdsAllowed == b.basicAdsAllowed &&
           a.personalizedAdsAllowed == b.personalizedAdsAllowed &&
           a.advertisingIdentifierAllowed == b.advertisingIdentifierAllowed &&
           a.vendorIdentifierAllowed == b.vendorIdentifierAllowed &&
           a.basicDeviceInfoAllowed == b.basicDeviceInfoAllowed &&
           a.thirdPartyProvisionAllowed == b.thirdPartyProvisionAllowed &&
           a.sensitiveInfoAllowed == b.sensitiveInfoAllowed &&
           a.installedApplicationListAllowed == b.installedApplicationListAllowed &&
           a.crossBorderAllowed == b.crossBorderAllowed && a.minorMode == b.minorMode &&
           a.guardianConsent == b.guardianConsent && a.trackingStatus == b.trackingStatus &&
           a.limitAdTracking == b.limitAdTracking && a.purposeGrants == b.purposeGrants &&
           a.issuedAtMillis == b.issuedAtMillis && a.expiresAtMillis == b.expiresAtMillis &&
           a.withdrawnAtMillis == b.withdrawnAtMillis && a.evidenceRef == b.evidenceRef;
}

}  // namespace qor
