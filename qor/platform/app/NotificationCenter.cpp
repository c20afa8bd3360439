#include "qor/platform/app/NotificationCenter.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

#include "qor/platform/runtime/GatedCallback.h"
#include "qor/platform/runtime/MainLoop.h"
#include "qor/platform/runtime/Once.h"

namespace qor::platform {
namespace {

std::atomic<std::uint64_t> lastTokenId{0};

}  // namespace

struct NotificationCenter::Observer {
    std::uint64_t id = 0;
    std::string name;
    const void* sender = nullptr;
    // Runs on the main thread; a removal either comes first (the handler is skipped) or waits for it to finish.
    GatedCallback<const Notification&> handler;

    Observer(std::uint64_t i, std::string n, const void* s, Handler h)
        : id(i), name(std::move(n)), sender(s), handler(std::move(h)) {}
};

struct NotificationCenter::Registry {
    mutable std::mutex mutex;
    std::vector<std::shared_ptr<Observer>> observers;
};

NotificationCenter::NotificationCenter() : registry_(std::make_shared<Registry>()) {}

NotificationCenter::~NotificationCenter() {
    // Deliveries still queued hold the observers; make sure none of them runs for a centre that is gone.
    std::lock_guard lock(registry_->mutex);
    for (auto& observer : registry_->observers) observer->handler.closeWithoutWaiting();
}

NotificationCenter& NotificationCenter::defaultCenter() { return processSingleton<NotificationCenter>(); }

NotificationToken NotificationCenter::addObserver(std::string name, const void* sender, Handler handler) {
    auto observer = std::make_shared<Observer>(++lastTokenId, std::move(name), sender, std::move(handler));
    std::lock_guard lock(registry_->mutex);
    registry_->observers.push_back(observer);
    return NotificationToken{observer->id};
}

void NotificationCenter::removeObserver(NotificationToken token) {
    if (!token) return;
    std::shared_ptr<Observer> removed;
    {
        std::lock_guard lock(registry_->mutex);
        auto& observers = registry_->observers;
        const auto it = std::find_if(observers.begin(), observers.end(),
                                     [&](const auto& observer) { return observer->id == token.id; });
        if (it == observers.end()) return;
        removed = *it;
        observers.erase(it);
    }
    // A handler running on the main thread (this one, when called from a handler) is not waited for.
    removed->handler.close();
}

void NotificationCenter::post(Notification notification) {
    std::vector<std::shared_ptr<Observer>> targets;
    {
        std::lock_guard lock(registry_->mutex);
        for (const auto& observer : registry_->observers) {
            if (observer->name != notification.name) continue;
            if (observer->sender != nullptr && observer->sender != notification.sender) continue;
            targets.push_back(observer);
        }
    }
    if (targets.empty()) return;
    // Always through the queue, also when posted on the main thread, so that order follows posting order.
    MainLoop::shared().post([targets = std::move(targets), notification = std::move(notification)] {
        for (const auto& observer : targets) observer->handler.call(notification);
    });
}

void NotificationCenter::post(std::string name, const void* sender, Notification::UserInfo userInfo) {
    post(Notification{std::move(name), sender, std::move(userInfo)});
}

std::size_t NotificationCenter::observerCount(const std::string& name) const {
    std::lock_guard lock(registry_->mutex);
    if (name.empty()) return registry_->observers.size();
    std::size_t count = 0;
    for (const auto& observer : registry_->observers) count += observer->name == name ? 1 : 0;
    return count;
}

}  // namespace qor::platform
