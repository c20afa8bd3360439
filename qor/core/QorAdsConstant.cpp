/*
 * Answers both bidding key lookups by handing them to the settings or the given configuration,
 * keeping no copy here.
 */
#include "qor/core/QorAdsConstant.h"

#include "qor/base/QORConfiguration.h"
#include "qor/base/QORSettings.h"

namespace qor {

std::string QorAdsConstant::BIDDING_ENCRYPTION_KEY() { return QORSettings::effectiveBiddingEncryptionKey(); }

std::string QorAdsConstant::BIDDING_ENCRYPTION_KEY(const QORConfiguration& configuration) {
    return configuration.resolvedBiddingEncryptionKey();
}

}  // namespace qor
