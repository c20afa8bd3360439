// Public: the main thread's queue.
#pragma once

#include <cstddef>
#include <exception>
#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

namespace qor::platform {

// Another event loop whose events belong to the main thread too (the web engine's). The main loop runs its
// ready events between jobs, sleeps in it when idle, and drain() also waits for the replies it still owes.
class MainLoopEvents {
public:
    virtual ~MainLoopEvents() = default;
    // Runs the events that are ready, without blocking; whether any ran.
    virtual bool dispatchReady() = 0;
    // Blocks until an event is ready, wake() is called or `maxSeconds` pass.
    virtual void waitFor(double maxSeconds) = 0;
    // Interrupts waitFor; any thread.
    virtual void wake() = 0;
    // Replies the loop still owes the main thread (a page being loaded, a script being run).
    virtual bool owesReplies() const = 0;
};

// The main thread's queue. The thread that runs it (run, runUntil, drain) is the main thread; until one does,
// the process's initial thread is. Everything visible in the SDK runs here.
class MainLoop {
public:
    static MainLoop& shared();
    static bool isMainThread();

    // Makes the calling thread the main thread.
    void adoptCurrentThread();

    void post(std::function<void()> job);

    // Runs jobs until stop() is called.
    void run();
    void stop();
    // Runs jobs until the predicate holds (checked between jobs) or `timeoutSeconds` of real time pass.
    // The timeout is a safety net for hosts and tests, measured on the steady clock, not on the SDK's clock.
    bool runUntil(const std::function<bool()>& predicate, double timeoutSeconds = 10.0);
    // Runs queued jobs, and the jobs they queue, until none is left and the attached events owe no replies
    // (waiting for those at most `maxReplySeconds` of real time). Returns how many jobs ran.
    std::size_t drain(double maxReplySeconds = 60.0);
    std::size_t pendingCount() const;

    // Posts `body` and blocks until the main thread has run it; exceptions pass to the caller.
    void runSync(const std::function<void()>& body);

    // Attaches the other loop for good (once; later calls are ignored). Main thread.
    void attachEvents(MainLoopEvents* events);

    MainLoop(const MainLoop&) = delete;
    MainLoop& operator=(const MainLoop&) = delete;

private:
    MainLoop();
    struct Impl;
    Impl* impl_;
};

// Runs `body` on the main thread and returns its value: at once when already there, otherwise by posting it
// and waiting. Must not be called from a thread the main thread is itself waiting for.
template <class F>
auto runOnMainSync(F&& body) -> std::invoke_result_t<F&> {
    using R = std::invoke_result_t<F&>;
    if (MainLoop::isMainThread()) return body();
    if constexpr (std::is_void_v<R>) {
        MainLoop::shared().runSync([&] { body(); });
    } else {
        std::optional<R> result;
        MainLoop::shared().runSync([&] { result.emplace(body()); });
        return std::move(*result);
    }
}

// Runs `body` on the main thread: before returning when already there, otherwise later.
void runOnMainAsync(std::function<void()> body);

}  // namespace qor::platform
