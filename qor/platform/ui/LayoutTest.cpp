/*
 * Checks constraint layout through its results: the tests build small view trees, activate
 * constraints, run a layout and compare frames with numbers that can be worked out by hand. The
 * helpers make views that take no frame from an autoresizing mask, collect log lines, and set up a
 * whole screen with a guide, a safe area and competing priorities. Views must share a tree before
 * constraints between them are activated, because activation across trees is refused. Frames are
 * current only after a layout pass, so a test runs layoutIfNeeded, or drains the main loop, before
 * it expects new numbers.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "qor/platform/runtime/MainLoop.h"
#include "qor/platform/ui/Button.h"
#include "qor/platform/ui/Label.h"
#include "qor/platform/ui/LayoutConstraint.h"
#include "qor/platform/ui/LayoutGuide.h"
#include "qor/platform/ui/StackView.h"
#include "qor/platform/ui/UiLog.h"
#include "qor/platform/ui/Window.h"

namespace qor::platform::ui {
namespace {

// Switches off the translation of the autoresizing mask, which would otherwise add constraints of
// its own to compete with those under test. The identifier is what log lines show, as in
// View('box').
std::shared_ptr<View> constrained(const std::string& id = {}) {
    auto v = View::make();
    v->setTranslatesAutoresizingMaskIntoConstraints(false);
    v->setAccessibilityIdentifier(id);
    return v;
}

// Collects what the view layer logs while alive.
class LogCapture {
public:
    // The sink holds a pointer to this object, so the capture must stay at one address and be
    // alive for as long as the sink is installed.
    LogCapture() {
        previous_ = setUiLogSink([this](const std::string& line) { lines.push_back(line); });
    }
    // Puts back the sink that was there before, so captures have to end in the reverse order of
    // their creation.
    ~LogCapture() { setUiLogSink(previous_); }
    std::vector<std::string> lines;

private:
    UiLogSink previous_;
};

// The bottom of a splash-like tree: a card pinned to the view, a spacing guide between the bottom panel and the
// card's safe bottom, 4% of the view's height at priority 750 between 28 and 40.
struct SplashTree {
    std::shared_ptr<Window> window;
    std::shared_ptr<View> splash = View::make();
    std::shared_ptr<View> card = constrained("card");
    std::shared_ptr<View> panel = constrained("panel");
    std::shared_ptr<LayoutGuide> spacing = LayoutGuide::make("bottomSpacing");
    // Kept so that a test can change the panel's height while the constraint is active.
    ConstraintRef panelHeight;

    // Insets run top, left, bottom, right, so the safe area starts 44 below the top and ends 34
    // above the bottom. The splash follows the window through its autoresizing mask, and the rest
    // follows the splash through constraints.
    explicit SplashTree(double height) : window(Window::make(Rect{0, 0, 375, height})) {
        window->setSafeAreaInsets({44, 0, 34, 0});
        splash->setFrame(window->bounds());
        splash->setAutoresizingMask(AutoresizingMask::flexibleWidth | AutoresizingMask::flexibleHeight);
        // The whole tree is joined up before anything is activated, since each constraint between
        // two items needs them in one tree.
        window->addSubview(splash);
        splash->addSubview(card);
        card->addSubview(panel);
        card->addLayoutGuide(spacing);
        LayoutGuide& safe = card->safeAreaLayoutGuide();
        // The guide asks for 4% of the splash's height, for example 0.04 * 800 = 32. At priority
        // 750 it yields to the required limits of 28 and 40, so a height of 600 asks for 24 and
        // gets 28.
        auto proportional = spacing->heightAnchor().equalToMultiple(splash->heightAnchor(), 0.04);
        proportional->setPriority(750);
        panelHeight = panel->heightAnchor().equalTo(116);
        // The panel hangs from the top of the guide and the guide stands on the safe bottom, so
        // the guide's height is exactly the gap that the tests measure.
        LayoutConstraint::activate({
            card->topAnchor().equalTo(splash->topAnchor()),
            card->leadingAnchor().equalTo(splash->leadingAnchor()),
            card->trailingAnchor().equalTo(splash->trailingAnchor()),
            card->bottomAnchor().equalTo(splash->bottomAnchor()),
            spacing->bottomAnchor().equalTo(safe.bottomAnchor()),
            spacing->leadingAnchor().equalTo(splash->leadingAnchor()),
            spacing->widthAnchor().equalTo(0),
            spacing->heightAnchor().atLeast(28),
            spacing->heightAnchor().atMost(40),
            proportional,
            panel->leadingAnchor().equalTo(safe.leadingAnchor(), 28),
            panel->trailingAnchor().equalTo(safe.trailingAnchor(), -28),
            panel->bottomAnchor().equalTo(spacing->topAnchor()),
            panelHeight,
        });
    }

    // The gap between the panel and the bottom of the safe area, in the window.
    double gap() const {
        // A null target converts to window coordinates. The 34 is the bottom inset set in the
        // constructor, so the result is the gap only while that inset is unchanged.
        const Rect p = panel->convertRectTo(panel->bounds(), nullptr);
        return window->bounds().height() - 34 - p.maxY();
    }
};

TEST(AutoLayoutTest, SplashBottomSpacingFollowsTheViewHeightWithinItsBounds) {
    struct Case {
        double height, gap;
    };
    // 4% of the heights is 24, 32 and 48: below the minimum, within the limits and above the
    // maximum.
    for (const Case& t : {Case{600, 28}, Case{800, 32}, Case{1200, 40}}) {
        SCOPED_TRACE(t.height);
        SplashTree tree(t.height);
        tree.window->layoutIfNeeded();
        EXPECT_DOUBLE_EQ(tree.gap(), t.gap);
        // For a height of 800 the panel's top is 800 - 34 - 32 - 116 = 618, and its width is 375
        // less 28 on each side, 319.
        EXPECT_EQ(tree.panel->frame(), (Rect{28, t.height - 34 - t.gap - 116, 375 - 56, 116}));
        EXPECT_EQ(tree.spacing->layoutFrame().height(), t.gap);
    }
}

TEST(AutoLayoutTest, ResizingAndChangingAConstantRelayout) {
    SplashTree tree(800);
    tree.window->layoutIfNeeded();
    ASSERT_DOUBLE_EQ(tree.gap(), 32);

    // Only the window's frame is set. The splash has to grow with it for 4% to become 48, which
    // the upper limit cuts to 40.
    tree.window->setFrame({0, 0, 375, 1200});
    tree.window->layoutIfNeeded();
    EXPECT_DOUBLE_EQ(tree.gap(), 40);
    tree.window->setFrame({0, 0, 375, 600});
    tree.window->layoutIfNeeded();
    EXPECT_DOUBLE_EQ(tree.gap(), 28);

    // Changes an active constraint in place; it needs no reactivation, only another layout.
    tree.panelHeight->setConstant(100);
    tree.window->layoutIfNeeded();
    EXPECT_EQ(tree.panel->frame().height(), 100);
    // The panel's bottom is tied to the guide, so a lower panel moves its top edge and leaves the
    // gap alone.
    EXPECT_DOUBLE_EQ(tree.gap(), 28);

    // The safe area follows the window's insets.
    tree.window->setSafeAreaInsets({44, 0, 0, 0});
    // With no bottom inset the guide stands on the window's edge, so the panel ends at 600 - 28 =
    // 572. The frame is read directly because gap() still subtracts 34.
    tree.window->layoutIfNeeded();
    EXPECT_EQ(tree.panel->frame().maxY(), 600 - 28);
}

// A host's window takes the insets of the phone whose screen has its size, upright or on its side, and keeps
// following its size until the host sets insets of its own.
TEST(AutoLayoutTest, AWindowThePhonesSizeHasThePhonesSafeAreaUntilTheHostSetsItsOwn) {
    struct Case {
        Size size;
        EdgeInsets insets;
    };
    // The expected insets run top, left, bottom, right. The sizes cover phones upright and on
    // their side, and sizes such as 400x800 and 320x50 that match no phone and so get zero insets.
    for (const Case& t : {
             Case{{390, 844}, {47, 0, 34, 0}},
             Case{{844, 390}, {0, 47, 21, 47}},
             Case{{375, 812}, {44, 0, 34, 0}},
             Case{{393, 852}, {59, 0, 34, 0}},
             Case{{375, 667}, {20, 0, 0, 0}},
             Case{{667, 375}, {}},
             Case{{400, 800}, {}},
             Case{{320, 50}, {}},
         }) {
        SCOPED_TRACE(testing::Message() << t.size.width << "x" << t.size.height);
        EXPECT_EQ(Window::make(Rect{{0, 0}, t.size})->windowSafeAreaInsets(), t.insets);
    }
    EXPECT_EQ(Window::make()->windowSafeAreaInsets(), (EdgeInsets{.top = 47, .left = 0, .bottom = 34, .right = 0}))
        << "the main screen's window";

    // No insets are set on this window, so they still follow its size in the first two layouts.
    auto window = Window::make(Rect{0, 0, 390, 844});
    auto root = View::make(window->bounds());
    // The root must resize with the window, or its safe area would keep describing the old shape.
    root->setAutoresizingMask(AutoresizingMask::flexibleWidth | AutoresizingMask::flexibleHeight);
    window->addSubview(root);
    auto close = constrained("close");
    root->addSubview(close);
    LayoutGuide& safe = root->safeAreaLayoutGuide();
    LayoutConstraint::activate({
        close->topAnchor().equalTo(safe.topAnchor(), 12),
        close->leadingAnchor().equalTo(safe.leadingAnchor(), 12),
        close->widthAnchor().equalTo(32),
        close->heightAnchor().equalTo(32),
    });
    window->layoutIfNeeded();
    // The top inset of 47 plus the constant 12 gives y = 59; there is no left inset, so x is 12.
    EXPECT_EQ(close->frame(), (Rect{12, 59, 32, 32}));
    window->setFrame({0, 0, 844, 390});
    window->layoutIfNeeded();
    // On its side the 47 moves to the left edge, so the two coordinates change places.
    EXPECT_EQ(close->frame(), (Rect{59, 12, 32, 32})) << "turned on its side";

    // Setting zero insets still counts as the host's choice. Returning to 390x844 afterwards must
    // not bring back the 47, or the button would sit at y = 59 again.
    window->setSafeAreaInsets({});
    window->setFrame({0, 0, 390, 844});
    window->layoutIfNeeded();
    EXPECT_EQ(close->frame(), (Rect{12, 12, 32, 32})) << "the host's own insets stay";
}

TEST(AutoLayoutTest, NonRequiredMinimumGivesWayToARequiredSize) {
    // A plain view with a frame can be the root of a layout; no window is needed.
    auto root = View::make(Rect{0, 0, 300, 300});
    auto skip = constrained("skip");
    root->addSubview(skip);
    // The minimum of 72 contradicts the width of 66 set below. Because it has priority 750 and is
    // not required, this is a preference that loses, not a conflict.
    auto minWidth = skip->widthAnchor().atLeast(72);
    minWidth->setPriority(750);
    auto minHeight = skip->heightAnchor().atLeast(36);
    minHeight->setPriority(750);
    auto width = skip->widthAnchor().equalTo(66);
    LayoutConstraint::activate({skip->topAnchor().equalTo(root->topAnchor(), 12),
                                skip->trailingAnchor().equalTo(root->trailingAnchor(), -16), minWidth, minHeight, width,
                                skip->heightAnchor().equalTo(28)});
    root->layoutIfNeeded();
    // The trailing edge is 16 inside the root, so x is 300 - 16 - 66 = 218. Both required sizes,
    // 66 and 28, win over the minimums of 72 and 36.
    EXPECT_EQ(skip->frame(), (Rect{300 - 16 - 66, 12, 66, 28}));

    // Without the required width the minimum holds.
    width->setActive(false);
    root->layoutIfNeeded();
    // An atLeast constraint alone leaves the width open upwards, and layout settles on the
    // smallest value allowed.
    EXPECT_EQ(skip->frame().width(), 72);
    EXPECT_FALSE(minWidth->isBroken());
}

TEST(AutoLayoutTest, UnsatisfiableRequiredPairIsLoggedAndBrokenNotFatal) {
    // Declared before the views, so it is destroyed after them and the sink stays in place while
    // they are torn down.
    LogCapture log;
    auto root = View::make(Rect{0, 0, 300, 300});
    auto box = constrained("box");
    root->addSubview(box);
    // Neither width is given a lower priority, so both are required and one of them has to be
    // dropped.
    auto narrow = box->widthAnchor().equalTo(100);
    auto wide = box->widthAnchor().equalTo(200);
    LayoutConstraint::activate({box->topAnchor().equalTo(root->topAnchor()),
                                box->leadingAnchor().equalTo(root->leadingAnchor()), box->heightAnchor().equalTo(10),
                                narrow, wide});
    root->layoutIfNeeded();
    // The conflict is reported once, and the line must name the view and the dropped width of 200
    // so that the culprit can be found.
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_NE(log.lines[0].find("unsatisfiable"), std::string::npos);
    EXPECT_NE(log.lines[0].find("View('box')"), std::string::npos);
    EXPECT_NE(log.lines[0].find("200"), std::string::npos);
    // The later one breaks, the same way every time.
    EXPECT_EQ(box->frame().width(), 100);
    EXPECT_TRUE(wide->isBroken());
    // Broken and active are separate states: a broken constraint stays installed while layout goes
    // on without it, which is what lets it return later.
    EXPECT_TRUE(wide->isActive());
    EXPECT_FALSE(narrow->isBroken());

    // A rebuild of the tree breaks the same one.
    auto holder = View::make(Rect{0, 0, 300, 300});
    // Gives the tree a new root, so the constraints are solved again from the holder. The choice
    // between the two widths must not depend on where solving starts.
    holder->addSubview(root);
    holder->layoutIfNeeded();
    EXPECT_EQ(box->frame().width(), 100);
    EXPECT_TRUE(wide->isBroken());

    // Making room lets the broken one back in.
    narrow->setActive(false);
    holder->layoutIfNeeded();
    // With the 100 gone nothing contradicts the 200, and it applies without being activated again.
    EXPECT_EQ(box->frame().width(), 200);
    EXPECT_FALSE(wide->isBroken());
}

TEST(AutoLayoutTest, ItemsOutsideOneTreeCannotBeConstrained) {
    LogCapture log;
    // The two views are never added to a common parent, so no view exists that could hold a
    // constraint between them.
    auto a = constrained("a");
    auto b = constrained("b");
    auto c = a->widthAnchor().equalTo(b->widthAnchor());
    c->setActive(true);
    // The refusal is quiet for the caller: it shows only in isActive and in the one log line.
    EXPECT_FALSE(c->isActive());
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_NE(log.lines[0].find("not in one view tree"), std::string::npos);
}

TEST(AutoLayoutTest, AConstraintWhoseItemIsGoneCannotBeActivatedAgain) {
    // Runs with the released view first as the constraint's first item and then as its second,
    // since either pointer could be left dangling.
    for (const bool firstGoes : {true, false}) {
        SCOPED_TRACE(firstGoes ? "first item gone" : "second item gone");
        auto root = View::make(Rect{0, 0, 200, 200});
        auto kept = constrained("kept");
        auto gone = constrained("gone");
        root->addSubview(kept);
        root->addSubview(gone);
        auto c = firstGoes ? gone->leadingAnchor().equalTo(kept->leadingAnchor(), 8)
                           : kept->leadingAnchor().equalTo(gone->trailingAnchor(), 8);
        c->setActive(true);
        gone->removeFromSuperview();
        // Drops the last reference, so the view is destroyed while the test still holds the
        // constraint. Its destructor clears it out of the constraints that name it.
        gone.reset();
        // Starts capturing only now, so the single line counted below comes from the attempt to
        // activate and not from the removal.
        LogCapture log;
        c->setActive(true);
        EXPECT_FALSE(c->isActive());
        EXPECT_EQ(log.lines.size(), 1u);
        root->layoutIfNeeded();
        // The constant of 8 must have no effect; with no other horizontal constraint the view
        // stays at 0.
        EXPECT_EQ(kept->frame().minX(), 0);
    }
}

// Follows numbers from view to view: the left view is sized from the root, the right one starts at
// the left one's edge, and the inner one is centred on a view in another branch.
TEST(AutoLayoutTest, MultipliersCentresAndDeepItemsAcrossTheTree) {
    auto root = View::make(Rect{0, 0, 400, 400});
    auto left = constrained("left");
    auto right = constrained("right");
    auto inner = constrained("inner");
    root->addSubview(left);
    root->addSubview(right);
    right->addSubview(inner);
    LayoutConstraint::activate({
        left->leadingAnchor().equalTo(root->leadingAnchor(), 10),
        left->topAnchor().equalTo(root->topAnchor(), 10),
        left->widthAnchor().equalToMultiple(root->widthAnchor(), 0.25, 5),
        left->heightAnchor().equalTo(left->widthAnchor()),
        right->leadingAnchor().equalTo(left->trailingAnchor(), 20),
        right->trailingAnchor().equalTo(root->trailingAnchor()),
        right->topAnchor().equalTo(left->topAnchor()),
        right->bottomAnchor().equalTo(root->bottomAnchor()),
        // Placed against a view that is not its superview.
        inner->centerXAnchor().equalTo(left->centerXAnchor()),
        inner->centerYAnchor().equalTo(right->centerYAnchor()),
        inner->widthAnchor().equalTo(10),
        inner->heightAnchor().equalTo(10),
    });
    root->layoutIfNeeded();
    // The width is 0.25 * 400 + 5 = 105, and the height copies it.
    EXPECT_EQ(left->frame(), (Rect{10, 10, 105, 105}));
    // Starts at 10 + 105 + 20 = 135 and runs to the root's edges, which leaves 400 - 135 = 265 by
    // 400 - 10 = 390.
    EXPECT_EQ(right->frame(), (Rect{135, 10, 265, 390}));
    // Left's centre x is 62.5 in the root, -72.5 in right's coordinates.
    EXPECT_EQ(inner->frame(), (Rect{62.5 - 135 - 5, 195 - 5, 10, 10}));

    // A transform leaves layout alone.
    left->setTransform(AffineTransform::scale(2, 2));
    // Asks for a fresh pass explicitly, so the check doesn't rest on whether the transform
    // requested one.
    root->setNeedsLayout();
    root->layoutIfNeeded();
    // Compares bounds and centre, not the frame, because a frame would take in the scale of 2. The
    // centre is 10 + 105 / 2 = 62.5.
    EXPECT_EQ(left->bounds().size, (Size{105, 105}));
    EXPECT_EQ(left->center(), (Point{62.5, 62.5}));
}

// The labels have no width constraints. Their widths come from the text, and the priorities decide
// which label gives way when the row is too narrow.
TEST(AutoLayoutTest, IntrinsicSizesHugAndResistByPriority) {
    auto root = View::make(Rect{0, 0, 100, 50});
    auto title = std::make_shared<Label>();
    auto tag = std::make_shared<Label>();
    for (auto& l : {title, tag}) {
        l->setTranslatesAutoresizingMaskIntoConstraints(false);
        l->setFont(Font::system(10));
        root->addSubview(l);
    }
    title->setText("a much longer title than the row has room for");
    tag->setText("ad");
    // Lowers the title's resistance below the tag's, which keeps its default. With equal
    // priorities nothing would settle which of the two is squeezed.
    title->setContentCompressionResistancePriority(250, LayoutAxis::horizontal);
    // The tag's trailing edge is only limited, not pinned, so the pair may end short of the root's
    // right edge when the text is short.
    LayoutConstraint::activate({
        title->leadingAnchor().equalTo(root->leadingAnchor()),
        tag->leadingAnchor().equalTo(title->trailingAnchor(), 4),
        tag->trailingAnchor().atMost(root->trailingAnchor()),
        title->topAnchor().equalTo(root->topAnchor()),
        tag->topAnchor().equalTo(root->topAnchor()),
    });
    root->layoutIfNeeded();
    const double tagWidth = tag->intrinsicContentSize().width;
    // Makes sure that the title really is too long for the room left. Otherwise the checks below
    // would pass without any compression.
    ASSERT_GT(title->intrinsicContentSize().width, 100 - 4 - tagWidth);
    EXPECT_EQ(tag->frame().width(), tagWidth);
    EXPECT_EQ(title->frame().width(), 100 - 4 - tagWidth);  // the title gives way
    EXPECT_EQ(title->frame().height(), 12);

    // A shorter title hugs its text and the tag follows it.
    title->setText("hi");
    root->layoutIfNeeded();
    EXPECT_EQ(title->frame().width(), title->intrinsicContentSize().width);
    // The title now ends with its text and the tag keeps its 4 point distance, instead of the
    // title stretching over the free room.
    EXPECT_EQ(tag->frame().minX(), title->frame().maxX() + 4);
}

TEST(AutoLayoutTest, ButtonFollowsItsTitleFont) {
    auto root = View::make(Rect{0, 0, 300, 100});
    auto button = std::make_shared<Button>(ButtonType::system);
    button->setTranslatesAutoresizingMaskIntoConstraints(false);
    button->setTitle("广告");
    button->setContentEdgeInsets({0, 12, 0, 12});
    root->addSubview(button);
    // Pins only a corner, so the button's size comes entirely from its content.
    LayoutConstraint::activate(
        {button->leadingAnchor().equalTo(root->leadingAnchor()), button->topAnchor().equalTo(root->topAnchor())});
    root->layoutIfNeeded();
    // The two characters take 30 points and the edge insets add 12 on each side, 54 in all; the
    // line is 18 high.
    EXPECT_EQ(button->frame().size, (Size{30 + 24, 18}));
    // The font is changed on the inner label, not through the button, so the button has to notice
    // that its own size is out of date. At 20 points the text is 40 by 24.
    button->titleLabel().setFont(Font::system(20, Font::Weight::medium));
    root->layoutIfNeeded();
    EXPECT_EQ(button->frame().size, (Size{40 + 24, 24}));
}

TEST(AutoLayoutTest, WrappingLabelTakesItsHeightFromItsWidth) {
    auto root = View::make(Rect{0, 0, 30, 200});
    auto label = std::make_shared<Label>();
    label->setTranslatesAutoresizingMaskIntoConstraints(false);
    label->setFont(Font::system(10));
    // Zero lifts the limit on the number of lines, which lets the text wrap.
    label->setNumberOfLines(0);
    label->setText("hello world");
    root->addSubview(label);
    // The width is fixed by two edges and the height is left open, so the height can be known only
    // once the width of 30 is.
    LayoutConstraint::activate({label->leadingAnchor().equalTo(root->leadingAnchor()),
                                label->trailingAnchor().equalTo(root->trailingAnchor()),
                                label->topAnchor().equalTo(root->topAnchor())});
    root->layoutIfNeeded();
    // The text breaks into two lines of 12, which makes 24.
    EXPECT_EQ(label->frame(), (Rect{0, 0, 30, 24}));
}

TEST(AutoLayoutTest, RemovingASubtreeDropsConstraintsThatCrossOutOfIt) {
    auto root = View::make(Rect{0, 0, 200, 200});
    auto holder = constrained("holder");
    auto child = constrained("child");
    root->addSubview(holder);
    holder->addSubview(child);
    auto crossing = child->widthAnchor().equalTo(root->widthAnchor());
    auto inside = child->heightAnchor().equalTo(holder->heightAnchor());
    LayoutConstraint::activate({crossing, inside, holder->heightAnchor().equalTo(50)});
    // A constraint is installed on the closest view that contains both items. For a child and its
    // own parent that is the parent itself.
    EXPECT_EQ(crossing->installedOn(), root.get());
    EXPECT_EQ(inside->installedOn(), holder.get());
    // The removal separates the child from the root but not from the holder, so only the
    // constraint that crosses the cut is dropped.
    holder->removeFromSuperview();
    EXPECT_FALSE(crossing->isActive());
    EXPECT_TRUE(inside->isActive());

    // The moved tree lays out on its own.
    holder->layoutIfNeeded();
    // The holder's own height of 50 still reaches the child, although the holder has no superview
    // any more.
    EXPECT_EQ(child->frame().height(), 50);

    // A constraint naming a released view goes away with it.
    auto lonely = constrained("lonely");
    root->addSubview(lonely);
    auto pinned = lonely->widthAnchor().equalTo(root->widthAnchor());
    pinned->setActive(true);
    lonely->removeFromSuperview();
    lonely.reset();
    EXPECT_FALSE(pinned->isActive());
    // The test still owns the constraint, so its pointer to the released view must have been
    // cleared, not just its active state.
    EXPECT_EQ(pinned->firstItem(), nullptr);
    // Laying out once more shows that nothing in the root still refers to the released view.
    root->layoutIfNeeded();
}

TEST(AutoLayoutTest, WindowLaysOutOnTheMainLoopAfterAConstraintChange) {
    // The loop is shared by the whole process. Draining it first runs work that earlier tests left
    // queued.
    MainLoop::shared().drain();
    auto window = Window::make(Rect{0, 0, 200, 200});
    auto box = constrained("box");
    window->addSubview(box);
    auto width = box->widthAnchor().equalTo(50);
    LayoutConstraint::activate({width, box->heightAnchor().equalTo(20)});
    // The test never calls layoutIfNeeded; the window must have queued its own layout on the loop.
    MainLoop::shared().drain();
    EXPECT_EQ(box->frame().size, (Size{50, 20}));
    width->setConstant(70);
    // A new constant only schedules a layout, so the old width stays visible until the loop runs.
    EXPECT_EQ(box->frame().width(), 50);
    MainLoop::shared().drain();
    EXPECT_EQ(box->frame().width(), 70);
}

TEST(AutoLayoutTest, RootPlacedByConstraintsTakesItsSizeFromThem) {
    // The root is given no frame and no outer constraint, so its size can come only from its
    // child.
    auto root = constrained("root");
    auto a = constrained("a");
    root->addSubview(a);
    LayoutConstraint::activate(
        {a->leadingAnchor().equalTo(root->leadingAnchor(), 8), a->trailingAnchor().equalTo(root->trailingAnchor(), -8),
         a->topAnchor().equalTo(root->topAnchor(), 8), a->bottomAnchor().equalTo(root->bottomAnchor(), -8),
         a->widthAnchor().equalTo(100), a->heightAnchor().equalTo(30)});
    root->layoutIfNeeded();
    // The child's size plus 8 on each side: 8 + 100 + 8 = 116 and 8 + 30 + 8 = 46.
    EXPECT_EQ(root->bounds().size, (Size{116, 46}));
    EXPECT_EQ(a->frame(), (Rect{8, 8, 100, 30}));
}

// ---- Stack views ----------------------------------------------------------------------------------------------

std::shared_ptr<View> fixed(double w, double h) {
    auto v = constrained();
    // Each constraint names only this view, so they can be activated before it has a superview. No
    // reference is kept here, because being active is enough to make them last.
    LayoutConstraint::activate({v->widthAnchor().equalTo(w), v->heightAnchor().equalTo(h)});
    return v;
}

TEST(StackViewTest, HiddenMiddleRowCollapses) {
    auto root = View::make(Rect{0, 0, 200, 400});
    auto rows = std::vector<std::shared_ptr<View>>{fixed(100, 40), fixed(100, 40), fixed(100, 40)};
    auto stack = std::make_shared<StackView>(rows);
    stack->setTranslatesAutoresizingMaskIntoConstraints(false);
    stack->setAxis(LayoutAxis::vertical);
    stack->setAlignment(StackAlignment::leading);
    stack->setSpacing(10);
    root->addSubview(stack);
    // Only the corner is pinned; the stack's size has to follow from its rows and spacing.
    LayoutConstraint::activate(
        {stack->topAnchor().equalTo(root->topAnchor()), stack->leadingAnchor().equalTo(root->leadingAnchor())});
    root->layoutIfNeeded();
    // Three rows of 40 and two gaps of 10 make 140, and the third row starts after two rows and
    // two gaps, at 100.
    EXPECT_EQ(stack->frame(), (Rect{0, 0, 100, 140}));
    EXPECT_EQ(rows[2]->frame().minY(), 100);

    rows[1]->setHidden(true);
    root->layoutIfNeeded();
    // Hiding takes out the row and one gap, 40 + 10 + 40 = 90. If the gap stayed, the height would
    // be 100.
    EXPECT_EQ(stack->frame().height(), 90);
    EXPECT_EQ(rows[2]->frame().minY(), 50);

    rows[1]->setHidden(false);
    root->layoutIfNeeded();
    EXPECT_EQ(stack->frame().height(), 140);
    // The row returns to its old place, so hiding must not have removed it from the stack's order.
    EXPECT_EQ(rows[1]->frame().minY(), 50);
}

TEST(StackViewTest, FillEquallySplitsTheWidthExactly) {
    auto root = View::make(Rect{0, 0, 400, 100});
    std::vector<std::shared_ptr<View>> cells;
    for (int i = 0; i < 3; ++i) cells.push_back(constrained());
    auto stack = std::make_shared<StackView>(cells);
    stack->setTranslatesAutoresizingMaskIntoConstraints(false);
    stack->setDistribution(StackDistribution::fillEqually);
    stack->setSpacing(10);
    root->addSubview(stack);
    LayoutConstraint::activate({stack->leadingAnchor().equalTo(root->leadingAnchor()),
                                stack->topAnchor().equalTo(root->topAnchor()), stack->widthAnchor().equalTo(320),
                                stack->heightAnchor().equalTo(50)});
    root->layoutIfNeeded();
    // The two gaps take 20 of the 320, and the remaining 300 is split into three cells of 100. The
    // cells have no size of their own.
    EXPECT_EQ(cells[0]->frame(), (Rect{0, 0, 100, 50}));
    EXPECT_EQ(cells[1]->frame(), (Rect{110, 0, 100, 50}));
    EXPECT_EQ(cells[2]->frame(), (Rect{220, 0, 100, 50}));

    // Two cells share the same width.
    cells[2]->removeFromSuperview();
    root->layoutIfNeeded();
    // Leaving the superview also takes the cell off the arranged list; if it stayed there it would
    // still claim a share. Two cells then get (320 - 10) / 2 = 155 each.
    ASSERT_EQ(stack->arrangedSubviews().size(), 2u);
    EXPECT_EQ(cells[0]->frame().width(), 155);
    EXPECT_EQ(cells[1]->frame(), (Rect{165, 0, 155, 50}));
}

TEST(StackViewTest, AlignmentAndDistributionsPlaceTheViews) {
    auto root = View::make(Rect{0, 0, 400, 100});
    auto a = fixed(20, 10), b = fixed(40, 30), c = fixed(20, 20);
    auto stack = std::make_shared<StackView>(std::vector<std::shared_ptr<View>>{a, b, c});
    stack->setTranslatesAutoresizingMaskIntoConstraints(false);
    stack->setAlignment(StackAlignment::center);
    stack->setSpacing(6);
    root->addSubview(stack);
    LayoutConstraint::activate(
        {stack->leadingAnchor().equalTo(root->leadingAnchor()), stack->topAnchor().equalTo(root->topAnchor())});
    root->layoutIfNeeded();
    // Hugs its content: 20 + 6 + 40 + 6 + 20 wide, as high as the highest.
    EXPECT_EQ(stack->frame(), (Rect{0, 0, 92, 30}));
    // Centred in a height of 30, a view 10 high starts at 10 and one 20 high at 5. The last starts
    // at 20 + 6 + 40 + 6 = 72.
    EXPECT_EQ(a->frame(), (Rect{0, 10, 20, 10}));
    EXPECT_EQ(c->frame(), (Rect{72, 5, 20, 20}));

    stack->setAlignment(StackAlignment::trailing);
    root->layoutIfNeeded();
    // In a horizontal stack the trailing alignment means the bottom edge.
    EXPECT_EQ(a->frame().maxY(), 30);

    // Equal spacing spreads the leftover room into equal gaps.
    stack->setDistribution(StackDistribution::equalSpacing);
    // The views take 80 of the 200, and the other 120 becomes two gaps of 60, far above the
    // spacing of 6. The views therefore start at 0, 80 and 180.
    auto width = stack->widthAnchor().equalTo(200);
    width->setActive(true);
    root->layoutIfNeeded();
    EXPECT_EQ(a->frame().minX(), 0);
    EXPECT_EQ(b->frame().minX(), 80);
    EXPECT_EQ(c->frame().minX(), 180);

    // Custom spacing after one view.
    stack->setDistribution(StackDistribution::fill);
    // Without the fixed width the stack hugs its content again, so the spacings can be read
    // straight from the positions.
    width->setActive(false);
    stack->setCustomSpacing(0, *a);
    root->layoutIfNeeded();
    // The custom 0 replaces the 6 after the first view only: the second starts at 20 and the third
    // at 20 + 40 + 6 = 66.
    EXPECT_EQ(b->frame().minX(), 20);
    EXPECT_EQ(c->frame().minX(), 66);
}

TEST(StackViewTest, FillProportionallyFollowsIntrinsicWidths) {
    auto root = View::make(Rect{0, 0, 400, 100});
    auto first = std::make_shared<Label>();
    auto second = std::make_shared<Label>();
    // A monospaced font makes the widths proportional to the number of characters, 6 points each,
    // so the ratio is exactly 1 to 2.
    first->setFont(Font::monospaced(10));
    second->setFont(Font::monospaced(10));
    first->setText("aaaaa");        // 30
    second->setText("aaaaaaaaaa");  // 60
    auto stack = std::make_shared<StackView>(std::vector<std::shared_ptr<View>>{first, second});
    stack->setTranslatesAutoresizingMaskIntoConstraints(false);
    stack->setDistribution(StackDistribution::fillProportionally);
    stack->setSpacing(10);
    root->addSubview(stack);
    LayoutConstraint::activate({stack->leadingAnchor().equalTo(root->leadingAnchor()),
                                stack->topAnchor().equalTo(root->topAnchor()), stack->widthAnchor().equalTo(190)});
    root->layoutIfNeeded();
    // After the gap 190 - 10 = 180 is left, shared 30 to 60, so the labels get 60 and 120.
    EXPECT_EQ(first->frame().width(), 60);
    EXPECT_EQ(second->frame(), (Rect{70, 0, 120, 12}));

    // New content, new proportions.
    second->setText("aaaaa");
    root->layoutIfNeeded();
    // The proportions must be taken again from the new text: 30 to 30 splits the 180 into 90 and
    // 90.
    EXPECT_EQ(first->frame().width(), 90);
    EXPECT_EQ(second->frame(), (Rect{100, 0, 90, 12}));
}

}  // namespace
}  // namespace qor::platform::ui
