// Public: the host's delegate of a video ad, and the video-only events.
#pragma once

#include <optional>

#include "qor/diagnostics/QORError.h"
#include "qor/platform/ui/Rect.h"
#include "qor/video/QORVideoAdData.h"

namespace qor {

// The host's delegate of a video ad, held weakly. Every call carries the ad's data.
class QORVideoAdViewDelegate {
public:
    virtual ~QORVideoAdViewDelegate() = default;
    virtual void videoAdViewDidCache(const QORVideoAdData&) {}
    virtual void videoAdViewDidRender(const QORVideoAdData& ad) = 0;
    virtual void videoAdViewDidClick(const QORVideoAdData& ad, std::optional<platform::ui::Point> point) = 0;
    virtual void videoAdViewDidClose(const QORVideoAdData& ad) = 0;
    virtual void videoAdViewDidStart(const QORVideoAdData& ad) = 0;
    virtual void videoAdViewDidComplete(const QORVideoAdData& ad) = 0;
    virtual void videoAdViewDidSkip(const QORVideoAdData& ad) = 0;
    virtual void videoAdViewDidFailPlayback(const QORVideoAdData& ad, const QORError& error) = 0;
    virtual void videoAdViewDidFailAction(const QORVideoAdData& ad, const QORError& error) = 0;
};

// The video-only events a view or coordinator hands on; the answers say whether the event went on.
class QORVideoEventSink {
public:
    virtual ~QORVideoEventSink() = default;
    virtual bool onVideoStart(const QORVideoAdData& ad) = 0;
    virtual bool onVideoEnd(const QORVideoAdData& ad) = 0;
    virtual bool onVideoSkip(const QORVideoAdData& ad) = 0;
};

}  // namespace qor
