/*
 * Reduces the consent and the host's media data in a configuration to flags, two versions, a
 * status text and a time, and writes them as protobuf fields. make() gets its answers from the
 * consent object and passes both versions through sanitizeIdentifier; write() and encode() only
 * serialise what the snapshot holds. The media data affects the two identifier flags alone, and
 * its values aren't copied into the snapshot.
 */
#include "qor/protocol_v2/QORSDKV2InitPrivacySnapshot.h"

#include "qor/base/QORConfiguration.h"
#include "qor/platform/text/Text.h"

namespace qor {

namespace {

std::string_view attStatusText(QORConsentConfig::TrackingStatus status) {
    using Status = QORConsentConfig::TrackingStatus;
    switch (status) {
        case Status::authorized: return "authorized";
        case Status::denied: return "denied";
        case Status::restricted: return "restricted";
        case Status::notDetermined: return "not_determined";
        case Status::notApplicable: return "unavailable";
    }
    // A value outside the enumerators reads the same as notApplicable.
    return "unavailable";
}

// Plain comparisons don't depend on the locale, and the bytes of multi-byte UTF-8 characters match
// none of them.
bool isIdentifierCharacter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
           c == '-';
}

}  // namespace

std::string sanitizeIdentifier(std::string_view text) {
    const std::string_view trimmed = platform::text::trimmedView(text);
    // Every allowed character is one ASCII byte, so bytes count characters once the alphabet check passed.
    if (trimmed.empty() || trimmed.size() > 64) return {};
    // Rejects rather than strips: "v1 2" becomes empty and not "v12".
    for (char c : trimmed) {
        if (!isIdentifierCharacter(c)) return {};
    }
    return std::string(trimmed);
}

QORSDKV2InitPrivacySnapshot QORSDKV2InitPrivacySnapshot::make(const QORConfiguration& configuration) {
    const QORConsentConfig& consent = configuration.consent;
    const QORMediaRequestData& media = configuration.mediaRequestData;
    // All three must hold. A brand alone is a value but not an identifier, so it gives false.
    const bool mediaIdentifiers =
        consent.permitsMediaProvidedRequestData() && media.hasAnyValue() && media.hasAnyIdentifier();
    const bool canRequestAds = consent.canRequestAds();

    QORSDKV2InitPrivacySnapshot snapshot;
    snapshot.limitAdTracking = consent.limitAdTracking();
    snapshot.attStatus = std::string(attStatusText(consent.trackingStatus()));
    snapshot.personalizedAdsAllowed = consent.personalizedAdsAllowed();
    snapshot.advertisingIdCollectionAllowed = mediaIdentifiers;
    snapshot.deviceIdentifiersAvailable = mediaIdentifiers;
    // Set from the same answer as adDeliveryAllowed, so a snapshot from make() has exactly one of
    // the two true.
    snapshot.consentWithdrawn = !canRequestAds;
    snapshot.noticeAcknowledged = consent.noticeAcknowledged();
    snapshot.adDeliveryAllowed = canRequestAds;
    snapshot.thirdPartyProvisionAllowed = consent.thirdPartyProvisionAllowed();
    snapshot.policyVersion = sanitizeIdentifier(consent.policyVersion());
    snapshot.consentVersion = sanitizeIdentifier(consent.consentVersion());
    snapshot.consentUpdatedAtMilliseconds = consent.issuedAtMillis();
    // Anything but adult counts as a minor, including an unknown mode.
    snapshot.minorUser = consent.minorMode() != QORConsentConfig::MinorMode::adult;
    return snapshot;
}

// Fields go out in ascending order, with no field 5 to 9. False flags, empty strings and a zero
// time are left out, so a reader sees them as absent.
void QORSDKV2InitPrivacySnapshot::write(QORProtoWireWriter& writer) const {
    writer.appendBoolField(1, limitAdTracking);
    writer.appendStringField(2, attStatus);
    writer.appendBoolField(3, personalizedAdsAllowed);
    writer.appendBoolField(4, advertisingIdCollectionAllowed);
    writer.appendBoolField(10, deviceIdentifiersAvailable);
    writer.appendBoolField(11, consentWithdrawn);
    writer.appendBoolField(12, noticeAcknowledged);
    writer.appendBoolField(13, adDeliveryAllowed);
    writer.appendBoolField(14, thirdPartyProvisionAllowed);
    writer.appendStringField(15, policyVersion);
    writer.appendStringField(16, consentVersion);
    writer.appendInt64Field(17, consentUpdatedAtMilliseconds);
    writer.appendBoolField(18, minorUser);
}

platform::Bytes QORSDKV2InitPrivacySnapshot::encode() const {
    QORProtoWireWriter writer(96);
    write(writer);
    return writer.take();
}

}  // namespace qor
