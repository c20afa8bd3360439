/*
 * Checks the text model by comparing measured widths, line texts, scales and segments with sums
 * worked out by hand from the per-character advances. The first tests call TextMetrics directly
 * for advances, wrapping, truncation, fitting, styled runs and UTF-8 decoding; the Label tests
 * then check that the view passes its settings into the same model and rounds the result up. Most
 * cases use a 10 point system font, so an advance of 0.556 em reads as 5.56 points. A change to an
 * advance, a weight factor or the line height therefore shifts many expectations at once.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qor/platform/ui/Label.h"
#include "qor/platform/ui/TextMetrics.h"

namespace qor::platform::ui {
namespace {

// Reduces a layout to its line strings, so a failed comparison prints the break positions instead
// of nested segments.
std::vector<std::string> texts(const TextMetrics::Layout& layout) {
    std::vector<std::string> out;
    for (const auto& line : layout.lines) out.push_back(line.text);
    return out;
}

TextMetrics::Options oneLine(double width, LineBreakMode mode = LineBreakMode::truncateTail) {
    TextMetrics::Options o;
    o.width = width;
    o.numberOfLines = 1;
    o.lineBreakMode = mode;
    return o;
}

TEST(TextMetricsTest, AdvancesFollowTheModel) {
    struct Case {
        const char* name;
        std::string text;
        Font font;
        double kern;
        double expected;
    };
    // Each row isolates one rule, and its sum can be redone by hand: "Hi" is (0.722 + 0.222) * 10
    // = 9.44, four ideographs with kern are 4 * 12 + 3 * 0.2 = 48.6, and a semibold "a" is 0.556 *
    // 20 * 1.05 = 11.676.
    const Case cases[] = {
        {"latin table", "Hi", Font::system(10), 0, 9.44},
        {"cjk is one em", "查看详情", Font::system(12), 0, 48},
        {"kern between characters only", "查看详情", Font::system(12), 0.2, 48.6},
        {"weight scales latin", "a", Font::system(20, Font::Weight::semibold), 0, 11.676},
        {"weight leaves cjk", "广", Font::system(20, Font::Weight::bold), 0, 20},
        {"monospaced design", "ab1", Font::monospaced(10), 0, 18},
        {"proportional digits", "17", Font::system(10), 0, 9.7},
        {"monospaced digits", "17", Font::monospacedDigitSystem(10), 0, 11.12},
        {"serif is narrower", "a", Font::system(10).withDesign(Font::Design::serif).value(), 0, 5.3376},
        {"combining mark adds nothing", "e\xCC\x81", Font::system(10), 0, 5.56},
        {"other scripts", "\xD0\x96", Font::system(10), 0, 6},
        {"emoji", "\xF0\x9F\x98\x80", Font::system(10), 0, 10},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        EXPECT_NEAR(TextMetrics::width(t.text, t.font, t.kern), t.expected, 1e-9);
    }
}

TEST(TextMetricsTest, WrapsAtSpacesAndAroundCjk) {
    TextMetrics::Options o;
    o.width = 30;
    o.numberOfLines = 0;
    o.lineBreakMode = LineBreakMode::wordWrap;
    // "hello " takes 23.9 of the 30 points and "w" would bring it to 31.12, so the break falls
    // after the space. That space hangs, and the wider line is "world" at 23.89.
    const auto latin = TextMetrics::layout("hello world", Font::system(10), o);
    EXPECT_EQ(texts(latin), (std::vector<std::string>{"hello", "world"}));
    EXPECT_NEAR(latin.size.width, 23.89, 1e-9);
    EXPECT_NEAR(latin.size.height, 24, 1e-9);
    EXPECT_FALSE(latin.truncated);

    // Two 12 point ideographs take 24 points and a third would need 36, so each line holds two
    // without any space to break at.
    const auto cjk = TextMetrics::layout("查看详情查看", Font::system(12), o);
    EXPECT_EQ(texts(cjk), (std::vector<std::string>{"查看", "详情", "查看"}));

    // A word longer than the line breaks between characters; explicit breaks always break.
    const auto longWord = TextMetrics::layout("abcdefghij\nx", Font::system(10), o);
    // "abcde" is 27.24 wide; "f" adds 2.78 and passes the limit by only 0.02, so small changes to
    // the advances move this break.
    EXPECT_EQ(texts(longWord), (std::vector<std::string>{"abcde", "fghij", "x"}));

    // Word wrap moves a word that does not fit; character wrap splits it.
    EXPECT_EQ(texts(TextMetrics::layout("ab cdefgh", Font::system(10), o)),
              (std::vector<std::string>{"ab", "cdefg", "h"}));
    o.lineBreakMode = LineBreakMode::charWrap;
    EXPECT_EQ(texts(TextMetrics::layout("ab cdefgh", Font::system(10), o)),
              (std::vector<std::string>{"ab cd", "efgh"}));
}

TEST(TextMetricsTest, TruncatesPerMode) {
    struct Case {
        LineBreakMode mode;
        std::string expected;
    };
    // The ellipsis takes 10 of the 30 points and leaves 20 for text. The tail keeps "hell" (15.56)
    // because "o" would make 21.12; the middle takes h, d, e, l in turn for 18.9, and the next "l"
    // no longer fits. Clip and word wrap spend nothing on an ellipsis, so "hello" fits whole.
    const Case cases[] = {
        {LineBreakMode::truncateTail, "hell\u2026"},
        {LineBreakMode::truncateHead, "\u2026orld"},
        {LineBreakMode::truncateMiddle, "he\u2026ld"},
        {LineBreakMode::clip, "hello"},
        {LineBreakMode::wordWrap, "hello"},
    };
    for (const Case& t : cases) {
        const auto layout = TextMetrics::layout("hello world", Font::system(10), oneLine(30, t.mode));
        ASSERT_EQ(layout.lines.size(), 1u);
        EXPECT_EQ(layout.lines[0].text, t.expected) << static_cast<int>(t.mode);
        EXPECT_LE(layout.lines[0].width, 30);
        EXPECT_TRUE(layout.truncated);
    }
    // Text that fits is left alone; text after a line break shows as truncation on a single line.
    EXPECT_EQ(texts(TextMetrics::layout("hello", Font::system(10), oneLine(30))), (std::vector<std::string>{"hello"}));
    // Width is not the cause here: 100 points leave ample room, but the text after the break is
    // left over and so the ellipsis appears.
    EXPECT_EQ(texts(TextMetrics::layout("hi\nthere", Font::system(10), oneLine(100))),
              (std::vector<std::string>{"hi\u2026"}));
}

TEST(TextMetricsTest, LineLimitEndsTheLastLineWithAnEllipsis) {
    TextMetrics::Options o;
    o.width = 40;
    o.numberOfLines = 2;
    o.lineBreakMode = LineBreakMode::truncateTail;
    // "one two" is 35.02 wide, and a space plus the "t" of "three" would reach 40.58, so the first
    // line ends there. Only the last permitted line gives up room for the ellipsis.
    const auto layout = TextMetrics::layout("one two three four five", Font::system(10), o);
    ASSERT_EQ(layout.lines.size(), 2u);
    EXPECT_EQ(layout.lines[0].text, "one two");
    // The ellipsis is three bytes in UTF-8, hence the last three bytes of the string are compared.
    EXPECT_EQ(layout.lines[1].text.substr(layout.lines[1].text.size() - 3), "\u2026");
    EXPECT_LE(layout.lines[1].width, 40);
    EXPECT_TRUE(layout.truncated);
}

TEST(TextMetricsTest, FitToWidthScalesDownToTheMinimumThenTruncates) {
    auto o = oneLine(40);
    o.adjustsFontSizeToFitWidth = true;
    o.minimumScaleFactor = 0.8;
    // Natural width 47.79: scaled by 40 / 47.79, inside the minimum.
    const auto fits = TextMetrics::layout("hello world", Font::system(10), o);
    EXPECT_NEAR(fits.scale, 40 / 47.79, 1e-12);
    EXPECT_EQ(fits.lines[0].text, "hello world");
    EXPECT_NEAR(fits.lines[0].width, 40, 1e-9);
    EXPECT_FALSE(fits.truncated);
    EXPECT_NEAR(fits.lines[0].segments[0].font.pointSize, 10 * fits.scale, 1e-12);

    // The needed scale of about 0.837 is now below the minimum, so it stops at 0.9. The text is
    // still 43.01 wide at 9 points, and truncation keeps "hello w" (28.01) plus a 9 point
    // ellipsis.
    o.minimumScaleFactor = 0.9;
    const auto floor = TextMetrics::layout("hello world", Font::system(10), o);
    EXPECT_DOUBLE_EQ(floor.scale, 0.9);
    EXPECT_TRUE(floor.truncated);
    EXPECT_LE(floor.lines[0].width, 40);
    EXPECT_EQ(floor.lines[0].text, "hello w\u2026");

    // The minimum factor is still 0.9 here, which shows that it has no effect unless fitting is
    // switched on.
    o.adjustsFontSizeToFitWidth = false;
    EXPECT_DOUBLE_EQ(TextMetrics::layout("hello world", Font::system(10), o).scale, 1);
}

TEST(TextMetricsTest, StyledRunsKeepTheirFontsAndSegments) {
    StyledText text;
    // The third attribute is the kern. The second run sets none and so takes the base kern of 0.
    text.append("ab", {Font::system(10), std::nullopt, 1.0, std::nullopt});
    text.append("广告", {Font::system(20), std::nullopt, std::nullopt, std::nullopt});
    const auto layout = TextMetrics::layout(text, Font::system(14), 0, TextMetrics::Options{});
    ASSERT_EQ(layout.lines.size(), 1u);
    const auto& line = layout.lines[0];
    ASSERT_EQ(line.segments.size(), 2u);
    EXPECT_NEAR(line.segments[1].x, 5.56 + 1 + 5.56 + 1, 1e-9);  // "b" keeps its kern before the next run
    EXPECT_NEAR(line.width, 13.12 + 40, 1e-9);
    EXPECT_NEAR(line.height, 24, 1e-9);  // the largest font decides
}

TEST(TextMetricsTest, DecodesInvalidUtf8AsReplacementCharacters) {
    // The literal is split because a hex escape takes every hex digit that follows, and "b" would
    // be read as part of it.
    EXPECT_EQ(TextMetrics::decode("a\xFF"
                                  "b"),
              (std::u32string{U'a', 0xFFFD, U'b'}));
    // A three-byte sequence cut short yields one replacement for each byte present, not one for
    // the whole sequence.
    EXPECT_EQ(TextMetrics::decode("\xE6\x9F"), (std::u32string{0xFFFD, 0xFFFD}));
    EXPECT_EQ(TextMetrics::decode("\xC0\xAF"), (std::u32string{0xFFFD, 0xFFFD}));  // overlong
    EXPECT_EQ(TextMetrics::decode("\xE6\x9F\xA5"), (std::u32string{U'查'}));
    EXPECT_EQ(TextMetrics::encode(U'查'), "\xE6\x9F\xA5");
}

TEST(LabelTest, IntrinsicSizeIsTheTextRoundedUp) {
    auto label = View::make<Label>();
    EXPECT_EQ(label->intrinsicContentSize(), (Size{0, 0}));
    label->setFont(Font::system(10));
    label->setText("Hi");
    // 9.44 rounds up to 10, and the height is 1.2 * 10.
    EXPECT_EQ(label->intrinsicContentSize(), (Size{10, 12}));

    StyledText cta("上滑或轻触", {Font::system(20, Font::Weight::medium), Color::white(), 0.6, std::nullopt});
    label->setAttributedText(cta);
    EXPECT_EQ(label->text(), "上滑或轻触");
    // Five ideographs at 20 points plus four kerns of 0.6 give 102.4, rounded up to 103; the
    // medium weight does not widen CJK.
    EXPECT_EQ(label->intrinsicContentSize(), (Size{103, 24}));
    // Plain text drops the runs.
    label->setText("x");
    EXPECT_FALSE(label->attributedText().has_value());

    label->setText("hello world");
    label->setNumberOfLines(0);
    // The preferred width makes the intrinsic size wrap into two lines, while sizeThatFits below
    // wraps at the width it is given, where 47.79 fits on one line.
    label->setPreferredMaxLayoutWidth(30);
    EXPECT_EQ(label->intrinsicContentSize(), (Size{24, 24}));
    EXPECT_EQ(label->sizeThatFits({100, 0}), (Size{48, 12}));
    EXPECT_FALSE(label->isUserInteractionEnabled());
}

TEST(LabelTest, DisplaysTruncatedOrFittedTextInItsBounds) {
    auto label = View::make<Label>(Rect{0, 0, 30, 20});
    label->setFont(Font::system(10));
    label->setText("hello world");
    EXPECT_EQ(label->displayedLayout().lines[0].text, "hell\u2026");

    label->setAdjustsFontSizeToFitWidth(true);
    // The needed scale, about 0.628, lies above this minimum, so the whole text shows.
    label->setMinimumScaleFactor(0.5);
    const auto fitted = label->displayedLayout();
    EXPECT_EQ(fitted.lines[0].text, "hello world");
    EXPECT_NEAR(fitted.scale, 30 / 47.79, 1e-12);

    label->setAdjustsFontSizeToFitWidth(false);
    label->setFrame({0, 0, 100, 20});
    label->setTextAlignment(TextAlignment::center);
    const auto rects = label->lineRects();
    ASSERT_EQ(rects.size(), 1u);
    EXPECT_NEAR(rects[0].minX(), (100 - 47.79) / 2, 1e-9);
    EXPECT_NEAR(rects[0].minY(), 4, 1e-9);  // centred vertically: (20 - 12) / 2
}

}  // namespace
}  // namespace qor::platform::ui
