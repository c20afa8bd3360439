/*
 * Relays app activation changes from the notification centre to one callback, and reads the
 * current state on request without needing a subscription. Both handlers registered by start pass
 * through deliver, and stop removes them; the mutex guards the callback and tokens.
 */
#include "qor/display/QORAppVisibilityObserver.h"

#include <string>

#include "qor/platform/app/Application.h"
#include "qor/util/QORMainThread.h"

namespace qor {

QORAppVisibilityObserver::~QORAppVisibilityObserver() { stop(); }

bool QORAppVisibilityObserver::isAppVisible() const {
    return runOnMainSync([] { return platform::Application::shared().state() == platform::ApplicationState::active; });
}

void QORAppVisibilityObserver::start(std::function<void(bool)> onChange) {
    stop();
    auto& center = platform::NotificationCenter::defaultCenter();
    const auto subscribe = [&](std::string_view name, bool visible) {
        return center.addObserver(std::string(name), [weak = weak_from_this(), visible](const platform::Notification&) {
            if (const auto self = weak.lock()) self->deliver(visible);
        });
    };
    // The handlers go in before the callback is stored, so a change arriving in between finds no
    // callback and is dropped.
    std::vector<platform::NotificationToken> tokens{
        subscribe(platform::Application::kDidBecomeActiveNotification, true),
        subscribe(platform::Application::kWillResignActiveNotification, false),
    };
    std::lock_guard guard(mutex_);
    onChange_ = std::move(onChange);
    observers_.insert(observers_.end(), tokens.begin(), tokens.end());
}

void QORAppVisibilityObserver::stop() {
    std::vector<platform::NotificationToken> tokens;
    // Declared outside the lock's scope so the old callback's captures are destroyed after the
    // mutex is free.
    std::function<void(bool)> dropped;
    {
        std::lock_guard guard(mutex_);
        tokens.swap(observers_);
        dropped.swap(onChange_);
    }
    for (const auto token : tokens) platform::NotificationCenter::defaultCenter().removeObserver(token);
}

void QORAppVisibilityObserver::deliver(bool visible) {
    std::function<void(bool)> onChange;
    {
        std::lock_guard guard(mutex_);
        // The copy lets the callback call start or stop without deadlocking; one taken just before
        // stop still runs.
        onChange = onChange_;
    }
    if (onChange) onChange(visible);
}

}  // namespace qor
