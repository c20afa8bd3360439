// Internal: running work and show calls on the main thread.
#pragma once

#include <cassert>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

#include "qor/diagnostics/QORWeakDelegate.h"
#include "qor/platform/runtime/MainLoop.h"
#include "qor/util/QORUncheckedSendableBox.h"

// Running work on the main thread, where every view, show call, delegate callback and visibility sample of the
// SDK belongs.
namespace qor {

// Runs `body` on the main thread and returns its value; what the body throws reaches the caller. On the main
// thread it runs at once, without going through the main queue, so it cannot deadlock against itself.
// Elsewhere the caller waits: never call it from a thread the main thread is itself waiting for.
template <class F>
auto runOnMainSync(F&& body) -> std::invoke_result_t<F&> {
    return platform::runOnMainSync([&]() -> std::invoke_result_t<F&> {
        assert(platform::MainLoop::isMainThread());
        return body();
    });
}

// A host's show call, run as runOnMainSync runs its body: what its ad tells the host's delegate within the call does
// not count as heard, so a delegate made inline and released as the call returns still gets its warning.
template <class F>
auto runShowOnMain(F&& body) -> std::invoke_result_t<F&> {
    return runOnMainSync([&]() -> std::invoke_result_t<F&> {
        const QORShowCallScope scope;
        return body();
    });
}

// Runs `body` on the main thread: before returning when already there, otherwise later without waiting.
void runOnMainAsync(std::function<void()> body);

// For a result that must not be shared across threads while it is being built: the main thread wraps it in a
// box, and the caller unwraps it once the main thread has let go of it.
template <class F>
auto boxMainThreadResult(F&& body) -> std::invoke_result_t<F&> {
    using R = std::invoke_result_t<F&>;
    auto box = runOnMainSync([&] { return std::make_shared<QORUncheckedSendableBox<R>>(body()); });
    return std::move(box->value);
}

}  // namespace qor
