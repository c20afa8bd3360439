/*
 * Keeps the latest connection type up to date from path monitor callbacks. The first call to
 * shared() creates the observer and starts its monitor; each update is classified and stored under
 * lock_, which readers take too. resolveConnectionType reads the stored value and classifies the
 * current path itself while that value is 0.
 */
#include "qor/network/QORNetworkPathObserver.h"

#include "qor/platform/device/NetworkPath.h"
#include "qor/platform/device/NetworkPathMonitor.h"
#include "qor/platform/runtime/DispatchQueue.h"

namespace qor {

QORNetworkPathObserver& QORNetworkPathObserver::shared() {
    static QORNetworkPathObserver* observer = [] {
        auto* created = new QORNetworkPathObserver();
        created->start();
        return created;
    }();
    return *observer;
}

QORNetworkPathObserver::QORNetworkPathObserver() : monitor_(std::make_unique<platform::NetworkPathMonitor>()) {}

// Defined here because the unique_ptr needs the complete NetworkPathMonitor, which the header only
// declares.
QORNetworkPathObserver::~QORNetworkPathObserver() = default;

void QORNetworkPathObserver::start() {
    // The handler is set before the monitor starts so that no early update is missed. It captures
    // a bare this, which relies on the shared instance never being destroyed.
    monitor_->setUpdateHandler([this](const platform::NetworkPath& path) {
        const std::int64_t type = classify(path);
        std::lock_guard lock(lock_);
        latestConnectionType_ = type;
    });
    monitor_->start(platform::DispatchQueue::makeSerial("com.qor.sdk.network-path"));
}

std::int64_t QORNetworkPathObserver::latestConnectionType() const {
    std::lock_guard lock(lock_);
    return latestConnectionType_;
}

std::int64_t QORNetworkPathObserver::classify(const platform::NetworkPath& path) {
    using Type = platform::NetworkPath::InterfaceType;
    if (path.status != platform::NetworkPath::Status::satisfied) return 0;
    // The order decides when a path uses several interfaces: Wi-Fi together with cellular gives 2.
    if (path.usesInterfaceType(Type::wiredEthernet)) return 1;
    if (path.usesInterfaceType(Type::wifi)) return 2;
    if (path.usesInterfaceType(Type::cellular)) return 3;
    return 0;
}

std::int64_t QORNetworkPathObserver::resolveConnectionType() {
    const std::int64_t held = shared().latestConnectionType();
    if (held != 0) return held;
    return classify(platform::NetworkPath::current());
}

}  // namespace qor
