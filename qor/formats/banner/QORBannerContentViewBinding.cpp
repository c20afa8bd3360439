// The banner content view's binding: the content kind a model gets, the styled path, reuse and disposal, the
// image carousel and the image hooks that make the exposure gate, the taps and the compliance line.
#include <cinttypes>
#include <cstdio>
#include <utility>

#include "qor/diagnostics/QORLogger.h"
#include "qor/display/QORCreativeSafety.h"
#include "qor/formats/banner/QORBannerContentView.h"
#include "qor/formats/banner/QORBannerDisplayModelMapper.h"
#include "qor/network/RespApp.h"
#include "qor/platform/runtime/DispatchQueue.h"
#include "qor/platform/runtime/MainLoop.h"
#include "qor/platform/text/Text.h"
#include "qor/platform/ui/Button.h"
#include "qor/platform/ui/GestureRecognizer.h"
#include "qor/platform/ui/ImageView.h"
#include "qor/platform/ui/Label.h"
#include "qor/platform/ui/StackView.h"
#include "qor/platform/ui/ViewAnimator.h"
#include "qor/platform/ui/Window.h"
#include "qor/strategy/QORAdLoadDecision.h"
#include "qor/views/QORMRAIDBannerWebView.h"
#include "qor/views/QORStyledImageContentView.h"
#include "qor/views/QORVideoBackdropView.h"

namespace qor {

using namespace platform::ui;

namespace {

// Turns one display model into visible content and reports through callbacks when its media is
// ready or has failed. bind first removes what an earlier styled banner left, then either hands
// the model to a separate styled view or fills this view's own image, video or web subviews. Image
// results come back through hooks into handleImageLoadFinished, which reads the carousel state to
// decide whether a result counts for the exposure gate. That state has to be cleared before new
// media starts, so bind stops the old carousel first. The first carousel result also starts the
// slide timer, which runs while the view is really on screen.
const AnimationOptions kBannerCarouselTransition = AnimationOptions::transitionCrossDissolve |
                                                   AnimationOptions::allowAnimatedContent |
                                                   AnimationOptions::beginFromCurrentState;

bool hasStyledDisplay(const QORBannerDisplayModel& model) {
    const auto& decision = model.displayModel.strategyDecision;
    return decision && decision->displayStyle != QORSDKDisplayStyle::defaultStyle;
}

// For log lines: missing, empty and whitespace-only text all come out as "nil", so a blank field
// looks the same as an absent one.
std::string bannerBindingText(const std::optional<std::string>& text) {
    const std::string trimmed = text ? platform::text::trimmed(*text) : std::string();
    return trimmed.empty() ? "nil" : trimmed;
}

std::string bannerNumberText(double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%g", value);
    std::string text = buffer;
    // %g drops a zero fraction, so 720 prints as "720" and becomes "720.0", while 0.5 stays as it
    // is. Searching for 'e' and 'n' as well keeps the suffix off exponents such as 1e+06 and off
    // "nan" and "inf".
    if (text.find_first_of(".en") == std::string::npos) text += ".0";
    return text;
}

}  // namespace

// The order of the tests is the precedence: a bid with both usable HTML and a video is html, and a
// video beats any number of pictures. bind works out the same choice with its own flags, so a
// change to the order here has to be made there too.
QORBannerContentKind QORBannerContentView::contentKind(const QORBannerDisplayModel& model) {
    if (hasStyledDisplay(model)) return QORBannerContentKind::styled;
    if (isSafeCreativeHTML(model.rawBid->htmlMraid.value_or(""))) return QORBannerContentKind::html;
    if (QORBannerDisplayModelMapper::videoURL(model.rawBid)) return QORBannerContentKind::video;
    if (carouselImageURLs(model.rawBid).size() >= 2) return QORBannerContentKind::carousel;
    return QORBannerContentKind::singleImage;
}

// Keeps the bid's order and any duplicates, and drops blank entries and the literal text "null" in
// any letter case. For example, {" a ", "", "NULL", "b"} gives {"a", "b"}, which is just enough
// for a carousel. Callers count this filtered list, not the raw one.
std::vector<std::string> QORBannerContentView::carouselImageURLs(const Bid& bid) {
    std::vector<std::string> urls;
    if (!bid.images) return urls;
    for (const std::string& image : *bid.images) {
        std::string trimmed = platform::text::trimmed(image);
        if (trimmed.empty() || platform::text::equalsIgnoringCase(trimmed, "null")) continue;
        urls.push_back(std::move(trimmed));
    }
    return urls;
}

// Units step by 1024 and the unit is picked before rounding: 1023 gives "1023B", 1536 gives
// "1.5KB", and 1048575 is still below the MB limit, so it prints "1024.0KB". There is no unit
// above MB, so 2 GiB reads "2048.0MB".
std::string QORBannerContentView::formatByteSize(std::int64_t bytes) {
    constexpr std::int64_t kKiB = 1024;
    constexpr std::int64_t kMiB = 1024 * 1024;
    char buffer[64];
    if (bytes < kKiB) {
        std::snprintf(buffer, sizeof buffer, "%" PRId64 "B", bytes);
    } else if (bytes < kMiB) {
        std::snprintf(buffer, sizeof buffer, "%.1fKB", static_cast<double>(bytes) / kKiB);
    } else {
        std::snprintf(buffer, sizeof buffer, "%.1fMB", static_cast<double>(bytes) / kMiB);
    }
    return buffer;
}

// Joins the fields that have text, in a fixed order, and returns nullopt rather than an empty
// string when none has. An app named "Foo" with version "1.2" and size 1536 gives "Foo | 版本 1.2 |
// 大小 1.5KB".
std::optional<std::string> QORBannerContentView::complianceSummaryText(const std::optional<RespApp>& app) {
    if (!app) return std::nullopt;
    std::vector<std::string> parts;
    auto text = [](const std::optional<std::string>& value) {
        return value ? platform::text::trimmed(*value) : std::string();
    };
    if (auto name = text(app->name); !name.empty()) parts.push_back(std::move(name));
    if (auto developer = text(app->developer); !developer.empty()) parts.push_back("推广主体 " + developer);
    if (auto version = text(app->appVersion); !version.empty()) parts.push_back("版本 " + version);
    if (app->size && *app->size > 0) parts.push_back("大小 " + formatByteSize(*app->size));
    // For these three fields only a label is added, not their text, so the line stays short
    // however long the description or policy is.
    if (!text(app->desc).empty()) parts.emplace_back("功能");
    if (!text(app->permission).empty()) parts.emplace_back("权限");
    if (!text(app->privacyPolicy).empty()) parts.emplace_back("隐私");
    if (parts.empty()) return std::nullopt;
    std::string joined;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) joined += " | ";
        joined += parts[i];
    }
    return joined;
}

void QORBannerContentView::installImageHooks() {
    // The observer runs for any picture the image view receives, single or carousel, and feeds the
    // blurred backdrop. A null image is skipped, so clearing the picture does not clear the
    // backdrop; prepareForReuse and dispose do that themselves.
    imageObservation_ = imageView_->observeImage(
        lifetime_.guard(this, [](QORBannerContentView& view, const std::shared_ptr<const Image>& image) {
            if (view.isDisposed_ || !image) return;
            // The backdrop is updated in a later main loop pass instead of inside the observer.
            // The view may be disposed or destroyed in between, hence the weak reference and the
            // second isDisposed_ test. The captured shared pointer keeps the image alive until
            // then.
            platform::MainLoop::shared().post([weak = view.weakSelf(), image] {
                const auto self = weak.lock();
                if (self && !self->isDisposed_) self->showCarouselBackdrop(image);
            });
        }));
    imageView_->onImageLoaded = lifetime_.guard(this, [](QORBannerContentView& view) {
        if (!view.isDisposed_) view.invalidateIntrinsicContentSize();
    });
    imageView_->onImageSizeDetermined = lifetime_.guard(this, [](QORBannerContentView& view, Size size) {
        if (view.isDisposed_) return;
        view.imageSize_ = size;
        view.invalidateIntrinsicContentSize();
    });
    imageView_->onImageLoadFinished = lifetime_.guard(this, [](QORBannerContentView& view, bool success) {
        if (!view.isDisposed_) view.handleImageLoadFinished(success);
    });
}

void QORBannerContentView::bind(const QORBannerDisplayModel& model) {
    // Runs before the path is chosen, because the previous banner may have been styled: its
    // overlay must go and the gesture recognizers it switched off must work again. The header row
    // is shown again for the same reason.
    resetStyledContent();
    headerRow_->setHidden(false);
    if (hasStyledDisplay(model)) {
        bindStyledContent(model);
        return;
    }
    isDisposed_ = false;
    // A view disposed earlier (destroyed or after a media failure) gets its image hooks back, so its next banner
    // can open the exposure gate.
    if (!imageView_->onImageLoadFinished) installImageHooks();
    didNotifyVideoReadyForExposure_ = false;
    // Must come before the new media starts. handleImageLoadFinished ignores results while
    // carouselImageURLs_ holds entries, so a leftover list would keep a single picture from ever
    // opening the gate.
    stopImageCarousel();

    const QORBannerAdData& data = model.bannerData;
    titleLabel_->setText(data.title);
    descLabel_->setText(data.descriptionText);
    ctaButton_->setTitle(std::string("打开"), ControlState::normal);

    const auto video = QORBannerDisplayModelMapper::videoURL(model.rawBid);
    const std::vector<std::string> list = carouselImageURLs(model.rawBid);
    const bool carouselMode = !video && list.size() >= 2;
    const bool htmlMode = isSafeCreativeHTML(model.rawBid->htmlMraid.value_or(""));

    // HTML wins over video here, matching contentKind. The image view stays visible for both the
    // single picture and the carousel, since the carousel swaps pictures in that one view.
    videoContainerView_->setHidden(!video || htmlMode);
    imageView_->setHidden(video || htmlMode);
    multiImageStackView_->setHidden(true);
    blurBackgroundView_->setHidden(htmlMode);
    titleLabel_->setHidden(htmlMode);
    descLabel_->setHidden(htmlMode);
    ctaButton_->setHidden(htmlMode);
    htmlMraidView_->setHidden(!htmlMode);

    if (htmlMode) {
        // Stops the previous banner's picture and video, so that neither keeps loading or playing
        // behind the web page.
        imageView_->cancelImageLoad();
        stopVideo(false);
        const auto weak = weakSelf();
        // The callbacks hold this view weakly because it owns the web view that stores them; a
        // strong capture would form a cycle and neither would be freed.
        htmlMraidView_->onClick = [weak] {
            const auto self = weak.lock();
            if (self && self->onTapAd) self->onTapAd();
        };
        htmlMraidView_->onClose = [weak] {
            const auto self = weak.lock();
            if (self && self->onMraidClose) self->onMraidClose();
        };
        htmlMraidView_->onReady = [weak] {
            const auto self = weak.lock();
            if (self && self->onMediaReadyForExposure) self->onMediaReadyForExposure();
        };
        // A page that fails to load, or whose process ends, is the banner's media failure.
        htmlMraidView_->onFailure = [weak] {
            const auto self = weak.lock();
            if (self && self->onMediaLoadFailed) self->onMediaLoadFailed();
        };
        htmlMraidView_->loadCreativeHTML(*model.rawBid->htmlMraid);
    } else if (!video && carouselMode) {
        htmlMraidView_->resetWebContent();
        startImageCarousel(list);
        videoSize_.reset();
        stopVideo(false);
    } else if (!video) {
        htmlMraidView_->resetWebContent();
        resetMultiImageViews();
        // A banner without a picture has nothing to wait for (its ad view counts it ready at once): a blank text
        // would only fail the media.
        if (platform::text::trimmed(data.imageURL).empty()) {
            imageView_->cancelImageLoad();
            imageView_->setImage(nullptr);
        } else {
            imageView_->setImageURL(data.imageURL);
        }
        videoSize_.reset();
        stopVideo(false);
    } else if (model.rawBid->video) {
        const VideoAsset& asset = *model.rawBid->video;
        logDebug("video width=" + std::to_string(asset.w.value_or(0)) +
                 " height=" + std::to_string(asset.h.value_or(0)) + " url=" + asset.url.value_or("nil") +
                 " type=" + asset.type.value_or("nil") + " duration=" + std::to_string(asset.duration.value_or(0)));
        // Each dimension falls back on its own when it is missing or not positive: a width of 1920
        // without a height gives 1920 x 1280, not the full 720 x 1280 default. The size is stored
        // before the video starts and before bindCompliance logs it.
        videoSize_ = Size{asset.w.value_or(0) > 0 ? static_cast<double>(*asset.w) : 720.0,
                          asset.h.value_or(0) > 0 ? static_cast<double>(*asset.h) : 1280.0};
        logVideoContainerSize();
        startVideo(*video);
    }

    bindCompliance(model.rawBid, htmlMode, video.has_value());

    requestedBannerSize_ = data.bannerSize;
    showsCloseButton_ = data.showCloseButton;
    lastLayoutSize_ = {0, 0};
    applyLayoutMetrics();
    updateHeaderBottomConstraint();
    invalidateIntrinsicContentSize();
    imageView_->setContentMode(ContentMode::scaleAspectFit);
}

void QORBannerContentView::bindCompliance(const Bid& bid, bool htmlMode, bool hasVideo) {
    const std::optional<std::string> text = complianceSummaryText(bid.app);
    complianceSummary_ = text.value_or("");
    complianceLabel_->setText(complianceSummary_);
    // A nonblank privacy policy also adds a label to the summary, so whenever the detail can be
    // opened there is a line to tap. In HTML mode the text and this flag are still set, but the
    // container stays hidden and takes no touches.
    canOpenComplianceDetail_ =
        bid.app && bid.app->privacyPolicy && !platform::text::trimmed(*bid.app->privacyPolicy).empty();
    const Size size = videoSize_.value_or(Size{0, 0});
    logDebug(std::string("compliance hasApp=") + (bid.app ? "true" : "false") +
             " appName=" + bannerBindingText(bid.app ? bid.app->name : std::nullopt) +
             " developer=" + bannerBindingText(bid.app ? bid.app->developer : std::nullopt) +
             " version=" + bannerBindingText(bid.app ? bid.app->appVersion : std::nullopt) +
             " text=" + text.value_or("nil") + " hasVideo=" + (hasVideo ? "true" : "false") + " videoSize=(" +
             bannerNumberText(size.width) + ", " + bannerNumberText(size.height) + ")");
    const bool shown = text.has_value() && !htmlMode;
    complianceContainer_->setHidden(!shown);
    complianceContainer_->setUserInteractionEnabled(shown && canOpenComplianceDetail_);
}

// Expects a model that passed hasStyledDisplay, since the strategy decision is dereferenced
// without a test. This view's own media is stopped first, so the styled view is the one left to
// report ready or failed.
void QORBannerContentView::bindStyledContent(const QORBannerDisplayModel& model) {
    isDisposed_ = false;
    stopImageCarousel();
    resetMultiImageViews();
    imageView_->cancelImageLoad();
    stopVideo(false);
    htmlMraidView_->resetWebContent();

    headerRow_->setHidden(true);
    // With the recognizers off, a tap on the styled view is reported by that view's own callbacks
    // and not a second time by this one. resetStyledContent turns them on again.
    for (const auto& recognizer : gestureRecognizers()) recognizer->setEnabled(false);
    complianceContainer_->setHidden(true);
    requestedBannerSize_ = model.bannerData.bannerSize;

    const QORSDKDisplayStyle style = model.displayModel.strategyDecision->displayStyle;
    auto styled = std::make_shared<QORStyledImageContentView>(style, true, false);
    styled->setFrame(bounds());
    styled->setAutoresizingMask(AutoresizingMask::flexibleWidth | AutoresizingMask::flexibleHeight);
    addSubview(styled);
    styledContent_ = styled;

    const auto weak = weakSelf();
    // Set before styled->bind, so a result reported during that call still reaches the owner. They
    // capture this view weakly, because it holds the styled view through styledContent_.
    styled->onReady = [weak] {
        const auto self = weak.lock();
        if (self && self->onMediaReadyForExposure) self->onMediaReadyForExposure();
    };
    styled->onFailure = [weak] {
        const auto self = weak.lock();
        if (self && self->onMediaLoadFailed) self->onMediaLoadFailed();
    };
    styled->onTapAd = [weak] {
        const auto self = weak.lock();
        if (self && self->onTapAd) self->onTapAd();
    };
    styled->onTapAction = [weak] {
        const auto self = weak.lock();
        if (self && self->onTapCTA) self->onTapCTA();
    };
    styled->bind(model.displayModel);
    invalidateIntrinsicContentSize();
}

void QORBannerContentView::resetStyledContent() {
    if (styledContent_) {
        styledContent_->cancelLoading();
        styledContent_->removeFromSuperview();
        styledContent_.reset();
    }
    for (const auto& recognizer : gestureRecognizers()) recognizer->setEnabled(true);
}

// Empties the view but keeps it usable: image hooks and owner callbacks stay, the web view is only
// reset, and video stops with false where dispose passes true. The isImageCarouselHostVisible_
// flag is left as it was.
void QORBannerContentView::prepareForReuse() {
    resetStyledContent();
    isDisposed_ = false;
    stopImageCarousel();
    imageView_->cancelImageLoad();
    imageView_->setImage(nullptr);
    resetMultiImageViews();
    blurBackgroundView_->setImage(nullptr);
    htmlMraidView_->resetWebContent();
    titleLabel_->setText("");
    descLabel_->setText("");
    ctaButton_->setTitle(std::nullopt, ControlState::normal);
    complianceSummary_.clear();
    complianceLabel_->setText("");
    complianceContainer_->setHidden(true);
    complianceContainer_->setUserInteractionEnabled(false);
    canOpenComplianceDetail_ = false;
    stopVideo(false);
}

void QORBannerContentView::dispose() {
    // Placed before the early return, so a styled view is removed even when the rest of the
    // disposal has already been done.
    resetStyledContent();
    if (isDisposed_) return;
    isDisposed_ = true;
    stopImageCarousel();
    isImageCarouselHostVisible_ = false;
    // Hooks and gate callbacks are cleared before the loads are cancelled, so tearing down cannot
    // be reported as ready or failed. The owner has to assign the three callbacks again before the
    // next bind, which restores only the image hooks. The image observer stays and is silenced by
    // its isDisposed_ tests.
    imageView_->onImageLoaded = nullptr;
    imageView_->onImageSizeDetermined = nullptr;
    imageView_->onImageLoadFinished = nullptr;
    onMediaReadyForExposure = nullptr;
    onMediaLoadFailed = nullptr;
    onCarouselImageChanged = nullptr;
    imageView_->cancelImageLoad();
    imageView_->setImage(nullptr);
    resetMultiImageViews();
    blurBackgroundView_->setImage(nullptr);
    htmlMraidView_->disposeWebView();
    stopVideo(true);
}

// ---- Carousel ---------------------------------------------------------------------------------------------

void QORBannerContentView::startImageCarousel(const std::vector<std::string>& urls) {
    if (urls.size() < 2) return;
    resetMultiImageViews();
    carouselImageURLs_ = urls;
    carouselImageIndex_ = 0;
    // Has to be true before the first picture is requested. If its result arrived with the flag
    // still false, handleImageLoadFinished would take it for a later slide and drop it, and
    // neither gate callback would run. The timer is not started here; it waits for that first
    // result.
    isWaitingForInitialCarouselImageLoad_ = true;
    imageView_->setHidden(false);
    showCarouselImage(0, false);
}

void QORBannerContentView::showCarouselImage(std::int64_t index, bool animated) {
    if (index < 0 || index >= static_cast<std::int64_t>(carouselImageURLs_.size())) return;
    // Copied, not referenced, because the callback on the next line may lead to a rebind that
    // clears carouselImageURLs_. The transition block carries its own copy too.
    const std::string url = carouselImageURLs_[static_cast<std::size_t>(index)];
    if (onCarouselImageChanged) onCarouselImageChanged(url);
    // Set before the image is requested, so the backdrop update that follows the new picture fades
    // when the picture does.
    shouldAnimateNextCarouselBackdrop_ = animated;
    if (!animated) {
        imageView_->setImageURL(url);
        return;
    }
    const auto weak = weakSelf();
    ViewAnimator::transition(*imageView_, 0.18, kBannerCarouselTransition, [weak, url] {
        if (const auto self = weak.lock()) self->imageView_->setImageURL(url);
    });
}

// Can be called repeatedly: a running timer is kept, so the current slide's time is not restarted,
// and a hidden host loses its timer. Nothing here watches visibility, so this must be called again
// when the view comes back on screen.
void QORBannerContentView::updateImageCarouselTimer() {
    if (!isCarouselHostVisible()) {
        if (imageCarouselTimer_) imageCarouselTimer_->invalidate();
        imageCarouselTimer_.reset();
        return;
    }
    if (isWaitingForInitialCarouselImageLoad_ || carouselImageURLs_.size() < 2 || imageCarouselTimer_) return;
    imageCarouselTimer_ =
        platform::RunLoopTimer::scheduled(carouselInterval, true, [weak = weakSelf()](platform::RunLoopTimer&) {
            // The tick is posted, so it can run after the carousel was stopped or rebound.
            // advanceImageCarousel therefore checks the whole state again instead of trusting that
            // a timer existed.
            platform::MainLoop::shared().post([weak] {
                if (const auto self = weak.lock()) self->advanceImageCarousel();
            });
        });
}

void QORBannerContentView::advanceImageCarousel() {
    if (isCarouselHostVisible() && !isWaitingForInitialCarouselImageLoad_ && carouselImageURLs_.size() >= 2) {
        // The remainder wraps the last slide to the first: with three pictures, index 2 gives (2 +
        // 1) % 3 = 0.
        carouselImageIndex_ = (carouselImageIndex_ + 1) % static_cast<std::int64_t>(carouselImageURLs_.size());
        showCarouselImage(carouselImageIndex_, true);
        return;
    }
    if (imageCarouselTimer_) imageCarouselTimer_->invalidate();
    imageCarouselTimer_.reset();
}

// Requires the host's own flag, a window, a nonempty size, and no hidden or nearly transparent
// view up the chain. Writing the tests as !(x > limit) makes a NaN alpha or size count as not
// visible. Being covered by a sibling or clipped by a parent is not considered.
bool QORBannerContentView::isCarouselHostVisible() const {
    if (!isImageCarouselHostVisible_ || window() == nullptr || isHidden() || !(alpha() > 0.01)) return false;
    const Rect own = bounds();
    if (!(own.size.width > 0) || !(own.size.height > 0)) return false;
    for (const View* ancestor = superview(); ancestor != nullptr; ancestor = ancestor->superview()) {
        if (ancestor->isHidden() || !(ancestor->alpha() > 0.01)) return false;
    }
    const Window* win = window();
    if (win->isHidden() || !(win->alpha() > 0.01)) return false;
    const Rect inWindow = convertRectTo(own, win);
    const Rect windowBounds = win->bounds();
    const double left = std::max(inWindow.origin.x, windowBounds.origin.x);
    const double right =
        std::min(inWindow.origin.x + inWindow.size.width, windowBounds.origin.x + windowBounds.size.width);
    const double top = std::max(inWindow.origin.y, windowBounds.origin.y);
    const double bottom =
        std::min(inWindow.origin.y + inWindow.size.height, windowBounds.origin.y + windowBounds.size.height);
    // Strict comparison means touching edges do not count. In a 320 wide window, a 100 wide view
    // at x = 300 overlaps from 300 to 320 and is visible; at x = 320 both limits are 320 and it is
    // not.
    return right > left && bottom > top;
}

// Clears the carousel state but does not cancel a picture already loading; callers that need that
// call cancelImageLoad themselves.
void QORBannerContentView::stopImageCarousel() {
    if (imageCarouselTimer_) imageCarouselTimer_->invalidate();
    imageCarouselTimer_.reset();
    carouselImageURLs_.clear();
    carouselImageIndex_ = 0;
    isWaitingForInitialCarouselImageLoad_ = false;
    shouldAnimateNextCarouselBackdrop_ = false;
}

void QORBannerContentView::resetMultiImageViews() {
    multiImageStackView_->setHidden(true);
    for (const auto& view : multiImageViews_) {
        // The callback goes first, so cancelling the load cannot report a result for a view that
        // is being emptied.
        view->onImageLoadFinished = nullptr;
        view->cancelImageLoad();
        view->setImage(nullptr);
        view->setHidden(true);
    }
}

void QORBannerContentView::showCarouselBackdrop(std::shared_ptr<const Image> image) {
    if (!image) return;
    if (shouldAnimateNextCarouselBackdrop_) {
        // The flag serves one picture: it is cleared at once, so a later image set without a fade
        // changes the backdrop directly.
        shouldAnimateNextCarouselBackdrop_ = false;
        const auto weak = weakSelf();
        ViewAnimator::transition(*blurBackgroundView_, 0.18, kBannerCarouselTransition, [weak, image] {
            if (const auto self = weak.lock()) {
                self->blurBackgroundView_->setImage(
                    QORVideoBackdropView::blurredReduced(*image, self->blurBackgroundView_->bounds().size));
            }
        });
        return;
    }
    blurBackgroundView_->setImage(QORVideoBackdropView::blurredReduced(*image, blurBackgroundView_->bounds().size));
}

void QORBannerContentView::handleImageLoadFinished(bool success) {
    if (isWaitingForInitialCarouselImageLoad_) {
        // Cleared before the timer update below, which refuses to start while the flag is set.
        isWaitingForInitialCarouselImageLoad_ = false;
        if (success) {
            if (onMediaReadyForExposure) onMediaReadyForExposure();
        } else {
            logDebug("carousel initial image load failed; exposure gate remains blocked");
            if (onMediaLoadFailed) onMediaLoadFailed();
        }
        // Runs after the callbacks on purpose, and after a failure too. If the owner disposed the
        // view in its failure callback, the visibility flag is now false and no timer starts;
        // otherwise the remaining slides still rotate.
        updateImageCarouselTimer();
        return;
    }
    // Results of later slides are ignored: the first picture alone decides the gate, so one broken
    // slide does not fail a banner already on show.
    if (!carouselImageURLs_.empty()) return;
    if (success) {
        if (onMediaReadyForExposure) onMediaReadyForExposure();
    } else {
        logDebug("image load failed; exposure gate remains blocked");
        if (onMediaLoadFailed) onMediaLoadFailed();
    }
}

// ---- Taps -------------------------------------------------------------------------------------------------

void QORBannerContentView::onTap() {
    if (onTapAd) onTapAd();
}

void QORBannerContentView::onTapCTAButton() {
    if (onTapCTA) onTapCTA();
}

// The scale is set outright, not multiplied onto the current transform, so repeated presses do not
// shrink the button further. ctaButtonReleased must follow to restore size and opacity. The weak
// capture lets the button go away before the animation block runs.
void QORBannerContentView::ctaButtonPressed() {
    const std::weak_ptr<Button> button = ctaButton_;
    ViewAnimator::animate(0.1, [button] {
        if (const auto view = button.lock()) {
            view->setTransform(AffineTransform::scale(0.95, 0.95));
            view->setAlpha(0.9);
        }
    });
}

void QORBannerContentView::ctaButtonReleased() {
    const std::weak_ptr<Button> button = ctaButton_;
    ViewAnimator::animate(0.1, [button] {
        if (const auto view = button.lock()) {
            view->setTransform(AffineTransform::identity());
            view->setAlpha(1);
        }
    });
}

// Checks the flag itself as well, although bindCompliance already turns off touches on the
// container when there is no policy to open.
void QORBannerContentView::onTapCompliance() {
    if (canOpenComplianceDetail_ && onTapComplianceAction) onTapComplianceAction();
}

void QORBannerContentView::logDebug(const std::string& message) {
    QORLogger& logger = QORLogger::shared();
    if (!logger.wouldLog(QORLogLevel::debug)) return;
    logger.log(QORLogLevel::debug, message, QORErrorModule::sdk, std::string("bannerContent"));
}

}  // namespace qor
