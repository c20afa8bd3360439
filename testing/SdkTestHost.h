// Internal: a separate SDK object over the embedded ad service, for tests.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "qor/base/QORConfiguration.h"
#include "qor/core/QORSdk.h"
#include "qor/platform/runtime/MainLoop.h"
#include "testing/EmbeddedAdService.h"

namespace qor::testkit {

// A separate SDK object over the embedded ad service, for tests of the SDK object itself. The strategy route
// answers without placements or styles, so SDK-rendered loads keep the default style. Everything the SDK object
// started is shut down when the host goes.
class SdkTestHost {
public:
    SdkTestHost();
    ~SdkTestHost();
    SdkTestHost(const SdkTestHost&) = delete;
    SdkTestHost& operator=(const SdkTestHost&) = delete;

    // A valid configuration for the embedded service: tracing on, debug logging at verbose level.
    QORConfiguration configuration() const;
    // The same with the second-generation protocol on against the embedded service.
    QORConfiguration sdkV2Configuration();

    // What ad requests get unless one-off answers are queued with service.scriptNext(kAdPath, ...) or their ad
    // type has an answer of its own (service.setAdAnswer(adType, ...); banners rotate through the banner
    // fixtures): two image bids whose tracking URLs point at the service's tracking route.
    void setAdAnswer(LoopbackServer::Response answer);
    // Ad requests wait unanswered until released (or the host goes); then they get their answer.
    void holdAds();
    void releaseAds();
    // How many ad requests have reached the service, and the JSON of each, inflated.
    std::size_t adRequestCount() const;
    std::vector<std::string> adRequestBodies() const;

    EmbeddedAdService service;
    std::shared_ptr<QORSdk> sdk = QORSdk::make();

private:
    LoopbackServer::Response answerAd(const LoopbackServer::Request& request);

    mutable std::mutex mutex_;
    std::condition_variable released_;
    bool holding_ = false;
    LoopbackServer::Response adAnswer_;
    std::vector<std::string> adRequestBodies_;
};

// Collects what a completion receives, from any thread. The callback shares what it collects, so a completion
// that comes after the collector is gone (a load the test did not wait for) writes into live memory.
template <class T>
class Received {
public:
    std::function<void(T)> callback() {
        return [state = state_](T value) {
            std::lock_guard lock(state->mutex);
            state->values.push_back(std::move(value));
        };
    }
    std::size_t count() const {
        std::lock_guard lock(state_->mutex);
        return state_->values.size();
    }
    std::vector<T> values() const {
        std::lock_guard lock(state_->mutex);
        return state_->values;
    }
    // Waits, running the main loop, until `n` values have come.
    bool waitFor(std::size_t n, double timeoutSeconds = 20) const {
        return platform::MainLoop::shared().runUntil([&] { return count() >= n; }, timeoutSeconds);
    }
    T first() const {
        std::lock_guard lock(state_->mutex);
        return state_->values.at(0);
    }

private:
    struct State {
        std::mutex mutex;
        std::vector<T> values;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace qor::testkit
