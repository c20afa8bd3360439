// Internal: watches the network path.
#pragma once

#include <functional>
#include <memory>

#include "qor/platform/device/NetworkPath.h"
#include "qor/platform/runtime/DispatchQueue.h"

namespace qor::platform {

// Watches the network path. Once started, the handler receives the current path and then every change, in
// order, on the given queue (use a serial queue or the main queue). Nothing is delivered after cancel().
class NetworkPathMonitor {
public:
    using UpdateHandler = std::function<void(const NetworkPath&)>;

    NetworkPathMonitor();
    ~NetworkPathMonitor();
    NetworkPathMonitor(const NetworkPathMonitor&) = delete;
    NetworkPathMonitor& operator=(const NetworkPathMonitor&) = delete;

    // Set before start(); a later call replaces the handler for later deliveries.
    void setUpdateHandler(UpdateHandler handler);
    // Starting twice does nothing; a cancelled monitor does not start again.
    void start(std::shared_ptr<DispatchQueue> queue);
    void cancel();

    // The path as it is now, whether or not an update has been delivered.
    NetworkPath currentPath() const { return NetworkPath::current(); }

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace qor::platform
