// Public: a view that shows text.
#pragma once

#include <optional>
#include <string>

#include "qor/platform/ui/StyledText.h"
#include "qor/platform/ui/TextMetrics.h"
#include "qor/platform/ui/View.h"

namespace qor::platform::ui {

enum class TextAlignment { natural, left, center, right, justified };

// Shows text, plain or in styled runs, measured by TextMetrics (see there for the model). Its intrinsic size is
// the text's size, rounded up to whole points; a label of several lines wraps at its preferred maximum width,
// or else at its current width. Labels take no touches unless told to.
class Label : public View {
public:
    Label();
    explicit Label(const Rect& frame);

    // Setting the text drops styled runs; reading gives the plain text of either.
    std::string text() const { return content_.plainText(); }
    void setText(std::string text);
    // Runs of their own attributes, or none when the label shows plain text.
    const std::optional<StyledText>& attributedText() const { return attributed_; }
    void setAttributedText(std::optional<StyledText> text);

    const Font& font() const { return font_; }
    void setFont(const Font& f);
    const Color& textColor() const { return textColor_; }
    void setTextColor(const Color& c) { textColor_ = c; }
    TextAlignment textAlignment() const { return alignment_; }
    void setTextAlignment(TextAlignment a) { alignment_ = a; }
    // 0 means no limit.
    int numberOfLines() const { return numberOfLines_; }
    void setNumberOfLines(int n);
    LineBreakMode lineBreakMode() const { return lineBreakMode_; }
    void setLineBreakMode(LineBreakMode m);
    bool adjustsFontSizeToFitWidth() const { return adjustsFontSize_; }
    void setAdjustsFontSizeToFitWidth(bool a) { adjustsFontSize_ = a; }
    double minimumScaleFactor() const { return minimumScaleFactor_; }
    void setMinimumScaleFactor(double s) { minimumScaleFactor_ = s; }
    std::optional<Color> shadowColor() const { return shadowColor_; }
    void setShadowColor(std::optional<Color> c) { shadowColor_ = c; }
    Size shadowOffset() const { return shadowOffset_; }
    void setShadowOffset(Size s) { shadowOffset_ = s; }
    double preferredMaxLayoutWidth() const { return preferredMaxLayoutWidth_; }
    void setPreferredMaxLayoutWidth(double w);
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool e) { enabled_ = e; }

    // The text as it shows in the current bounds: lines after wrapping, truncation and fit-to-width, no more
    // lines than the bounds' height holds (at least one), the last shown one truncated by the line break mode.
    TextMetrics::Layout displayedLayout() const;
    // Where the displayed lines sit in the bounds (centred vertically, aligned horizontally), line by line.
    std::vector<Rect> lineRects() const;
    // The styled text the label lays out, with its own attributes filled in.
    StyledText resolvedText() const;

    Size intrinsicContentSize() const override;
    Size sizeThatFits(Size size) const override;
    std::optional<std::string> debugText() const override { return text(); }

protected:
    void boundsSizeDidChange(Size oldSize) override;

private:
    TextMetrics::Layout measure(double width, int lines) const;
    void contentChanged();

    StyledText content_;
    std::optional<StyledText> attributed_;
    Font font_ = Font::defaultLabel();
    Color textColor_ = Color::black();
    TextAlignment alignment_ = TextAlignment::natural;
    int numberOfLines_ = 1;
    LineBreakMode lineBreakMode_ = LineBreakMode::truncateTail;
    bool adjustsFontSize_ = false;
    double minimumScaleFactor_ = 0;
    std::optional<Color> shadowColor_;
    Size shadowOffset_{0, -1};
    double preferredMaxLayoutWidth_ = 0;
    bool enabled_ = true;
};

}  // namespace qor::platform::ui
