/*
 * Hands each question and each opening to the main thread, where the shared system service deals
 * with it.
 */
#include "qor/display/QORSystemURLOpener.h"

#include <utility>

#include "qor/platform/app/URLOpenService.h"
#include "qor/platform/runtime/MainLoop.h"

namespace qor {

bool QORSystemURLOpener::canOpen(const platform::URL& url) {
    return platform::runOnMainSync([&] { return platform::URLOpenService::shared().canOpen(url); });
}

void QORSystemURLOpener::open(const platform::URL& url) {
    open(url, [](bool) {});
}

void QORSystemURLOpener::open(const platform::URL& url, std::function<void(bool)> completion) {
    // Captured by value because the caller may have returned before this runs; `mutable` lets the
    // completion be moved on.
    platform::runOnMainAsync([url, completion = std::move(completion)]() mutable {
        platform::URLOpenService::shared().open(url, [completion = std::move(completion)](bool success) {
            // Calling an empty `std::function` would throw.
            if (completion) completion(success);
        });
    });
}

}  // namespace qor
