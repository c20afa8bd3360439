#include "qor/views/QORImageOnlyAdView.h"

#include <utility>

#include "qor/diagnostics/QORError.h"
#include "qor/diagnostics/QORRequestContext.h"
#include "qor/display/QORAdEventBridge.h"
#include "qor/display/QORAdEventCoordinator.h"
#include "qor/display/QORAppVisibilityObserver.h"
#include "qor/display/QORDisplayLifecycleMonitor.h"
#include "qor/display/QORExposureObserver.h"
#include "qor/display/QORExposureTracker.h"
#include "qor/display/QORVisibilityCalculator.h"
#include "qor/platform/text/Text.h"
#include "qor/platform/ui/Control.h"
#include "qor/platform/ui/Font.h"
#include "qor/platform/ui/Layer.h"
#include "qor/platform/ui/LayoutConstraint.h"
#include "qor/platform/ui/TapGestureRecognizer.h"
#include "qor/platform/ui/Touch.h"
#include "qor/strategy/QORAdLoadDecision.h"
#include "qor/strategy/QORDisplayPolicyResolver.h"
#include "qor/views/QORAdCloseButton.h"
#include "qor/views/QORAdImageView.h"
#include "qor/views/QORAdTagView.h"
#include "qor/views/QORAdUIStyle.h"
#include "qor/views/QORVideoBackdropView.h"

namespace qor {

using namespace platform::ui;

namespace {

QORError imageError() {
    QORErrorContext context;
    context.module = QORErrorModule::sdk;
    context.operation = "imageOnlyMedia";
    return QORError(QORErrorCode::invalidResponseFormat, std::move(context), std::string("响应结构异常"),
                    std::string("Image-only ad requires a decodable static image"), QORErrorDomain::request,
                    QORErrorLevel::error, QORErrorStage::request);
}

bool isUsableURLText(const std::string& text) {
    return !text.empty() && !platform::text::equalsIgnoringCase(text, "null");
}

}  // namespace

QORImageOnlyAdView::QORImageOnlyAdView(const Rect& frame)
    : View(frame),
      backdrop_(std::make_shared<QORVideoBackdropView>()),
      imageView_(std::make_shared<QORAdImageView>()),
      badge_(std::make_shared<QORAdTagView>()),
      closeButton_(std::make_shared<QORAdCloseButton>()),
      bindingID_(platform::Uuid::random()) {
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
    closeButton_->addTarget(ControlEvent::touchUpInside,
                            lifetime_.guard(this, [](QORImageOnlyAdView& view, Control&) { view.onClose(); }));

    for (const auto& sub : std::initializer_list<std::shared_ptr<View>>{backdrop_, imageView_, badge_, closeButton_}) {
        sub->setTranslatesAutoresizingMaskIntoConstraints(false);
        addSubview(sub);
    }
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

    auto tap = std::make_shared<TapGestureRecognizer>(lifetime_.guard(
        this, [](QORImageOnlyAdView& view, GestureRecognizer& recognizer) { view.onTap(recognizer.location(&view)); }));
    tap->setDelegate(this);
    addGestureRecognizer(std::move(tap));
}

QORImageOnlyAdView::~QORImageOnlyAdView() {
    for (auto& recognizer : gestureRecognizers()) recognizer->setDelegate(nullptr);
    prepareForReuse();
}

std::weak_ptr<QORImageOnlyAdView> QORImageOnlyAdView::weakSelf() {
    return std::static_pointer_cast<QORImageOnlyAdView>(sharedFromThis());
}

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
    prepareForReuse();
    model_ = model;
    bridge_ = std::move(eventBridge);
    actionHandler_ = std::move(actionHandler);
    exposureConfig_ = QORDisplayPolicyResolver::exposureConfig(
        exposureConfig, model.strategyDecision ? &*model.strategyDecision : nullptr);
    setHidden(false);
    closeButton_->setEnabled(true);

    const auto url = selectImageURL(model);
    if (!url) {
        failImage();
        return;
    }

    const auto weak = weakSelf();
    auto coordinator = std::make_shared<QORAdEventCoordinator>(
        bridge_, exposureConfig_, std::make_shared<QOREventDeduplicator>(), std::make_shared<QORActionThrottle>(0.5),
        QORRequestContext::make(QORErrorModule::sdk, "imageOnlyAdView"), QORAdType::native);
    coordinator_ = coordinator;

    auto calculator = std::make_shared<QORVisibilityCalculator>(weak, exposureConfig_.minimumAlpha);
    tracker_ = std::make_shared<QORExposureTracker>(
        exposureConfig_, std::make_shared<QORExposureObserver>(), [calculator] { return calculator->snapshot(); },
        [weak] {
            const auto view = weak.lock();
            if (!view || !view->mediaReady_ || !view->model_ || !view->coordinator_) return;
            view->coordinator_->onDisplay(*view->model_);
        });
    lifecycle_ =
        std::make_shared<QORDisplayLifecycleMonitor>(std::make_shared<QORAppVisibilityObserver>(), [weak](bool active) {
            if (const auto view = weak.lock()) {
                view->lifecycleChanged(active);
            }
        });
    coordinator->attach(tracker_, lifecycle_);
    coordinator->onBind(model);
    // Binding starts sampling when the configuration auto-starts; this view measures only a picture on screen.
    tracker_->stop();

    if (!coordinator->attachOpenMeasurement(sharedFromThis(), model)) {
        prepareForReuse();
        setHidden(true);
        return;
    }
    coordinator->onViewAttachmentChanged(window() != nullptr);
    coordinator->onHostVisibilityChanged(hostVisible_);
    backdrop_->configure(*url, "");
    backdrop_->tintView().setBackgroundColor(Color::white(1, 0.3));
    const platform::Uuid binding = bindingID_;
    imageView_->onImageLoadFinished = [weak, binding](bool success) {
        if (const auto view = weak.lock()) view->imageFinished(binding, success);
    };
    imageView_->setImageURL(*url);
}

void QORImageOnlyAdView::imageFinished(const platform::Uuid& binding, bool success) {
    if (binding != bindingID_ || !model_ || mediaReady_) return;
    if (!success) {
        failImage();
        return;
    }
    mediaReady_ = true;
    if (bridge_) bridge_->onRenderSucceeded(*model_);
    startTrackerIfReady();
}

void QORImageOnlyAdView::startTrackerIfReady() {
    if (!mediaReady_ || !tracker_ || !coordinator_) return;
    // The monitor's earlier answers were held back while the picture loaded.
    if (lifecycle_ && lifecycle_->isActive()) coordinator_->onLifecycleActiveChanged(true);
    if (exposureConfig_.autoStart && !tracker_->isRunning()) tracker_->start();
}

void QORImageOnlyAdView::lifecycleChanged(bool active) {
    if (coordinator_) coordinator_->onLifecycleActiveChanged(active && mediaReady_);
}

void QORImageOnlyAdView::failImage() {
    if (!model_ || !bridge_) return;
    const QORAdDisplayModel model = *model_;
    const auto bridge = bridge_;
    prepareForReuse();
    setHidden(true);
    bridge->onActionFailed(model, imageError());
}

void QORImageOnlyAdView::prepareForReuse() {
    bindingID_ = platform::Uuid::random();
    mediaReady_ = false;
    if (tracker_) tracker_->stop();
    if (coordinator_) coordinator_->onRecycle(std::nullopt);
    if (lifecycle_) lifecycle_->stop();
    imageView_->onImageLoadFinished = nullptr;
    imageView_->cancelImageLoad();
    imageView_->setImage(nullptr);
    backdrop_->reset();
    model_.reset();
    bridge_.reset();
    actionHandler_.reset();
    coordinator_.reset();
    tracker_.reset();
    lifecycle_.reset();
}

void QORImageOnlyAdView::setHostPageVisible(bool visible) {
    hostVisible_ = visible;
    if (coordinator_) coordinator_->onHostVisibilityChanged(visible);
}

void QORImageOnlyAdView::didMoveToWindow() {
    View::didMoveToWindow();
    if (coordinator_) coordinator_->onViewAttachmentChanged(window() != nullptr);
    if (!tracker_) return;
    if (window() != nullptr) {
        if (mediaReady_ && exposureConfig_.autoStart && !tracker_->isRunning()) tracker_->start();
    } else {
        tracker_->stop();
    }
}

bool QORImageOnlyAdView::gestureRecognizerShouldReceive(GestureRecognizer&, const Touch& touch) {
    for (const View* view = touch.view(); view != nullptr; view = view->superview()) {
        if (view == this) return true;
        if (dynamic_cast<const Control*>(view) != nullptr) return false;
    }
    return true;
}

void QORImageOnlyAdView::onTap(std::optional<Point> point) {
    if (!mediaReady_ || !model_ || !actionHandler_) return;
    std::shared_ptr<QORAdEventSink> sink = coordinator_;
    if (!sink) sink = bridge_;
    actionHandler_->handleClick(*model_, point, QORAdClickSource::mainAsset, std::move(sink));
}

void QORImageOnlyAdView::onClose() {
    if (!model_ || !closeButton_->isEnabled()) return;
    // Its superview may hold the last reference.
    const auto keep = sharedFromThis();
    closeButton_->setEnabled(false);
    const platform::Uuid binding = bindingID_;
    setHidden(true);
    const QORAdDisplayModel model = *model_;
    if (coordinator_) {
        coordinator_->onClose(model);
    } else if (bridge_) {
        bridge_->onClose(model);
    }
    if (binding != bindingID_) return;
    prepareForReuse();
    removeFromSuperview();
}

}  // namespace qor
