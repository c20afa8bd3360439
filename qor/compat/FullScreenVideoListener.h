// Public: the Android-style full-screen video listener.
#pragma once

#include <optional>

#include "qor/display/ActResultRequest.h"
#include "qor/diagnostics/QORError.h"

namespace qor {

// The Android-style full-screen video listener; every operation does nothing unless overridden.
class FullScreenVideoListener {
public:
    virtual ~FullScreenVideoListener() = default;
    virtual void onAdExposure() {}
    virtual void onAdClicked(const std::optional<ActResultRequest>& request) { (void)request; }
    virtual void onAdClose() {}
    virtual void onVideoComplete() {}
    virtual void onVideoSkipped() {}
    virtual void onVideoCached() {}
    virtual void onAdFailed(const QORError& error) { (void)error; }
};

}  // namespace qor
