// Internal: scrollable, wrapping text.
#pragma once

#include <string>

#include "qor/platform/ui/Label.h"
#include "qor/platform/ui/ScrollView.h"
#include "qor/platform/ui/TextMetrics.h"

namespace qor::platform::ui {

// Scrollable, wrapping text. The text wraps inside the bounds less the container insets and a line padding on
// each side (5 points unless set), by TextMetrics; the content size follows. With scrolling off its intrinsic size
// is the text's.
class TextView : public ScrollView {
public:
    static constexpr double defaultLineFragmentPadding = 5;

    TextView();
    explicit TextView(const Rect& frame);

    std::string text() const { return text_; }
    void setText(std::string text);
    const Font& font() const { return font_; }
    void setFont(const Font& f);
    const Color& textColor() const { return textColor_; }
    void setTextColor(const Color& c) { textColor_ = c; }
    TextAlignment textAlignment() const { return alignment_; }
    void setTextAlignment(TextAlignment a) { alignment_ = a; }
    bool isEditable() const { return editable_; }
    void setEditable(bool e) { editable_ = e; }
    bool isSelectable() const { return selectable_; }
    void setSelectable(bool s) { selectable_ = s; }
    EdgeInsets textContainerInset() const { return containerInset_; }
    void setTextContainerInset(EdgeInsets insets);
    double lineFragmentPadding() const { return lineFragmentPadding_; }
    void setLineFragmentPadding(double padding);

    // The wrapped text for the current width.
    TextMetrics::Layout textLayout() const;

    Size intrinsicContentSize() const override;
    void layoutSubviews() override;
    std::optional<std::string> debugText() const override { return text_; }

private:
    void textChanged();

    std::string text_;
    Font font_ = Font::system(12);
    Color textColor_ = Color::black();
    TextAlignment alignment_ = TextAlignment::natural;
    bool editable_ = true;
    bool selectable_ = true;
    EdgeInsets containerInset_{.top = 8, .left = 0, .bottom = 8, .right = 0};
    double lineFragmentPadding_ = defaultLineFragmentPadding;
};

}  // namespace qor::platform::ui
