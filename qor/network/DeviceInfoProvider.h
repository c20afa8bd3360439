// Internal: builds the device block of one ad request.
#pragma once

#include "qor/network/DeviceInfo.h"

namespace qor {

struct QORConfiguration;

// Builds the device block of one ad request.
class DeviceInfoProvider {
public:
    virtual ~DeviceInfoProvider() = default;
    virtual DeviceInfo makeDeviceInfo(const QORConfiguration& config) = 0;
    // Makes `info` exactly what makeDeviceInfo would answer, whatever it held before; a provider may write into
    // the room its texts already have instead of building a new block.
    virtual void fillDeviceInfo(const QORConfiguration& config, DeviceInfo& info) { info = makeDeviceInfo(config); }
};

}  // namespace qor
