/*
 * Lays out a title button above a text view and steers what is seen with two independent states.
 * `setLines` decides whether the whole panel is hidden, while `toggle` decides whether the text is
 * hidden and how high the panel is. New lines therefore neither open nor close it. The height is a
 * single constraint whose constant changes, and the text view takes what the fixed title bar and
 * margins leave.
 */
#include "qor/views/QORAdLogPanelView.h"

#include "qor/platform/text/Text.h"
#include "qor/platform/ui/Button.h"
#include "qor/platform/ui/Layer.h"
#include "qor/platform/ui/LayoutConstraint.h"
#include "qor/platform/ui/TextView.h"
#include "qor/views/QORAdUIStyle.h"

namespace qor {

using namespace platform::ui;

namespace {
constexpr const char* kCollapsedTitle = "日志";
constexpr const char* kExpandedTitle = "日志（收起）";
}  // namespace

QORAdLogPanelView::QORAdLogPanelView(const Rect& frame)
    : View(frame), titleButton_(std::make_shared<Button>(ButtonType::system)), textView_(std::make_shared<TextView>()) {
    // Stays hidden until `setLines` brings a first line.
    setHidden(true);
    setBackgroundColor(QORAdUIStyle::panelBackgroundColor());
    layer().setCornerRadius(QORAdUIStyle::panelCornerRadius);
    layer().setBorderWidth(1);
    layer().setBorderColor(QORAdUIStyle::panelBorderColor());
    setClipsToBounds(true);

    titleButton_->setTitle(kCollapsedTitle, ControlState::normal);
    titleButton_->setTitleColor(QORAdUIStyle::panelTitleColor(), ControlState::normal);
    titleButton_->titleLabel().setFont(Font::system(13, Font::Weight::semibold));
    titleButton_->setContentHorizontalAlignment(ContentHorizontalAlignment::left);
    titleButton_->addTarget(ControlEvent::touchUpInside,
                            lifetime_.guard(this, [](QORAdLogPanelView& panel, Control&) { panel.toggle(); }));

    textView_->setBackgroundColor(Color::clear());
    textView_->setTextColor(QORAdUIStyle::panelTextColor());
    textView_->setFont(Font::monospaced(11));
    textView_->setEditable(false);
    textView_->setScrollEnabled(true);
    textView_->setHidden(true);
    textView_->setLineFragmentPadding(0);

    titleButton_->setTranslatesAutoresizingMaskIntoConstraints(false);
    textView_->setTranslatesAutoresizingMaskIntoConstraints(false);
    addSubview(titleButton_);
    addSubview(textView_);
    // Kept as a member so that `toggle` can change its constant. The margins and the title take 12
    // + 18 + 8 + 12 = 50 points, so the text view gets 6 of the collapsed 56 and 90 of the
    // expanded 140.
    heightConstraint_ = heightAnchor().equalTo(collapsedHeight);
    heightConstraint_->setActive(true);
    LayoutConstraint::activate({
        titleButton_->topAnchor().equalTo(topAnchor(), 12),
        titleButton_->leadingAnchor().equalTo(leadingAnchor(), 12),
        titleButton_->trailingAnchor().equalTo(trailingAnchor(), -12),
        titleButton_->heightAnchor().equalTo(18),
        textView_->topAnchor().equalTo(titleButton_->bottomAnchor(), 8),
        textView_->leadingAnchor().equalTo(leadingAnchor(), 12),
        textView_->trailingAnchor().equalTo(trailingAnchor(), -12),
        textView_->bottomAnchor().equalTo(bottomAnchor(), -12),
    });
}

void QORAdLogPanelView::setLines(const std::vector<std::string>& lines) {
    // Seven lines give `first` = 2, so the third to the seventh are kept. An entry with a line
    // break in it still counts as one line.
    const std::size_t first = lines.size() > maxLines ? lines.size() - maxLines : 0;
    const std::vector<std::string> kept(lines.begin() + static_cast<std::ptrdiff_t>(first), lines.end());
    hasContent_ = !kept.empty();
    textView_->setText(platform::text::joined(kept, "\n"));
    setHidden(!hasContent_);
}

// Works on a hidden panel too; the state then shows once lines arrive. The new height takes effect
// with the next layout pass.
void QORAdLogPanelView::toggle() {
    isCollapsed_ = !isCollapsed_;
    titleButton_->setTitle(isCollapsed_ ? kCollapsedTitle : kExpandedTitle, ControlState::normal);
    textView_->setHidden(isCollapsed_);
    if (heightConstraint_) heightConstraint_->setConstant(isCollapsed_ ? collapsedHeight : expandedHeight);
}

}  // namespace qor
