// Internal: the one POST every second-generation exchange makes.
#pragma once

#include <functional>
#include <memory>

#include "qor/network/HTTPClient.h"
#include "qor/platform/Bytes.h"
#include "qor/platform/url/URL.h"

namespace qor::platform {
class TaskContext;
}

// The one POST every second-generation exchange makes.
namespace qor::QORSDKV2Transport {

// max(timeout, 0.1) seconds; 0.1 for a value that is not a number.
double clampedTimeout(double timeout);

// POSTs `body` with "Content-Type" and "Accept" both "application/x-protobuf" and the request's own limit of 60 s,
// waiting at most clampedTimeout(`timeout`). Blocking: call it from a task. The answer comes back whatever its
// status; transport failures pass unchanged.
HTTPResult post(HTTPClient& client, const platform::URL& url, platform::Bytes body, double timeout);

// The same POST started as a step of the task `context` (HTTPClient::startWithin): no thread waits for it, and
// `completion` runs once, under `context`, where the answer arrives.
void startPost(HTTPClient& client, const std::shared_ptr<platform::TaskContext>& context, const platform::URL& url,
               platform::Bytes body, double timeout, std::function<void(HTTPResult)> completion);

}  // namespace qor::QORSDKV2Transport
