// Internal: the device's user settings that views read.
#pragma once

#include "qor/platform/device/FactStore.h"

namespace qor::platform {

// User settings of the device that views read: the accessibility setting that stops decorative motion, and
// the audio output volume (0 to 1) reported to web creatives.
struct DeviceSettings {
    bool reduceMotionEnabled = false;
    double outputVolume = 1.0;

    bool operator==(const DeviceSettings&) const = default;

    static DeviceSettings current() { return store().get(); }
    static void setCurrent(DeviceSettings settings) { store().set(settings); }
    static void resetCurrent() { store().reset(); }
    static FactStore<DeviceSettings>& store();
};

}  // namespace qor::platform
