/*
 * Swaps or copies one consent record under a mutex.
 */
#include "qor/core/QORPrivacyGate.h"

#include <utility>

namespace qor {

QORPrivacyGate::QORPrivacyGate() : snapshot_(QORConsentConfig::legacy(false)) {}

QORConsentConfig QORPrivacyGate::update(QORConsentConfig consent) {
    std::lock_guard guard(lock_);
    snapshot_ = std::move(consent);
    // Copied while still locked, so the caller gets the record it has just stored and not one from
    // a concurrent update.
    return snapshot_;
}

QORConsentConfig QORPrivacyGate::current() const {
    std::lock_guard guard(lock_);
    return snapshot_;
}

bool QORPrivacyGate::canRequestAds() const { return current().canRequestAds(); }

QORConsentConfig QORPrivacyGate::withdraw() {
    std::lock_guard guard(lock_);
    snapshot_ = snapshot_.withdrawn();
    return snapshot_;
}

}  // namespace qor
