/*
 * Provides the black page area of the pager and turns vertical drags into previous and next
 * callbacks. Layout fits a 9:16 content view inside the safe area. While a finger drags, the
 * content follows at a reduced rate; on release it animates back, and a long enough drag calls the
 * swipe callback. Which page comes next is left to whoever installed the callbacks, as is reacting
 * to the view joining or leaving a window.
 */
#include "qor/formats/instream/QORImmersiveVideoView.h"

#include <algorithm>
#include <cmath>

#include "qor/platform/ui/AffineTransform.h"
#include "qor/platform/ui/Color.h"
#include "qor/platform/ui/Layer.h"
#include "qor/platform/ui/ViewAnimator.h"

namespace qor {

using platform::ui::GestureState;
using platform::ui::Rect;

QORImmersiveVideoView::QORImmersiveVideoView(const Rect& frame)
    : View(frame), contentView_(std::make_shared<platform::ui::View>()) {
    setBackgroundColor(platform::ui::Color::black());
    setClipsToBounds(true);
    contentView_->setBackgroundColor(platform::ui::Color::black());
    contentView_->setClipsToBounds(true);
    addSubview(contentView_);
    // The view owns its recognizer, so the raw pointers of action and delegate never outlive it.
    panGesture_ = std::make_shared<platform::ui::PanGestureRecognizer>(
        [this](platform::ui::GestureRecognizer& recognizer) { handlePan(recognizer); });
    panGesture_->setDelegate(this);
    panGesture_->setMaximumNumberOfTouches(1);
    addGestureRecognizer(panGesture_);
}

// Fits by width when the area is tall enough, otherwise by height, then rounds outward to whole
// points. For 390x844 without insets the height is 693.33 and y is 75.33, giving {0, 75, 390,
// 694}.
Rect QORImmersiveVideoView::contentFrame(const Rect& bounds, const platform::ui::EdgeInsets& insets) {
    const Rect area{bounds.origin.x + insets.left, bounds.origin.y + insets.top,
                    bounds.size.width - insets.left - insets.right, bounds.size.height - insets.top - insets.bottom};
    // Written as a negation so that NaN is caught along with zero and negative sizes.
    if (!(area.size.width > 0) || !(area.size.height > 0)) return area;
    const double fullWidthHeight = area.size.width * 16 / 9;
    const double width = area.size.height >= fullWidthHeight ? area.size.width : area.size.height * 9 * 0.0625;
    const double height = area.size.height >= fullWidthHeight ? fullWidthHeight : area.size.height;
    // Centred by the margin, which is exactly 0 on the side the video fills: the midpoint less half the size can
    // round below the area's edge and floor a whole point outside it.
    const double x = area.origin.x + (area.size.width - width) / 2;
    const double y = area.origin.y + (area.size.height - height) / 2;
    const double minX = std::floor(x), minY = std::floor(y);
    return Rect{minX, minY, std::ceil(x + width) - minX, std::ceil(y + height) - minY};
}

// 12 % of the height, so 101.28 points at 844; below a height of 400 the 48-point floor applies.
double QORImmersiveVideoView::swipeThreshold(double height) { return std::max(height * 0.12, 48.0); }

void QORImmersiveVideoView::layoutSubviews() {
    View::layoutSubviews();
    contentView_->setFrame(contentFrame(bounds(), safeAreaInsets()));
}

void QORImmersiveVideoView::didMoveToWindow() {
    View::didMoveToWindow();
    if (onAttachmentChanged) onAttachmentChanged(window() != nullptr);
}

// Claims only mostly vertical pans; an exact diagonal or a pan without velocity is refused.
bool QORImmersiveVideoView::gestureRecognizerShouldBegin(platform::ui::GestureRecognizer& recognizer) {
    const auto* pan = dynamic_cast<platform::ui::PanGestureRecognizer*>(&recognizer);
    if (!pan) return true;
    const auto velocity = pan->velocity(this);
    return std::fabs(velocity.y) > std::fabs(velocity.x);
}

// The closure holds the content view itself, not this view.
void QORImmersiveVideoView::snapBack() {
    platform::ui::ViewAnimator::animate(
        0.12, [content = contentView_] { content->setTransform(platform::ui::AffineTransform::identity()); });
}

void QORImmersiveVideoView::handlePan(platform::ui::GestureRecognizer& recognizer) {
    const auto& pan = static_cast<platform::ui::PanGestureRecognizer&>(recognizer);
    const double translation = pan.translation(this).y;
    switch (recognizer.state()) {
        case GestureState::changed:
            // A resisted drag: 100 points of finger travel shift the content by 35.
            contentView_->setTransform(platform::ui::AffineTransform::translation(0, 0.35 * translation));
            break;
        case GestureState::ended: {
            const double threshold = swipeThreshold(bounds().size.height);
            snapBack();
            if (std::fabs(translation) >= threshold) {
                // Copied before the call, so the callback may clear or replace the member while it
                // runs. Upward travel is negative and means next.
                const auto callback = translation < 0 ? onSwipeToNext : onSwipeToPrevious;
                if (callback) callback();
            }
            break;
        }
        case GestureState::cancelled:
        case GestureState::failed: snapBack(); break;
        case GestureState::possible:
        case GestureState::began: break;
    }
}

void QORImmersiveVideoView::clearContent() {
    // A snap-back still running would otherwise go on over the reset transform.
    contentView_->layer().removeAllAnimations();
    contentView_->setTransform(platform::ui::AffineTransform::identity());
    // Iterates over a copy, since each removal changes the content view's own list.
    const auto subviews = contentView_->subviews();
    for (const auto& subview : subviews) subview->removeFromSuperview();
}

}  // namespace qor
