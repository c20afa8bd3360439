// Internal: makes sure a session and configuration are there before an ads request.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>

#include "qor/network/HTTPClient.h"
#include "qor/protocol_v2/QORSDKV2Error.h"

namespace qor {

struct QORConfiguration;

// The single entry that makes sure the runtime holds a usable session and configuration snapshot before an ads
// request. Concurrent callers with one key share one in-flight refresh; results of older generations are refused.
// The check for an entry and its insertion happen under one lock; the caller that starts a refresh runs it on its
// own thread, under a task context of its own, and the callers that join wait for that thread: a refresh needs no
// worker of the pool beyond the one already running it. No lock is held while anyone waits for it.
class QORSDKV2ConfigRefreshCoordinator {
public:
    struct RefreshKey {
        std::uint64_t runtimeGeneration = 0;
        std::string appId;
        std::string baseURL;

        bool operator==(const RefreshKey&) const = default;
        bool operator<(const RefreshKey& other) const {
            return std::tie(runtimeGeneration, appId, baseURL) <
                   std::tie(other.runtimeGeneration, other.appId, other.baseURL);
        }
    };

    using Outcome = std::expected<void, QORSDKV2Error>;

    static QORSDKV2ConfigRefreshCoordinator& shared();

    QORSDKV2ConfigRefreshCoordinator() = default;
    QORSDKV2ConfigRefreshCoordinator(const QORSDKV2ConfigRefreshCoordinator&) = delete;
    QORSDKV2ConfigRefreshCoordinator& operator=(const QORSDKV2ConfigRefreshCoordinator&) = delete;

    // Returns at once when `runtimeGeneration` is current, the runtime is usable and `force` is off; otherwise
    // joins the in-flight refresh of the same key or starts one (a config exchange, or a whole bootstrap without a
    // usable session). A generation that is not current fails with the stale-generation error before anything
    // is sent; so does a creator whose refresh succeeded while the runtime became unusable meanwhile (joined
    // callers take the refresh's own outcome). Blocking: call it from a task.
    Outcome refreshConfig(const QORConfiguration& configuration, const std::shared_ptr<HTTPClient>& httpClient,
                          std::uint64_t runtimeGeneration, bool force);

    // requestCancelled, "请求已取消", "stale SDK V2 runtime generation", operation "sdkV2ConfigRefresh".
    static QORError staleGenerationError();

    // Refreshes running now, and callers that have joined one so far (for diagnostics and tests).
    std::size_t inFlightCount() const;
    std::size_t joinedCount() const;

private:
    // What the refresh's thread hands the callers that joined it.
    struct Shared {
        std::mutex mutex;
        std::condition_variable ended;
        std::optional<Outcome> outcome;
        std::exception_ptr error;
    };
    struct InFlight {
        std::string id;
        std::shared_ptr<Shared> shared;
    };

    mutable std::mutex lock_;
    std::map<RefreshKey, InFlight> refreshTasks_;
    std::size_t joined_ = 0;
};

}  // namespace qor
