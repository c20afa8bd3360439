#include "qor/network/HTTPClient.h"

#include <mutex>
#include <optional>
#include <utility>

#include "qor/platform/http/URLError.h"
#include "qor/platform/runtime/Task.h"
#include "qor/platform/runtime/TaskContext.h"

namespace qor {

HTTPClient::Cancel HTTPClient::start(URLRequest request, double timeout, std::function<void(HTTPResult)> completion) {
    auto task = platform::Task<void>::run(
        [this, request = std::move(request), timeout, completion = std::move(completion)]() mutable {
            completion(send(std::move(request), timeout));
        });
    return [task] { task.cancel(); };
}

void HTTPClient::startWithin(const std::shared_ptr<platform::TaskContext>& context, URLRequest request, double timeout,
                             std::function<void(HTTPResult)> completion) {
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
    auto link = std::make_shared<Link>();
    const Cancel cancel =
        start(std::move(request), timeout, [context, link, completion = std::move(completion)](HTTPResult result) {
            std::optional<platform::TaskContext::WakerId> waker;
            {
                std::lock_guard lock(link->mutex);
                link->ended = true;
                waker = link->waker;
            }
            if (waker) context->removeWaker(*waker);
            platform::CurrentTaskScope scope(context);
            completion(std::move(result));
        });
    const std::optional<platform::TaskContext::WakerId> waker = context->addWaker(cancel);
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
    context->removeWaker(*waker);
}

}  // namespace qor
