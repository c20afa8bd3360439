/*
 * Measures and lays out text for a label, always from content_, whether the text was set plain or
 * styled. Setters that affect measurement invalidate the intrinsic size and request layout. Two
 * measurements exist side by side: the size queries ignore the bounds' height and font shrinking,
 * whereas displayedLayout applies both to find what really shows. The line rectangles build on the
 * latter.
 */
#include "qor/platform/ui/Label.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace qor::platform::ui {

namespace {
constexpr double kNoLimit = std::numeric_limits<double>::infinity();
// How far text may reach past the bounds' bottom and still count as inside: frames from layout are whole
// points, text heights are not.
constexpr double kHeightSlack = 0.5;

// The small allowance absorbs rounding noise: 20.0000000001 stays 20 instead of becoming 21, while
// 20.2 still becomes 21.
double ceilPoints(double v) { return std::ceil(v - 1e-9); }
}  // namespace

Label::Label() : Label(Rect{}) {}

Label::Label(const Rect& frame) : View(frame) {
    setUserInteractionEnabled(false);
    setContentHuggingPriority(251, LayoutAxis::horizontal);
    setContentHuggingPriority(251, LayoutAxis::vertical);
}

void Label::setText(std::string text) {
    attributed_.reset();
    content_ = StyledText(std::move(text));
    contentChanged();
}

void Label::setAttributedText(std::optional<StyledText> text) {
    attributed_ = std::move(text);
    // Passing nothing empties the label; an earlier plain text does not come back.
    content_ = attributed_ ? *attributed_ : StyledText();
    contentChanged();
}

void Label::setFont(const Font& f) {
    if (f == font_) return;
    font_ = f;
    contentChanged();
}

void Label::setNumberOfLines(int n) {
    if (n == numberOfLines_) return;
    // Negative counts are stored as 0, so the rest of the code has a single value for "no limit".
    numberOfLines_ = n < 0 ? 0 : n;
    contentChanged();
}

void Label::setLineBreakMode(LineBreakMode m) {
    if (m == lineBreakMode_) return;
    lineBreakMode_ = m;
    contentChanged();
}

void Label::setPreferredMaxLayoutWidth(double w) {
    if (w == preferredMaxLayoutWidth_) return;
    preferredMaxLayoutWidth_ = w;
    contentChanged();
}

void Label::contentChanged() {
    invalidateIntrinsicContentSize();
    setNeedsLayout();
}

// Leaves out the fit-to-width settings, so the size queries ask for room for the text at its full
// font size.
TextMetrics::Layout Label::measure(double width, int lines) const {
    TextMetrics::Options o;
    o.width = width;
    o.numberOfLines = lines;
    o.lineBreakMode = lineBreakMode_;
    return TextMetrics::layout(content_, font_, 0, o);
}

Size Label::intrinsicContentSize() const {
    double wrap = kNoLimit;
    // One line is measured without wrapping. For other counts a preferred width beats the current
    // one, and a label with neither is measured unwrapped too.
    if (numberOfLines_ != 1) {
        if (preferredMaxLayoutWidth_ > 0) {
            wrap = preferredMaxLayoutWidth_;
        } else if (bounds().width() > 0) {
            wrap = bounds().width();
        }
    }
    const Size s = measure(wrap, numberOfLines_).size;
    return {ceilPoints(s.width), ceilPoints(s.height)};
}

// Only the width constrains the result; the offered height is ignored, and a width of zero or less
// means unlimited.
Size Label::sizeThatFits(Size size) const {
    // NOLINTNEXTLINE(bugprone-narrowing-conversions): both are double; clang-tidy 16 misreads the infinity.
    const double wrap = numberOfLines_ != 1 && size.width > 0 ? size.width : kNoLimit;
    const Size s = measure(wrap, numberOfLines_).size;
    return {ceilPoints(s.width), ceilPoints(s.height)};
}

void Label::boundsSizeDidChange(Size oldSize) {
    // Mirrors the case in intrinsicContentSize that wraps at the bounds' width: only then can a
    // new width change the line count and so the height.
    if (numberOfLines_ != 1 && preferredMaxLayoutWidth_ <= 0 && oldSize.width != bounds().width()) {
        invalidateIntrinsicContentSize();
    }
}

TextMetrics::Layout Label::displayedLayout() const {
    TextMetrics::Options o;
    o.width = bounds().width();
    o.numberOfLines = numberOfLines_;
    o.lineBreakMode = lineBreakMode_;
    o.adjustsFontSizeToFitWidth = adjustsFontSize_;
    o.minimumScaleFactor = minimumScaleFactor_;
    TextMetrics::Layout layout = TextMetrics::layout(content_, font_, 0, o);
    // Lines past the bounds' height are not shown: the last line that fits ends the text, truncated as the
    // line break mode says (one line shows however low the bounds).
    const double height = bounds().height();
    if (layout.lines.size() > 1 && layout.size.height > height + kHeightSlack) {
        std::size_t fitting = 0;
        double used = 0;
        // With three lines of 17.3 in a height of 40, the sums 17.3 and 34.6 stay within 40.5 but
        // 51.9 does not, so two lines fit.
        while (fitting < layout.lines.size() && used + layout.lines[fitting].height <= height + kHeightSlack) {
            used += layout.lines[fitting++].height;
        }
        // At least 1, because 0 would lift the limit. The text is laid out again, not just cut, so
        // that truncation falls on the new last line.
        o.numberOfLines = static_cast<int>(std::max<std::size_t>(fitting, 1));
        layout = TextMetrics::layout(content_, font_, 0, o);
    }
    return layout;
}

std::vector<Rect> Label::lineRects() const {
    const TextMetrics::Layout layout = displayedLayout();
    const Rect b = bounds();
    std::vector<Rect> rects;
    // Text taller than the bounds gives a negative offset and sticks out equally above and below.
    double y = b.minY() + (b.height() - layout.size.height) / 2;
    for (const auto& line : layout.lines) {
        double x = b.minX();
        if (alignment_ == TextAlignment::center) x += (b.width() - line.width) / 2;
        if (alignment_ == TextAlignment::right) x += b.width() - line.width;
        rects.push_back({x, y, line.width, line.height});
        y += line.height;
    }
    return rects;
}

StyledText Label::resolvedText() const {
    StyledText out;
    for (const TextRun& run : content_.runs()) {
        TextAttributes a = run.attributes;
        // A run's own attributes win; the label's values only fill gaps, and content_ itself stays
        // unchanged.
        if (!a.font) a.font = font_;
        if (!a.color) a.color = textColor_;
        if (!a.kern) a.kern = 0.0;
        out.append(run.text, a);
    }
    return out;
}

}  // namespace qor::platform::ui
