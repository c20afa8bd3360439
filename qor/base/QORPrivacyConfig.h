// Public: the privacy switches derived from the consent.
#pragma once

namespace qor {

// The privacy switches derived from the consent. No permission holds without the agreement: the constructor
// clears every allow flag when `privacyAgreementAccepted` is false. Plain field writes store what they are given.
struct QORPrivacyConfig {
    bool privacyAgreementAccepted = false;
    bool allowIDFAWhenAuthorized = false;
    bool allowLocationWhenAuthorized = false;
    bool allowNetworkIPCollection = false;
    bool allowWifiStateCollection = false;

    QORPrivacyConfig() = default;
    QORPrivacyConfig(bool privacyAgreementAccepted, bool allowIDFAWhenAuthorized, bool allowLocationWhenAuthorized,
                     bool allowNetworkIPCollection, bool allowWifiStateCollection)
        : privacyAgreementAccepted(privacyAgreementAccepted),
          allowIDFAWhenAuthorized(allowIDFAWhenAuthorized && privacyAgreementAccepted),
          allowLocationWhenAuthorized(allowLocationWhenAuthorized && privacyAgreementAccepted),
          allowNetworkIPCollection(allowNetworkIPCollection && privacyAgreementAccepted),
          allowWifiStateCollection(allowWifiStateCollection && privacyAgreementAccepted) {}

    bool operator==(const QORPrivacyConfig&) const = default;
};

}  // namespace qor
