#include "qor/network/HTTPClient.h"

#include <utility>

#include "qor/platform/runtime/Task.h"

namespace qor {

HTTPClient::Cancel HTTPClient::start(const URLRequest& request, double timeout,
                                     std::function<void(HTTPResult)> completion) {
    // The task's own copy of the request, not a const one, so that send() gets it moved.
    auto task = platform::Task<void>::run(
        [this, request = URLRequest(request), timeout, completion = std::move(completion)]() mutable {
            completion(send(std::move(request), timeout));
        });
    return [task] { task.cancel(); };
}

}  // namespace qor
