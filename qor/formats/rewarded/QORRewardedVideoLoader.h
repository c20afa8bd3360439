// Internal: runs rewarded loads, from the load action to the mapped video.
#pragma once

#include <functional>
#include <memory>

#include "qor/base/QORRewardedVideoPolicy.h"
#include "qor/diagnostics/QORRequestContext.h"
#include "qor/formats/QORLoadRace.h"
#include "qor/formats/rewarded/QORRewardedVideoLoadResult.h"
#include "qor/strategy/QORAdLoadDecision.h"

namespace qor {

// Runs rewarded loads: the load action against the request's timeout, then every bid of the answer in bid order
// through the rewarded mapper with the show, skip and reward settings settled from the policy, the strategy and
// the request; the first usable bid wins. Writes no logs or traces: the pipeline does. Its fields never change,
// so it may be used from any thread, for any number of loads.
class QORRewardedVideoLoader {
public:
    using Completion = std::function<void(const QORRewardedVideoLoadResult&)>;

    QORRewardedVideoLoader(QORRequestContext requestContext, bool usesSDKV2Transport, QORLoadAdAction loadAdAction);
    // The context shared with the load action that was made for it, not copied.
    QORRewardedVideoLoader(std::shared_ptr<const QORRequestContext> requestContext, bool usesSDKV2Transport,
                           QORLoadAdAction loadAdAction);

    // The completion runs exactly once: on the global queue for a timeout, else where the load action answers
    // (before this returns when it answers at once).
    void load(const QORRewardedVideoLoadRequest& request, const QORRewardedVideoPolicy& rewardedPolicy,
              Completion completion) const;

    const QORRequestContext& requestContext() const { return *requestContext_; }
    bool usesSDKV2Transport() const { return usesSDKV2Transport_; }

    // The settings one answer leads to (exposed for the loader's tests and the fuzz target).
    struct Settings {
        double showTimeout = 1;
        std::int64_t skipAfterSeconds = 0;
        bool skipEnabled = true;
        bool rewardOnVideoComplete = true;
        std::optional<std::int64_t> maxRewardPerSession;
        QORVideoPlaybackConfig playbackConfig;

        bool operator==(const Settings&) const = default;
    };
    static Settings settle(const QORRewardedVideoLoadRequest& request, const QORRewardedVideoPolicy& policy,
                           const QORAdLoadDecision* decision, bool usesSDKV2Transport);

    // The response step: status, model and error for a decoded answer (no fill, no bid, rejected, success).
    void settleResponse(QORRewardedVideoLoadResult& result, const QORRewardedVideoPolicy& policy) const;

private:
    static void settleResponse(QORRewardedVideoLoadResult& result, const QORRewardedVideoPolicy& policy,
                               const QORRequestContext& context, bool usesSDKV2Transport);

    // Shared, never null: each load's result step keeps it past the loader.
    const std::shared_ptr<const QORRequestContext> requestContext_;
    const bool usesSDKV2Transport_;
    const QORLoadAdAction loadAdAction_;
};

}  // namespace qor
