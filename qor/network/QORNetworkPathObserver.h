// Internal: keeps the device's latest connection type for ad requests.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

namespace qor::platform {
class NetworkPathMonitor;
struct NetworkPath;
}  // namespace qor::platform

namespace qor {

// Watches the device's network path for the whole process and keeps its latest connection type: 0 unknown or
// no usable path, 1 wired Ethernet, 2 Wi-Fi, 3 cellular.
class QORNetworkPathObserver : public std::enable_shared_from_this<QORNetworkPathObserver> {
public:
    // Created (and started) on first use; lives for the rest of the process.
    static QORNetworkPathObserver& shared();

    // The last classified type; 0 until the first update arrives or while no path is usable.
    std::int64_t latestConnectionType() const;

    static std::int64_t classify(const platform::NetworkPath& path);
    // The held type, or the current path classified afresh when the held one is 0.
    static std::int64_t resolveConnectionType();

    ~QORNetworkPathObserver();

private:
    QORNetworkPathObserver();
    void start();

    mutable std::mutex lock_;
    std::unique_ptr<platform::NetworkPathMonitor> monitor_;
    std::int64_t latestConnectionType_ = 0;
};

}  // namespace qor
