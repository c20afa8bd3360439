/*
 * Scrolls by moving the bounds origin. A pan is turned into an offset measured from where the drag
 * began, clamped to the content and passed to setContentOffset, which changes the bounds and tells
 * the delegate. With paging, the end of a drag picks a page and animates to it. The decelerating_
 * flag marks that animation, so its completion reports the end of deceleration and not of a plain
 * animated scroll.
 */
#include "qor/platform/ui/ScrollView.h"

#include <algorithm>
#include <cmath>

#include "qor/platform/ui/PanGestureRecognizer.h"
#include "qor/platform/ui/ViewAnimator.h"

namespace qor::platform::ui {

ScrollView::ScrollView() : ScrollView(Rect{}) {}

ScrollView::ScrollView(const Rect& frame) : View(frame) {
    setClipsToBounds(true);
    pan_ = std::make_shared<PanGestureRecognizer>([this](GestureRecognizer& r) {
        // The recognizer is reachable through panGestureRecognizer(), so its pans count here only
        // while it is attached to this view.
        if (r.view() == this) handlePan();
    });
    addGestureRecognizer(pan_);
}

ScrollView::~ScrollView() = default;

void ScrollView::setScrollEnabled(bool e) {
    scrollEnabled_ = e;
    pan_->setEnabled(e);
}

Point ScrollView::minimumContentOffset() const { return {-contentInset_.left, -contentInset_.top}; }

Point ScrollView::maximumContentOffset() const {
    const Rect b = bounds();
    const Point lo = minimumContentOffset();
    // The maximum is held at or above the minimum, as std::clamp requires. Content 100 wide in a
    // view 300 wide, without insets, gives max(0, -200) = 0 and stays put.
    return {std::fmax(lo.x, contentSize_.width + contentInset_.right - b.width()),
            std::fmax(lo.y, contentSize_.height + contentInset_.bottom - b.height())};
}

Point ScrollView::clamped(Point p) const {
    const Point lo = minimumContentOffset(), hi = maximumContentOffset();
    return {std::clamp(p.x, lo.x, hi.x), std::clamp(p.y, lo.y, hi.y)};
}

void ScrollView::setContentOffset(Point offset, bool animated) {
    Rect b = bounds();
    // No animation starts for an unchanged offset, so a caller waiting for its end is answered at
    // once.
    if (b.origin == offset) {
        if (animated && delegate_) delegate_->scrollViewDidEndScrollingAnimation(*this);
        return;
    }
    b.origin = offset;
    if (!animated) {
        setBounds(b);
        if (delegate_) delegate_->scrollViewDidScroll(*this);
        return;
    }
    // The completion may run after the view is gone, so it holds a weak reference.
    std::weak_ptr<View> weak = weak_from_this();
    ViewAnimator::animate(
        pagingAnimationDuration, [&] { setBounds(b); },
        [weak](bool) {
            auto self = std::static_pointer_cast<ScrollView>(weak.lock());
            if (!self) return;
            const bool settling = self->decelerating_;
            // Cleared before the delegate is called, which therefore sees isDecelerating() as
            // false.
            self->decelerating_ = false;
            if (!self->delegate_) return;
            if (settling) {
                self->delegate_->scrollViewDidEndDecelerating(*self);
            } else {
                self->delegate_->scrollViewDidEndScrollingAnimation(*self);
            }
        });
    if (delegate_) delegate_->scrollViewDidScroll(*this);
}

void ScrollView::handlePan() {
    PanGestureRecognizer& pan = *pan_;
    switch (pan.state()) {
        case GestureState::began:
            dragStart_ = contentOffset();
            dragging_ = true;
            decelerating_ = false;
            if (delegate_) delegate_->scrollViewWillBeginDragging(*this);
            [[fallthrough]];
        case GestureState::changed: {
            // Measured in the window: the content moving under the finger must not feed back.
            const Point t = pan.translation(nullptr);
            // The content moves against the offset: from 0, a finger 200 points up (t.y = -200)
            // gives 200.
            setContentOffset(clamped(dragStart_ - t), false);
            break;
        }
        case GestureState::ended:
        case GestureState::cancelled: {
            dragging_ = false;
            if (!paging_) {
                if (delegate_) delegate_->scrollViewDidEndDragging(*this, false);
                break;
            }
            const Rect b = bounds();
            const Point v = pan.velocity(nullptr);
            // With pages of 300, a slow stop at 200 rounds to page 1. A leftward flick from there
            // takes floor(0.67) + 1 = 1, a rightward one ceil(0.67) - 1 = 0.
            const auto settle = [](double offset, double page, double velocity, double lo, double hi) {
                if (!(page > 0)) return offset;
                const double index = offset / page;
                double target = std::round(index);
                if (velocity < -flickVelocity) target = std::floor(index) + 1;
                if (velocity > flickVelocity) target = std::ceil(index) - 1;
                return std::clamp(target * page, lo, hi);
            };
            const Point lo = minimumContentOffset(), hi = maximumContentOffset();
            const Point target{settle(contentOffset().x, b.width(), v.x, lo.x, hi.x),
                               settle(contentOffset().y, b.height(), v.y, lo.y, hi.y)};
            const bool moves = target != contentOffset();
            if (delegate_) delegate_->scrollViewDidEndDragging(*this, moves);
            if (moves) {
                // Set before the animation starts, because its completion reads the flag.
                decelerating_ = true;
                setContentOffset(target, true);
            }
            break;
        }
        default: break;
    }
}

}  // namespace qor::platform::ui
