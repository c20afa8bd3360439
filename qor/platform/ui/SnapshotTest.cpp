/*
 * Draws small view trees with Snapshot and checks them by reading back single pixels or counting
 * dark and coloured ones, with tolerances and thresholds instead of stored reference pictures. The
 * trees are built in the tests or by snapshotOfText and symbolPicture; at, expectColor, inkIn and
 * differingPixels read the result. Unless a scale is given or the view sits in a window, one point
 * is one pixel, so layout coordinates double as pixel coordinates. Two tests change process-wide
 * state, the main screen and the log sink, and put it back themselves. The font caches are
 * released once, after the tests have run.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "qor/platform/device/Screen.h"
#include "qor/platform/image/Bitmap.h"
#include "qor/platform/ui/Image.h"
#include "qor/platform/ui/ImageView.h"
#include "qor/platform/ui/Label.h"
#include "qor/platform/ui/Layer.h"
#include "qor/platform/ui/Snapshot.h"
#include "qor/platform/ui/UiLog.h"
#include "qor/platform/ui/View.h"
#include "qor/platform/ui/Window.h"

namespace qor::platform::ui {
namespace {

// Channels are int, not bytes, so that differences between them can go negative and failures print
// as numbers.
struct Pixel {
    int r, g, b, a;
};

// Pixels lie row by row, four bytes each: (5, 5) in a picture 100 wide starts at byte (5 * 100 +
// 5) * 4 = 2020. There is no range check here, so callers must keep x and y inside the picture.
Pixel at(const Image& img, int x, int y) {
    const std::size_t i =
        (static_cast<std::size_t>(y) * static_cast<std::size_t>(img.pixelWidth()) + static_cast<std::size_t>(x)) * 4;
    const auto& p = img.rgba();
    return {p[i], p[i + 1], p[i + 2], p[i + 3]};
}

// Allows `tolerance` on each channel separately and ignores alpha. The checks are EXPECT, so one
// wrong pixel does not hide the results of those after it.
void expectColor(const Image& img, int x, int y, int r, int g, int b, int tolerance = 2) {
    const Pixel p = at(img, x, y);
    EXPECT_NEAR(p.r, r, tolerance) << "at " << x << "," << y;
    EXPECT_NEAR(p.g, g, tolerance) << "at " << x << "," << y;
    EXPECT_NEAR(p.b, b, tolerance) << "at " << x << "," << y;
}

// The card covers 10...50 both ways in the root. The overhang's frame is relative to the card, so
// it covers 40...70 in the root and only its part up to 50 may show: green at (42, 42), white at
// (55, 55).
TEST(SnapshotTest, DrawsBackgroundsCornersBordersClipsAndAlpha) {
    auto root = View::make(Rect{0, 0, 100, 60});
    root->setBackgroundColor(Color::white());
    auto card = View::make(Rect{10, 10, 40, 40});
    card->setBackgroundColor(Color::rgb(0, 0, 1));
    card->layer().setCornerRadius(10);
    card->layer().setBorderWidth(2);
    card->layer().setBorderColor(Color::black());
    card->setClipsToBounds(true);
    auto overhang = View::make(Rect{30, 30, 30, 30});  // clipped by the card
    overhang->setBackgroundColor(Color::rgb(0, 1, 0));
    card->addSubview(overhang);
    auto faded = View::make(Rect{60, 10, 30, 30});
    faded->setBackgroundColor(Color::black());
    faded->setAlpha(0.5);
    auto hidden = View::make(Rect{60, 40, 30, 20});
    hidden->setBackgroundColor(Color::black());
    hidden->setHidden(true);
    root->addSubview(card);
    root->addSubview(faded);
    root->addSubview(hidden);

    // The root is in no window and no scale is given, so 100 x 60 points become 100 x 60 pixels.
    auto img = Snapshot::image(*root);
    ASSERT_NE(img, nullptr);
    EXPECT_EQ(img->pixelWidth(), 100);
    EXPECT_EQ(img->pixelHeight(), 60);
    expectColor(*img, 5, 5, 255, 255, 255);
    expectColor(*img, 30, 25, 0, 0, 255);      // inside the card
    // The corner's arc has its centre at (20, 20) and radius 10. The centre of this pixel, (11.5,
    // 11.5), is about 12 away, so the white root must show through.
    expectColor(*img, 11, 11, 255, 255, 255);  // outside the rounded corner
    expectColor(*img, 10, 30, 0, 0, 0);        // border
    expectColor(*img, 42, 42, 0, 255, 0);      // the overhang inside the card
    expectColor(*img, 55, 55, 255, 255, 255);  // the overhang clipped away
    // Black at alpha 0.5 over white gives 127.5 in each channel; the wider tolerance leaves room
    // for rounding.
    expectColor(*img, 75, 25, 128, 128, 128, 3);
    expectColor(*img, 75, 50, 255, 255, 255);  // hidden
}

TEST(SnapshotTest, DrawsGradientsImagesAndScales) {
    auto root = View::make(Rect{0, 0, 20, 40});
    auto gradient = std::make_shared<GradientLayer>();
    gradient->setFrame({0, 0, 20, 40});
    gradient->setColors({Color::black(), Color::white()});
    root->layer().addSublayer(gradient);
    // Fitting a square picture into 20 x 10 points makes it 10 x 10, centred at 5...15 points,
    // which is pixels 10...30 at scale 2. The gradient stays visible on both sides of it.
    auto picture = std::make_shared<ImageView>(Image::filled({10, 10}, Color::rgb(1, 0, 0)));
    picture->setFrame({0, 0, 20, 10});
    picture->setContentMode(ContentMode::scaleAspectFit);
    root->addSubview(picture);

    auto img = Snapshot::image(*root, {2, Color::white()});
    ASSERT_NE(img, nullptr);
    EXPECT_EQ(img->pixelWidth(), 40);
    EXPECT_DOUBLE_EQ(img->scale(), 2);
    expectColor(*img, 20, 10, 255, 0, 0);  // the image, fitted into the middle 10 x 10
    // Row 10 of 80 is about an eighth of the way down, where an even ramp from black to white has
    // reached roughly 33. The limit of 80 checks the direction of the gradient without fixing its
    // exact values.
    const Pixel side = at(*img, 2, 10);    // beside the fitted image: the gradient's dark top
    EXPECT_LT(side.r, 80);
    // Row 78 of 80 is almost at the white end, about 250 on an even ramp.
    const Pixel bottom = at(*img, 20, 78);
    EXPECT_GT(bottom.r, 230);
}

// Scaling samples between source pixels; at the picture's edge there is nothing beyond it to sample, so the
// edge pixel must keep the edge's colour instead of fading into what lies under the picture.
TEST(SnapshotTest, AScaledPicturesEdgePixelsKeepTheirSourcesColours) {
    // The four source pixels are numbered row by row: 0 top left, 1 top right, 2 bottom left, 3
    // bottom right. The `quadrant` numbers below index `colours` in the same order.
    image::Bitmap quadrants = image::Bitmap::ofSize(2, 2);
    const std::uint8_t colours[4][3] = {{200, 0, 0}, {0, 0, 200}, {0, 150, 0}, {20, 20, 20}};
    for (std::size_t i = 0; i < 4; ++i) {
        for (std::size_t c = 0; c < 3; ++c) quadrants.pixels[i * 4 + c] = colours[i][c];
        // Opaque sources mean that any white in the result comes from the canvas. An edge pixel
        // half faded into it would turn {200, 0, 0} into about {228, 128, 128}, far beyond the
        // tolerance.
        quadrants.pixels[i * 4 + 3] = 255;
    }
    const auto picture = Image::fromBitmap(quadrants);
    struct Case {
        const char* name;
        Rect frame;
        double scale;
    };
    // Up by 20 along both sides, up unevenly, and a frame at a fractional place.
    for (const Case& c : {Case{"square", {0, 0, 40, 40}, 1}, Case{"uneven", {0, 0, 60, 16}, 2},
                          Case{"fractional", {0, 0, 30, 30}, 3}}) {
        SCOPED_TRACE(c.name);
        auto root = View::make(c.frame);
        auto view = std::make_shared<ImageView>(picture);
        view->setFrame(c.frame);
        view->setContentMode(ContentMode::scaleToFill);
        root->addSubview(view);
        auto img = Snapshot::image(*root, {c.scale, Color::white()});
        ASSERT_NE(img, nullptr);
        const int w = img->pixelWidth(), h = img->pixelHeight();
        // The points lie on the picture's outer rows and columns, either in a corner or an eighth
        // of a side away from one. The centres of the enlarged source pixels are at a quarter and
        // three quarters: at w = 40 they are 10 and 30, and the samples are at 5 and 34. Points
        // outside those centres have no neighbouring quadrant to blend with, so the pure colour is
        // expected.
        const struct {
            int x, y, quadrant;
        } edges[] = {{0, 0, 0},         {w / 8, 0, 0},     {0, h / 8, 0},
                     {w - 1, 0, 1},     {w - 1, h / 8, 1}, {0, h - 1, 2},
                     {w / 8, h - 1, 2}, {w - 1, h - 1, 3}, {w - 1 - w / 8, h - 1, 3}};
        for (const auto& e : edges) {
            const auto& want = colours[e.quadrant];
            expectColor(*img, e.x, e.y, want[0], want[1], want[2], 3);
        }
    }
}

TEST(SnapshotTest, WritesAPngFileAndRefusesEmptyViews) {
    auto root = View::make(Rect{0, 0, 30, 20});
    auto label = std::make_shared<Label>(Rect{0, 0, 30, 20});
    label->setText("广告 ad");
    root->addSubview(label);
    const auto path = std::filesystem::temp_directory_path() / "qor-snapshot-test.png";
    // Must be ASSERT: without a file, the file_size call below would throw.
    ASSERT_TRUE(Snapshot::writePng(*root, path.string()));
    // A PNG file begins with an 8-byte signature, so a longer file holds more than that.
    EXPECT_GT(std::filesystem::file_size(path), 8u);
    std::filesystem::remove(path);
    EXPECT_TRUE(Snapshot::png(*View::make()).empty());
}

// A scale of 0 on either axis gives a matrix that cannot be inverted. Cairo answers such a matrix
// with an error that sticks to the context and turns later drawing into nothing. Both the
// collapsed view and the collapsed layer are therefore added before `after`, whose red shows that
// drawing went on.
TEST(SnapshotTest, AViewCollapsedByItsTransformDoesNotStopTheRestFromDrawing) {
    auto root = View::make(Rect{0, 0, 40, 20});
    root->setBackgroundColor(Color::white());
    auto collapsed = View::make(Rect{0, 0, 20, 20});
    collapsed->setBackgroundColor(Color::black());
    collapsed->setTransform(AffineTransform::scale(0, 0));
    auto shape = std::make_shared<ShapeLayer>();
    shape->setFrame({0, 0, 20, 20});
    shape->setAffineTransform(AffineTransform::scale(0, 1));
    auto after = View::make(Rect{20, 0, 20, 20});
    after->setBackgroundColor(Color::rgb(1, 0, 0));
    root->addSubview(collapsed);
    root->layer().addSublayer(shape);
    root->addSubview(after);

    auto img = Snapshot::image(*root);
    ASSERT_NE(img, nullptr);
    expectColor(*img, 10, 10, 255, 255, 255);
    expectColor(*img, 30, 10, 255, 0, 0);
}

TEST(SnapshotTest, AWindowIsDrawnAtItsScreensScale) {
    auto window = Window::make(Rect{0, 0, 390, 844});
    window->setBackgroundColor(Color::white());
    // Columns alternating black and white, one a screen pixel wide: they stay apart only when every pixel of
    // the picture gets a pixel of its own.
    std::vector<std::uint8_t> stripes(30 * 30 * 4, 255);
    // i % 30 is the column, so even columns turn black and odd ones stay white. Alpha keeps its
    // initial 255.
    for (std::size_t i = 0; i < 30 * 30; ++i) {
        if ((i % 30) % 2 == 0) stripes[i * 4] = stripes[i * 4 + 1] = stripes[i * 4 + 2] = 0;
    }
    // 30 pixels at 3 per point make 10 points, the size of the frame below, so on a screen of
    // scale 3 each source pixel meets exactly one drawn pixel. Any resampling would blend the
    // stripes to grey.
    auto picture = std::make_shared<ImageView>(Image::fromPixels(30, 30, std::move(stripes), 3));
    picture->setFrame({0, 0, 10, 10});
    window->addSubview(picture);

    auto img = Snapshot::image(*window);
    ASSERT_NE(img, nullptr);
    EXPECT_EQ(img->pixelWidth(), 1170);
    EXPECT_EQ(img->pixelHeight(), 2532);
    EXPECT_DOUBLE_EQ(img->scale(), 3);
    for (int x = 0; x < 6; ++x)
        expectColor(*img, x, 15, x % 2 == 0 ? 0 : 255, x % 2 == 0 ? 0 : 255, x % 2 == 0 ? 0 : 255);
    // A view in the window too; one outside any window draws a point a pixel; a scale given wins.
    EXPECT_EQ(Snapshot::image(*picture)->pixelWidth(), 30);
    EXPECT_EQ(Snapshot::image(*View::make(Rect{0, 0, 390, 844}))->pixelWidth(), 390);
    // 1 pixel per point gives 390, although the same window came out 1170 wide at the screen's
    // scale.
    EXPECT_EQ(Snapshot::image(*window, {.scale = 1, .background = std::nullopt})->pixelWidth(), 390);
    // The window was made before this change, yet must now give 390 * 2 = 780: the scale is looked
    // up when the snapshot is taken. The main screen is shared by the whole process, so it has to
    // be reset before the test ends.
    Screen::setMain(Screen{390, 844, 2});
    EXPECT_EQ(Snapshot::image(*window)->pixelWidth(), 780);
    Screen::resetMain();
}

// A view backed by a gradient layer, as a scrim is.
class GradientView : public View {
public:
    GradientView() : View(std::make_shared<GradientLayer>()) {}
    // The cast holds because the constructor hands View a GradientLayer; it would be invalid if
    // the view were ever given a layer of another type.
    GradientLayer& gradient() const { return static_cast<GradientLayer&>(layer()); }
};

TEST(SnapshotTest, AViewBackedByAGradientDrawsItsStopsFromStartToEnd) {
    auto root = View::make(Rect{0, 0, 40, 40});
    auto view = std::make_shared<GradientView>();
    view->setFrame({0, 0, 40, 40});
    view->gradient().setColors({Color::rgb(1, 0, 0), Color::rgb(0, 1, 0), Color::rgb(0, 0, 1)});
    view->gradient().setLocations(std::vector<double>{0, 0.5, 1});
    // Start and end are fractions of the layer's size, so (0, 0) to (1, 1) is the diagonal
    // whatever the frame.
    view->gradient().setStartPoint({0, 0});
    view->gradient().setEndPoint({1, 1});
    root->addSubview(view);
    auto img = Snapshot::image(*root, {.scale = 1, .background = Color::white()});
    ASSERT_NE(img, nullptr);
    // Along the diagonal from the top-left corner: red there, blue at the far corner, the middle stop's green
    // on the line through the other two.
    expectColor(*img, 0, 0, 255, 0, 0, 10);
    // The centre of this pixel is at 79/80 of the diagonal, not at its end, so a little green
    // remains: about (0, 6, 249). The tolerance of 10 covers that, here and at the red corner.
    expectColor(*img, 39, 39, 0, 0, 255, 10);
    // The centre (39.5, 0.5) projects onto the diagonal at (39.5 + 0.5) / 80 = 0.5, exactly the
    // middle stop.
    expectColor(*img, 39, 0, 0, 255, 0, 10);
    expectColor(*img, 0, 39, 0, 255, 0, 10);
}

// Rows [y0, y1) and columns [x0, x1) of a picture that hold dark ink on a white canvas.
struct Ink {
    int rows = 0;
    // Gaps do not end the count: two strokes of 5 pixels in the same row give 10.
    int widestRun = 0;  // the most dark pixels in one row
    int pixels = 0;
};

// Only red is compared, which is enough for black on white; red ink would count as paper. The
// ranges exclude x1 and y1 and must lie within the picture.
Ink inkIn(const Image& img, int x0, int y0, int x1, int y1) {
    Ink ink;
    for (int y = y0; y < y1; ++y) {
        int inRow = 0;
        for (int x = x0; x < x1; ++x) inRow += at(img, x, y).r < 128 ? 1 : 0;
        ink.rows += inRow > 0 ? 1 : 0;
        ink.widestRun = std::max(ink.widestRun, inRow);
        ink.pixels += inRow;
    }
    return ink;
}

// Left alignment starts the text at x = 0, which lets callers work out the columns each character
// should fill.
std::shared_ptr<const Image> snapshotOfText(const std::string& text, double pointSize, Rect frame) {
    auto root = View::make(frame);
    root->setBackgroundColor(Color::white());
    auto label = std::make_shared<Label>(Rect{0, 0, frame.width(), frame.height()});
    label->setFont(Font::system(pointSize));
    label->setTextColor(Color::black());
    label->setTextAlignment(TextAlignment::left);
    label->setText(text);
    root->addSubview(label);
    return Snapshot::image(*root);
}

TEST(SnapshotTextTest, ChineseTextIsDrawnWithItsGlyphsNotEmptyBoxes) {
    EXPECT_TRUE(Snapshot::canDrawText("广告 点击查看详情 ad", Font::system(14)));
    EXPECT_TRUE(Snapshot::canDrawText("关闭", Font::system(12, Font::Weight::semibold)));

    // "一" is one horizontal stroke: a few rows of ink, wide. The box drawn for a missing glyph has sides
    // running the full height of the line.
    auto one = snapshotOfText("一", 40, {0, 0, 60, 60});
    ASSERT_NE(one, nullptr);
    const Ink stroke = inkIn(*one, 0, 0, 60, 60);
    // At 40 pt the character is 40 pixels wide in the model, so the stroke must span more than 60%
    // of it. Together with the limit on rows this tells a stroke from a box, whose sides would put
    // ink in far more than 10 rows.
    EXPECT_GT(stroke.widestRun, 24);
    EXPECT_GE(stroke.rows, 1);
    EXPECT_LE(stroke.rows, 10);

    // Each character lands in its own em box of the text model (20 pt each at 20 pt), and nothing past them.
    auto ad = snapshotOfText("广告", 20, {0, 0, 80, 24});
    ASSERT_NE(ad, nullptr);
    EXPECT_GT(inkIn(*ad, 0, 0, 20, 24).pixels, 20);
    EXPECT_GT(inkIn(*ad, 20, 0, 40, 24).pixels, 20);
    // Starts at 42, not 40, so that a soft edge on the last glyph does not count as text out of
    // place.
    EXPECT_EQ(inkIn(*ad, 42, 0, 80, 24).pixels, 0);
}

TEST(SnapshotTextTest, RunsKeepTheirModelPositionsAndColours) {
    auto root = View::make(Rect{0, 0, 200, 30});
    root->setBackgroundColor(Color::white());
    auto label = std::make_shared<Label>(Rect{0, 0, 200, 30});
    label->setTextAlignment(TextAlignment::left);
    StyledText text;
    text.append("立即", {Font::system(20), Color::rgb(1, 0, 0), {}, {}});
    text.append("下载", {Font::system(20), Color::rgb(0, 0, 1), {}, {}});
    label->setAttributedText(text);
    root->addSubview(label);
    auto img = Snapshot::image(*root);
    ASSERT_NE(img, nullptr);
    // The model puts the red run at 0...40 and the blue one at 40...80.
    int red = 0, blue = 0, misplaced = 0;
    for (int y = 0; y < 30; ++y) {
        for (int x = 0; x < 200; ++x) {
            const Pixel p = at(*img, x, y);
            // White has both channels at 255 and matches neither test. Nor does a half-covered
            // edge pixel: red over white gives about (255, 128, 128), and its blue is not below
            // 100.
            const bool isRed = p.r > 200 && p.b<100, isBlue = p.b> 200 && p.r < 100;
            red += isRed && x < 40 ? 1 : 0;
            blue += isBlue && x >= 40 && x < 80 ? 1 : 0;
            // One pixel of overlap is accepted at each border: red in column 40, or blue in column
            // 39 or 80, counts neither as well placed nor as misplaced.
            misplaced += (isRed && x >= 41) || (isBlue && (x < 39 || x >= 81)) ? 1 : 0;
        }
    }
    EXPECT_GT(red, 20);
    EXPECT_GT(blue, 20);
    EXPECT_EQ(misplaced, 0);
}

TEST(SnapshotTextTest, ALabelTooLongForItsFrameEndsInAnEllipsisInsideIt) {
    struct Case {
        const char* name;
        int lines;
        Rect frame;
        std::size_t shownLines;
    };
    const std::string text = "A banner from the embedded service, with more to say than fits";
    // A limit of 0 lines means no limit, so in the second case only the height of the frame can
    // force the cut.
    for (const Case& c : {Case{"one line, too narrow", 1, {40, 20, 120, 12}, 1},
                          Case{"no line limit, one line high", 0, {40, 20, 120, 14}, 1},
                          Case{"two lines, too narrow", 2, {40, 14, 120, 24}, 2}}) {
        SCOPED_TRACE(c.name);
        auto root = View::make(Rect{0, 0, 200, 52});
        root->setBackgroundColor(Color::white());
        auto label = std::make_shared<Label>(c.frame);
        label->setFont(Font::system(10));
        label->setTextColor(Color::black());
        label->setTextAlignment(TextAlignment::left);
        label->setNumberOfLines(c.lines);
        label->setText(text);
        root->addSubview(label);

        // The text model is checked first, then the drawn picture, since a correct layout could
        // still be drawn past its frame. The size check must be an ASSERT because back() needs at
        // least one line.
        const auto layout = label->displayedLayout();
        ASSERT_EQ(layout.lines.size(), c.shownLines);
        EXPECT_TRUE(layout.lines.back().text.ends_with("\u2026")) << layout.lines.back().text;
        EXPECT_LE(layout.size.width, c.frame.width());

        auto img = Snapshot::image(*root, {.scale = 3, .background = std::nullopt});
        ASSERT_NE(img, nullptr);
        // Negative insets enlarge the frame by a point on each side: {40, 20, 120, 12} becomes
        // {39, 19, 122, 14}. That leaves room for soft edges and slight overhang.
        const Rect inside = c.frame.insetBy(-1, -1);
        int within = 0, outside = 0;
        for (int y = 0; y < img->pixelHeight(); ++y) {
            for (int x = 0; x < img->pixelWidth(); ++x) {
                // The limit of 160 is looser than the 128 in inkIn, so fainter ink outside the
                // frame is caught too. The centre of a pixel is turned back into points for the
                // comparison: column 120 is at 120.5 / 3, about 40.17.
                if (at(*img, x, y).r >= 160) continue;
                (inside.contains({(x + 0.5) / 3, (y + 0.5) / 3}) ? within : outside) += 1;
            }
        }
        // Without this, a label that drew nothing would pass the check below.
        EXPECT_GT(within, 100);
        EXPECT_EQ(outside, 0);
    }
}

TEST(SnapshotTextTest, EmojiAreDrawnInColour) {
    EXPECT_TRUE(Snapshot::canDrawText("\U0001F381", Font::system(14)));
    // Black text: any colour in the picture comes from the emoji font.
    auto gift = snapshotOfText("\U0001F381", 40, {0, 0, 60, 60});
    ASSERT_NE(gift, nullptr);
    int coloured = 0;
    for (int y = 0; y < 60; ++y) {
        for (int x = 0; x < 60; ++x) {
            const Pixel p = at(*gift, x, y);
            // Black, white and the greys between them have equal channels and a spread of 0, so
            // only truly coloured pixels pass 80.
            coloured += std::max({p.r, p.g, p.b}) - std::min({p.r, p.g, p.b}) > 80 ? 1 : 0;
        }
    }
    EXPECT_GT(coloured, 200);
}

// A system symbol drawn at 32 points in the middle of a white 40 x 40 point box.
std::shared_ptr<const Image> symbolPicture(const std::string& name, Font::Weight weight = Font::Weight::regular,
                                           double pointSize = 32, Color tint = Color::black()) {
    auto root = View::make(Rect{0, 0, 40, 40});
    root->setBackgroundColor(Color::white());
    auto symbol = std::make_shared<ImageView>(Image::systemSymbol(name, pointSize, weight));
    symbol->setFrame({0, 0, 40, 40});
    // Centring keeps the symbol at its own point size. A mode that fits it to the frame would draw
    // 16 and 32 points alike and defeat the size test.
    symbol->setContentMode(ContentMode::center);
    symbol->setTintColor(tint);
    root->addSubview(symbol);
    return Snapshot::image(*root);
}

// Compares red only, and differences up to 64 are taken as edge smoothing. The loops run over the
// size of `a`, so `b` must be at least as large; the pictures from symbolPicture are all 40 x 40.
int differingPixels(const Image& a, const Image& b) {
    int n = 0;
    for (int y = 0; y < a.pixelHeight(); ++y) {
        for (int x = 0; x < a.pixelWidth(); ++x) n += std::abs(at(a, x, y).r - at(b, x, y).r) > 64 ? 1 : 0;
    }
    return n;
}

TEST(SnapshotSymbolTest, EverySymbolTheSdkNamesIsDrawnAsItsIcon) {
    // Unknown names are drawn too, as an outlined square, so ink alone does not prove that an icon
    // was found. Each icon must differ from this picture and also hold ink of its own, as a blank
    // picture would differ from it as well.
    const auto placeholder = symbolPicture("qor.test.symbol.without.icon");
    for (const char* name :
         {"xmark", "chevron.right", "speaker.slash.fill", "speaker.wave.2.fill", "hand.point.up.left.fill"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(Snapshot::hasSymbol(name));
        const auto icon = symbolPicture(name);
        ASSERT_NE(icon, nullptr);
        EXPECT_GT(differingPixels(*icon, *placeholder), 60);
        EXPECT_GT(inkIn(*icon, 0, 0, 40, 40).pixels, 40);
    }
    // Two names that ended up with the same glyph would pass the loop above but fail here.
    EXPECT_GT(differingPixels(*symbolPicture("xmark"), *symbolPicture("chevron.right")), 60);
    EXPECT_FALSE(Snapshot::hasSymbol("qor.test.symbol.without.icon"));
}

TEST(SnapshotSymbolTest, ASymbolTakesItsPointSizeWeightAndTint) {
    // The cross of "xmark" runs through the middle of its box, in the tint; the outline drawn for a name
    // without an icon leaves the middle empty.
    const Pixel middle = at(*symbolPicture("xmark", Font::Weight::regular, 32, Color::rgb(1, 0, 0)), 20, 20);
    EXPECT_GT(middle.r, 200);
    // Green tells the red tint from the white background, where red is high as well.
    EXPECT_LT(middle.g, 60);
    EXPECT_EQ(at(*symbolPicture("qor.test.symbol.without.icon"), 20, 20).g, 255);

    const int regular = inkIn(*symbolPicture("xmark"), 0, 0, 40, 40).pixels;
    EXPECT_GT(inkIn(*symbolPicture("xmark", Font::Weight::bold), 0, 0, 40, 40).pixels, regular);
    const Ink small = inkIn(*symbolPicture("xmark", Font::Weight::regular, 16), 0, 0, 40, 40);
    // Half the point size should give about half the rows. Three quarters leaves room for
    // rounding: if the large cross had 20 rows, the small one would have to stay below 15.
    EXPECT_LT(small.rows, inkIn(*symbolPicture("xmark"), 0, 0, 40, 40).rows * 3 / 4);
}

// The name occurs in no other test here, so no earlier drawing can have used up its one log line.
TEST(SnapshotSymbolTest, ANameWithoutAnIconIsLoggedOnce) {
    std::vector<std::string> lines;
    const UiLogSink previous = setUiLogSink([&](const std::string& line) { lines.push_back(line); });
    symbolPicture("qor.test.symbol.logged.once");
    symbolPicture("qor.test.symbol.logged.once");
    // Must come before the ASSERT, which leaves the test when it fails. The sink holds a reference
    // to the local `lines` and must not outlive it.
    setUiLogSink(previous);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("qor.test.symbol.logged.once"), std::string::npos);
}

// Text drawing leaves font caches behind that the leak checker would report at exit.
class FontCacheRelease : public ::testing::Environment {
public:
    // Googletest calls this after the tests have run, which meets the rule that no text is drawn
    // once the caches are released.
    void TearDown() override { Snapshot::releaseFontCachesAtExit(); }
};
// The variable exists so that the registration runs during static initialisation, before the tests
// start. Googletest takes ownership of the environment, so it must not be deleted here.
const auto* const fontCacheRelease = ::testing::AddGlobalTestEnvironment(new FontCacheRelease);

}  // namespace
}  // namespace qor::platform::ui
