/*
 * Builds the callback forms of the client on the blocking `send`. By default the start variants
 * all end in `start`, which runs `send` on a task and passes its result to the completion.
 * startWithin adds the tie to a task context: it registers the transfer's cancel function as a
 * waker there and takes it out again when the transfer ends.
 */
#include "qor/network/HTTPClient.h"

#include <mutex>
#include <optional>
#include <utility>

#include "qor/platform/http/URLError.h"
#include "qor/platform/runtime/Task.h"
#include "qor/platform/runtime/TaskContext.h"

namespace qor {

HTTPClient::Cancel HTTPClient::start(URLRequest request, double timeout, std::function<void(HTTPResult)> completion) {
    // The lambda is mutable so that the request can be moved on into `send`. It holds a plain
    // `this`, so the client has to outlive the task.
    auto task = platform::Task<void>::run(
        [this, request = std::move(request), timeout, completion = std::move(completion)]() mutable {
            completion(send(std::move(request), timeout));
        });
    return [task] { task.cancel(); };
}

HTTPClient::Cancel HTTPClient::startAwaited(URLRequest request, double timeout,
                                            std::function<void(HTTPResult)> completion) {
    return start(std::move(request), timeout, std::move(completion));
}

HTTPClient::Cancel HTTPClient::startOrRunHere(URLRequest request, double timeout,
                                              std::function<void(HTTPResult)> completion) {
    return start(std::move(request), timeout, std::move(completion));
}

void HTTPClient::startWithin(const std::shared_ptr<platform::TaskContext>& context, URLRequest request, double timeout,
                             std::function<void(HTTPResult)> completion, bool runHereWhenIdle) {
    // Here the completion runs on the calling thread, before startWithin returns.
    if (context->isCancelled()) {
        const auto cancelled = platform::URLError::make(platform::URLError::Code::cancelled, request.url);
        platform::CurrentTaskScope scope(context);
        completion(std::unexpected(NetworkError::transport(cancelled.localizedDescription())));
        return;
    }
    // The waker is registered after the start, and the transfer may end first: whichever comes second removes it.
    struct Link {
        std::mutex mutex;
        std::optional<platform::TaskContext::WakerId> waker;
        bool ended = false;
    };
    // Shared, because the completion may run after this function has returned, or while it is
    // still registering the waker.
    auto link = std::make_shared<Link>();
    auto ended = [context, link, completion = std::move(completion)](HTTPResult result) {
        std::optional<platform::TaskContext::WakerId> waker;
        {
            // Marking the end and reading the waker under one lock means that exactly one side
            // sees the other's mark and removes the waker.
            std::lock_guard lock(link->mutex);
            link->ended = true;
            waker = link->waker;
        }
        if (waker) context->removeWaker(*waker);
        platform::CurrentTaskScope scope(context);
        completion(std::move(result));
    };
    Cancel cancel;
    if (runHereWhenIdle) {
        // Under the context while it runs here, so that cancelling the task ends an exchange this thread runs.
        platform::CurrentTaskScope scope(context);
        cancel = startOrRunHere(std::move(request), timeout, std::move(ended));
    } else {
        cancel = start(std::move(request), timeout, std::move(ended));
    }
    const std::optional<platform::TaskContext::WakerId> waker = context->addWaker(cancel);
    // Without an id nothing is registered, so the context could not reach this transfer later; it
    // is cancelled directly and there is no waker to remove.
    if (!waker) {
        cancel();
        return;
    }
    {
        std::lock_guard lock(link->mutex);
        if (!link->ended) {
            link->waker = waker;
            return;
        }
    }
    // Reached when the transfer ended first, for example inside startOrRunHere: its callback found
    // no id to remove, so the removal falls to this side.
    context->removeWaker(*waker);
}

}  // namespace qor
