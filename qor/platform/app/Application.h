// Public: the host application's life-cycle state.
#pragma once

#include <mutex>
#include <string>
#include <string_view>

namespace qor::platform {

enum class ApplicationState { active, inactive, background };

std::string_view toString(ApplicationState state);

// The host application's life-cycle state. Hosts (and tests) report changes with setState; each change posts
// the matching notifications on the default notification centre, in the order a real transition passes
// through them:
//   active -> inactive      will-resign-active
//   inactive -> background  did-enter-background
//   background -> inactive  will-enter-foreground
//   inactive -> active      did-become-active
// A jump (active -> background, background -> active) posts both steps. The app starts active.
class Application {
public:
    static constexpr std::string_view kDidBecomeActiveNotification = "qor.application.didBecomeActive";
    static constexpr std::string_view kWillResignActiveNotification = "qor.application.willResignActive";
    static constexpr std::string_view kDidEnterBackgroundNotification = "qor.application.didEnterBackground";
    static constexpr std::string_view kWillEnterForegroundNotification = "qor.application.willEnterForeground";

    static Application& shared();

    Application() = default;
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    ApplicationState state() const;
    // The state is stored at once (readable from any thread); the notifications reach their handlers on the
    // main thread. Setting the current state again posts nothing.
    void setState(ApplicationState next);

private:
    mutable std::mutex mutex_;
    // Serialises whole transitions so that their notifications are posted in the order of the changes.
    std::mutex transitionMutex_;
    ApplicationState state_ = ApplicationState::active;
};

}  // namespace qor::platform
