/*
 * Keeps a controller's view, children and presented controller in step. The view is made on first
 * use. present and dismiss link or look up the two controllers, begin their appearance changes,
 * then reach finishPresentation or finishDismissal, either directly or when the layer animation
 * stops; those end the appearance changes and run the completion. children_ and presented_ own
 * their controllers, while parent_, presenting_ and the view's viewController_ are plain back
 * pointers that must be cleared by hand.
 */
#include "qor/platform/ui/ViewController.h"

#include <algorithm>

#include "qor/platform/ui/Layer.h"
#include "qor/platform/ui/LayerAnimation.h"
#include "qor/platform/ui/LayoutEngine.h"
#include "qor/platform/ui/UiLog.h"
#include "qor/platform/ui/View.h"
#include "qor/platform/ui/Window.h"

namespace qor::platform::ui {

ViewController::ViewController() = default;

// Views and controllers held elsewhere may outlive this one, so their plain pointers to it are
// cleared here.
ViewController::~ViewController() {
    if (view_) view_->viewController_ = nullptr;
    for (auto& child : children_) child->parent_ = nullptr;
    if (presented_) presented_->presenting_ = nullptr;
}

// Loads the view on first use. While loadView runs, loadingView_ makes a nested call return view_
// as it stands, possibly null, instead of recursing.
const std::shared_ptr<View>& ViewController::viewPointer() {
    if (!view_ && !loadingView_) {
        loadingView_ = true;
        loadView();
        // Covers an override of loadView that sets no view.
        if (!view_) setView(std::make_shared<View>(Window::defaultFrame()));
        loadingView_ = false;
        viewDidLoad();
    }
    return view_;
}

// Must not be called from loadView before setView, as the pointer is still null then.
View& ViewController::view() { return *viewPointer(); }

// The old view is unlinked before the new one is linked, so passing the current view again also
// ends up linked.
void ViewController::setView(std::shared_ptr<View> view) {
    if (view_) {
        view_->viewController_ = nullptr;
        view_->additionalSafeAreaInsets_ = {};
    }
    view_ = std::move(view);
    if (view_) {
        view_->viewController_ = this;
        view_->additionalSafeAreaInsets_ = additionalInsets_;
    }
}

void ViewController::loadView() { setView(std::make_shared<View>(Window::defaultFrame())); }

void ViewController::viewWillAppear(bool) {}
void ViewController::viewDidAppear(bool) {}
void ViewController::viewWillDisappear(bool) {}
void ViewController::viewDidDisappear(bool) {}

// Repeated calls in the same direction are ignored, but a change may be reversed midway: appearing
// turns into disappearing without viewDidAppear in between.
void ViewController::beginAppearance(bool appearing, bool animated) {
    if (appearing && (appearance_ == Appearance::shown || appearance_ == Appearance::appearing)) return;
    if (!appearing && (appearance_ == Appearance::hidden || appearance_ == Appearance::disappearing)) return;
    appearance_ = appearing ? Appearance::appearing : Appearance::disappearing;
    appearanceAnimated_ = animated;
    if (appearing) {
        viewWillAppear(animated);
    } else {
        viewWillDisappear(animated);
    }
    // Loops over a copy, because a hook may add or remove children.
    for (const auto& child : std::vector(children_)) {
        // Reads view_ directly, so a child whose view isn't loaded is skipped rather than made to
        // load it.
        if (child->view_ && view_ && child->view_->isDescendant(*view_)) child->beginAppearance(appearing, animated);
    }
}

// Completes whichever change beginAppearance started, with the animated flag stored there. In a
// settled state it does nothing, so children that were skipped need no check.
void ViewController::endAppearance() {
    if (appearance_ == Appearance::appearing) {
        appearance_ = Appearance::shown;
        viewDidAppear(appearanceAnimated_);
    } else if (appearance_ == Appearance::disappearing) {
        appearance_ = Appearance::hidden;
        viewDidDisappear(appearanceAnimated_);
    } else {
        return;
    }
    for (const auto& child : std::vector(children_)) child->endAppearance();
}

Window* ViewController::window() const { return view_ ? view_->window() : nullptr; }

ViewController* ViewController::outermostParent() {
    ViewController* vc = this;
    while (vc->parent_) vc = vc->parent_;
    return vc;
}

// Decides whether the presenter's view leaves the window. It is asked again at each stage, so the
// style must stay the same from present to the end of the dismissal, or begin and end calls won't
// match.
bool ViewController::presentsFullScreen() const {
    return presentationStyle_ == ModalPresentationStyle::fullScreen ||
           presentationStyle_ == ModalPresentationStyle::currentContext;
}

namespace {
// The transition, recorded as an animation on the moving view's layer; its end finishes the transition.
void animateTransition(View& view, ModalTransitionStyle style, bool in, std::function<void(bool)> done) {
    LayerAnimation a;
    a.duration = ViewController::transitionDuration;
    a.timing = TimingCurve::easeInEaseOut;
    switch (style) {
        case ModalTransitionStyle::crossDissolve:
            a.keyPath = "opacity";
            a.fromValue = in ? 0.0 : 1.0;
            a.toValue = in ? 1.0 : 0.0;
            break;
        case ModalTransitionStyle::flipHorizontal:
        case ModalTransitionStyle::partialCurl:
            a.keyPath = "transform";
            a.fromValue = in ? AffineTransform::scale(-1, 1) : AffineTransform::identity();
            a.toValue = in ? AffineTransform::identity() : AffineTransform::scale(-1, 1);
            break;
        case ModalTransitionStyle::coverVertical: {
            // The view moves by its own height: 480 high and centred at y 240, it enters from y
            // 720.
            const Point shown = view.center();
            const Point below{shown.x, shown.y + view.bounds().height()};
            a.keyPath = "position";
            a.fromValue = in ? below : shown;
            a.toValue = in ? shown : below;
            break;
        }
    }
    a.onStop = std::move(done);
    view.layer().addAnimation(std::move(a), in ? "presentation" : "dismissal");
}
}  // namespace

// Presents from the outermost parent, so a contained controller never becomes the presenter
// itself. A refused call returns without running the completion.
void ViewController::present(std::shared_ptr<ViewController> controller, bool animated,
                             std::function<void()> completion) {
    ViewController* host = outermostParent();
    if (host != this) {
        host->present(std::move(controller), animated, std::move(completion));
        return;
    }
    if (!controller || controller.get() == this) return;
    Window* w = window();
    if (!w) {
        uiLog("present: the presenting controller's view is not in a window; presentation refused");
        return;
    }
    if (presented_) {
        uiLog("present: the controller already presents another one; presentation refused");
        return;
    }
    if (controller->presenting_ || controller->parent_) {
        uiLog("present: the controller is already presented or contained; presentation refused");
        return;
    }
    // Linked before view() is called: loading may run code that calls present again, which is then
    // refused.
    presented_ = controller;
    controller->presenting_ = this;
    controller->beingPresented_ = true;
    View& pv = controller->view();
    // The frame must be set before the transition, which takes its end position from the view's
    // centre.
    pv.setFrame(w->bounds());
    pv.setAutoresizingMask(AutoresizingMask::flexibleWidth | AutoresizingMask::flexibleHeight);
    const bool full = controller->presentsFullScreen();
    controller->beginAppearance(true, animated);
    if (full) beginAppearance(false, animated);
    // Added to the window, not to the presenter's view, so it stays when that view is taken out.
    w->addSubview(controller->viewPointer());
    if (!animated) {
        finishPresentation(controller, false, std::move(completion));
        return;
    }
    // Empty when no shared_ptr owns this controller. The callback could not tell then whether the
    // presenter still exists, so the presentation finishes at once.
    std::weak_ptr<ViewController> weakSelf = weak_from_this();
    if (weakSelf.expired()) {
        finishPresentation(controller, true, std::move(completion));
        return;
    }
    // The callback holds the presented controller but not the presenter; if the presenter is gone,
    // just the completion runs. The finished flag is ignored, so an interrupted animation finishes
    // the presentation too.
    animateTransition(pv, controller->transitionStyle_, true,
                      [weakSelf, controller, completion = std::move(completion)](bool) mutable {
                          if (auto self = weakSelf.lock()) {
                              self->finishPresentation(controller, true, std::move(completion));
                          } else if (completion) {
                              completion();
                          }
                      });
}

void ViewController::finishPresentation(std::shared_ptr<ViewController> presented, bool,
                                        std::function<void()> completion) {
    presented->beingPresented_ = false;
    // A full-screen presentation takes the presenter's view out of the window until the dismissal; when the
    // dismissal already began (and put the view back), it stays.
    if (presented_ == presented && !presented->beingDismissed_ && presented->presentsFullScreen() && view_ &&
        view_->superview()) {
        View* parent = view_->superview();
        const auto& subs = parent->subviews();
        auto it = std::find(subs.begin(), subs.end(), view_);
        // Remembered so that dismiss can restore the view at the same depth among its siblings.
        removedPresenterIndex_ = static_cast<std::size_t>(it - subs.begin());
        removedPresenterSuperview_ = parent->weak_from_this();
        removedPresenterView_ = view_;
        view_->removeFromSuperview();
    }
    presented->endAppearance();
    if (presented->presentsFullScreen()) endAppearance();
    if (completion) completion();
}

void ViewController::dismiss(bool animated, std::function<void()> completion) {
    ViewController* presenter = presented_ ? this : presenting_;
    if (!presenter) {
        if (completion) completion();
        return;
    }
    // A copy, because finishDismissal resets presented_ while the target is still in use.
    auto target = presenter->presented_;
    // Whatever the target presents goes first, without animation.
    if (target->presented_) target->dismiss(false, {});
    target->beingDismissed_ = true;
    target->beginAppearance(false, animated);
    if (target->presentsFullScreen()) {
        auto view = presenter->removedPresenterView_.lock();
        auto parent = presenter->removedPresenterSuperview_.lock();
        // Nothing was stored if the presenter's view never left the window, as when dismissal
        // starts during the presentation.
        if (view && parent && !view->superview()) {
            parent->insertSubview(view, presenter->removedPresenterIndex_);
            // The parent may have been resized while the view was out.
            view->setFrame(parent->bounds());
        }
        presenter->removedPresenterView_.reset();
        presenter->removedPresenterSuperview_.reset();
        presenter->beginAppearance(true, animated);
    }
    // A target whose view was never loaded has nothing to animate.
    if (!animated || !target->view_) {
        presenter->finishDismissal(target, false, std::move(completion));
        return;
    }
    std::weak_ptr<ViewController> weakPresenter = presenter->weak_from_this();
    if (weakPresenter.expired()) {
        presenter->finishDismissal(target, true, std::move(completion));
        return;
    }
    animateTransition(*target->view_, target->transitionStyle_, false,
                      [weakPresenter, target, completion = std::move(completion)](bool) mutable {
                          if (auto p = weakPresenter.lock()) {
                              p->finishDismissal(target, true, std::move(completion));
                          } else if (completion) {
                              completion();
                          }
                      });
}

// Takes the view out before the end-of-appearance hooks run, and runs the completion last, when
// the links are already cleared and a new presentation can start.
void ViewController::finishDismissal(std::shared_ptr<ViewController> presented, bool,
                                     std::function<void()> completion) {
    if (presented->view_) presented->view_->removeFromSuperview();
    presented->endAppearance();
    if (presented->presentsFullScreen()) endAppearance();
    // A late finish must not drop a newer presentation.
    if (presented_ == presented) presented_.reset();
    presented->presenting_ = nullptr;
    presented->beingDismissed_ = false;
    if (completion) completion();
}

// Moves the child from an earlier parent first; adding it again to the same parent does nothing.
// The child's view is not added here, and didMoveToParent is not called for the new parent.
void ViewController::addChild(std::shared_ptr<ViewController> child) {
    if (!child || child.get() == this || child->parent_ == this) return;
    if (child->parent_) child->removeFromParent();
    child->willMoveToParent(this);
    child->parent_ = this;
    children_.push_back(std::move(child));
}

void ViewController::removeFromParent() {
    ViewController* p = parent_;
    if (!p) return;
    // The parent's list may hold the last reference; without this one, erase could destroy the
    // object before the lines below use it.
    auto keep = shared_from_this();
    auto& list = p->children_;
    list.erase(std::remove_if(list.begin(), list.end(), [this](const auto& c) { return c.get() == this; }), list.end());
    parent_ = nullptr;
    didMoveToParent(nullptr);
}

void ViewController::willMoveToParent(ViewController*) {}
void ViewController::didMoveToParent(ViewController*) {}

// The insets are kept even without a view, and setView applies them when one is set. For an
// existing view, the root's layout engine is told as well as the view itself.
void ViewController::setAdditionalSafeAreaInsets(EdgeInsets insets) {
    additionalInsets_ = insets;
    if (!view_) return;
    view_->additionalSafeAreaInsets_ = insets;
    if (auto* root = view_->rootView(); root && root->engine_) root->engine_->geometryChanged();
    view_->setNeedsLayout();
}

}  // namespace qor::platform::ui
