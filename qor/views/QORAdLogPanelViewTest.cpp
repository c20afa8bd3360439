/*
 * Puts a log panel into a 375-point-wide window and checks its two states, content and collapse,
 * separately. Text and visibility are read straight from the panel, while heights and frames need
 * a layout pass first. The title bar is driven once by an injected tap and once by calling
 * `toggle`.
 */
#include "qor/views/QORAdLogPanelView.h"

#include <gtest/gtest.h>

#include "qor/platform/runtime/MainLoop.h"
#include "qor/platform/ui/Button.h"
#include "qor/platform/ui/EventInjector.h"
#include "qor/platform/ui/LayoutConstraint.h"
#include "qor/platform/ui/TextView.h"
#include "qor/platform/ui/Window.h"

namespace qor {
namespace {

using platform::ui::Rect;

class LogPanelTest : public ::testing::Test {
protected:
    LogPanelTest() {
        window_->makeKeyAndVisible();
        panel_->setTranslatesAutoresizingMaskIntoConstraints(false);
        window_->addSubview(panel_);
        // No height is given here, so the panel's own height constraint decides it.
        platform::ui::LayoutConstraint::activate({panel_->topAnchor().equalTo(window_->topAnchor(), 40),
                                                  panel_->leadingAnchor().equalTo(window_->leadingAnchor(), 16),
                                                  panel_->trailingAnchor().equalTo(window_->trailingAnchor(), -16)});
    }
    // Changing the constraint does not move frames by itself, so a layout pass comes before the
    // reading.
    double height() {
        window_->layoutIfNeeded();
        return panel_->frame().height();
    }

    std::shared_ptr<platform::ui::Window> window_ = platform::ui::Window::make(Rect{0, 0, 375, 812});
    std::shared_ptr<QORAdLogPanelView> panel_ = std::make_shared<QORAdLogPanelView>();
};

TEST_F(LogPanelTest, KeepsTheLastFiveLinesAsTheyAreAndHidesWithoutAny) {
    EXPECT_TRUE(panel_->isHidden());
    panel_->setLines({"1", "2", "3", "4", "5", "6", "7"});
    EXPECT_FALSE(panel_->isHidden());
    EXPECT_TRUE(panel_->hasContent());
    EXPECT_EQ(panel_->textView().text(), "3\n4\n5\n6\n7");
    // The limit counts entries, not displayed lines: two entries make three lines of text.
    panel_->setLines({"two\nlines", "one"});
    EXPECT_EQ(panel_->textView().text(), "two\nlines\none");
    panel_->setLines({});
    EXPECT_TRUE(panel_->isHidden());
    EXPECT_FALSE(panel_->hasContent());
    EXPECT_EQ(panel_->textView().text(), "");
}

TEST_F(LogPanelTest, TheTitleBarTogglesBetweenFiftySixAndOneHundredFortyPoints) {
    panel_->setLines({"loaded", "shown"});
    EXPECT_TRUE(panel_->isCollapsed());
    EXPECT_EQ(height(), 56);
    EXPECT_TRUE(panel_->textView().isHidden());
    EXPECT_EQ(panel_->titleButton().currentTitle(), "日志");
    // The panel is 375 - 2 * 16 = 343 points wide; less 12 on each side leaves 319.
    EXPECT_EQ(panel_->titleButton().frame(), (Rect{12, 12, 319, 18}));

    platform::ui::EventInjector(*window_).tap(panel_->titleButton());
    EXPECT_FALSE(panel_->isCollapsed());
    EXPECT_EQ(height(), 140);
    EXPECT_FALSE(panel_->textView().isHidden());
    EXPECT_EQ(panel_->titleButton().currentTitle(), "日志（收起）");
    // The text begins at 12 + 18 + 8 = 38 and ends 12 above the bottom: 140 - 38 - 12 = 90.
    EXPECT_EQ(panel_->textView().frame(), (Rect{12, 38, 319, 90}));
    EXPECT_EQ(panel_->textView().lineFragmentPadding(), 0);

    panel_->toggle();
    EXPECT_TRUE(panel_->isCollapsed());
    EXPECT_EQ(height(), 56);
    EXPECT_EQ(panel_->titleButton().currentTitle(), "日志");
    // New lines leave the collapsed state alone.
    panel_->setLines({"again"});
    EXPECT_TRUE(panel_->isCollapsed());
}

}  // namespace
}  // namespace qor
