// Internal: runs interstitial loads, from the load action to the mapped ad.
#pragma once

#include <functional>
#include <memory>

#include "qor/diagnostics/QORRequestContext.h"
#include "qor/formats/QORLoadRace.h"
#include "qor/formats/interstitial/QORInterstitialAdLoadResult.h"

namespace qor {

// Runs interstitial loads: the load action against the request's timeout, then every bid of the answer in bid
// order through the interstitial mapper with the show timeout and playback settings the placement's display
// policy resolves; the first usable bid wins. Never retries, logs or traces: the pipeline does. Its fields never
// change, so it may be used from any thread, for any number of loads.
class QORInterstitialAdLoader {
public:
    using Completion = std::function<void(const QORInterstitialAdLoadResult&)>;

    QORInterstitialAdLoader(QORRequestContext requestContext, QORLoadAdAction loadAdAction);
    // The context shared with the load action that was made for it, not copied.
    QORInterstitialAdLoader(std::shared_ptr<const QORRequestContext> requestContext, QORLoadAdAction loadAdAction);

    // The completion runs exactly once: on the global queue for a timeout, else where the load action answers
    // (before this returns when it answers at once).
    void load(const QORInterstitialAdLoadRequest& request, Completion completion) const;

    const QORRequestContext& requestContext() const { return *requestContext_; }

private:
    // Shared, never null: each load's result step keeps it past the loader.
    const std::shared_ptr<const QORRequestContext> requestContext_;
    const QORLoadAdAction loadAdAction_;
};

}  // namespace qor
