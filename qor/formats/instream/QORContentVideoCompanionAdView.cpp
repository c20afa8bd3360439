/*
 * Shows one companion image at a time and turns its load and taps into tracking calls and host
 * callbacks. bind clears the previous binding, checks the URLs, stores the new data under a fresh
 * token and starts the load. The load's answer comes back to handleImageLoadFinished, which drops
 * it unless token and companion still match. A successful load sets the flag that performClick
 * requires, so a tap counts only after the picture. Both reports go out through fireTracking,
 * whose task holds its own copies and can outlast the binding.
 */
#include "qor/formats/instream/QORContentVideoCompanionAdView.h"

#include <utility>

#include "qor/diagnostics/QORRequestContext.h"
#include "qor/display/QORSystemURLOpener.h"
#include "qor/network/SafeHTTPSURL.h"
#include "qor/platform/runtime/Clock.h"
#include "qor/platform/runtime/Task.h"
#include "qor/platform/ui/Color.h"
#include "qor/platform/ui/Font.h"
#include "qor/platform/ui/Label.h"
#include "qor/platform/ui/LayoutConstraint.h"
#include "qor/platform/ui/Layer.h"
#include "qor/platform/ui/TapGestureRecognizer.h"
#include "qor/reporting/QORTrackingContext.h"
#include "qor/reporting/QORTrackingDispatcher.h"
#include "qor/views/QORAdImageView.h"

namespace qor {

using platform::ui::Color;
using platform::ui::LayoutConstraint;

QORContentVideoCompanionAdView::QORContentVideoCompanionAdView(const platform::ui::Rect& frame)
    : View(frame),
      imageView_(std::make_shared<QORAdImageView>()),
      adLabel_(std::make_shared<platform::ui::Label>()),
      deepLinkHandler_(std::make_shared<QORSystemURLOpener>()) {
    setUpViews();
}

QORContentVideoCompanionAdView::~QORContentVideoCompanionAdView() {
    // The callback is cleared before the cancel, so cancelling has nothing left to call in a view
    // that is being destroyed.
    imageView_->onImageLoadFinished = nullptr;
    imageView_->cancelImageLoad();
}

void QORContentVideoCompanionAdView::setUpViews() {
    setClipsToBounds(true);
    layer().setCornerRadius(8);
    setBackgroundColor(Color::white(0.94, 1.0));
    setAccessibilityIdentifier("qor_content_video_companion");
    setIsAccessibilityElement(true);
    setAccessibilityLabel("广告 Companion");

    imageView_->setTranslatesAutoresizingMaskIntoConstraints(false);
    imageView_->setContentMode(platform::ui::ContentMode::scaleAspectFit);
    adLabel_->setTranslatesAutoresizingMaskIntoConstraints(false);
    adLabel_->setText("广告");
    adLabel_->setTextColor(Color::white());
    adLabel_->setBackgroundColor(Color::black().withAlpha(0.55));
    adLabel_->setFont(platform::ui::Font::system(10, platform::ui::Font::Weight::medium));
    adLabel_->setTextAlignment(platform::ui::TextAlignment::center);
    addSubview(imageView_);
    addSubview(adLabel_);
    // The image fills the view and the marker keeps its size in the bottom right corner: in a 300
    // x 250 view its frame starts at x = 300 - 4 - 30 = 266 and y = 250 - 4 - 16 = 230.
    LayoutConstraint::activate({
        imageView_->topAnchor().equalTo(topAnchor()),
        imageView_->leadingAnchor().equalTo(leadingAnchor()),
        imageView_->trailingAnchor().equalTo(trailingAnchor()),
        imageView_->bottomAnchor().equalTo(bottomAnchor()),
        adLabel_->trailingAnchor().equalTo(trailingAnchor(), -4),
        adLabel_->bottomAnchor().equalTo(bottomAnchor(), -4),
        adLabel_->widthAnchor().equalTo(30),
        adLabel_->heightAnchor().equalTo(16),
    });
    // The view owns its recognizer, so the action never outlives it.
    addGestureRecognizer(std::make_shared<platform::ui::TapGestureRecognizer>(
        [this](platform::ui::GestureRecognizer&) { handleTap(); }));
}

void QORContentVideoCompanionAdView::bind(const QORVASTCompanionAd& companion,
                                          const QORTrackingContext& trackingContext,
                                          std::shared_ptr<QORTrackingDispatcher> trackingDispatcher,
                                          QORDeepLinkHandler deepLinkHandler) {
    // Clearing comes before the URL check, so a refused companion leaves the view unbound instead
    // of still showing the previous one.
    prepareForReuse();
    // A missing click-through is accepted, an unsafe one refuses the whole companion. The refusal
    // is reported before bind returns.
    if (!isSafeHTTPSURL(companion.imageURL) ||
        (companion.clickThroughURL && !isSafeHTTPSURL(*companion.clickThroughURL))) {
        if (onImageFailed) onImageFailed(companion);
        return;
    }
    companion_ = companion;
    trackingContext_ = std::make_shared<const QORTrackingContext>(trackingContext);
    dispatcher_ = std::move(trackingDispatcher);
    deepLinkHandler_ = std::move(deepLinkHandler);
    const platform::Uuid token = platform::Uuid::random();
    renderToken_ = token;
    // The weak pointer keeps a pending load from prolonging the view's life; it also means bind
    // needs a view held by a shared_ptr. The token and the companion are captured by value, so
    // they still describe this binding after a later one has replaced the members.
    imageView_->onImageLoadFinished = [weak = std::weak_ptr<View>(sharedFromThis()), token, companion](bool success) {
        if (const auto self = std::static_pointer_cast<QORContentVideoCompanionAdView>(weak.lock())) {
            self->handleImageLoadFinished(success, token, companion);
        }
    };
    // This comes last because a cached picture can finish inside the call, and the handler then
    // needs the token, companion and dispatcher in place.
    imageView_->setImageURL(companion.imageURL);
}

void QORContentVideoCompanionAdView::prepareForReuse() {
    // With the token gone first, an answer delivered during the cancel below stops at the token
    // check. The deep-link handler stays, but performClick does not reach it without a companion.
    renderToken_.reset();
    imageView_->cancelImageLoad();
    imageView_->onImageLoadFinished = nullptr;
    imageView_->setImage(nullptr);
    companion_.reset();
    trackingContext_.reset();
    dispatcher_.reset();
    didReportCreativeView_ = false;
    didHandleClick_ = false;
}

void QORContentVideoCompanionAdView::handleImageLoadFinished(bool success, const platform::Uuid& token,
                                                             const QORVASTCompanionAd& companion) {
    if (!renderToken_ || *renderToken_ != token) return;
    if (!companion_ || *companion_ != companion) return;
    if (!success) {
        if (onImageFailed) onImageFailed(companion);
        return;
    }
    if (!didReportCreativeView_) {
        // Set even when there are no creative view URLs, since performClick reads this flag as the
        // sign that the picture has loaded.
        didReportCreativeView_ = true;
        fireTracking(companion.creativeViewTrackingURLs, "vastCompanionCreativeView");
    }
    if (onRendered) onRendered(companion);
}

void QORContentVideoCompanionAdView::fireTracking(const std::vector<std::string>& urls, const std::string& operation) {
    if (urls.empty() || !dispatcher_ || !trackingContext_) return;
    // The task holds what it sends, not the view; nobody waits for its result, and no thread for its answers.
    platform::Task<void>::runHandingOn(
        [dispatcher = dispatcher_, urls, context = *trackingContext_, operation](platform::TaskFinish finish) {
            dispatcher->start(urls, context, 3, operation, [finish](std::vector<ReportURLResult>) { finish(); });
        });
}

void QORContentVideoCompanionAdView::handleTap() { performClick(); }

void QORContentVideoCompanionAdView::performClick() {
    if (!didReportCreativeView_ || didHandleClick_ || !companion_) return;
    // Set before anything is called, so a tap made from within onClicked is ignored as well.
    didHandleClick_ = true;
    // A copy, because the host may rebind or reset the view from a callback, which would empty
    // companion_ while it is still being used here.
    const QORVASTCompanionAd companion = *companion_;
    fireTracking(companion.clickTrackingURLs, "vastCompanionClick");
    // trackingContext_ is set and reset together with companion_, so the check above covers this
    // dereference too.
    QORRequestContext context{.module = QORErrorModule::sdk,
                              .operation = "vastCompanionClick",
                              .traceId = trackingContext_->traceId,
                              .requestId = trackingContext_->requestId,
                              .startTime = platform::Clock::current()->now()};
    // Without a click-through the handler is still asked, and onClicked passes on whatever result
    // it gives; the click has been reported by then.
    const QORActionResult result = deepLinkHandler_.open(companion.clickThroughURL.value_or(""), "", context, nullptr);
    if (onClicked) onClicked(companion, result);
}

}  // namespace qor
