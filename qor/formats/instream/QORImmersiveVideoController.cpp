/*
 * Pages through a list of video items inside one host view, showing the current item's ad view and
 * prefetching the videos next to it. start and move set the index, tell the delegate, prefetch and
 * then render, while swipes and visibility changes arrive through callbacks placed on the host
 * view. Each render gets a new token, and events, progress or playback ends that belong to an
 * earlier render are dropped. The index and the exposed keys live in a shared PagerState, which an
 * ad view's gate can hold without holding the controller. After release, further moves, renders
 * and events are ignored.
 */
#include "qor/formats/instream/QORImmersiveVideoController.h"

#include <cassert>
#include <utility>

#include "qor/core/QORSdk.h"
#include "qor/diagnostics/QORRequestContext.h"
#include "qor/diagnostics/QORTraceGenerator.h"
#include "qor/display/QORAdActionHandler.h"
#include "qor/display/QORDeepLinkHandler.h"
#include "qor/display/QORSystemURLOpener.h"
#include "qor/formats/instream/QORImmersiveVideoView.h"
#include "qor/platform/runtime/MainLoop.h"
#include "qor/platform/text/Text.h"
#include "qor/platform/ui/LayoutConstraint.h"
#include "qor/platform/url/URL.h"
#include "qor/video/QORVideoAdViewDelegate.h"
#include "qor/video/QORVideoDiskCache.h"
#include "qor/video/QORVideoEventBridge.h"
#include "qor/video/QORVideoReportCoordinator.h"
#include "qor/views/QORVideoAdView.h"

namespace qor {

// Hands one ad view's events, stamped with the render it belongs to, to the controller while it lives.
class QORImmersiveVideoController::DelegateBridge final : public QORVideoAdViewDelegate {
public:
    // Token and index are fixed for the bridge's lifetime, so a late event still names the render
    // it came from and handleAdViewEvent can refuse it. The owner is held weakly because the
    // controller itself holds the bridge.
    DelegateBridge(std::weak_ptr<QORImmersiveVideoController> owner, std::uint64_t token, std::int64_t index)
        : owner_(std::move(owner)), token_(token), index_(index) {}
    // Others may still hold the bridge after teardown. Without an owner, whatever they send goes
    // nowhere.
    void clearOwner() { owner_.reset(); }

    // Caching is not passed on, as the controller has no delegate call for it.
    void videoAdViewDidCache(const QORVideoAdData&) override {}
    void videoAdViewDidRender(const QORVideoAdData&) override { forward(AdViewEvent::render); }
    void videoAdViewDidClick(const QORVideoAdData&, std::optional<platform::ui::Point> point) override {
        forward(AdViewEvent::click, point);
    }
    void videoAdViewDidClose(const QORVideoAdData&) override { forward(AdViewEvent::close); }
    void videoAdViewDidStart(const QORVideoAdData&) override { forward(AdViewEvent::start); }
    void videoAdViewDidComplete(const QORVideoAdData&) override { forward(AdViewEvent::complete); }
    void videoAdViewDidSkip(const QORVideoAdData&) override { forward(AdViewEvent::skip); }
    // The two failures are kept apart because they end differently: a playback failure takes the
    // ad view down, a failed action leaves it on screen.
    void videoAdViewDidFailPlayback(const QORVideoAdData&, const QORError& error) override {
        forward(AdViewEvent::playbackFailed, std::nullopt, error);
    }
    void videoAdViewDidFailAction(const QORVideoAdData&, const QORError& error) override {
        forward(AdViewEvent::actionFailed, std::nullopt, error);
    }

private:
    void forward(AdViewEvent event, std::optional<platform::ui::Point> point = std::nullopt,
                 const std::optional<QORError>& error = std::nullopt) {
        // The controller's state has no lock, so events must arrive on the main thread.
        assert(platform::MainLoop::isMainThread());
        // The locked pointer keeps the controller alive through the whole call, even if the
        // delegate drops its last other reference.
        if (const auto owner = owner_.lock()) owner->handleAdViewEvent(event, token_, index_, point, error);
    }

    std::weak_ptr<QORImmersiveVideoController> owner_;
    const std::uint64_t token_;
    const std::int64_t index_;
};

std::expected<std::shared_ptr<QORImmersiveVideoController>, QORImmersiveVideoValidationError>
QORImmersiveVideoController::make(std::vector<QORImmersiveVideoItem> items,
                                  std::shared_ptr<QORImmersiveVideoView> hostView,
                                  const std::shared_ptr<QORImmersiveVideoControllerDelegate>& delegate,
                                  const QORExposureConfig& exposureConfig, std::shared_ptr<QORSdk> sdk) {
    // Checked before anything is built, so a refused list leaves the host view untouched.
    if (auto error = validateItems(items)) return std::unexpected(std::move(*error));
    std::shared_ptr<QORImmersiveVideoController> controller(new QORImmersiveVideoController(
        std::move(items), std::move(hostView), delegate, exposureConfig, std::move(sdk)));
    // This cannot happen in the constructor: weak_from_this gives an empty pointer until a
    // shared_ptr owns the controller, and the callbacks would then never find it.
    controller->installHostCallbacks();
    return controller;
}

QORImmersiveVideoController::QORImmersiveVideoController(
    std::vector<QORImmersiveVideoItem> items, std::shared_ptr<QORImmersiveVideoView> hostView,
    const std::shared_ptr<QORImmersiveVideoControllerDelegate>& delegate, const QORExposureConfig& exposureConfig,
    std::shared_ptr<QORSdk> sdk)
    : delegate_(delegate),
      sdk_(std::move(sdk)),
      hostView_(std::move(hostView)),
      items_(std::move(items)),
      exposureConfig_(exposureConfig),
      pagerState_(std::make_shared<PagerState>()) {
    // Reads the member, since the parameter has already been moved from. acceptsIndex checks
    // against this count before items_ is indexed, so the two must stay equal.
    pagerState_->itemCount = static_cast<std::int64_t>(items_.size());
    // The attachment callback is not installed yet, so the starting visibility is read from the
    // window.
    hostVisible_ = hostView_->window() != nullptr;
}

// The cache handles cancel when they go, so a controller dropped without release() ends its prefetches too.
QORImmersiveVideoController::~QORImmersiveVideoController() = default;

void QORImmersiveVideoController::installHostCallbacks() {
    // The controller holds the host view and the host view holds these callbacks. A strong capture
    // would close the circle and neither would be freed.
    const std::weak_ptr<QORImmersiveVideoController> weak = weak_from_this();
    hostView_->onSwipeToPrevious = [weak] {
        const auto self = weak.lock();
        // Swipes before start find no index and do nothing. At the first item this asks for -1,
        // which acceptsIndex refuses, so paging stops at the ends and does not wrap.
        if (self && self->currentIndex()) self->move(*self->currentIndex() - 1);
    };
    hostView_->onSwipeToNext = [weak] {
        const auto self = weak.lock();
        if (self && self->currentIndex()) self->move(*self->currentIndex() + 1);
    };
    hostView_->onAttachmentChanged = [weak](bool attached) {
        if (const auto self = weak.lock()) self->setHostPageVisible(attached);
    };
}

// The current index is refused as well, so choosing the shown item again neither reports nor
// renders. Of three items with 1 current, 0 and 2 are accepted while -1, 1 and 3 are not. Before
// start the index is empty, which differs from any number, so the first one passes.
bool QORImmersiveVideoController::acceptsIndex(std::int64_t index) const {
    return !released_ && index >= 0 && index < pagerState_->itemCount && pagerState_->currentIndex != index;
}

void QORImmersiveVideoController::start(std::int64_t index) {
    if (!acceptsIndex(index)) return;
    // Set before the delegate is told, so a delegate that asks for the current index gets the new
    // one.
    pagerState_->currentIndex = index;
    const QORImmersiveVideoItem item = items_[static_cast<std::size_t>(index)];
    if (const auto delegate = delegate_.forEvent("immersiveVideoControllerDidChangeTo", item.videoData.bidId)) {
        delegate->immersiveVideoControllerDidChangeTo(*this, index, item);
    }
    prefetchAdjacentVideos();
    // If the delegate released the controller during the call above, prefetching and rendering
    // both return at once.
    renderCurrentItem();
}

void QORImmersiveVideoController::move(std::int64_t index) {
    if (!acceptsIndex(index)) return;
    // The old view goes before the index changes, so its display is told it left the screen before
    // the next item is announced.
    tearDownCurrentAdView();
    // Asked again because teardown calls into the view and its report coordinator. If that led to
    // a release or to this same index, going on would render wrongly.
    if (!acceptsIndex(index)) return;
    pagerState_->currentIndex = index;
    const QORImmersiveVideoItem item = items_[static_cast<std::size_t>(index)];
    if (const auto delegate = delegate_.forEvent("immersiveVideoControllerDidChangeTo", item.videoData.bidId)) {
        delegate->immersiveVideoControllerDidChangeTo(*this, index, item);
    }
    prefetchAdjacentVideos();
    renderCurrentItem();
}

void QORImmersiveVideoController::moveToPrevious() {
    if (const auto index = currentIndex()) move(*index - 1);
}

void QORImmersiveVideoController::moveToNext() {
    if (const auto index = currentIndex()) move(*index + 1);
}

// Gives up to two neighbours and leaves out those beyond the ends. Of five items, index 0 gives
// {1}, index 2 gives {1, 3} and index 4 gives {3}; a single item gives an empty set.
std::set<std::int64_t> QORImmersiveVideoController::adjacentIndices() const {
    std::set<std::int64_t> indices;
    const auto current = pagerState_->currentIndex;
    if (!current) return indices;
    for (const std::int64_t i : {*current - 1, *current + 1}) {
        if (i >= 0 && i < pagerState_->itemCount) indices.insert(i);
    }
    return indices;
}

std::set<std::int64_t> QORImmersiveVideoController::prefetchingIndices() const {
    std::set<std::int64_t> indices;
    for (const auto& [index, request] : adjacentCacheRequests_) indices.insert(index);
    return indices;
}

// Null while no item is rendered. A bridge kept from an earlier render no longer reaches the
// controller once that render is torn down.
std::shared_ptr<QORVideoAdViewDelegate> QORImmersiveVideoController::currentVideoAdViewDelegate() const {
    return currentDelegateBridge_;
}

void QORImmersiveVideoController::prefetchAdjacentVideos() {
    // Nothing is loaded ahead while the page is hidden. setHostPageVisible calls this again when
    // it returns.
    if (!hostVisible_ || released_) return;
    const auto wanted = adjacentIndices();
    // Drops requests that are no longer next to the current item. Moving from 2 to 3 turns {1, 3}
    // into {2, 4}, so both old requests are cancelled, including the one for the item now being
    // shown.
    for (auto it = adjacentCacheRequests_.begin(); it != adjacentCacheRequests_.end();) {
        if (wanted.contains(it->first)) {
            ++it;
            continue;
        }
        // The handle is taken out and its entry erased first, so the map no longer lists a request
        // by the time it is cancelled.
        const auto request = std::move(it->second);
        it = adjacentCacheRequests_.erase(it);
        request->cancel();
    }
    for (const std::int64_t index : wanted) {
        // An entry stays after its download ends, until its index stops being a neighbour or
        // prefetching is cancelled. This keeps a video from being requested twice.
        if (adjacentCacheRequests_.contains(index)) continue;
        // Made from the text as it stands: an item whose URL has blanks plays, trimmed, but is not prefetched.
        const auto url = platform::URL::parse(items_[static_cast<std::size_t>(index)].videoData.videoAsset.url);
        if (!url) continue;
        // The result is not needed here, only the filled disk cache, so the callback is empty. The
        // handle must still be stored, because letting it go would cancel the request.
        adjacentCacheRequests_[index] =
            QORVideoDiskCache::shared()->requestVideo(*url, std::nullopt, [](const platform::URL&) {});
    }
}

void QORImmersiveVideoController::cancelAdjacentPrefetches() {
    // The map is emptied before the first cancel, so code run by a cancel sees no requests left.
    auto requests = std::exchange(adjacentCacheRequests_, {});
    for (auto& [index, request] : requests) request->cancel();
}

void QORImmersiveVideoController::renderCurrentItem() {
    if (released_ || !pagerState_->currentIndex) return;
    const std::int64_t index = *pagerState_->currentIndex;
    const QORImmersiveVideoItem item = items_[static_cast<std::size_t>(index)];

    // The index alone cannot tell two renders of the same item apart, so each takes a fresh token.
    // If one render has token 5, its teardown raises the generation to 6 and the next render gets
    // 7.
    const std::uint64_t token = ++renderIdentity_.generation;
    // Set before bind, so an event raised while binding already matches the active render.
    renderIdentity_.active = std::pair{token, index};
    currentDelegateBridge_ = std::make_shared<DelegateBridge>(weak_from_this(), token, index);

    auto adView = std::make_shared<QORVideoAdView>();
    adView->setTranslatesAutoresizingMaskIntoConstraints(false);
    adView->useImmersiveVideoGravity();
    hostView_->clearContent();
    auto& content = hostView_->contentView();
    content.addSubview(adView);
    platform::ui::LayoutConstraint::activate({
        adView->topAnchor().equalTo(content.topAnchor()),
        adView->leadingAnchor().equalTo(content.leadingAnchor()),
        adView->trailingAnchor().equalTo(content.trailingAnchor()),
        adView->bottomAnchor().equalTo(content.bottomAnchor()),
    });

    QORRequestContext show = QORRequestContext::make(QORErrorModule::sdk, "showImmersiveVideoAd");
    // With an empty bid id the context keeps the request id that make gave it.
    if (!item.videoData.bidId.empty()) show.requestId = item.videoData.bidId;
    auto eventBridge = std::make_shared<QORVideoEventBridge>(sdk_, show, currentDelegateBridge_, QORAdType::draw);
    QORAdActionHandler actionHandler{QORDeepLinkHandler(std::make_shared<QORSystemURLOpener>()),
                                     QORRequestContext::make(QORErrorModule::sdk, "adAction")};
    // Lets an item's exposure through once. The first insert of the trimmed id returns true and
    // later ones false, so " a " and "a" count as one item and a blank id is never let through.
    // The keys sit in the shared pager state, so coming back to an item, with a new ad view, does
    // not open the gate again. The string passed in is ignored.
    auto gate = [state = pagerState_, id = item.id](const std::string&) {
        const std::string key = platform::text::trimmed(id);
        return !key.empty() && state->exposedKeys.insert(key).second;
    };
    adView->bind(item.videoData, std::move(eventBridge), std::move(actionHandler), exposureConfig_, std::move(gate));
    // The view stores this callback itself, so it captures itself only weakly; a strong capture
    // would keep it alive for good.
    adView->onPlaybackProgress = [weak = weak_from_this(), weakView = std::weak_ptr<QORVideoAdView>(adView), token,
                                  index, item](double elapsed, double duration) {
        if (const auto self = weak.lock()) self->handleProgress(weakView, token, index, item, elapsed, duration);
    };
    // The completion is reported once, so a replay's end would never come back as one: the loop follows every end
    // of the playback instead.
    adView->onPlaybackEnded = [weak = weak_from_this(), weakView = std::weak_ptr<QORVideoAdView>(adView), token,
                               index] {
        if (const auto self = weak.lock()) self->handlePlaybackEnded(weakView, token, index);
    };
    // Progress and playback ends are compared with this pointer, so they count only from here on.
    currentAdView_ = adView;
    // The new view has seen none of the earlier visibility changes, so it is told the present
    // state before tracking may begin.
    if (adView->reportCoordinator()) adView->reportCoordinator()->onHostVisibilityChanged(hostVisible_);
    if (exposureConfig_.autoStart) adView->startExposureTrackingIfNeeded();
}

void QORImmersiveVideoController::tearDownCurrentAdView() {
    // The render is made inactive before the view is touched, so events set off by the steps below
    // are already stale and do not reach the delegate.
    ++renderIdentity_.generation;
    renderIdentity_.active.reset();
    if (currentDelegateBridge_) currentDelegateBridge_->clearOwner();
    currentDelegateBridge_.reset();
    // The member is null before the view is reset, so a nested teardown finds nothing to do, while
    // the local pointer keeps the view alive to the end. Without a current view only the host's
    // content is cleared.
    if (const auto view = std::exchange(currentAdView_, nullptr)) {
        // Tells the display it is no longer on screen before the view is reset.
        if (view->reportCoordinator()) view->reportCoordinator()->onHostVisibilityChanged(false);
        view->prepareForReuse();
        view->removeFromSuperview();
    }
    hostView_->clearContent();
}

void QORImmersiveVideoController::setHostPageVisible(bool visible) {
    if (released_) return;
    // Stored even when no ad view exists, because the next render, prefetching and looping all
    // read it.
    hostVisible_ = visible;
    if (currentAdView_ && currentAdView_->reportCoordinator()) {
        currentAdView_->reportCoordinator()->onHostVisibilityChanged(visible);
    }
    if (visible) {
        prefetchAdjacentVideos();
    } else {
        cancelAdjacentPrefetches();
    }
}

void QORImmersiveVideoController::release() {
    if (released_) return;
    // Set first, so calls that come back during the cancelling and teardown below are refused. A
    // second release does nothing.
    released_ = true;
    cancelAdjacentPrefetches();
    tearDownCurrentAdView();
    // The host view can outlive the controller, so its callbacks are taken off.
    hostView_->onSwipeToPrevious = nullptr;
    hostView_->onSwipeToNext = nullptr;
    hostView_->onAttachmentChanged = nullptr;
    currentDelegateBridge_.reset();
}

// The delegate call each ad view event becomes.
std::string_view QORImmersiveVideoController::delegateEventName(AdViewEvent event) {
    // Has to agree with the switch in handleAdViewEvent: the name chosen here is used to look up
    // the delegate, and that switch makes the call. In both, skip and close end in the same
    // delegate call.
    switch (event) {
        case AdViewEvent::render: return "immersiveVideoControllerDidRender";
        case AdViewEvent::click: return "immersiveVideoControllerDidClick";
        case AdViewEvent::close:
        case AdViewEvent::skip: return "immersiveVideoControllerDidClose";
        case AdViewEvent::start: return "immersiveVideoControllerDidStart";
        case AdViewEvent::complete: return "immersiveVideoControllerDidComplete";
        case AdViewEvent::playbackFailed: return "immersiveVideoControllerDidFail";
        case AdViewEvent::actionFailed: return "immersiveVideoControllerDidFailAction";
    }
    return "immersiveVideoController";
}

void QORImmersiveVideoController::handleAdViewEvent(AdViewEvent event, std::uint64_t token, std::int64_t index,
                                                    std::optional<platform::ui::Point> point,
                                                    const std::optional<QORError>& error) {
    if (released_ || pagerState_->currentIndex != index) return;
    // Guards against leaving an item and coming back: the index is the same again, but a late
    // event from the first visit carries the old token and is dropped.
    if (!renderIdentity_.active || *renderIdentity_.active != std::pair{token, index}) return;
    const QORImmersiveVideoItem item = items_[static_cast<std::size_t>(index)];
    const auto delegate = delegate_.forEvent(delegateEventName(event), item.videoData.bidId);
    switch (event) {
        case AdViewEvent::render:
            if (delegate) delegate->immersiveVideoControllerDidRender(*this, index, item);
            break;
        case AdViewEvent::click:
            if (delegate) delegate->immersiveVideoControllerDidClick(*this, index, item, point);
            break;
        case AdViewEvent::close:
        case AdViewEvent::skip:
            // Teardown comes before the delegate call. A delegate that moves on from inside the
            // callback renders a new view, and tearing down afterwards would remove that one. The
            // index stays where it is, so move refuses this item until another has been shown.
            tearDownCurrentAdView();
            if (delegate) delegate->immersiveVideoControllerDidClose(*this, index, item);
            break;
        case AdViewEvent::start:
            if (delegate) delegate->immersiveVideoControllerDidStart(*this, index, item);
            break;
        case AdViewEvent::complete:
            if (delegate) delegate->immersiveVideoControllerDidComplete(*this, index, item);
            break;
        case AdViewEvent::playbackFailed:
            // The view is taken down even when there is no delegate or no error to report. Moving
            // on to another item is left to the delegate or the user.
            tearDownCurrentAdView();
            if (delegate && error) delegate->immersiveVideoControllerDidFail(*this, index, item, *error);
            break;
        case AdViewEvent::actionFailed:
            if (delegate && error) delegate->immersiveVideoControllerDidFailAction(*this, index, item, *error);
            break;
    }
}

void QORImmersiveVideoController::handleProgress(const std::weak_ptr<QORVideoAdView>& adView, std::uint64_t token,
                                                 std::int64_t index, const QORImmersiveVideoItem& item, double elapsed,
                                                 double duration) {
    const auto view = adView.lock();
    // Does not test released_ itself: release clears currentAdView_, so a view from before it no
    // longer matches. The locked pointer also keeps the view alive while the delegate runs.
    if (!view || view != currentAdView_) return;
    if (!renderIdentity_.active || *renderIdentity_.active != std::pair{token, index}) return;
    if (const auto delegate = delegate_.forEvent("immersiveVideoControllerDidProgress", item.videoData.bidId)) {
        delegate->immersiveVideoControllerDidProgress(*this, index, item, elapsed, duration);
    }
}

void QORImmersiveVideoController::handlePlaybackEnded(const std::weak_ptr<QORVideoAdView>& adView, std::uint64_t token,
                                                      std::int64_t index) {
    const auto view = adView.lock();
    if (released_ || !view || view != currentAdView_) return;
    if (!renderIdentity_.active || *renderIdentity_.active != std::pair{token, index}) return;
    // Looping needs both the item's own setting and a visible host, so an end reached on a hidden
    // page is not replayed. The same view plays again under the same token, so its later events
    // still match the active render.
    if (items_[static_cast<std::size_t>(index)].loopPlayback && hostVisible_) view->replayAfterCompletion();
}

}  // namespace qor
