// Internal: runs splash loads, from the load action to the mapped ad.
#pragma once

#include <functional>
#include <memory>

#include "qor/diagnostics/QORRequestContext.h"
#include "qor/formats/QORLoadRace.h"
#include "qor/formats/splash/QORSplashAdLoadResult.h"

namespace qor {

// Runs splash loads: the load action against the request's timeout, then every bid of the answer in bid order
// through the splash mapper with the countdown and show timeout the placement's display policy sets; the first
// usable bid wins. Never retries, logs or traces: the pipeline does. Its fields never change, so it may be used
// from any thread, for any number of loads.
class QORSplashAdLoader {
public:
    using Completion = std::function<void(const QORSplashAdLoadResult&)>;

    QORSplashAdLoader(QORRequestContext requestContext, QORLoadAdAction loadAdAction);
    // The context shared with the load action that was made for it, not copied.
    QORSplashAdLoader(std::shared_ptr<const QORRequestContext> requestContext, QORLoadAdAction loadAdAction);

    // The completion runs exactly once: on the global queue for a timeout, else where the load action answers
    // (before this returns when it answers at once). A pipeline error is `failed` whatever its code, a pipeline
    // requestTimeout included: only the loader's own timer gives `timeout`.
    void load(QORSplashAdLoadRequest request, Completion completion) const;

    // The answer's part of a load: noFill, invalidMaterial or success with the first usable bid, with the
    // response kept. Any thread; pure.
    static QORSplashAdLoadResult mapSplashLoadResponse(AdResponse response, QORSplashAdLoadRequest request,
                                                       const QORRequestContext& context);
    // The same on a result that already holds the response, the request and the ids.
    static void settleResponse(QORSplashAdLoadResult& result, const QORRequestContext& context);

    const QORRequestContext& requestContext() const { return *requestContext_; }

private:
    // Shared, never null: each load's result step keeps it past the loader.
    const std::shared_ptr<const QORRequestContext> requestContext_;
    const QORLoadAdAction loadAdAction_;
};

}  // namespace qor
