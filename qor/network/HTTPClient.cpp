#include "qor/network/HTTPClient.h"

#include <utility>

#include "qor/platform/runtime/Task.h"

namespace qor {

HTTPClient::Cancel HTTPClient::start(const URLRequest& request, double timeout,
                                     std::function<void(HTTPResult)> completion) {
    auto task = platform::Task<void>::run([this, request, timeout, completion = std::move(completion)]() mutable {
        completion(send(std::move(request), timeout));
    });
    return [task] { task.cancel(); };
}

}  // namespace qor
