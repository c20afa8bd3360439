// Internal: the device's current network path.
#pragma once

#include <vector>

#include "qor/platform/device/FactStore.h"

namespace qor::platform {

// The device's current network path: whether traffic can flow, over which kinds of interface, and whether the
// user marked it as costly (expensive) or asked to save data (constrained). The default is read once from the
// system's interfaces; hosts and tests set it, and NetworkPathMonitor reports each change.
struct NetworkPath {
    enum class Status { satisfied, unsatisfied, requiresConnection };
    enum class InterfaceType { wifi, cellular, wiredEthernet, loopback, other };

    Status status = Status::unsatisfied;
    std::vector<InterfaceType> availableInterfaces;
    bool isExpensive = false;
    bool isConstrained = false;

    bool usesInterfaceType(InterfaceType type) const;

    static NetworkPath offline() { return NetworkPath{}; }
    static NetworkPath over(InterfaceType type, bool expensive = false, bool constrained = false);

    bool operator==(const NetworkPath&) const = default;

    static NetworkPath current() { return store().get(); }
    static void setCurrent(NetworkPath path) { store().set(std::move(path)); }
    static void resetCurrent() { store().reset(); }
    static FactStore<NetworkPath>& store();
    // Reads the system's interfaces that are up (Linux: /sys/class/net).
    static NetworkPath makeDefault();
};

}  // namespace qor::platform
