// Internal: builds the geo block of one ad request.
#pragma once

#include "qor/network/AdRequest.h"

namespace qor {

struct QORConfiguration;

// Builds the geo block of one ad request.
class GeoInfoProvider {
public:
    virtual ~GeoInfoProvider() = default;
    virtual GeoInfo makeGeoInfo(const QORConfiguration& config) = 0;
};

}  // namespace qor
