// Public: the Android-style rewarded-video listener.
#pragma once

#include <optional>

#include "qor/display/ActResultRequest.h"
#include "qor/diagnostics/QORError.h"

namespace qor {

// The Android-style rewarded-video listener; every operation does nothing unless overridden.
class RewardVideoListener {
public:
    virtual ~RewardVideoListener() = default;
    virtual void onAdSucceed() {}
    virtual void onAdExposure() {}
    virtual void onAdClicked(const std::optional<ActResultRequest>& request) { (void)request; }
    virtual void onAdClose() {}
    virtual void onAdFailed(const QORError& error) { (void)error; }
    virtual void onVideoCached() {}
    virtual void onVideoComplete() {}
    virtual void onVideoSkip() {}
    virtual void onAdReward() {}
};

}  // namespace qor
