// Internal: version checks for features that depend on the operating system.
#pragma once

#include "qor/platform/device/OperatingSystem.h"

namespace qor::platform {

// Version checks for features that depend on the operating system, answered from OperatingSystem::current(),
// which tests and hosts can replace.
class Availability {
public:
    static bool isAtLeast(int major, int minor = 0, int patch = 0) {
        return OperatingSystem::current().isAtLeast(OperatingSystemVersion{major, minor, patch});
    }
};

}  // namespace qor::platform
