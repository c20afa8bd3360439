// Internal: the one road from the SDK's services to the network.
#pragma once

#include <expected>
#include <functional>
#include <memory>

#include "qor/base/NetworkError.h"
#include "qor/network/HTTPResponse.h"
#include "qor/platform/http/HttpRequest.h"

namespace qor {

namespace platform {
class TaskContext;
}

// The request record the SDK's services build and hand to the transport.
using URLRequest = platform::HttpRequest;
using HTTPResult = std::expected<HTTPResponse, NetworkError>;

// The one road from the SDK's services to the network. It sends, waits and classifies transport failures; it
// never retries, never judges the status code and never decodes the body.
class HTTPClient {
public:
    virtual ~HTTPClient() = default;

    // Sends `request` with its time limit replaced by `timeout` seconds, which bounds the whole exchange however
    // the server paces its bytes, and blocks until the answer is complete.
    // Call it from a task: cancelling the task ends the transfer, which then fails as `transport`. Taken by
    // value: a request handed over travels to the transport without a copy, body and all.
    virtual HTTPResult send(URLRequest request, double timeout) = 0;

    // Cancels a transfer started with `start`; its completion then receives the failure a cancelled send
    // returns. Calling it after the completion does nothing.
    using Cancel = std::function<void()>;

    // Starts what `send` does and returns at once (the request, taken by value, moves to the transport);
    // `completion` runs once, on another thread, with what `send` would have returned. The completion must only
    // hand the answer on or take the next step without waiting (it may hold up other transfers' completions). For
    // callers that have many requests in flight, where a blocked thread per request would cost more than the
    // requests. Unless a transport does better, `send` runs on a task of its own.
    virtual Cancel start(URLRequest request, double timeout, std::function<void(HTTPResult)> completion);

    // `start` for a caller that blocks until its completions have come (a blocking call over several requests):
    // `completion` runs on whatever thread ends the transfer, which for a transport that does better than the
    // default is never a job of the worker pool, so the waiter cannot starve the thread that would wake it. It
    // must only record the answer and wake the waiter. Unless a transport does better, `start`.
    virtual Cancel startAwaited(URLRequest request, double timeout, std::function<void(HTTPResult)> completion);

    // `start` for a caller whose thread has nothing else to do until the answer: a transport whose network is
    // idle may run the exchange on this thread, and `completion` then runs here before the call returns.
    // Unless a transport does better, `start`.
    virtual Cancel startOrRunHere(URLRequest request, double timeout, std::function<void(HTTPResult)> completion);

    // `start` for a step of a task that goes on in callbacks: cancelling `context` cancels the transfer, and
    // `completion` runs under `context`, so the rest of the task sees its cancellation. Under a context that is
    // already cancelled nothing is sent: the completion gets the failure a cancelled send returns, at once.
    // With `runHereWhenIdle`, through startOrRunHere: for a task's step whose thread is free until the answer.
    void startWithin(const std::shared_ptr<platform::TaskContext>& context, URLRequest request, double timeout,
                     std::function<void(HTTPResult)> completion, bool runHereWhenIdle = false);
};

}  // namespace qor
