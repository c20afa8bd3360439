// Public: drives the immersive pager of video ads.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "qor/base/QORExposureConfig.h"
#include "qor/diagnostics/QORError.h"
#include "qor/diagnostics/QORWeakDelegate.h"
#include "qor/formats/instream/QORImmersiveVideoItem.h"
#include "qor/platform/ui/Rect.h"

namespace qor {

class QORImmersiveVideoController;
class QORImmersiveVideoView;
class QORSdk;
class QORVideoAdView;
class QORVideoAdViewDelegate;
class QORVideoCacheRequest;

// The host's view of the pager's items; every call has an empty default and carries the item's index and a
// copy of the item. Held weakly; main thread.
class QORImmersiveVideoControllerDelegate {
public:
    virtual ~QORImmersiveVideoControllerDelegate() = default;
    // A new index became current; its ad view is not built yet.
    virtual void immersiveVideoControllerDidChangeTo(QORImmersiveVideoController&, std::int64_t,
                                                     const QORImmersiveVideoItem&) {}
    virtual void immersiveVideoControllerDidRender(QORImmersiveVideoController&, std::int64_t,
                                                   const QORImmersiveVideoItem&) {}
    virtual void immersiveVideoControllerDidStart(QORImmersiveVideoController&, std::int64_t,
                                                  const QORImmersiveVideoItem&) {}
    virtual void immersiveVideoControllerDidProgress(QORImmersiveVideoController&, std::int64_t,
                                                     const QORImmersiveVideoItem&, double /*elapsed*/,
                                                     double /*duration*/) {}
    virtual void immersiveVideoControllerDidClick(QORImmersiveVideoController&, std::int64_t,
                                                  const QORImmersiveVideoItem&, std::optional<platform::ui::Point>) {}
    virtual void immersiveVideoControllerDidComplete(QORImmersiveVideoController&, std::int64_t,
                                                     const QORImmersiveVideoItem&) {}
    // Closed or skipped; its ad view is already gone.
    virtual void immersiveVideoControllerDidClose(QORImmersiveVideoController&, std::int64_t,
                                                  const QORImmersiveVideoItem&) {}
    // Playback failed; its ad view is already gone.
    virtual void immersiveVideoControllerDidFail(QORImmersiveVideoController&, std::int64_t,
                                                 const QORImmersiveVideoItem&, const QORError&) {}
    virtual void immersiveVideoControllerDidFailAction(QORImmersiveVideoController&, std::int64_t,
                                                       const QORImmersiveVideoItem&, const QORError&) {}
};

// Drives the immersive pager: one video ad view at a time in the host view's content area, previous and next on
// the host view's swipes (no wrap-around, never by itself), the direct neighbours' videos prefetched into the
// video disk cache while the pager is visible, each item's exposure let through at most once, and every event
// of an ad view that is no longer current dropped by its (render token, index). Main thread only.
class QORImmersiveVideoController final : public std::enable_shared_from_this<QORImmersiveVideoController> {
public:
    static std::expected<std::shared_ptr<QORImmersiveVideoController>, QORImmersiveVideoValidationError> make(
        std::vector<QORImmersiveVideoItem> items, std::shared_ptr<QORImmersiveVideoView> hostView,
        const std::shared_ptr<QORImmersiveVideoControllerDelegate>& delegate, const QORExposureConfig& exposureConfig,
        std::shared_ptr<QORSdk> sdk);
    ~QORImmersiveVideoController();
    QORImmersiveVideoController(const QORImmersiveVideoController&) = delete;
    QORImmersiveVideoController& operator=(const QORImmersiveVideoController&) = delete;

    // Refused silently when released, out of range or already current. start() replaces a shown ad view without
    // tearing it down first; move() tears it down.
    void start(std::int64_t index);
    void move(std::int64_t index);
    void moveToPrevious();
    void moveToNext();
    void setHostPageVisible(bool visible);
    // Final: prefetches cancelled, the ad view torn down, the host view's callbacks removed.
    void release();

    std::shared_ptr<QORImmersiveVideoControllerDelegate> delegate() const { return delegate_.peek(); }
    void setDelegate(const std::shared_ptr<QORImmersiveVideoControllerDelegate>& d) { delegate_ = d; }
    const std::shared_ptr<QORVideoAdView>& currentAdView() const { return currentAdView_; }
    std::optional<std::int64_t> currentIndex() const { return pagerState_->currentIndex; }
    const std::vector<QORImmersiveVideoItem>& items() const { return items_; }
    // The indices whose videos are being prefetched.
    std::set<std::int64_t> prefetchingIndices() const;
    // What the current ad view reports to; events that reach it after its item stopped being current, or after
    // another render of the same index, are dropped.
    std::shared_ptr<QORVideoAdViewDelegate> currentVideoAdViewDelegate() const;
    // The item ids whose exposure was let through.
    const std::set<std::string>& exposedKeys() const { return pagerState_->exposedKeys; }

private:
    class DelegateBridge;
    friend class DelegateBridge;

    struct PagerState {
        std::int64_t itemCount = 0;
        std::optional<std::int64_t> currentIndex;
        std::set<std::string> exposedKeys;
    };
    struct RenderIdentity {
        std::uint64_t generation = 0;
        std::optional<std::pair<std::uint64_t, std::int64_t>> active;
    };
    enum class AdViewEvent { render, click, close, start, complete, skip, playbackFailed, actionFailed };

    QORImmersiveVideoController(std::vector<QORImmersiveVideoItem> items,
                                std::shared_ptr<QORImmersiveVideoView> hostView,
                                const std::shared_ptr<QORImmersiveVideoControllerDelegate>& delegate,
                                const QORExposureConfig& exposureConfig, std::shared_ptr<QORSdk> sdk);
    void installHostCallbacks();
    bool acceptsIndex(std::int64_t index) const;
    std::set<std::int64_t> adjacentIndices() const;
    void prefetchAdjacentVideos();
    void cancelAdjacentPrefetches();
    void renderCurrentItem();
    void tearDownCurrentAdView();
    static std::string_view delegateEventName(AdViewEvent event);
    void handleAdViewEvent(AdViewEvent event, std::uint64_t token, std::int64_t index,
                           std::optional<platform::ui::Point> point, const std::optional<QORError>& error);
    void handlePlaybackEnded(const std::weak_ptr<QORVideoAdView>& adView, std::uint64_t token, std::int64_t index);
    void handleProgress(const std::weak_ptr<QORVideoAdView>& adView, std::uint64_t token, std::int64_t index,
                        const QORImmersiveVideoItem& item, double elapsed, double duration);

    QORWeakDelegate<QORImmersiveVideoControllerDelegate> delegate_;
    std::shared_ptr<QORVideoAdView> currentAdView_;
    std::shared_ptr<QORSdk> sdk_;
    std::shared_ptr<QORImmersiveVideoView> hostView_;
    std::vector<QORImmersiveVideoItem> items_;
    QORExposureConfig exposureConfig_;
    std::shared_ptr<PagerState> pagerState_;
    RenderIdentity renderIdentity_;
    std::map<std::int64_t, std::shared_ptr<QORVideoCacheRequest>> adjacentCacheRequests_;
    bool hostVisible_ = false;
    bool released_ = false;
    std::shared_ptr<DelegateBridge> currentDelegateBridge_;
};

}  // namespace qor
