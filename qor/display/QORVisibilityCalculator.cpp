/*
 * Samples a view in two stages: snapshot() moves to the main thread and locks the weak view, then
 * measure() settles eligibility before it does any geometry. An ineligible view thus gets ratio 0
 * without a division.
 */
#include "qor/display/QORVisibilityCalculator.h"

#include <algorithm>

#include "qor/platform/ui/View.h"
#include "qor/platform/ui/Window.h"
#include "qor/util/QORMainThread.h"

namespace qor {

namespace {

QORVisibilitySnapshot measure(const platform::ui::View* view, double minimumAlpha) {
    constexpr QORVisibilitySnapshot kNotEligible{false, 0};
    if (view == nullptr) return kNotEligible;
    const platform::ui::Window* window = view->window();
    if (window == nullptr) return kNotEligible;
    // `!(a > b)` so that a NaN alpha is never visible.
    for (const platform::ui::View* v = view; v != nullptr; v = v->superview()) {
        if (v->isHidden() || !(v->alpha() > minimumAlpha)) return kNotEligible;
    }
    const platform::ui::Rect bounds = view->bounds();
    if (!(bounds.size.width > 0) || !(bounds.size.height > 0)) return kNotEligible;

    // Both rectangles must be in window coordinates. A 100 x 100 view at x 250 in a 300 wide
    // window leaves 50 x 100, a ratio of 0.5.
    const platform::ui::Rect visible = view->convertRectTo(bounds, nullptr).intersection(window->bounds());
    if (visible.isNull() || !(visible.width() > 0) || !(visible.height() > 0)) return {true, 0};
    const double ratio = (visible.width() * visible.height()) / (bounds.size.width * bounds.size.height);
    // A NaN ratio (infinite sizes) counts as nothing visible.
    return {true, ratio > 0 ? std::min(ratio, 1.0) : 0.0};
}

}  // namespace

QORVisibilityCalculator::QORVisibilityCalculator(std::weak_ptr<platform::ui::View> view, double minimumAlpha)
    : view_(std::move(view)), minimumAlpha_(minimumAlpha) {}

QORVisibilitySnapshot QORVisibilityCalculator::snapshot() {
    return runOnMainSync([this] {
        // The locked pointer lives through the measurement, so the view cannot be destroyed
        // halfway.
        const auto view = view_.lock();
        return measure(view.get(), minimumAlpha_);
    });
}

}  // namespace qor
