#include "qor/formats/rewarded/QORRewardedVideoContainerViewController.h"

#include <utility>

#include "qor/formats/rewarded/QORRewardedVideoAdView.h"
#include "qor/formats/rewarded/QORRewardedVideoReportCoordinator.h"
#include "qor/platform/ui/Color.h"
#include "qor/platform/ui/LayoutConstraint.h"

namespace qor {

using namespace platform::ui;

QORRewardedVideoContainerViewController::QORRewardedVideoContainerViewController(
    std::shared_ptr<QORRewardedVideoAdView> rewardedView)
    : rewardedView_(std::move(rewardedView)) {
    setModalPresentationStyle(ModalPresentationStyle::fullScreen);
    setModalTransitionStyle(ModalTransitionStyle::crossDissolve);
}

QORRewardedVideoContainerViewController::~QORRewardedVideoContainerViewController() {
    finishDismissed();
    if (rewardedView_) {
        rewardedView_->onFinished = nullptr;
        rewardedView_->prepareForReuse();
    }
}

bool QORRewardedVideoContainerViewController::didFinish() const { return rewardedView_ && rewardedView_->didFinish(); }

void QORRewardedVideoContainerViewController::viewDidLoad() {
    ViewController::viewDidLoad();
    view().setBackgroundColor(Color::black());
    rewardedView_->setTranslatesAutoresizingMaskIntoConstraints(false);
    view().addSubview(rewardedView_);
    LayoutConstraint::activate({
        rewardedView_->topAnchor().equalTo(view().topAnchor()),
        rewardedView_->leadingAnchor().equalTo(view().leadingAnchor()),
        rewardedView_->trailingAnchor().equalTo(view().trailingAnchor()),
        rewardedView_->bottomAnchor().equalTo(view().bottomAnchor()),
    });
    std::weak_ptr<ViewController> weak = shared_from_this();
    rewardedView_->onFinished = [weak](QORRewardedVideoFinishReason reason) {
        if (const auto container = std::static_pointer_cast<QORRewardedVideoContainerViewController>(weak.lock())) {
            container->handleFinished(reason);
        }
    };
}

void QORRewardedVideoContainerViewController::viewDidDisappear(bool animated) {
    ViewController::viewDidDisappear(animated);
    rewardedView_->setHostPageVisible(false);
    // Covered by another presentation, it stays; gone from its presenter without finishing, it is dismissed.
    if (removingItself_) return;
    if (isBeingDismissed() || (presentingViewController() == nullptr && parent() == nullptr)) finishDismissed();
}

void QORRewardedVideoContainerViewController::didMoveToParent(ViewController* parent) {
    ViewController::didMoveToParent(parent);
    if (parent != nullptr) {
        wasEmbedded_ = true;
    } else if (wasEmbedded_ && !removingItself_) {
        finishDismissed();
    }
}

void QORRewardedVideoContainerViewController::handleFinished(QORRewardedVideoFinishReason reason) {
    const auto keep = shared_from_this();
    if (onFinished) {
        const auto callback = onFinished;
        callback(reason);
    }
    removingItself_ = true;
    if (presentingViewController() != nullptr) {
        // Whatever the host put over the ad goes first: a dismiss takes the topmost presentation.
        if (presentedViewController() != nullptr) dismiss(false);
        dismiss(false);
    } else if (parent() != nullptr) {
        willMoveToParent(nullptr);
        view().removeFromSuperview();
        removeFromParent();
    }
    removingItself_ = false;
}

void QORRewardedVideoContainerViewController::finishDismissed() {
    if (!rewardedView_ || rewardedView_->didFinish()) return;
    if (const auto coordinator = rewardedView_->reportCoordinator()) coordinator->onDismissed();
    // Whoever took the container away also removes it: the view's end goes straight to the hook. That also holds
    // where this container can no longer be reached (being released) or never wired the view (never loaded).
    rewardedView_->onFinished = onFinished;
    rewardedView_->finish(QORRewardedVideoFinishReason::dismissed);
}

}  // namespace qor
