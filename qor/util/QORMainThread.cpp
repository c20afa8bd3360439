/*
 * Passes work to the platform's main-thread runner, asserting the thread before the body runs.
 */
#include "qor/util/QORMainThread.h"

namespace qor {

void runOnMainAsync(std::function<void()> body) {
    platform::runOnMainAsync([body = std::move(body)] {
        assert(platform::MainLoop::isMainThread());
        body();
    });
}

}  // namespace qor
