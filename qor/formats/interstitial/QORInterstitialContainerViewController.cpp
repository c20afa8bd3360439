#include "qor/formats/interstitial/QORInterstitialContainerViewController.h"

#include <utility>

#include "qor/formats/interstitial/QORInterstitialAdView.h"
#include "qor/platform/ui/Color.h"
#include "qor/platform/ui/LayoutConstraint.h"
#include "qor/platform/ui/View.h"

namespace qor {

using namespace platform::ui;

QORInterstitialContainerViewController::QORInterstitialContainerViewController(
    std::shared_ptr<QORInterstitialAdView> interstitialView)
    : interstitialView_(std::move(interstitialView)) {
    setModalPresentationStyle(ModalPresentationStyle::overFullScreen);
    setModalTransitionStyle(ModalTransitionStyle::crossDissolve);
}

QORInterstitialContainerViewController::~QORInterstitialContainerViewController() {
    if (!interstitialView_) return;
    // Released by the host before the ad finished: the display ends as dismissed and the show path hears it
    // (the ad view's own callback holds this container weakly, which is gone by now).
    if (!didFinish_) {
        didFinish_ = true;
        interstitialView_->onFinished = [callback = onFinished](QORInterstitialFinishReason reason) {
            if (callback) callback(reason);
        };
        interstitialView_->finishDismissedByHost();
    }
    interstitialView_->onFinished = nullptr;
    interstitialView_->prepareForReuse();
}

void QORInterstitialContainerViewController::viewDidLoad() {
    ViewController::viewDidLoad();
    view().setBackgroundColor(Color::rgb(0, 0, 0, 0.28));
    if (!interstitialView_) return;
    interstitialView_->setTranslatesAutoresizingMaskIntoConstraints(false);
    view().addSubview(interstitialView_);
    LayoutConstraint::activate({
        interstitialView_->topAnchor().equalTo(view().topAnchor()),
        interstitialView_->leadingAnchor().equalTo(view().leadingAnchor()),
        interstitialView_->trailingAnchor().equalTo(view().trailingAnchor()),
        interstitialView_->bottomAnchor().equalTo(view().bottomAnchor()),
    });
    interstitialView_->onFinished =
        [weak = std::weak_ptr<ViewController>(shared_from_this())](QORInterstitialFinishReason reason) {
            const auto container = std::static_pointer_cast<QORInterstitialContainerViewController>(weak.lock());
            if (container) container->finish(reason);
        };
}

void QORInterstitialContainerViewController::viewDidDisappear(bool animated) {
    ViewController::viewDidDisappear(animated);
    if (interstitialView_) interstitialView_->setHostPageVisible(false);
    // The host dismissed the container itself, before the ad finished.
    if (!didFinish_ && isBeingDismissed() && interstitialView_) interstitialView_->finishDismissedByHost();
}

void QORInterstitialContainerViewController::didMoveToParent(ViewController* parent) {
    ViewController::didMoveToParent(parent);
    if (parent != nullptr) {
        wasEmbedded_ = true;
        return;
    }
    // The host removed the embedded container before the ad finished.
    if (wasEmbedded_ && !didFinish_ && interstitialView_) interstitialView_->finishDismissedByHost();
}

void QORInterstitialContainerViewController::finish(QORInterstitialFinishReason reason) {
    if (didFinish_) return;
    didFinish_ = true;
    const auto keep = shared_from_this();
    if (onFinished) onFinished(reason);
    if (presentingViewController() != nullptr) {
        if (isBeingDismissed()) return;
        // Whatever was put over the ad goes first (a dismiss takes the topmost presentation), then the container.
        if (presentedViewController() != nullptr) dismiss(false);
        dismiss(false);
        return;
    }
    if (parent() == nullptr) return;
    willMoveToParent(nullptr);
    if (isViewLoaded()) view().removeFromSuperview();
    removeFromParent();
}

}  // namespace qor
