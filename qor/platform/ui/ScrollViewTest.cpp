/*
 * Drives scroll views with injected drags and checks offsets and the order of delegate calls, then
 * checks the sizes of text and effect views. The fixture replaces the runtime clock with a manual
 * one, so a settling animation finishes when a test calls advance, which moves the clock and then
 * drains the main loop.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "qor/platform/runtime/Clock.h"
#include "qor/platform/runtime/MainLoop.h"
#include "qor/platform/ui/EventInjector.h"
#include "qor/platform/ui/TextView.h"
#include "qor/platform/ui/VisualEffectView.h"
#include "qor/platform/ui/Window.h"

namespace qor::platform::ui {
namespace {

// Keeps the callbacks in order of arrival. scrollViewDidScroll is not recorded, since its count
// depends on how many steps a drag is cut into.
struct RecordingDelegate : ScrollViewDelegate {
    std::vector<std::string> log;
    void scrollViewWillBeginDragging(ScrollView&) override { log.push_back("willBeginDragging"); }
    void scrollViewDidEndDragging(ScrollView&, bool decelerate) override {
        log.push_back(decelerate ? "didEndDragging:decelerate" : "didEndDragging");
    }
    void scrollViewDidEndDecelerating(ScrollView&) override { log.push_back("didEndDecelerating"); }
    void scrollViewDidEndScrollingAnimation(ScrollView&) override { log.push_back("didEndScrollingAnimation"); }
};

class ScrollViewTest : public ::testing::Test {
protected:
    // Runs work that an earlier test left on the shared main loop, so it cannot reach into this
    // one.
    void SetUp() override { MainLoop::shared().drain(); }
    void advance(double s) {
        clock->advance(s);
        MainLoop::shared().drain();
    }
    // Members are built in the order declared: the clock must exist before it is installed, and is
    // installed before the window is made.
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    ScopedClock scoped{clock};
    std::shared_ptr<Window> window = Window::make(Rect{0, 0, 300, 600});
    EventInjector inject{*window};
    RecordingDelegate delegate;
};

TEST_F(ScrollViewTest, DraggingMovesTheContentWithinItsSize) {
    auto scroll = std::make_shared<ScrollView>(Rect{0, 0, 300, 600});
    scroll->setContentSize({300, 1000});
    scroll->setDelegate(&delegate);
    auto item = View::make(Rect{0, 500, 300, 50});
    scroll->addSubview(item);
    window->addSubview(scroll);

    inject.drag({150, 500}, {150, 300}, 0.4, 8);
    EXPECT_EQ(scroll->contentOffset(), (Point{0, 200}));
    // The item lies at 500 in the content and the offset is 200, so it shows at 500 - 200 = 300 in
    // the window.
    EXPECT_EQ(item->convertPointTo({0, 0}, nullptr), (Point{0, 300}));
    EXPECT_EQ(delegate.log, (std::vector<std::string>{"willBeginDragging", "didEndDragging"}));

    // Not past the end of the content.
    inject.drag({150, 550}, {150, 50}, 0.4, 8);
    // 200 + 500 would be 700; the limit is 1000 - 600 = 400.
    EXPECT_EQ(scroll->contentOffset(), (Point{0, 400}));
}

TEST_F(ScrollViewTest, PagingSettlesOnAPageOnTheClock) {
    auto scroll = std::make_shared<ScrollView>(Rect{0, 0, 300, 600});
    scroll->setContentSize({900, 600});
    scroll->setPagingEnabled(true);
    scroll->setDelegate(&delegate);
    window->addSubview(scroll);

    // A slow drag of 100 points stays on the first page.
    inject.drag({250, 300}, {150, 300}, 2.0, 10);
    // 50 points per second is below the flick speed, and 100 / 300 rounds to page 0.
    EXPECT_EQ(scroll->contentOffset(), (Point{0, 0}));  // set at once, animated on the clock
    advance(0.3);
    EXPECT_EQ(delegate.log.back(), "didEndDecelerating");

    // A quick flick of 60 points goes to the next page.
    delegate.log.clear();
    inject.drag({250, 300}, {190, 300}, 0.1, 4);
    // 60 points in 0.1 s is about 600 points per second, a flick: floor(60 / 300) + 1 = 1, so the
    // target is 300.
    EXPECT_EQ(scroll->contentOffset(), (Point{300, 0}));
    EXPECT_TRUE(scroll->isDecelerating());
    advance(0.3);
    EXPECT_FALSE(scroll->isDecelerating());
    EXPECT_EQ(delegate.log,
              (std::vector<std::string>{"willBeginDragging", "didEndDragging:decelerate", "didEndDecelerating"}));

    delegate.log.clear();
    // A move asked for by code leaves decelerating_ false, so the other end callback is expected.
    scroll->setContentOffset({600, 0}, true);
    advance(0.3);
    EXPECT_EQ(delegate.log, (std::vector<std::string>{"didEndScrollingAnimation"}));
}

TEST_F(ScrollViewTest, TextViewWrapsAndSizesItsContent) {
    auto text = std::make_shared<TextView>(Rect{0, 0, 40, 100});
    text->setFont(Font::system(10));
    text->setText("hello world");
    text->layoutIfNeeded();
    // 40 wide less 2 x 5 padding leaves 30: two lines of 12, plus 8 + 8 insets.
    EXPECT_EQ(text->textLayout().lines.size(), 2u);
    EXPECT_EQ(text->contentSize(), (Size{40, 40}));
    EXPECT_EQ(text->intrinsicContentSize().width, noIntrinsicMetric);
    text->setScrollEnabled(false);
    // Without scrolling the text is measured as one line: 12 + 16 = 28 high, and 58 less 10 of
    // padding leaves 48 for the words.
    EXPECT_EQ(text->intrinsicContentSize(), (Size{58, 28}));
}

TEST_F(ScrollViewTest, VisualEffectContentFillsTheEffectView) {
    auto effect = std::make_shared<VisualEffectView>(VisualEffect::blur(BlurStyle::systemMaterialDark));
    effect->setFrame({0, 0, 120, 40});
    EXPECT_EQ(effect->contentView().frame(), (Rect{0, 0, 120, 40}));
    EXPECT_TRUE(effect->effect()->isDark());
}

}  // namespace
}  // namespace qor::platform::ui
