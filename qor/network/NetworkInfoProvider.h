// Internal: builds the network block of one ad request.
#pragma once

#include "qor/network/AdRequest.h"

namespace qor {

struct QORConfiguration;

// Builds the network block of one ad request.
class NetworkInfoProvider {
public:
    virtual ~NetworkInfoProvider() = default;
    virtual NetworkInfo makeNetworkInfo(const QORConfiguration& config) = 0;
};

}  // namespace qor
