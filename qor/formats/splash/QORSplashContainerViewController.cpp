#include "qor/formats/splash/QORSplashContainerViewController.h"

#include <utility>

#include "qor/formats/splash/QORSplashAdView.h"
#include "qor/platform/ui/Color.h"
#include "qor/platform/ui/LayoutConstraint.h"

namespace qor {

using namespace platform::ui;

QORSplashContainerViewController::QORSplashContainerViewController(std::shared_ptr<QORSplashAdView> splashView)
    : splashView_(std::move(splashView)) {
    setModalPresentationStyle(ModalPresentationStyle::fullScreen);
    setModalTransitionStyle(ModalTransitionStyle::crossDissolve);
}

QORSplashContainerViewController::~QORSplashContainerViewController() {
    if (!splashView_) return;
    finishDismissed();
    splashView_->onFinished = nullptr;
    splashView_->prepareForReuse();
}

void QORSplashContainerViewController::viewDidLoad() {
    ViewController::viewDidLoad();
    view().setBackgroundColor(Color::black());
    if (!splashView_) return;
    splashView_->setTranslatesAutoresizingMaskIntoConstraints(false);
    view().addSubview(splashView_);
    LayoutConstraint::activate({
        splashView_->topAnchor().equalTo(view().topAnchor()),
        splashView_->leadingAnchor().equalTo(view().leadingAnchor()),
        splashView_->trailingAnchor().equalTo(view().trailingAnchor()),
        splashView_->bottomAnchor().equalTo(view().bottomAnchor()),
    });
    splashView_->onFinished = [weak = weak_from_this()](QORSplashFinishReason reason) {
        if (const auto self = std::static_pointer_cast<QORSplashContainerViewController>(weak.lock())) {
            self->finish(reason);
        }
    };
}

void QORSplashContainerViewController::viewDidAppear(bool animated) {
    ViewController::viewDidAppear(animated);
    // A splash covered by another screen and uncovered again goes on rather than waiting for its timeout.
    if (splashView_) splashView_->setHostPageVisible(true);
}

void QORSplashContainerViewController::viewDidDisappear(bool animated) {
    ViewController::viewDidDisappear(animated);
    if (splashView_) splashView_->setHostPageVisible(false);
    // Covered by another presentation, it stays; gone from its presenter without finishing, it is dismissed.
    if (removingItself_) return;
    if (isBeingDismissed() || (presentingViewController() == nullptr && parent() == nullptr)) finishDismissed();
}

void QORSplashContainerViewController::didMoveToParent(ViewController* parent) {
    ViewController::didMoveToParent(parent);
    if (parent != nullptr) {
        wasEmbedded_ = true;
    } else if (wasEmbedded_ && !removingItself_) {
        finishDismissed();
    }
}

bool QORSplashContainerViewController::didFinish() const { return splashView_ && splashView_->didFinish(); }

void QORSplashContainerViewController::finish(QORSplashFinishReason reason) {
    // The presentation or the parent may hold the last reference.
    const auto keep = shared_from_this();
    if (onFinished) {
        const auto callback = onFinished;
        callback(reason);
    }
    removingItself_ = true;
    if (presentingViewController() != nullptr) {
        dismiss(false);
    } else if (parent() != nullptr) {
        willMoveToParent(nullptr);
        if (auto* root = viewIfLoaded()) root->removeFromSuperview();
        removeFromParent();
    }
    removingItself_ = false;
}

void QORSplashContainerViewController::finishDismissed() {
    if (!splashView_ || splashView_->didFinish()) return;
    // Whoever took the container away also removes it: the view's end goes straight to the hook, also where this
    // container can no longer be reached (being released) or never wired the view (never loaded).
    splashView_->onFinished = onFinished;
    splashView_->finishDismissedByHost();
}

}  // namespace qor
