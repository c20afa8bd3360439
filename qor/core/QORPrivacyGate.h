// Public: the SDK object's holder of the current consent.
#pragma once

#include <mutex>

#include "qor/base/QORConsentConfig.h"

namespace qor {

// The SDK object's holder of the current consent record. Rules are evaluated on copies, never under the lock.
class QORPrivacyGate {
public:
    // Starts with the record that allows nothing.
    QORPrivacyGate();
    QORPrivacyGate(const QORPrivacyGate&) = delete;
    QORPrivacyGate& operator=(const QORPrivacyGate&) = delete;

    QORConsentConfig update(QORConsentConfig consent);
    QORConsentConfig current() const;
    bool canRequestAds() const;
    // Replaces the record by its withdrawn form in one step, so a concurrent update is never lost to a
    // withdrawal formed from an older record.
    QORConsentConfig withdraw();

private:
    mutable std::mutex lock_;
    QORConsentConfig snapshot_;
};

}  // namespace qor
