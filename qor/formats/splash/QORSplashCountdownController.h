// Internal: counts a splash display down in whole seconds.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace qor::platform {
class DispatchQueue;
}

namespace qor {

// Counts a splash display down in whole seconds on a one-second timer on the given serial queue (the views make
// one labelled "com.qor.splash.countdown" per controller). `start` tells the full count at once, then every
// second the count left down to 1, then the end, all posted to the main queue; a count of N ends about N seconds
// after the start. A second that falls into a pause is lost, not postponed, so each paused tick adds a second.
// Ends at most once; `stop` ends without telling; `reset` makes it startable again. A timer of an earlier start
// never touches a reset or restarted count. Going away stops it. Any thread; callbacks on main.
class QORSplashCountdownController {
public:
    static constexpr const char* kQueueLabel = "com.qor.splash.countdown";

    // Counts below 1 count as 1.
    QORSplashCountdownController(std::int64_t totalSeconds, std::shared_ptr<platform::DispatchQueue> queue);
    ~QORSplashCountdownController();
    QORSplashCountdownController(const QORSplashCountdownController&) = delete;
    QORSplashCountdownController& operator=(const QORSplashCountdownController&) = delete;

    // Each posted call uses the callback set when it is posted.
    void setOnTick(std::function<void(std::int64_t)> onTick);
    void setOnFinished(std::function<void()> onFinished);

    // Only from idle: ignored while running, paused or finished.
    void start();
    // Only while running.
    void pause();
    void resume();
    void stop();
    // Back to idle, with a new length when given (below 1 counts as 1).
    void reset(std::optional<std::int64_t> totalSeconds = std::nullopt);

    std::int64_t remaining() const;
    std::int64_t totalSeconds() const;
    bool isStarted() const;
    bool isPaused() const;
    bool isFinished() const;

    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace qor
