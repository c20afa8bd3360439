// Internal: a banner load result as a refresh expects it.
#pragma once

#include "qor/formats/banner/QORBannerAdView.h"

namespace qor {

struct QORBannerAdLoadResult;

// A banner load result as a refresh expects it: the model, or the result's error, or an error made for a result
// without one. Calls the completion once, synchronously.
void mapBannerRefreshResult(const QORBannerAdLoadResult& result, const QORBannerAdView::RefreshCompletion& completion);

}  // namespace qor
