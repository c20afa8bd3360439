#include "qor/core/QorAdsConstant.h"

#include "qor/core/QORConfiguration.h"
#include "qor/core/QORSettings.h"

namespace qor {

std::string QorAdsConstant::BIDDING_ENCRYPTION_KEY() { return QORSettings::biddingEncryptionKey(); }

std::string QorAdsConstant::BIDDING_ENCRYPTION_KEY(const QORConfiguration& configuration) {
    return configuration.resolvedBiddingEncryptionKey();
}

}  // namespace qor
