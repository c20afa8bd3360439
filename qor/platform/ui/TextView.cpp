/*
 * Wraps text inside a scroll view and derives the scrollable height from it. Setters that affect
 * measurement go through textChanged(), which requests layout; layoutSubviews() then measures the
 * text at the current width and sets the content size. With scrolling off, the text also supplies
 * the intrinsic size.
 */
#include "qor/platform/ui/TextView.h"

#include <cmath>
#include <limits>

namespace qor::platform::ui {

TextView::TextView() : TextView(Rect{}) {}
TextView::TextView(const Rect& frame) : ScrollView(frame) {}

void TextView::setText(std::string text) {
    text_ = std::move(text);
    textChanged();
}

void TextView::setFont(const Font& f) {
    font_ = f;
    textChanged();
}

void TextView::setTextContainerInset(EdgeInsets insets) {
    containerInset_ = insets;
    textChanged();
}

void TextView::setLineFragmentPadding(double padding) {
    lineFragmentPadding_ = padding;
    textChanged();
}

void TextView::textChanged() {
    // With scrolling on, the intrinsic size is noIntrinsicMetric whatever the text, so there is
    // nothing to invalidate.
    if (!isScrollEnabled()) invalidateIntrinsicContentSize();
    setNeedsLayout();
}

TextMetrics::Layout TextView::textLayout() const {
    TextMetrics::Options o;
    const double width = bounds().width() - containerInset_.horizontal() - 2 * lineFragmentPadding_;
    // A non-scrolling view with no width yet measures unwrapped; otherwise insets wider than the
    // bounds clamp to 0 instead of going negative.
    o.width =
        isScrollEnabled() || bounds().width() > 0 ? std::fmax(width, 0.0) : std::numeric_limits<double>::infinity();
    o.numberOfLines = 0;
    o.lineBreakMode = LineBreakMode::wordWrap;
    return TextMetrics::layout(text_, font_, o);
}

Size TextView::intrinsicContentSize() const {
    if (isScrollEnabled()) return {noIntrinsicMetric, noIntrinsicMetric};
    TextMetrics::Options o;
    o.numberOfLines = 0;
    o.lineBreakMode = LineBreakMode::wordWrap;
    // The width stays unlimited here, so lines break only at "\n" and the result does not depend
    // on the bounds.
    const Size s = TextMetrics::layout(text_, font_, o).size;
    return {std::ceil(s.width + 2 * lineFragmentPadding_ + containerInset_.horizontal()),
            std::ceil(s.height + containerInset_.vertical())};
}

void TextView::layoutSubviews() {
    ScrollView::layoutSubviews();
    const Size text = textLayout().size;
    setContentSize({bounds().width(), std::ceil(text.height + containerInset_.vertical())});
}

}  // namespace qor::platform::ui
