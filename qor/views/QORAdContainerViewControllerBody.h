// Internal: the bodies of QORAdContainerViewController, for the file of each container that instantiates it.
#pragma once

#include <utility>

#include "qor/platform/ui/Color.h"
#include "qor/platform/ui/LayoutConstraint.h"
#include "qor/platform/ui/View.h"
#include "qor/views/QORAdContainerViewController.h"

namespace qor {

template <class A, class R>
QORAdContainerViewController<A, R>::QORAdContainerViewController(std::shared_ptr<A> adView)
    : adView_(std::move(adView)) {
    setModalPresentationStyle(platform::ui::ModalPresentationStyle::fullScreen);
    setModalTransitionStyle(platform::ui::ModalTransitionStyle::crossDissolve);
}

template <class A, class R>
QORAdContainerViewController<A, R>::~QORAdContainerViewController() {
    if (!adView_) return;
    finishDismissed();
    adView_->onFinished = nullptr;
    adView_->prepareForReuse();
}

template <class A, class R>
bool QORAdContainerViewController<A, R>::didFinish() const {
    return adView_ && adView_->didFinish();
}

template <class A, class R>
void QORAdContainerViewController<A, R>::viewDidLoad() {
    ViewController::viewDidLoad();
    view().setBackgroundColor(platform::ui::Color::black());
    if (!adView_) return;
    adView_->setTranslatesAutoresizingMaskIntoConstraints(false);
    view().addSubview(adView_);
    platform::ui::LayoutConstraint::activate({
        adView_->topAnchor().equalTo(view().topAnchor()),
        adView_->leadingAnchor().equalTo(view().leadingAnchor()),
        adView_->trailingAnchor().equalTo(view().trailingAnchor()),
        adView_->bottomAnchor().equalTo(view().bottomAnchor()),
    });
    adView_->onFinished = [weak = weak_from_this()](R reason) {
        if (const auto container = std::static_pointer_cast<QORAdContainerViewController>(weak.lock())) {
            container->handleFinished(reason);
        }
    };
}

template <class A, class R>
void QORAdContainerViewController<A, R>::viewDidDisappear(bool animated) {
    ViewController::viewDidDisappear(animated);
    if (adView_) adView_->setHostPageVisible(false);
    // Covered by another presentation, it stays; gone from its presenter without finishing, it is dismissed.
    if (removingItself_) return;
    if (isBeingDismissed() || (presentingViewController() == nullptr && parent() == nullptr)) finishDismissed();
}

template <class A, class R>
void QORAdContainerViewController<A, R>::didMoveToParent(ViewController* parent) {
    ViewController::didMoveToParent(parent);
    if (parent != nullptr) {
        wasEmbedded_ = true;
    } else if (wasEmbedded_ && !removingItself_) {
        finishDismissed();
    }
}

template <class A, class R>
void QORAdContainerViewController<A, R>::handleFinished(R reason) {
    // The presentation or the parent may hold the last reference.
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
        if (auto* root = viewIfLoaded()) root->removeFromSuperview();
        removeFromParent();
    }
    removingItself_ = false;
}

template <class A, class R>
void QORAdContainerViewController<A, R>::finishDismissed() {
    if (!adView_ || adView_->didFinish()) return;
    // Whoever took the container away also removes it: the view's end goes straight to the hook, also where this
    // container can no longer be reached (being released) or never wired the view (never loaded).
    adView_->onFinished = onFinished;
    adView_->finishDismissedByHost();
}

}  // namespace qor
