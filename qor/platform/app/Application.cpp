/*
 * Holds the life-cycle state and turns each change into notifications on the default centre. A
 * change is stored under the state lock, which is released before posting, so readers do not wait
 * for the posts. The transition lock covers the whole call, and is taken before the state lock.
 */
#include "qor/platform/app/Application.h"

#include <vector>

#include "qor/platform/app/NotificationCenter.h"
#include "qor/platform/runtime/Once.h"

namespace qor::platform {

std::string_view toString(ApplicationState state) {
    switch (state) {
        case ApplicationState::active: return "active";
        case ApplicationState::inactive: return "inactive";
        case ApplicationState::background: return "background";
    }
    return "active";
}

Application& Application::shared() { return processSingleton<Application>(); }

ApplicationState Application::state() const {
    std::lock_guard lock(mutex_);
    return state_;
}

void Application::setState(ApplicationState next) {
    std::lock_guard transition(transitionMutex_);
    ApplicationState previous;
    {
        std::lock_guard lock(mutex_);
        previous = state_;
        state_ = next;
    }
    std::vector<std::string_view> names;
    using S = ApplicationState;
    // The order of these tests is the posting order. From background to active the last two match,
    // giving will-enter-foreground and then did-become-active; an unchanged state matches none.
    if (previous == S::active && next != S::active) names.push_back(kWillResignActiveNotification);
    if (previous != S::background && next == S::background) names.push_back(kDidEnterBackgroundNotification);
    if (previous == S::background && next != S::background) names.push_back(kWillEnterForegroundNotification);
    if (previous != S::active && next == S::active) names.push_back(kDidBecomeActiveNotification);
    for (std::string_view name : names) {
        NotificationCenter::defaultCenter().post(std::string(name), this);
    }
}

}  // namespace qor::platform
