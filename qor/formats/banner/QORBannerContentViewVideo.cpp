// The banner content view's own video: a muted looping player with a spinner, an error text, a blurred backdrop
// from the first frame, one media-ready signal per bind and one first-frame metric line per load.
#include <utility>

#include "qor/diagnostics/QORLogger.h"
#include "qor/formats/banner/QORBannerContentView.h"
#include "qor/platform/app/NotificationCenter.h"
#include "qor/platform/media/AssetImageGenerator.h"
#include "qor/platform/media/Player.h"
#include "qor/platform/media/PlayerItem.h"
#include "qor/platform/media/PlayerLayer.h"
#include "qor/platform/media/VideoDecoder.h"
#include "qor/platform/runtime/Clock.h"
#include "qor/platform/runtime/DispatchQueue.h"
#include "qor/platform/runtime/MainLoop.h"
#include "qor/platform/text/Text.h"
#include "qor/platform/ui/ActivityIndicatorView.h"
#include "qor/platform/ui/ImageView.h"
#include "qor/platform/ui/Label.h"
#include "qor/platform/ui/ViewAnimator.h"
#include "qor/platform/url/URL.h"
#include "qor/views/QORVideoBackdropView.h"

namespace qor {

using namespace platform::ui;
using platform::media::Player;
using platform::media::PlayerItem;
using platform::media::PlayerLayer;

namespace {

// Clamps a negative reading to zero before the cast, which would otherwise turn it into a huge
// unsigned number and spoil the duration computed from it.
std::uint64_t bannerVideoUptimeNanos() {
    const std::int64_t now = platform::Clock::current()->uptimeNanos();
    return now < 0 ? 0 : static_cast<std::uint64_t>(now);
}

// Prints up to six significant digits and makes sure a whole number still shows a decimal: 50
// becomes "50.0" and 112.5 stays as it is. Text with a point, an exponent, "inf" or "nan" contains
// one of the searched letters and is left alone.
std::string bannerVideoNumber(double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%g", value);
    std::string text = buffer;
    if (text.find_first_of(".en") == std::string::npos) text += ".0";
    return text;
}

}  // namespace

// Observations and the carousel timer are cut first so that nothing calls into a view being torn
// down. The video is then stopped without fades, and a load still without an outcome logs
// cancelled.
QORBannerContentView::~QORBannerContentView() {
    imageObservation_.invalidate();
    playerItemStatusObservation_.invalidate();
    playerTimeControlObservation_.invalidate();
    if (imageCarouselTimer_) imageCarouselTimer_->invalidate();
    stopVideo(true);
    removeEndObserver();
}

// Clears the previous load, refuses a URL without a web scheme or a host, then builds item, player
// and layer with their observers and starts playback last. Observers hold the view weakly, and the
// three that watch status, playback and display post to the main loop, so their handlers run after
// this method has set its fields.
void QORBannerContentView::startVideo(const platform::URL& url) {
    // Must come before the new token and start time are set, because it logs the old load's
    // outcome and then clears both fields.
    stopVideo(false);
    showLoadingIndicator();
    hideVideoError();

    // The scheme is compared as the mapper compares it: "HTTPS://…" is a web URL too.
    const std::string scheme = platform::text::lowercased(url.scheme().value_or(""));
    if (scheme != "http" && scheme != "https") {
        logDebug("invalid video url scheme url=" + url.absoluteString());
        hideLoadingIndicator();
        showVideoError("视频URL格式无效");
        // The failure is reported before this method returns. No start time has been recorded at
        // this point, so a refused URL writes no metric line.
        if (onMediaLoadFailed) onMediaLoadFailed();
        return;
    }
    const auto host = url.host();
    // Catches a URL whose scheme is fine but which names no server, such as one with three slashes
    // after the scheme.
    if (!host || host->empty()) {
        logDebug("invalid video url host url=" + url.absoluteString());
        hideLoadingIndicator();
        showVideoError("视频URL主机无效");
        if (onMediaLoadFailed) onMediaLoadFailed();
        return;
    }

    // Recording the start time is what opens the metric: from here on the first outcome logged for
    // this load is written, and later ones are ignored.
    videoLoadStartedAtNanoseconds_ = bannerVideoUptimeNanos();
    didLogVideoFirstFrameMetric_ = false;
    // Identifies this load. Callbacks already queued on the main loop cannot be withdrawn, so the
    // status and first-frame handlers compare the token they carry with the current one and drop
    // those of an earlier load.
    const platform::Uuid token = platform::Uuid::random();
    videoMetricToken_ = token;
    logDebug("video load start url=" + url.absoluteString());

    const auto weak = weakSelf();
    auto item = PlayerItem::make(url);
    playerItemStatusObservation_.invalidate();
    // Attached before the player gets the item, so a status change caused by the player is not
    // missed.
    playerItemStatusObservation_ = item->observeStatus([weak, token](const PlayerItem::Status&) {
        platform::MainLoop::shared().post([weak, token] {
            if (const auto self = weak.lock()) self->handleItemStatus(token);
        });
    });

    player_ = Player::make(item);
    player_->setMuted(true);
    playerTimeControlObservation_.invalidate();
    playerTimeControlObservation_ = player_->observeTimeControlStatus([weak](const Player::TimeControlStatus& status) {
        // The state is read here and carried by value, so the posted handler acts on the change
        // that was reported, not on whatever the player is doing by then.
        const bool playing = status == Player::TimeControlStatus::playing;
        platform::MainLoop::shared().post([weak, playing] {
            if (const auto self = weak.lock()) self->handlePlaying(playing);
        });
    });

    playerLayer_ = std::make_shared<PlayerLayer>();
    playerLayer_->setPlayer(player_);
    playerLayer_->setVideoGravity(platform::media::VideoGravity::resizeAspect);
    playerLayer_->setFrame(videoContainerView_->bounds());
    // Draws the video in front of sibling layers left at the default depth of 0.
    playerLayer_->setZPosition(1);
    playerReadyForDisplayObservation_.invalidate();
    // Asks for the initial value as well, in case the layer is already ready when the observer is
    // attached. The usual initial false is filtered out below.
    playerReadyForDisplayObservation_ = playerLayer_->observeReadyForDisplay(
        [weak, token](const bool& ready) {
            if (!ready) return;
            platform::MainLoop::shared().post([weak, token] {
                if (const auto self = weak.lock()) self->handleFirstFrame(token);
            });
        },
        platform::ObservingOptions::initialAndNew);

    videoContainerView_->layer().addSublayer(playerLayer_);
    logDebug("player layer attached");

    removeEndObserver();
    // Filtered by this item's address, so the end of a video in another banner does not rewind
    // this one.
    endObserverToken_ = platform::NotificationCenter::defaultCenter()
                            .addObserver(PlayerItem::didPlayToEndTimeNotification, item.get(),
                                         [weak](const platform::Notification&) {
                                             if (const auto self = weak.lock()) self->playerItemDidReachEnd();
                                         })
                            .id;
    playbackObservedItem_ = item;

    player_->play();
    logDebug("video play start");
}

// Reads the item's status when the handler runs rather than when the change was posted. Two quick
// changes may therefore both be handled with the later status. The metric and the error text are
// in place before the failure callback runs, as that callback may act on the view.
void QORBannerContentView::handleItemStatus(const platform::Uuid& token) {
    if (isDisposed_ || videoMetricToken_ != token || !player_) return;
    const auto item = player_->currentItem();
    if (!item) return;
    switch (item->status()) {
        case PlayerItem::Status::readyToPlay:
            logDebug("video ready to play");
            hideLoadingIndicator();
            hideVideoError();
            generateVideoBackdrop(item);
            break;
        case PlayerItem::Status::failed: {
            logVideoFirstFrameMetric("failure");
            const auto error = item->error();
            logDebug("video load failed error=" + (error ? error->localizedDescription : std::string("unknown")));
            hideLoadingIndicator();
            showVideoError("视频加载失败");
            if (onMediaLoadFailed) onMediaLoadFailed();
            break;
        }
        case PlayerItem::Status::unknown: logDebug("video status unknown"); break;
    }
}

// Turns the first change to playing into the ready signal. The flag stays set when the video
// loops, pauses or resumes, and neither startVideo nor stopVideo clears it, so restarting playback
// alone does not signal again.
void QORBannerContentView::handlePlaying(bool playing) {
    if (!playing || isDisposed_ || didNotifyVideoReadyForExposure_) return;
    didNotifyVideoReadyForExposure_ = true;
    if (onMediaReadyForExposure) onMediaReadyForExposure();
}

// After a stop the current token is empty and matches no load, so a late first frame logs nothing.
void QORBannerContentView::handleFirstFrame(const platform::Uuid& token) {
    if (videoMetricToken_ != token) return;
    logVideoFirstFrameMetric("success");
}

// Loops the video by hand. Playing again triggers the playing observer once more, and the flag in
// handlePlaying absorbs it.
void QORBannerContentView::playerItemDidReachEnd() {
    if (isDisposed_ || !player_) return;
    player_->seek(0);
    player_->play();
}

void QORBannerContentView::generateVideoBackdrop(const std::shared_ptr<PlayerItem>& item) {
    const platform::URL url = item->url();
    const auto weak = weakSelf();
    // The frame comes from the item's own decoder, over the bytes the player fetched: a generator of its own
    // would fetch the video a second time. Scripted media has no decoder, and its generator fetches nothing.
    platform::DispatchQueue::global()->async([weak, url, decoder = item->decoder()] {
        // Starts out as success with a null image, so there are three results to tell apart below:
        // an error, a value that is null, and a real image.
        std::expected<std::shared_ptr<const platform::ui::Image>, platform::media::MediaError> result;
        if (decoder) {
            result = decoder->frameAt(0);
        } else {
            platform::media::AssetImageGenerator generator(url);
            generator.setAppliesPreferredTrackTransform(true);
            result = generator.copyImage(0);
        }
        platform::MainLoop::shared().post([weak, result = std::move(result)] {
            const auto self = weak.lock();
            if (!self || self->isDisposed_) return;
            if (!result) {
                logDebug("video thumbnail failed error=" + result.error().localizedDescription);
            } else if (!*result) {
                logDebug("video thumbnail empty");
            } else {
                // The first star opens the expected value and the second the shared pointer; both
                // were checked just above. The backdrop is reduced to the view's current size.
                self->blurBackgroundView_->setImage(
                    QORVideoBackdropView::blurredReduced(**result, self->blurBackgroundView_->bounds().size));
                logDebug("video blur background updated");
            }
        });
    });
}

// Zero means nothing is registered, so repeated calls do no harm; the destructor reaches this
// method twice.
void QORBannerContentView::removeEndObserver() {
    if (endObserverToken_ != 0) {
        platform::NotificationCenter::defaultCenter().removeObserver(platform::NotificationToken{endObserverToken_});
        endObserverToken_ = 0;
    }
}

// Ends the current load and returns the video fields to their empty state; it also works when no
// video was started. The immediate form sets the views directly instead of fading them, for use
// when the view is going away.
void QORBannerContentView::stopVideo(bool immediately) {
    // Has to be first: it needs the start time that is cleared further down. If the load already
    // has an outcome, or none was started, it writes nothing.
    logVideoFirstFrameMetric("cancelled");
    removeEndObserver();
    playbackObservedItem_.reset();
    // Observers go before the pause, so the pause itself is not reported as a change of playback.
    playerItemStatusObservation_.invalidate();
    playerTimeControlObservation_.invalidate();
    playerReadyForDisplayObservation_.invalidate();
    if (player_) player_->pause();
    if (playerLayer_) playerLayer_->removeFromSuperlayer();
    if (immediately) {
        activityIndicator_->stopAnimating();
        activityIndicator_->setAlpha(0);
        errorLabel_->setAlpha(0);
        errorLabel_->setHidden(true);
    } else {
        hideLoadingIndicator();
        hideVideoError();
    }
    if (playerLayer_) playerLayer_->setPlayer(nullptr);
    player_.reset();
    playerLayer_.reset();
    // With the start time and token gone, further outcomes are ignored and status callbacks still
    // in the queue no longer match.
    videoLoadStartedAtNanoseconds_.reset();
    didLogVideoFirstFrameMetric_ = false;
    videoMetricToken_.reset();
    blurBackgroundView_->setImage(nullptr);
}

// The animations are stored on the views' own layers until they end: they hold the views weakly, so a view
// dropped before its animation ended is not kept alive by it.
void QORBannerContentView::showLoadingIndicator() {
    const std::weak_ptr<ActivityIndicatorView> indicator = activityIndicator_;
    ViewAnimator::animate(
        0.3,
        [indicator] {
            if (const auto view = indicator.lock()) view->setAlpha(1);
        },
        [indicator](bool) {
            // A later hide may have overtaken this show: only the latest wish starts or stops the spinner.
            const auto view = indicator.lock();
            if (view && view->alpha() > 0) view->startAnimating();
        });
}

void QORBannerContentView::hideLoadingIndicator() {
    const std::weak_ptr<ActivityIndicatorView> indicator = activityIndicator_;
    ViewAnimator::animate(
        0.3,
        [indicator] {
            if (const auto view = indicator.lock()) view->setAlpha(0);
        },
        [indicator](bool) {
            const auto view = indicator.lock();
            // When a new load starts, the hide from stopVideo is followed at once by a show. The
            // check on alpha keeps the older hide from stopping the spinner that the newer show
            // wants running.
            if (view && view->alpha() == 0) view->stopAnimating();
        });
}

void QORBannerContentView::showVideoError(const std::string& text) {
    errorLabel_->setText(text);
    // Made transparent before it is unhidden, so the text fades in from nothing instead of
    // flashing at full strength.
    errorLabel_->setAlpha(0);
    errorLabel_->setHidden(false);
    const std::weak_ptr<Label> label = errorLabel_;
    ViewAnimator::animate(0.3, [label] {
        if (const auto view = label.lock()) view->setAlpha(1);
    });
}

void QORBannerContentView::hideVideoError() {
    const std::weak_ptr<Label> label = errorLabel_;
    ViewAnimator::animate(
        0.3,
        [label] {
            if (const auto view = label.lock()) view->setAlpha(0);
        },
        [label](bool) {
            // An error shown since (a refused URL right after the reset of a new load) stays shown.
            const auto view = label.lock();
            if (view && view->alpha() == 0) view->setHidden(true);
        });
}

// Writes at most one line per load, and the first outcome wins. The duration is cut to whole
// milliseconds: a start at 1000000000 and an end at 1250000000 nanoseconds give 250. A clock that
// has not advanced, or has gone back, gives 0 instead of wrapping round.
void QORBannerContentView::logVideoFirstFrameMetric(const std::string& outcome) {
    if (didLogVideoFirstFrameMetric_ || !videoLoadStartedAtNanoseconds_) return;
    didLogVideoFirstFrameMetric_ = true;
    const std::uint64_t now = bannerVideoUptimeNanos();
    const std::uint64_t start = *videoLoadStartedAtNanoseconds_;
    const std::uint64_t millis = now > start ? (now - start) / 1000000 : 0;
    QORLogger::shared().log(QORLogLevel::debug,
                            "metric stage=video_first_frame outcome=" + outcome +
                                " durationMs=" + std::to_string(millis) + " adType=banner",
                            QORErrorModule::sdk, std::string("performance"));
}

// Logs the size from the active metrics, not the container's measured frame. A 320x50 banner
// without a strip reads 112.5x50.0pt.
void QORBannerContentView::logVideoContainerSize() {
    logDebug("video container fixed size " + bannerVideoNumber(activeMetrics_.mediaWidth) + "x" +
             bannerVideoNumber(activeMetrics_.mediaHeight) + "pt");
}

}  // namespace qor
