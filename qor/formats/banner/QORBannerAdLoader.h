// Internal: runs banner loads, from the load action to the mapped banner.
#pragma once

#include <functional>
#include <memory>

#include "qor/diagnostics/QORRequestContext.h"
#include "qor/formats/QORLoadRace.h"
#include "qor/formats/banner/QORBannerAdLoadResult.h"

namespace qor {

// Runs banner loads: the load action against the request's timeout, then every bid of the answer in bid order
// through the banner mapper with the refresh policy and close button the strategy resolves; the first usable
// bid wins. Never retries, logs or traces: the pipeline does. Its fields never change, so it may be used from
// any thread, for any number of loads.
class QORBannerAdLoader {
public:
    using Completion = std::function<void(const QORBannerAdLoadResult&)>;

    QORBannerAdLoader(QORRequestContext requestContext, QORLoadAdAction loadAdAction);
    // The context shared with the load action that was made for it, not copied.
    QORBannerAdLoader(std::shared_ptr<const QORRequestContext> requestContext, QORLoadAdAction loadAdAction);

    // The completion runs exactly once: on the global queue for a timeout, else where the load action answers
    // (before this returns when it answers at once).
    void load(const QORBannerAdLoadRequest& request, const QORBannerRefreshPolicy& refreshPolicy,
              Completion completion) const;

    const QORRequestContext& requestContext() const { return *requestContext_; }

private:
    // Shared, never null: each load's result step keeps it past the loader.
    const std::shared_ptr<const QORRequestContext> requestContext_;
    const QORLoadAdAction loadAdAction_;
};

}  // namespace qor
