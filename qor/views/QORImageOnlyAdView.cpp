/*
 * Ties one picture's load to an ad's event reporting. Binding first clears the previous ad, then
 * picks a URL, builds the coordinator, exposure tracker and lifecycle monitor, and starts the load
 * last. The picture's arrival sets mediaReadyForExposure_, the gate that both exposure and taps
 * wait for. Every teardown draws a new bindingID_, so an answer meant for an earlier ad is
 * recognised by its old id and dropped. Failure, close, rebinding and destruction all pass through
 * prepareForReuse.
 */
#include "qor/views/QORImageOnlyAdView.h"

#include "qor/views/QORAdPresentationViewBody.h"

#include <utility>

#include "qor/diagnostics/QORError.h"
#include "qor/diagnostics/QORRequestContext.h"
#include "qor/display/QORAdEventBridge.h"
#include "qor/display/QORAdEventCoordinator.h"
#include "qor/display/QORExposureTracker.h"
#include "qor/platform/text/Text.h"
#include "qor/platform/ui/Control.h"
#include "qor/platform/ui/Font.h"
#include "qor/platform/ui/Layer.h"
#include "qor/platform/ui/LayoutConstraint.h"
#include "qor/strategy/QORAdLoadDecision.h"
#include "qor/views/QORAdCloseButton.h"
#include "qor/views/QORAdImageView.h"
#include "qor/views/QORAdTagView.h"
#include "qor/views/QORAdUIStyle.h"
#include "qor/views/QORVideoBackdropView.h"

namespace qor {

using namespace platform::ui;

namespace {

// Serves both a model without a usable URL and a load that failed, so the host gets the same error
// code for either.
QORError imageError() {
    return viewRequestError(QORErrorCode::invalidResponseFormat, "imageOnlyMedia", "响应结构异常",
                            "Image-only ad requires a decodable static image");
}

// Expects trimmed text: a blank string or a padded "null" is caught only because selectImageURL
// trims first.
bool isUsableURLText(const std::string& text) {
    return !text.empty() && !platform::text::equalsIgnoringCase(text, "null");
}

}  // namespace

// Instantiates the base's member bodies for this view here, which is why the Body header is
// included above.
template class QORAdPresentationView<QORImageOnlyAdView, QORAdEventCoordinator, QORAdEventBridge>;

QORImageOnlyAdView::QORImageOnlyAdView(const Rect& frame)
    : QORAdPresentationView(frame),
      backdrop_(std::make_shared<QORVideoBackdropView>()),
      imageView_(std::make_shared<QORAdImageView>()),
      badge_(std::make_shared<QORAdTagView>()),
      closeButton_(std::make_shared<QORAdCloseButton>()),
      bindingID_(platform::Uuid::random()) {
    // Nothing is on screen before a picture has come.
    mediaReadyForExposure_ = false;
    setBackgroundColor(Color::clear());
    setClipsToBounds(true);
    setAccessibilityIdentifier("qor_image_only_ad");

    imageView_->setContentMode(ContentMode::scaleAspectFit);
    imageView_->setClipsToBounds(true);
    imageView_->setAccessibilityIdentifier("qor_image_only_material");

    backdrop_->tintView().setBackgroundColor(Color::white(1, 0.3));

    badge_->configureCornerBadge();
    badge_->setBackgroundColor(Color::white(1, 0.78));
    badge_->setTextColor(QORAdUIStyle::bodyTextColor());
    badge_->setFont(Font::system(10));
    badge_->layer().setCornerRadius(3);

    closeButton_->setBackgroundColor(Color::white(1, 0.78));
    closeButton_->setTitleColor(QORAdUIStyle::bodyTextColor(), ControlState::normal);
    closeButton_->setAccessibilityLabel("关闭广告");
    closeButton_->setAccessibilityIdentifier("qor_image_only_close");
    // No shared_ptr owns the view during construction, so a weak reference to it cannot be taken
    // yet; the handlers set up here go through lifetime_ instead.
    closeButton_->addTarget(ControlEvent::touchUpInside,
                            lifetime_.guard(this, [](QORImageOnlyAdView& view, Control&) { view.onClose(); }));

    // Added from back to front: the picture covers the backdrop, and the badge and close button
    // lie above the picture.
    for (const auto& sub : std::initializer_list<std::shared_ptr<View>>{backdrop_, imageView_, badge_, closeButton_}) {
        sub->setTranslatesAutoresizingMaskIntoConstraints(false);
        addSubview(sub);
    }
    // Insets from the trailing edge are negative: in a view 375 wide the badge ends at 369 and
    // starts at 339.
    LayoutConstraint::activate({
        backdrop_->topAnchor().equalTo(topAnchor()),
        backdrop_->bottomAnchor().equalTo(bottomAnchor()),
        backdrop_->leadingAnchor().equalTo(leadingAnchor()),
        backdrop_->trailingAnchor().equalTo(trailingAnchor()),
        imageView_->topAnchor().equalTo(topAnchor()),
        imageView_->bottomAnchor().equalTo(bottomAnchor()),
        imageView_->leadingAnchor().equalTo(leadingAnchor()),
        imageView_->trailingAnchor().equalTo(trailingAnchor()),
        badge_->topAnchor().equalTo(topAnchor(), 6),
        badge_->trailingAnchor().equalTo(trailingAnchor(), -6),
        badge_->widthAnchor().equalTo(30),
        badge_->heightAnchor().equalTo(16),
        closeButton_->topAnchor().equalTo(topAnchor(), 6),
        closeButton_->leadingAnchor().equalTo(leadingAnchor(), 6),
        closeButton_->widthAnchor().equalTo(32),
        closeButton_->heightAnchor().equalTo(32),
    });

    addTapRecognizer(lifetime_.guard(
        this, [](QORImageOnlyAdView& view, GestureRecognizer& recognizer) { view.onTap(recognizer.location(&view)); }));
}

// Runs when no shared_ptr owns the view any more, so prepareForReuse must not come to need
// sharedFromThis or weakSelf.
QORImageOnlyAdView::~QORImageOnlyAdView() { prepareForReuse(); }

std::optional<std::string> QORImageOnlyAdView::selectImageURL(const QORAdDisplayModel& model) {
    std::string candidate = platform::text::trimmed(model.nativeData.mainImageURL);
    if (isUsableURLText(candidate)) return candidate;
    for (const auto& asset : model.nativeData.imageAssets) {
        candidate = platform::text::trimmed(asset.url);
        if (isUsableURLText(candidate)) return candidate;
    }
    return std::nullopt;
}

void QORImageOnlyAdView::bind(const QORAdDisplayModel& model, std::shared_ptr<QORAdEventBridge> eventBridge,
                              std::optional<QORAdActionHandler> actionHandler,
                              const QORExposureConfig& exposureConfig) {
    // Must come before the new model is stored, because it empties model_ and drops the bound
    // bridge.
    prepareForReuse();
    model_ = model;
    adoptBinding(model, std::move(eventBridge), std::move(actionHandler), exposureConfig);
    // A failed or closed ad leaves the view hidden and its button possibly disabled;
    // prepareForReuse does not undo that, so a reused view is restored here.
    setHidden(false);
    closeButton_->setEnabled(true);

    const auto url = selectImageURL(model);
    // Checked only after adoptBinding, since failImage needs the model and the bridge to tell the
    // failure.
    if (!url) {
        failImage();
        return;
    }

    // The view owns the objects that hold these callbacks, so a strong reference in them would
    // keep the view alive for good.
    const auto weak = weakSelf();
    auto coordinator = std::make_shared<QORAdEventCoordinator>(
        eventBridge_, exposureConfig_, std::make_shared<QOREventDeduplicator>(),
        std::make_shared<QORActionThrottle>(0.5), QORRequestContext::make(QORErrorModule::sdk, "imageOnlyAdView"),
        QORAdType::native);
    reportCoordinator_ = coordinator;

    makeExposureTracker(weak, [weak] {
        const auto view = weak.lock();
        if (!view || !view->mediaReadyForExposure_ || !view->model_ || !view->reportCoordinator_) return;
        view->reportCoordinator_->onDisplay(*view->model_);
    });
    makeLifecycleMonitor();
    attachMeasuring(lifecycleMonitor_);
    coordinator->onBind(model);
    // Binding starts sampling when the configuration auto-starts; this view measures only a picture on screen.
    exposureTracker_->stop();

    // A refusal ends the binding before any load starts and hides the view without telling the
    // bridge, unlike failImage.
    if (!coordinator->attachOpenMeasurement(sharedFromThis(), model)) {
        prepareForReuse();
        setHidden(true);
        return;
    }
    // The coordinator is new and has seen no earlier change, so it is given the present window and
    // host page state.
    coordinator->onViewAttachmentChanged(window() != nullptr);
    coordinator->onHostVisibilityChanged(hostPageVisible_);
    backdrop_->configure(*url, "");
    backdrop_->tintView().setBackgroundColor(Color::white(1, 0.3));
    const platform::Uuid binding = bindingID_;
    // Set before the load starts, so an answer that comes at once is not lost. The id is captured
    // by value and compared with the view's id when the answer arrives.
    imageView_->onImageLoadFinished = [weak, binding](bool success) {
        if (const auto view = weak.lock()) view->imageFinished(binding, success);
    };
    imageView_->setImageURL(*url);
}

// Ignores an answer from an earlier binding, one without a model, and any further answer once the
// picture has been accepted.
void QORImageOnlyAdView::imageFinished(const platform::Uuid& binding, bool success) {
    if (binding != bindingID_ || !model_ || mediaReadyForExposure_) return;
    if (!success) {
        failImage();
        return;
    }
    mediaReadyForExposure_ = true;
    if (eventBridge_) eventBridge_->onRenderSucceeded(*model_);
    // Checks the state afresh, so a binding that was dropped during the render notice starts no
    // measurement.
    startTrackerIfReady();
}

void QORImageOnlyAdView::startTrackerIfReady() {
    if (!mediaReadyForExposure_ || !exposureTracker_ || !reportCoordinator_) return;
    // The monitor's earlier answers were held back while the picture loaded.
    if (lifecycleMonitor_ && lifecycleMonitor_->isActive()) reportCoordinator_->onLifecycleActiveChanged(true);
    // Without autoStart the tracker is left stopped, for the holder of tracker() to start.
    if (exposureConfig_.autoStart && !exposureTracker_->isRunning()) exposureTracker_->start();
}

// Copies the model and bridge because prepareForReuse drops both. The bridge is told last, when
// the view is already reset and hidden, so a host may bind it again from the callback. A repeated
// call finds no model and does nothing.
void QORImageOnlyAdView::failImage() {
    if (!model_ || !eventBridge_) return;
    const QORAdDisplayModel model = *model_;
    const auto bridge = eventBridge_;
    prepareForReuse();
    setHidden(true);
    bridge->onActionFailed(model, imageError());
}

void QORImageOnlyAdView::prepareForReuse() {
    bindingID_ = platform::Uuid::random();
    mediaReadyForExposure_ = false;
    if (exposureTracker_) exposureTracker_->stop();
    if (reportCoordinator_) reportCoordinator_->onRecycle(std::nullopt);
    if (lifecycleMonitor_) lifecycleMonitor_->stop();
    // The handler goes before the cancel, so a cancelled load cannot come back as a failed
    // picture.
    imageView_->onImageLoadFinished = nullptr;
    imageView_->cancelImageLoad();
    imageView_->setImage(nullptr);
    backdrop_->reset();
    model_.reset();
    dropBinding();
    mediaReadyForExposure_ = false;
}

// Leaving the window stops the tracker; returning starts it again only if the picture is ready and
// autoStart is set. Before the first binding there is no tracker to steer.
void QORImageOnlyAdView::windowAttachmentChanged(bool attached) {
    if (!exposureTracker_) return;
    if (attached) {
        if (mediaReadyForExposure_ && exposureConfig_.autoStart && !exposureTracker_->isRunning())
            exposureTracker_->start();
    } else {
        exposureTracker_->stop();
    }
}

void QORImageOnlyAdView::onTap(std::optional<Point> point) {
    if (mediaReadyForExposure_ && model_) routeClick(*model_, point, QORAdClickSource::mainAsset);
}

void QORImageOnlyAdView::onClose() {
    if (!model_ || !closeButton_->isEnabled()) return;
    // Its superview may hold the last reference.
    const auto keep = sharedFromThis();
    // The disabled button is the latch: a second close during the report returns at the check
    // above.
    closeButton_->setEnabled(false);
    const platform::Uuid binding = bindingID_;
    setHidden(true);
    // Copied because the report may lead to a reset of model_ while the model is still being used.
    const QORAdDisplayModel model = *model_;
    if (reportCoordinator_) {
        reportCoordinator_->onClose(model);
    } else if (eventBridge_) {
        eventBridge_->onClose(model);
    }
    // A changed id means the view was recycled or bound again during the report, so it must be
    // neither cleared nor removed.
    if (binding != bindingID_) return;
    prepareForReuse();
    removeFromSuperview();
}

}  // namespace qor
