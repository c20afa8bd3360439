#pragma once

#include "qor/network/DeviceInfo.h"

namespace qor {

struct QORConfiguration;

// Builds the device block of one ad request.
class DeviceInfoProvider {
public:
    virtual ~DeviceInfoProvider() = default;
    virtual DeviceInfo makeDeviceInfo(const QORConfiguration& config) = 0;
};

}  // namespace qor
