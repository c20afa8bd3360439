/*
 * Exercises views without a screen: geometry and point conversion, subview order, window and
 * superview hooks, layout, autoresizing, tint, safe areas, hit testing and the text dump of a
 * tree. Most tests build a small tree, change one thing and compare the resulting frames, subview
 * lists or hits with worked-out values. Where order matters, recording views append their hooks to
 * a log, which is cleared after set-up so that only the step under test shows.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "qor/platform/ui/View.h"
#include "qor/platform/ui/ViewTreeDump.h"
#include "qor/platform/ui/Window.h"

namespace qor::platform::ui {
namespace {

using Log = std::vector<std::string>;

// Records hook calls as "<name>:<hook>".
class RecordingView : public View {
public:
    // The log is kept by reference, so tests declare it before the views that write to it.
    RecordingView(std::string name, Log& log, Rect frame = {}) : View(frame), name_(std::move(name)), log_(log) {}

    void willMoveToWindow(Window* w) override { log_.push_back(name_ + ":willMoveToWindow:" + (w ? "w" : "null")); }
    void didMoveToWindow() override { log_.push_back(name_ + ":didMoveToWindow:" + (window() ? "w" : "null")); }
    void willMoveToSuperview(View* s) override { log_.push_back(name_ + ":willMoveToSuperview:" + (s ? "s" : "null")); }
    void didMoveToSuperview() override { log_.push_back(name_ + ":didMoveToSuperview"); }
    void layoutSubviews() override {
        // The base layout runs before the entry is written, so an entry means that this view's own
        // layout pass is done.
        View::layoutSubviews();
        log_.push_back(name_ + ":layout");
    }
    void tintColorDidChange() override { log_.push_back(name_ + ":tint"); }

private:
    std::string name_;
    Log& log_;
};

// Compares with a small tolerance, because converting through a transform and its inverse can
// leave rounding errors.
void expectPoint(Point actual, Point expected) {
    EXPECT_NEAR(actual.x, expected.x, 1e-9);
    EXPECT_NEAR(actual.y, expected.y, 1e-9);
}

TEST(ViewGeometryTest, FrameBoundsAndCenterStayConsistent) {
    auto v = View::make(Rect{10, 20, 100, 50});
    EXPECT_EQ(v->bounds(), (Rect{0, 0, 100, 50}));
    // The centre is the origin plus half the size: 10 + 100/2 = 60 and 20 + 50/2 = 45.
    EXPECT_EQ(v->center(), (Point{60, 45}));
    v->setCenter({100, 100});
    EXPECT_EQ(v->frame(), (Rect{50, 75, 100, 50}));
    v->setBounds({5, 5, 40, 10});
    // Setting the bounds keeps the centre at (100, 100), so the 40 x 10 frame starts at 100 - 20 =
    // 80 and 100 - 5 = 95. The bounds origin (5, 5) shifts only the view's inner coordinates, not
    // its frame.
    EXPECT_EQ(v->frame(), (Rect{80, 95, 40, 10}));
    // A transform turns the frame into the box around the turned bounds; the bounds stay.
    v->setTransform(AffineTransform::rotation(std::numbers::pi / 2));
    // A quarter turn swaps the 40 x 10 extents. The comparison is approximate because pi/2 has no
    // exact double value.
    EXPECT_NEAR(v->frame().width(), 10, 1e-9);
    EXPECT_NEAR(v->frame().height(), 40, 1e-9);
    EXPECT_EQ(v->bounds().size, (Size{40, 10}));
}

TEST(ViewGeometryTest, ConvertsBetweenAnyTwoViewsAndTheWindow) {
    auto window = Window::make(Rect{0, 0, 400, 800});
    auto a = View::make(Rect{10, 20, 200, 200});
    auto b = View::make(Rect{5, 5, 50, 50});
    auto scroller = View::make(Rect{100, 300, 200, 200});
    auto c = View::make(Rect{0, 100, 20, 20});
    window->addSubview(a);
    a->addSubview(b);
    window->addSubview(scroller);
    scroller->addSubview(c);
    scroller->setBounds({0, 60, 200, 200});         // scrolled down by 60
    b->setTransform(AffineTransform::scale(2, 2));  // about b's centre (40, 30) in a

    struct Case {
        const char* name;
        const View* from;
        Point point;
        // Null stands for the window's coordinates.
        const View* to;
        Point expected;
    };
    // Scaling keeps b's centre, which is (30, 30) in a and (40, 50) in the window. So b's (0, 0)
    // lands at 30 + 2 * (0 - 25) = -20 in a. The scrolled c sits at 300 + 100 - 60 = 340 down the
    // window. Going on into b, (100, 340) is (90, 320) in a, and undoing the scale gives (90 -
    // 30)/2 + 25 = 55 and (320 - 30)/2 + 25 = 170.
    const Case cases[] = {
        {"a to window", a.get(), {0, 0}, nullptr, {10, 20}},
        {"scaled b to a", b.get(), {0, 0}, a.get(), {-20, -20}},
        {"scaled b to window", b.get(), {25, 25}, nullptr, {40, 50}},
        {"scrolled c to window", c.get(), {0, 0}, nullptr, {100, 340}},
        {"c to b across branches", c.get(), {0, 0}, b.get(), {55, 170}},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        const Point there = t.from->convertPointTo(t.point, t.to);
        expectPoint(there, t.expected);
        // And back again.
        expectPoint(t.from->convertPointFrom(there, t.to), t.point);
    }
    // b's corner at (-20, -20) in a is (-10, 0) in the window, and the doubled size is 100 x 100.
    EXPECT_EQ(b->convertRectTo(b->bounds(), nullptr), (Rect{-10, 0, 100, 100}));
}

TEST(ViewHierarchyTest, OrdersSubviewsAndRefusesCycles) {
    auto parent = View::make();
    auto a = View::make(), b = View::make(), c = View::make();
    parent->addSubview(a);
    parent->addSubview(b);
    parent->insertSubview(c, 0);
    // The list runs from back to front, so index 0 puts c behind a and b.
    EXPECT_EQ(parent->subviews(), (std::vector<std::shared_ptr<View>>{c, a, b}));
    parent->bringSubviewToFront(*c);
    parent->sendSubviewToBack(*b);
    EXPECT_EQ(parent->subviews(), (std::vector<std::shared_ptr<View>>{b, a, c}));
    // Inserting a view that is already a subview moves it rather than listing it twice: b, a, c
    // becomes b, c, a.
    parent->insertSubviewBelow(c, *a);
    EXPECT_EQ(parent->subviews(), (std::vector<std::shared_ptr<View>>{b, c, a}));
    parent->insertSubviewAbove(b, *a);
    EXPECT_EQ(parent->subviews(), (std::vector<std::shared_ptr<View>>{c, a, b}));

    // A view cannot take its own ancestor.
    a->addSubview(parent);
    // The refused call changes nothing on either side, so the tree stays free of cycles.
    EXPECT_EQ(parent->superview(), nullptr);
    EXPECT_TRUE(a->subviews().empty());

    // Moving to another superview takes it out of the first.
    auto other = View::make();
    other->addSubview(a);
    EXPECT_EQ(a->superview(), other.get());
    EXPECT_EQ(parent->subviews().size(), 2u);
    a->removeFromSuperview();
    EXPECT_EQ(a->superview(), nullptr);
    EXPECT_TRUE(other->subviews().empty());
}

TEST(ViewHierarchyTest, MovingASubtreeIntoAWindowFiresTheHookForEveryView) {
    Log log;
    auto window = Window::make();
    auto root = std::make_shared<RecordingView>("root", log);
    auto child = std::make_shared<RecordingView>("child", log);
    auto grandchild = std::make_shared<RecordingView>("grandchild", log);
    root->addSubview(child);
    child->addSubview(grandchild);
    log.clear();

    window->addSubview(root);
    // Every will hook comes before any did hook, the superview hook comes before the window hooks,
    // and parents come before children. Only root changes its superview, so the descendants get
    // window hooks alone.
    EXPECT_EQ(log, (Log{"root:willMoveToSuperview:s", "root:willMoveToWindow:w", "child:willMoveToWindow:w",
                        "grandchild:willMoveToWindow:w", "root:didMoveToSuperview", "root:didMoveToWindow:w",
                        "child:didMoveToWindow:w", "grandchild:didMoveToWindow:w"}));
    EXPECT_EQ(grandchild->window(), window.get());

    log.clear();
    root->removeFromSuperview();
    // Leaving gives the same order with null. The test's own pointer keeps root alive after the
    // window lets go of it.
    EXPECT_EQ(log, (Log{"root:willMoveToSuperview:null", "root:willMoveToWindow:null", "child:willMoveToWindow:null",
                        "grandchild:willMoveToWindow:null", "root:didMoveToSuperview", "root:didMoveToWindow:null",
                        "child:didMoveToWindow:null", "grandchild:didMoveToWindow:null"}));
    EXPECT_EQ(grandchild->window(), nullptr);

    // Moving within one window fires no window hooks.
    window->addSubview(root);
    auto holder = View::make();
    // The holder is already in the window, so moving root into it changes root's superview but not
    // its window.
    window->addSubview(holder);
    log.clear();
    holder->addSubview(root);
    EXPECT_EQ(log, (Log{"root:willMoveToSuperview:s", "root:didMoveToSuperview"}));
}

TEST(ViewLayoutTest, LayoutRunsTopDownFromTheOutermostViewThatNeedsIt) {
    Log log;
    auto outer = std::make_shared<RecordingView>("outer", log, Rect{0, 0, 100, 100});
    auto inner = std::make_shared<RecordingView>("inner", log, Rect{0, 0, 50, 50});
    auto leaf = std::make_shared<RecordingView>("leaf", log, Rect{0, 0, 10, 10});
    outer->addSubview(inner);
    inner->addSubview(leaf);
    log.clear();
    // New views still need layout, so asking the leaf starts at the outermost waiting ancestor and
    // works down. Parents have to go first because their layout can resize their children.
    leaf->layoutIfNeeded();
    EXPECT_EQ(log, (Log{"outer:layout", "inner:layout", "leaf:layout"}));

    log.clear();
    // The pass above cleared the pending state, so a repeated request does no work.
    leaf->layoutIfNeeded();
    EXPECT_TRUE(log.empty());

    inner->setNeedsLayout();
    outer->layoutIfNeeded();
    // Outer is not marked itself, yet the pass goes through it to reach inner. Neither outer nor
    // leaf is laid out again.
    EXPECT_EQ(log, (Log{"inner:layout"}));

    // A size change asks the view itself for layout; a move does not.
    log.clear();
    inner->setFrame({5, 5, 50, 50});
    outer->layoutIfNeeded();
    EXPECT_TRUE(log.empty());
    // Only the width changes, from 50 to 60, and that is enough to mark inner; its superview is
    // not laid out for it.
    inner->setFrame({5, 5, 60, 50});
    outer->layoutIfNeeded();
    EXPECT_EQ(log, (Log{"inner:layout"}));
}

TEST(ViewLayoutTest, AutoresizingFollowsTheSuperviewSize) {
    auto parent = View::make(Rect{0, 0, 100, 100});
    auto stretch = View::make(Rect{10, 10, 80, 20});
    stretch->setAutoresizingMask(AutoresizingMask::flexibleWidth | AutoresizingMask::flexibleBottomMargin);
    auto pinnedRight = View::make(Rect{70, 70, 20, 20});
    pinnedRight->setAutoresizingMask(AutoresizingMask::flexibleLeftMargin | AutoresizingMask::flexibleTopMargin);
    auto centred = View::make(Rect{40, 40, 20, 20});
    centred->setAutoresizingMask(AutoresizingMask::flexibleLeftMargin | AutoresizingMask::flexibleRightMargin);
    parent->addSubview(stretch);
    parent->addSubview(pinnedRight);
    parent->addSubview(centred);

    // The parent grows by 100 across and 50 down, and the flexible parts take up the growth. The
    // stretched width becomes 80 + 100 = 180, with the 50 going to its bottom margin. The pinned
    // view moves to 70 + 100 = 170 and 70 + 50 = 120. The centred view's two equal side margins
    // take 50 each, giving x = 90, while y stays 40 because nothing vertical is flexible.
    parent->setFrame({0, 0, 200, 150});
    EXPECT_EQ(stretch->frame(), (Rect{10, 10, 180, 20}));
    EXPECT_EQ(pinnedRight->frame(), (Rect{170, 120, 20, 20}));
    EXPECT_EQ(centred->frame(), (Rect{90, 40, 20, 20}));
}

TEST(ViewLookTest, TintIsInheritedAndChangesAreAnnounced) {
    Log log;
    auto parent = std::make_shared<RecordingView>("parent", log);
    auto child = std::make_shared<RecordingView>("child", log);
    auto own = std::make_shared<RecordingView>("own", log);
    parent->addSubview(child);
    parent->addSubview(own);
    // An explicit tint ends inheritance for this view, so later changes in the parent pass it by.
    own->setTintColor(Color::white());
    log.clear();

    parent->setTintColor(Color::black());
    EXPECT_EQ(child->tintColor(), Color::black());
    EXPECT_EQ(own->tintColor(), Color::white());
    // The view with its own tint is not told, since the colour it resolves to hasn't changed.
    EXPECT_EQ(log, (Log{"parent:tint", "child:tint"}));

    // Moving to a view of another tint announces the change too.
    auto plain = View::make();
    log.clear();
    plain->addSubview(child);
    // The new parent has no tint set, so the child falls back from black to the default system
    // blue. The tint hook comes after the superview hooks.
    EXPECT_EQ(child->tintColor(), Color::systemBlue());
    EXPECT_EQ(log, (Log{"child:willMoveToSuperview:s", "child:didMoveToSuperview", "child:tint"}));
}

TEST(ViewSafeAreaTest, InsetsAreTheWindowsWhereTheViewOverlapsThem) {
    auto window = Window::make(Rect{0, 0, 400, 800});
    window->setSafeAreaInsets({44, 0, 34, 0});
    auto full = View::make(Rect{0, 0, 400, 800});
    auto lower = View::make(Rect{0, 20, 400, 400});
    auto middle = View::make(Rect{0, 100, 400, 100});
    window->addSubview(full);
    window->addSubview(lower);
    window->addSubview(middle);
    EXPECT_EQ(full->safeAreaInsets(), (EdgeInsets{.top = 44, .left = 0, .bottom = 34, .right = 0}));
    // The top inset covers y from 0 to 44 and this view starts at 20, so 24 of it overlaps. The
    // view ends at 420, well above the bottom inset, which starts at 800 - 34 = 766.
    EXPECT_EQ(lower->safeAreaInsets(), (EdgeInsets{.top = 24, .left = 0, .bottom = 0, .right = 0}));
    EXPECT_EQ(middle->safeAreaInsets(), (EdgeInsets{}));
    // A view outside any window has no insets to overlap, so its own are zero.
    EXPECT_EQ(View::make()->safeAreaInsets(), (EdgeInsets{}));
}

// Adds no behaviour; it gives the tree dump a class name other than View to print.
class HitView : public View {
public:
    using View::View;
};

TEST(ViewHitTestTest, SkipsHiddenTransparentAndNonInteractiveViewsFrontFirst) {
    struct Case {
        const char* name;
        bool hidden = false;
        double alpha = 1;
        bool interactive = true;
        EdgeInsets outsets{};
        Point point{50, 50};
        const char* expected;
        AffineTransform transform{};
    };
    // The front view covers 20 to 70 on both axes and the back view 0 to 100. Outsets of 10 widen
    // the front's hit area to 10 to 80, which takes in 75. Halving it about its centre (45, 45)
    // leaves 32.5 to 57.5, so 25 goes to the back view. An alpha of 0.01 is still too faint to
    // hit, while 0.02 is enough. A zero scale has no inverse, so no point can be mapped into the
    // view.
    const Case cases[] = {
        {"front view wins", false, 1, true, {}, {50, 50}, "front"},
        {"hidden front falls through", true, 1, true, {}, {50, 50}, "back"},
        {"alpha 0.01 falls through", false, 0.01, true, {}, {50, 50}, "back"},
        {"alpha 0.02 is hit", false, 0.02, true, {}, {50, 50}, "front"},
        {"interaction off falls through", false, 1, false, {}, {50, 50}, "back"},
        {"outside the front view", false, 1, true, {}, {95, 95}, "back"},
        {"hit area grown by outsets", false, 1, true, {10, 10, 10, 10}, {75, 75}, "front"},
        {"outside everything", false, 1, true, {}, {150, 150}, "root"},
        {"scaled to nothing falls through", false, 1, true, {}, {5, 5}, "back", AffineTransform::scale(0, 0)},
        {"scaled down is hit only where it shows",
         false,
         1,
         true,
         {},
         {25, 25},
         "back",
         AffineTransform::scale(0.5, 0.5)},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        // Each case gets a fresh tree, so one case's hidden flag or transform can't leak into the
        // next.
        auto root = View::make(Rect{0, 0, 200, 200});
        auto back = View::make(Rect{0, 0, 100, 100});
        auto front = View::make(Rect{20, 20, 50, 50});
        back->setAccessibilityIdentifier("back");
        front->setAccessibilityIdentifier("front");
        root->setAccessibilityIdentifier("root");
        root->addSubview(back);
        // Added last, the front view lies on top and is asked before the back view.
        root->addSubview(front);
        front->setHidden(t.hidden);
        front->setAlpha(t.alpha);
        front->setUserInteractionEnabled(t.interactive);
        front->setHitAreaOutsets(t.outsets);
        front->setTransform(t.transform);
        View* hit = root->hitTest(t.point);
        ASSERT_NE(hit, nullptr);
        EXPECT_EQ(hit->accessibilityIdentifier(), t.expected);
    }
}

TEST(ViewHitTestTest, SubviewsOutsideTheirParentAreNotHitAndDisabledParentsHideChildren) {
    auto root = View::make(Rect{0, 0, 200, 200});
    auto parent = View::make(Rect{0, 0, 50, 50});
    auto overhang = View::make(Rect{40, 40, 50, 50});
    root->addSubview(parent);
    parent->addSubview(overhang);
    // (80, 80) is inside the overhanging child, which reaches 90, but outside its parent, which
    // ends at 50. The search never gets down to the child.
    EXPECT_EQ(root->hitTest({80, 80}), root.get());
    EXPECT_EQ(root->hitTest({45, 45}), overhang.get());
    // Turning off interaction drops the whole subtree from hit testing, even though the child's
    // own flag is still on.
    parent->setUserInteractionEnabled(false);
    EXPECT_EQ(root->hitTest({45, 45}), root.get());
}

TEST(ViewTreeDumpTest, ListsClassIdFrameInWindowAndState) {
    auto window = Window::make(Rect{0, 0, 320, 480});
    auto card = View::make(Rect{10, 20, 300, 200});
    card->setAccessibilityIdentifier("card");
    auto badge = std::make_shared<HitView>(Rect{5, 5, 30.5, 18});
    badge->setHidden(true);
    badge->setAlpha(0.5);
    window->addSubview(card);
    card->addSubview(badge);
    // Each level is indented by two spaces, and frames are in window coordinates: the badge is at
    // 10 + 5 = 15 and 20 + 5 = 25. The identifier, hidden flag and alpha are printed only where
    // they were set, so the card's line shows no state.
    EXPECT_EQ(dumpViewTree(*window),
              "Window frame=(0, 0; 320 x 480)\n"
              "  View id=card frame=(10, 20; 300 x 200)\n"
              "    HitView frame=(15, 25; 30.5 x 18) hidden alpha=0.5\n");
}

}  // namespace
}  // namespace qor::platform::ui
