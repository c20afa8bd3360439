/*
 * Checks rectangles, insets, affine transforms, paths, colours and fonts against results worked
 * out by hand. Each test builds its own values and shares no state with the others, so they can
 * run in any order. Whole-number results are mostly compared exactly, while points and widths that
 * pass through sines or matrix products get a small tolerance.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "qor/platform/ui/AffineTransform.h"
#include "qor/platform/ui/Color.h"
#include "qor/platform/ui/EdgeInsets.h"
#include "qor/platform/ui/Font.h"
#include "qor/platform/ui/Path.h"
#include "qor/platform/ui/Rect.h"

namespace qor::platform::ui {
namespace {

void expectNear(Point a, Point b) {
    EXPECT_NEAR(a.x, b.x, 1e-9);
    EXPECT_NEAR(a.y, b.y, 1e-9);
}

TEST(RectTest, IntersectionOverlapTouchAndApart) {
    const Rect a{0, 0, 100, 50};
    // The overlap runs from the larger minimum to the smaller maximum: x from 50 to 100 and y from
    // 25 to 50, hence 50 by 25.
    EXPECT_EQ(a.intersection({50, 25, 100, 100}), (Rect{50, 25, 50, 25}));
    // Touching along an edge overlaps along a line: zero width, not null.
    const Rect edge = a.intersection({100, 0, 10, 10});
    EXPECT_FALSE(edge.isNull());
    EXPECT_EQ(edge.width(), 0);
    EXPECT_TRUE(edge.isEmpty());
    EXPECT_TRUE(a.intersection({200, 0, 10, 10}).isNull());
    // Null absorbs an intersection but is neutral in a union, as the union test shows.
    EXPECT_TRUE(Rect::null().intersection(a).isNull());
}

TEST(RectTest, NegativeSizesReadStandardized) {
    const Rect r{10, 10, -4, -6};
    // A width of -4 from x 10 covers 6 to 10, and a height of -6 covers 4 to 10.
    EXPECT_EQ(r.minX(), 6);
    EXPECT_EQ(r.maxY(), 10);
    EXPECT_EQ(r.standardized(), (Rect{6, 4, 4, 6}));
    EXPECT_TRUE(r.contains(Point{7, 5}));
    EXPECT_FALSE(r.contains(Point{10, 10}));  // max edges are outside
}

TEST(RectTest, UnionAndInsets) {
    EXPECT_EQ((Rect{0, 0, 10, 10}).united({20, 5, 5, 30}), (Rect{0, 0, 25, 35}));
    EXPECT_EQ(Rect::null().united({1, 2, 3, 4}), (Rect{1, 2, 3, 4}));
    // Left and right take 6 from the width of 100, top and bottom take 4 from the height of 50.
    EXPECT_EQ((EdgeInsets{.top = 1, .left = 2, .bottom = 3, .right = 4}).inset({0, 0, 100, 50}), (Rect{2, 1, 94, 46}));
    // The insets want 80 of a height of 50, so the height stops at 0 instead of -30, while y still
    // moves down by the top inset.
    EXPECT_EQ((EdgeInsets{.top = 40, .left = 0, .bottom = 40, .right = 0}).inset({0, 0, 10, 50}), (Rect{0, 40, 10, 0}));
    // Taking 6 from both sides of a width of 10 gives null here, unlike EdgeInsets, which clamps
    // to zero.
    EXPECT_TRUE((Rect{0, 0, 10, 10}).insetBy(6, 0).isNull());
}

TEST(AffineTransformTest, ComposesInOrder) {
    const auto t = AffineTransform::scale(2, 3).concatenating(AffineTransform::translation(10, 20));
    // Scaling comes first: (1, 1) becomes (2, 3), and the translation then adds (10, 20).
    expectNear(t.apply(Point{1, 1}), {12, 23});
    // translatedBy translates first, then applies the receiver.
    const auto u = AffineTransform::scale(2, 3).translatedBy(10, 20);
    // The point moves to (11, 21) before it is scaled by 2 and 3.
    expectNear(u.apply(Point{1, 1}), {22, 63});
    expectNear(AffineTransform::rotation(std::numbers::pi / 2).apply(Point{1, 0}), {0, 1});
}

TEST(AffineTransformTest, InverseUndoesAndBoundingBox) {
    const auto t = AffineTransform::rotation(0.3).scaledBy(2, 0.5).translatedBy(7, -3);
    expectNear(t.inverted().apply(t.apply(Point{3, 4})), {3, 4});
    const Rect box = AffineTransform::rotation(std::numbers::pi / 4).apply(Rect{-1, -1, 2, 2});
    // The corners of this square lie the square root of 2 from the origin, and an eighth turn puts
    // them on the axes.
    EXPECT_NEAR(box.width(), 2 * std::sqrt(2.0), 1e-9);
    EXPECT_NEAR(box.minX(), -std::sqrt(2.0), 1e-9);
    // A singular transform inverts to itself rather than to infinities.
    EXPECT_EQ(AffineTransform::scale(0, 1).inverted(), AffineTransform::scale(0, 1));
}

TEST(PathTest, ArcsFoldTheirSweepIntoOneTurn) {
    constexpr double pi = std::numbers::pi;
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        double start, end;
        bool clockwise;
        // One curve covers at most a quarter turn: a sweep of three quarters needs 3, and 9 pi
        // folds to half a turn, which needs 2.
        std::size_t curves;
        Point last;  // where the arc ends, around (0, 0) with radius 10
    };
    const Case cases[] = {
        {"quarter clockwise", 0, pi / 2, true, 1, {0, 10}},
        {"backwards clockwise goes the long way", 0, -pi / 2, true, 3, {0, -10}},
        {"quarter counterclockwise", 0, -pi / 2, false, 1, {0, -10}},
        {"many turns clockwise", 0, -9 * pi, true, 2, {-10, 0}},
        {"many turns counterclockwise", 0, 9 * pi, false, 2, {-10, 0}},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        Path p;
        p.addArc({0, 0}, 10, t.start, t.end, t.clockwise);
        // The extra element is the moveTo that opens the arc.
        ASSERT_EQ(p.elements().size(), t.curves + 1);
        EXPECT_EQ(p.elements().front().kind, Path::Kind::moveTo);
        const Point end = p.elements().back().points[2];
        EXPECT_NEAR(end.x, t.last.x, 1e-6);
        EXPECT_NEAR(end.y, t.last.y, 1e-6);
    }
    // So many turns that one turn is below the sweep's precision: some arc of at most one turn, at once.
    for (const bool clockwise : {true, false}) {
        Path p;
        // Neighbouring doubles near 1e20 are 16384 apart, so the end angle has no meaning within a
        // turn. Only the count is checked: a moveTo and one to four curves.
        p.addArc({0, 0}, 10, 0, clockwise ? -1e20 : 1e20, clockwise);
        EXPECT_GE(p.elements().size(), 2u);
        EXPECT_LE(p.elements().size(), 5u);
    }
    // A start or end that is not finite must add nothing, not even the moveTo.
    for (const double angle : {inf, -inf, std::nan("")}) {
        Path p;
        p.addArc({0, 0}, 10, 0, angle, true);
        p.addArc({0, 0}, 10, angle, 0, false);
        EXPECT_TRUE(p.isEmpty());
    }
}

TEST(ColorTest, HexAndText) {
    EXPECT_EQ(Color::hex(0x1677FF), Color::rgb(0x16 / 255.0, 0x77 / 255.0, 1.0));
    EXPECT_EQ(Color::hex(0xE5E6EB).toString(), "#E5E6EB");
    // 0.5 * 255 is 127.5, which rounds to 128, or 80 in hex. Alpha comes last and is left out for
    // the opaque colours here.
    EXPECT_EQ(Color::white(0.5, 0.5).toString(), "#80808080");
    // NaN and -1 become 0 and 2 becomes 1, so only green remains.
    EXPECT_EQ(Color::rgb(NAN, 2, -1).toString(), "#00FF00");
    EXPECT_TRUE(Color::black().withAlpha(0).isClear());
}

TEST(FontTest, FactoriesAndMetrics) {
    const Font f = Font::system(20, Font::Weight::medium);
    EXPECT_EQ(f.design, Font::Design::standard);
    EXPECT_DOUBLE_EQ(f.lineHeight(), 24);
    // The descender counts as a positive distance below the baseline, so the two add up.
    EXPECT_DOUBLE_EQ(f.ascender() + f.descender(), f.lineHeight());
    EXPECT_TRUE(Font::monospacedDigitSystem(12).monospacedDigits);
    EXPECT_EQ(Font::monospaced(12).design, Font::Design::monospaced);
    ASSERT_TRUE(f.withDesign(Font::Design::serif).has_value());
    EXPECT_EQ(f.withDesign(Font::Design::serif)->pointSize, 20);
}

}  // namespace
}  // namespace qor::platform::ui
