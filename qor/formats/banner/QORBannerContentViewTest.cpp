// The banner content view: its metrics and layout passes, the content kinds a bid becomes, the compliance line,
// its own video on the simulated player and the carousel on the manual clock.
#include "qor/formats/banner/QORBannerContentView.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "qor/diagnostics/QORLogger.h"
#include "qor/network/RespApp.h"
#include "qor/platform/media/Player.h"
#include "qor/platform/ui/Button.h"
#include "qor/platform/ui/GestureRecognizer.h"
#include "qor/platform/ui/ImageView.h"
#include "qor/platform/ui/Label.h"
#include "qor/platform/ui/Layer.h"
#include "qor/platform/ui/LayoutConstraint.h"
#include "qor/strategy/QORAdLoadDecision.h"
#include "qor/views/QORMRAIDBannerWebView.h"
#include "qor/views/QORStyledImageContentView.h"
#include "qor/formats/banner/testdata/BannerViewFixture.h"
#include "testing/ColourContrast.h"
#include "testing/LogCapture.h"

namespace qor {
namespace {

using Metrics = QORBannerContentView::LayoutMetrics;
using platform::ui::Rect;

// Four reference sizes are checked against literal rows rather than recomputed formulas, so a
// change to any ratio inside make shows up as a wrong number here. The second row is the first
// with the compliance strip on: 50 minus the 18-point strip leaves 32, which is the media height
// that row expects.
TEST(QORBannerLayoutMetricsTest, TheReferenceSizesGiveTheirTableRows) {
    // One expected result per size. Trailing and bottom distances are negative because they are
    // constraint constants that pull inwards from the far edge, such as -9.6 for the button of a
    // 320-point banner.
    struct Row {
        double w, h;
        bool strip;
        bool compact;
        double mediaW, mediaH, leading, gap, top, toDesc, descBottom, ctaW, ctaH, ctaTrailing, stripH, titleFont,
            descFont;
        std::int64_t titleLines;
    };
    // In the regular rows the media height is the banner height less the top margin twice: 250 - 2
    // * 12 = 226 and 90 - 2 * 6.3 = 77.4. The first compact row has no such margin, so its media
    // fills the whole 50 points.
    const Row rows[] = {
        {320, 50, false, true, 112.5, 50, 0, 8, 6, 1, -3, 38.4, 24, -9.6, 0, 11, 9, 1},
        {320, 50, true, true, 80, 32, 0, 8, 3.84, 1, -3, 38.4, 16, -9.6, 18, 10, 9, 1},
        {300, 250, false, false, 108, 226, 12, 8.33, 12, 2.5, -12, 60, 40, -10, 0, 13, 10, 2},
        {728, 90, false, false, 116.1, 77.4, 6.3, 9, 6.3, 2.7, -6.3, 64.8, 28, -10.8, 0, 13.5, 10, 1},
    };
    for (const Row& r : rows) {
        // Two rows share the size 320x50, so the trace adds the strip to tell which of them
        // failed.
        SCOPED_TRACE(std::to_string(r.w) + "x" + std::to_string(r.h) + (r.strip ? " strip" : ""));
        const Metrics m = Metrics::make(r.w, r.h, r.strip);
        EXPECT_EQ(m.isCompact, r.compact);
        // The tolerance of 0.006 is just over half a unit in the second decimal, so the table can
        // hold values rounded to two places, such as 8.33.
        EXPECT_NEAR(m.mediaWidth, r.mediaW, 0.006);
        EXPECT_NEAR(m.mediaHeight, r.mediaH, 0.006);
        EXPECT_NEAR(m.mediaLeading, r.leading, 0.006);
        EXPECT_NEAR(m.textGap, r.gap, 0.006);
        EXPECT_NEAR(m.titleTop, r.top, 0.006);
        EXPECT_NEAR(m.titleToDesc, r.toDesc, 0.006);
        EXPECT_NEAR(m.descBottom, r.descBottom, 0.006);
        EXPECT_NEAR(m.ctaWidth, r.ctaW, 0.006);
        EXPECT_NEAR(m.ctaHeight, r.ctaH, 0.006);
        EXPECT_NEAR(m.ctaTrailing, r.ctaTrailing, 0.006);
        EXPECT_NEAR(m.complianceHeight, r.stripH, 0.006);
        EXPECT_NEAR(m.titleFontSize, r.titleFont, 0.006);
        EXPECT_NEAR(m.descFontSize, r.descFont, 0.006);
        EXPECT_EQ(m.titleLines, r.titleLines);
        EXPECT_EQ(m.descLines, 1);
    }
}

// Both thresholds are probed on each side, 60 against 60.01 and 91.99 against 92, which fixes
// which side the boundary value itself belongs to. The compact limit applies to the height left
// after the strip.
TEST(QORBannerLayoutMetricsTest, CompactEndsAtSixtyTwoTitleLinesStartAtNinetyTwoAndAnySizeStaysFinite) {
    EXPECT_TRUE(Metrics::make(320, 60, false).isCompact);
    EXPECT_FALSE(Metrics::make(320, 60.01, false).isCompact);
    EXPECT_TRUE(Metrics::make(320, 78, true).isCompact) << "60 after an 18-point strip";
    EXPECT_EQ(Metrics::make(320, 91.99, false).titleLines, 1);
    EXPECT_EQ(Metrics::make(320, 92, false).titleLines, 2);

    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Width and height each run through not-a-number, both infinities, a negative, zero and a
    // value so large that multiplying two of them overflows a double. With the strip on and off
    // that makes 6 * 6 * 2 = 72 combinations.
    for (const double w : {nan, inf, -inf, -5.0, 0.0, 1e300}) {
        for (const double h : {nan, inf, -inf, -5.0, 0.0, 1e300}) {
            for (const bool strip : {false, true}) {
                const Metrics m = Metrics::make(w, h, strip);
                for (const double v :
                     {m.mediaWidth, m.mediaHeight, m.mediaLeading, m.textGap, m.titleTop, m.titleToDesc, m.descBottom,
                      m.ctaWidth, m.ctaHeight, m.ctaTrailing, m.complianceHeight, m.titleFontSize, m.descFontSize}) {
                    EXPECT_TRUE(std::isfinite(v)) << w << " x " << h;
                }
                // Finite is not enough for the media height: it must stay above zero even for a
                // zero, negative or non-numeric banner.
                EXPECT_GT(m.mediaHeight, 0);
            }
        }
    }
}

// The summary joins the parts that are present with " | " in a fixed order. The description and
// the permission contribute only a fixed word, not their own text, while the developer, version
// and size show their values.
TEST(QORBannerComplianceTextTest, PartsInOrderWithSizesInBytesKilobytesAndMegabytes) {
    RespApp app;
    app.name = "A";
    // The surrounding spaces and the line break must be gone in the summary, so the developer
    // reads as plain "B".
    app.developer = "  B \n";
    app.appVersion = "1.0";
    app.size = 2048;
    app.privacyPolicy = "https://p.example.com";
    EXPECT_EQ(QORBannerContentView::complianceSummaryText(app), "A | 推广主体 B | 版本 1.0 | 大小 2.0KB | 隐私");
    app.desc = "d";
    app.permission = "p";
    // A size of zero counts as absent: the size part drops out with its separator, and the two
    // newly set parts take their place between the version and the privacy word.
    app.size = 0;
    EXPECT_EQ(QORBannerContentView::complianceSummaryText(app), "A | 推广主体 B | 版本 1.0 | 功能 | 权限 | 隐私");

    // Fields holding only whitespace or nothing count as missing. With no part left the result is
    // no value rather than an empty string, the same as for a bid without an app.
    RespApp blank;
    blank.name = " ";
    blank.developer = "\n";
    blank.privacyPolicy = "";
    EXPECT_EQ(QORBannerContentView::complianceSummaryText(blank), std::nullopt);
    EXPECT_EQ(QORBannerContentView::complianceSummaryText(std::nullopt), std::nullopt);

    // The unit is chosen from the byte count before rounding, which is why one byte under a
    // megabyte reads 1024.0KB and not 1.0MB: 1048575 / 1024 is 1023.999, shown with one decimal.
    // The largest 64-bit value checks that nothing overflows: 2^63 / 2^20 is 2^43, or
    // 8796093022208.
    const std::pair<std::int64_t, const char*> sizes[] = {
        {1023, "1023B"},
        {1024, "1.0KB"},
        {1024 * 1024 - 1, "1024.0KB"},
        {1024 * 1024, "1.0MB"},
        {std::numeric_limits<std::int64_t>::max(), "8796093022208.0MB"}};
    for (const auto& [bytes, text] : sizes) EXPECT_EQ(QORBannerContentView::formatByteSize(bytes), text) << bytes;
}

// Holds one content view in the fixture's view tree and counts what its three callbacks report.
// Tests bind models to that same view again and again, so the counters add up across binds within
// a test.
class QORBannerContentViewTest : public testkit::BannerViewFixture {
protected:
    QORBannerContentViewTest() {
        // The first-frame metric is written at debug level, so the logger has to let that level
        // through for metricLines to find anything.
        QORLogger::shared().configure(true, QORLogLevel::debug, false, false, false, 50);
        // 320 by 50 is the compact size, and it is the starting size for each test that does not
        // set another frame.
        content_->setFrame(Rect{0, 0, 320, 50});
        slot_->addSubview(content_);
        content_->onMediaReadyForExposure = [this] { ++ready_; };
        content_->onMediaLoadFailed = [this] { ++failed_; };
        content_->onCarouselImageChanged = [this](const std::string& u) { changed_.push_back(u); };
    }
    // The callbacks capture this raw pointer, so the view is disposed before the counters they
    // write to are destroyed.
    ~QORBannerContentViewTest() override { content_->dispose(); }

    // Counts captured messages that contain the metric text followed by the given outcome. It is a
    // substring match, so an empty outcome matches a line with any outcome and gives the total.
    // The text must stay in step with the string built in logVideoFirstFrameMetric.
    std::size_t metricLines(const std::string& outcome) {
        std::size_t n = 0;
        for (const auto& m : log_.messages()) {
            n += m.find("metric stage=video_first_frame outcome=" + outcome) != std::string::npos ? 1 : 0;
        }
        return n;
    }

    // Declared before the view, so the capture is in place when the view is built and is still
    // there when the view is destroyed.
    testkit::LogCapture log_;
    std::shared_ptr<QORBannerContentView> content_ = std::make_shared<QORBannerContentView>();
    int ready_ = 0;
    int failed_ = 0;
    std::vector<std::string> changed_;
};

// One view goes through styled, page, carousel and single-image content in turn. Each step checks
// the new kind and also that the previous one has been put away, since a bind has to undo whatever
// the last one showed.
TEST_F(QORBannerContentViewTest, ABidBecomesStyledHtmlVideoCarouselOrSingleImageContent) {
    const std::string a = url("/img/a.png");
    const std::string b = url("/img/b.png");
    const std::string safeHtml = "<div>banner</div>";

    QORAdLoadDecision styled;
    styled.displayStyle = QORSDKDisplayStyle::doubleImage;
    content_->bind(
        model(Bid::make({.id = "s", .images = std::vector<std::string>{a, b}}), QORBannerSize::banner320x50, styled));
    ASSERT_NE(content_->styledContent(), nullptr);
    // Styled content replaces the ordinary arrangement, so the view's header row is hidden and its
    // own gesture recognizers are switched off while it is up.
    EXPECT_TRUE(content_->headerRow().isHidden());
    EXPECT_FALSE(content_->hasComplianceText());
    for (const auto& recognizer : content_->gestureRecognizers()) EXPECT_FALSE(recognizer->isEnabled());

    // The bid carries both a video and a page. The page wins, and the video must not run unseen
    // behind it.
    Bid both = videoBid("vh");
    both.htmlMraid = safeHtml;
    const QORBannerDisplayModel htmlModel = model(both);
    EXPECT_EQ(QORBannerContentView::contentKind(htmlModel), QORBannerContentKind::html);
    content_->bind(htmlModel);
    EXPECT_EQ(content_->styledContent(), nullptr);
    EXPECT_FALSE(content_->headerRow().isHidden());
    // The recognizers disabled for the styled bid have to come back with the next ordinary one, or
    // the banner would stop reacting to taps.
    for (const auto& recognizer : content_->gestureRecognizers()) EXPECT_TRUE(recognizer->isEnabled());
    EXPECT_FALSE(content_->htmlMraidView().isHidden());
    EXPECT_TRUE(content_->videoContainerView().isHidden());
    EXPECT_TRUE(content_->titleLabel().isHidden());
    EXPECT_EQ(content_->player(), nullptr) << "no video starts under a page";

    // Blank entries and the word "null" in any of the cases tried here are not URLs: four entries
    // shrink to a and b, which is still enough for a carousel.
    const QORBannerDisplayModel carousel =
        model(Bid::make({.id = "c", .images = std::vector<std::string>{a, " ", "NULL", b}}));
    EXPECT_EQ(QORBannerContentView::contentKind(carousel), QORBannerContentKind::carousel);
    content_->bind(carousel);
    EXPECT_EQ(content_->carouselURLs(), (std::vector<std::string>{a, b}));
    // The first carousel image is announced during the bind itself, before it has loaded and
    // before any step of the timer.
    EXPECT_EQ(changed_, (std::vector<std::string>{a}));
    EXPECT_TRUE(content_->htmlMraidView().isHidden());
    EXPECT_FALSE(content_->imageView().isHidden());
    EXPECT_EQ(content_->ctaButton().title(), "打开");

    // After "null" is dropped one usable entry is left, and one image makes a single-image banner
    // rather than a carousel.
    QORBannerDisplayModel single = model(Bid::make({.id = "i", .images = std::vector<std::string>{"null", b}}));
    // The model's image is set to something other than the list's remaining entry, so the check
    // below can tell which of the two was shown.
    single.bannerData.imageURL = a;
    EXPECT_EQ(QORBannerContentView::contentKind(single), QORBannerContentKind::singleImage);
    content_->bind(single);
    EXPECT_TRUE(content_->carouselURLs().empty());
    EXPECT_EQ(content_->imageView().currentURLString(), a) << "the model's image, not the list's entry";
}

// The strip shows as soon as there is text for it, but it reacts to touches only when there is a
// privacy policy to open. The same bid is bound twice, first without and then with the policy.
TEST_F(QORBannerContentViewTest, TheComplianceStripTakesTouchesOnlyWithAPrivacyPolicy) {
    Bid bid = imageBid("app");
    bid.app = RespApp{};
    bid.app->name = "App";
    content_->bind(model(bid));
    EXPECT_TRUE(content_->hasComplianceText());
    EXPECT_EQ(content_->complianceLabel().text(), "App");
    EXPECT_FALSE(content_->complianceContainer().isUserInteractionEnabled());
    int taps = 0;
    content_->onTapComplianceAction = [&] { ++taps; };
    // Calling the handler directly goes round the interaction flag, so this checks that the
    // handler itself also refuses to report a tap without a policy.
    content_->onTapCompliance();
    EXPECT_EQ(taps, 0);

    bid.app->privacyPolicy = "https://p.example.com";
    content_->bind(model(bid));
    EXPECT_TRUE(content_->complianceContainer().isUserInteractionEnabled());
    content_->onTapCompliance();
    EXPECT_EQ(taps, 1);
    EXPECT_NEAR(content_->activeMetrics().complianceHeight, 18, 1e-9) << "a fresh pass at the same size";
}

// Steps one view through four appearances and sizes and reads the constraint constants after each
// pass. A change of look takes three calls in order: store the appearance, apply it, then lay out.
// The constants are read only after the last.
TEST_F(QORBannerContentViewTest, ALayoutPassAppliesTheMetricsThroughTheNamedConstraints) {
    const auto& c = content_->constraintsForTesting();
    content_->bind(model(imageBid("l")));
    window_->layoutIfNeeded();
    EXPECT_TRUE(content_->isCompactArrangementActive());
    EXPECT_DOUBLE_EQ(c.imageWidth->constant(), 112.5);
    EXPECT_DOUBLE_EQ(c.imageHeight->constant(), 50);
    // The metrics give -9.6 and the compact arrangement pulls in 36 more, so the constant is
    // -45.6. The title is held back by the same amount.
    EXPECT_NEAR(c.ctaTrailing->constant(), -9.6 - 36, 1e-9) << "the close button's reserve";
    EXPECT_NEAR(c.titleTrailing->constant(), -9.6 - 36, 1e-9);
    EXPECT_DOUBLE_EQ(content_->imageView().frame().size.width, 112.5);

    content_->setSurfaceAppearance(QORBannerSurfaceAppearance::flat);
    content_->applySurfaceAppearance();
    window_->layoutIfNeeded();
    // The flat look shrinks only the image and its blur: 50 - 2 * 6 = 38. The video keeps the full
    // 50 points and starts at the edge.
    EXPECT_DOUBLE_EQ(c.imageHeight->constant(), 38) << "inset 6 on each side";
    EXPECT_DOUBLE_EQ(c.imageLeading->constant(), 6);
    EXPECT_DOUBLE_EQ(c.blurHeight->constant(), 38);
    EXPECT_DOUBLE_EQ(c.videoHeight->constant(), 50) << "the video is not inset";
    EXPECT_DOUBLE_EQ(c.videoLeading->constant(), 0);
    EXPECT_EQ(content_->layer().cornerRadius(), 0);

    content_->setFrame(Rect{0, 0, 320, 40});
    content_->setSurfaceAppearance(QORBannerSurfaceAppearance::editorial);
    content_->applySurfaceAppearance();
    window_->layoutIfNeeded();
    // In the editorial look the image covers the full width. The title is still constrained to the
    // image's trailing edge, so it needs a negative gap to come back over it: 40 - 320 = -280,
    // which puts its origin at 320 - 280 = 40.
    EXPECT_DOUBLE_EQ(c.imageWidth->constant(), 320);
    EXPECT_DOUBLE_EQ(c.imageToTitle->constant(), 40 - 320.0);
    EXPECT_DOUBLE_EQ(content_->titleLabel().frame().origin.x, 40) << "the title over the image";
    // (12 - 40) / 2 = -14 places the bottom at 26, so a tag 12 points high spans 14 to 26, centred
    // on 20.
    EXPECT_DOUBLE_EQ(c.tagBottom->constant(), (12 - 40.0) / 2) << "the tag centred vertically";
    // 0.55 * 40 = 22 is below the cap of 24, so the radius comes to 11.
    EXPECT_DOUBLE_EQ(content_->ctaButton().layer().cornerRadius(), 0.5 * std::min(0.55 * 40, 24.0));
    EXPECT_FALSE(content_->textScrim().isHidden());

    // Just over the compact limit of 60, the regular arrangement takes over. Going back to the
    // standard look must also remove the editorial scrim.
    content_->setFrame(Rect{0, 0, 320, 60.01});
    content_->setSurfaceAppearance(QORBannerSurfaceAppearance::standard);
    content_->applySurfaceAppearance();
    window_->layoutIfNeeded();
    EXPECT_FALSE(content_->isCompactArrangementActive());
    EXPECT_TRUE(content_->textScrim().isHidden());
    EXPECT_NEAR(c.ctaTrailing->constant(), content_->activeMetrics().ctaTrailing, 1e-9)
        << "the regular button keeps its place";
}

// The ad tag covers none of the ad: beside the picture it keeps off the picture (the advertiser's own words,
// button or icon may be anywhere in it), and in every look off the title, the description and the button.
TEST_F(QORBannerContentViewTest, TheAdTagCoversNoneOfTheAdAtAnySizeInAnyLook) {
    struct Size {
        double w, h;
    };
    // The sizes cover the compact row, the medium rectangle, the wide banner and a height of 120,
    // each with and without the strip and in each look. The same view is reused throughout, so
    // constraints left over from the previous look would show as an overlap too.
    for (const Size size : {Size{320, 50}, Size{300, 250}, Size{728, 90}, Size{320, 120}}) {
        for (const bool withStrip : {false, true}) {
            for (const auto look : allCases<QORBannerSurfaceAppearance>()) {
                SCOPED_TRACE(testing::Message()
                             << size.w << " x " << size.h << (withStrip ? " with strip " : " ") << toString(look));
                Bid bid = imageBid("tag");
                bid.desc = "A description long enough to wrap where the banner lets it";
                if (withStrip) {
                    bid.app = RespApp{};
                    bid.app->name = "App";
                }
                content_->setFrame(Rect{0, 0, size.w, size.h});
                content_->bind(model(bid));
                content_->setSurfaceAppearance(look);
                content_->applySurfaceAppearance();
                window_->layoutIfNeeded();
                const Rect tag = content_->cornerAdTagView().frame();
                // An overlap counts only when it exceeds half a point in both directions, so views
                // that merely touch or differ by rounding pass. The frames are compared as they
                // are, which relies on the tag and the parts sharing one coordinate space.
                const auto covers = [&](const platform::ui::View& part) {
                    const Rect shared = tag.intersection(part.frame());
                    return shared.width() > 0.5 && shared.height() > 0.5;
                };
                EXPECT_FALSE(covers(content_->titleLabel())) << "title";
                EXPECT_FALSE(covers(content_->descLabel())) << "description";
                EXPECT_FALSE(covers(content_->ctaButton())) << "button";
                // The editorial image runs under the whole banner, so the tag cannot keep off it
                // and only the other looks are checked.
                if (look != QORBannerSurfaceAppearance::editorial) {
                    EXPECT_FALSE(covers(content_->imageView())) << "picture";
                }
            }
        }
    }
}

// A medium rectangle beside its picture: the app's facts are read in full, the description wraps instead of
// being cut, and the button spans the text column instead of leaving a blank field before it.
TEST_F(QORBannerContentViewTest, AMediumRectangleShowsItsFactsAndDescriptionInFullAndFillsItsTextColumn) {
    Bid bid = imageBid("medium");
    bid.title = "Trailhead";
    bid.desc = "Run further, lighter. Trail Pro 2 is here";
    bid.app = RespApp{};
    bid.app->name = "Trailhead";
    bid.app->developer = "Trailhead Ltd";
    bid.app->appVersion = "3.2.1";
    // 52428800 bytes is exactly 50 * 1024 * 1024, so the strip shows 50.0MB.
    bid.app->size = 52428800;
    bid.app->privacyPolicy = "https://p.example.com";
    content_->setFrame(Rect{0, 0, 300, 250});
    content_->bind(model(bid, QORBannerSize{300, 250}));
    window_->layoutIfNeeded();
    ASSERT_FALSE(content_->complianceContainer().isHidden());
    // The label's computed layout is asked whether it cut anything, because the text property
    // holds the full string even when only part of it is drawn.
    EXPECT_FALSE(content_->complianceLabel().displayedLayout().truncated) << content_->complianceLabel().text();
    EXPECT_FALSE(content_->descLabel().displayedLayout().truncated) << content_->descLabel().text();
    const Rect title = content_->titleLabel().frame();
    const Rect button = content_->ctaButton().frame();
    EXPECT_NEAR(button.minX(), title.minX(), 0.5) << "the button starts under the text";
    EXPECT_GE(button.maxX(), title.maxX()) << "and ends at the text's end or past it, under the close button";
}

// A medium rectangle whose app facts need more than the strip's width: every part shows, whole, within the card,
// on a second line of the strip; and the button follows the description instead of leaving an empty field.
TEST_F(QORBannerContentViewTest, AMediumRectangleWrapsLongFactsBetweenPartsAndKeepsItsButtonUnderTheText) {
    Bid bid = imageBid("medium");
    bid.title = "山径运动";
    bid.desc = "跑得更远更轻盈，越野跑鞋二代全新上市";
    bid.app = RespApp{};
    bid.app->name = "山径运动";
    bid.app->developer = "山径运动有限公司";
    bid.app->appVersion = "3.2.1";
    bid.app->size = 52428800;
    bid.app->privacyPolicy = "https://p.example.com";
    // The name is set, so there is at least one part and the optional holds a value. The string
    // serves as the reference for what the two lines must add up to.
    const std::string summary = *QORBannerContentView::complianceSummaryText(bid.app);
    for (const auto appearance : allCases<QORBannerSurfaceAppearance>()) {
        SCOPED_TRACE(std::string(toString(appearance)));
        // The appearance is stored before the bind here, unlike in the tests above, and is then
        // applied before the layout pass.
        content_->setSurfaceAppearance(appearance);
        content_->setFrame(Rect{0, 0, 300, 250});
        content_->bind(model(bid, QORBannerSize{300, 250}));
        content_->applySurfaceAppearance();
        window_->layoutIfNeeded();
        const Rect desc = content_->descLabel().frame();
        const Rect button = content_->ctaButton().frame();
        EXPECT_GE(button.minY(), desc.maxY());
        // The allowed gap is 12 points, and the extra 0.01 absorbs floating-point error.
        EXPECT_LE(button.minY() - desc.maxY(), 12.01) << "no empty field between the words and the button";
        // The button is measured against the header row's bounds, its own coordinate space,
        // whereas the strip below is compared with the row's frame.
        EXPECT_LE(button.maxY(), content_->headerRow().bounds().maxY());

        const platform::ui::Label& facts = content_->complianceLabel();
        const auto shown = facts.displayedLayout();
        ASSERT_EQ(shown.lines.size(), 2U) << facts.text();
        EXPECT_FALSE(shown.truncated);
        // Putting the separator back between the two lines must give the full summary. That proves
        // that the break fell exactly on a separator, that no part was split and that none was
        // lost.
        EXPECT_EQ(shown.lines[0].text + " | " + shown.lines[1].text, summary) << "broken between two parts";
        for (const auto& line : shown.lines) EXPECT_LE(line.width, facts.bounds().width() + 0.01) << line.text;
        const Rect strip = content_->complianceContainer().frame();
        // The strip has to start below the header row and end inside the view, and the label has
        // to fit inside the strip. The label's frame is relative to the strip, so its limits are 0
        // and the strip's height.
        EXPECT_GE(strip.minY(), content_->headerRow().frame().maxY() - 0.01);
        EXPECT_LE(strip.maxY(), content_->bounds().maxY() + 0.01);
        EXPECT_GE(facts.frame().minY(), -0.01);
        EXPECT_LE(facts.frame().maxY(), strip.height() + 0.01) << "both lines inside the strip";
    }
}

// Editorial text sits on the picture behind the scrim's dark leading edge: it reads over any picture there.
TEST_F(QORBannerContentViewTest, EditorialTextReadsOverTheScrimOnAnyPicture) {
    content_->setFrame(Rect{0, 0, 320, 50});
    content_->bind(model(imageBid("e")));
    content_->setSurfaceAppearance(QORBannerSurfaceAppearance::editorial);
    content_->applySurfaceAppearance();
    window_->layoutIfNeeded();
    ASSERT_FALSE(content_->textScrim().isHidden());
    // The colours can be read only from a gradient layer, so the cast doubles as a check that the
    // scrim draws a gradient.
    const auto* scrim = dynamic_cast<const platform::ui::GradientLayer*>(&content_->textScrim().layer());
    ASSERT_NE(scrim, nullptr);
    ASSERT_FALSE(scrim->colors().empty());
    // Black and white are the extremes a picture can reach, with one value between them. If the
    // text reads over these, the scrim does its work without knowing the picture.
    for (const auto picture :
         {platform::ui::Color::black(), platform::ui::Color::white(0.5), platform::ui::Color::white()}) {
        SCOPED_TRACE(picture.red);
        // The colours are stacked in drawing order: the gradient's first colour over the picture,
        // then the text over that result. Blending the text as well means a translucent text
        // colour is judged by how it finally looks.
        const auto under = testkit::over(scrim->colors().front(), picture);
        for (const platform::ui::Label* label : {&content_->titleLabel(), &content_->descLabel()}) {
            EXPECT_GE(testkit::contrastRatio(testkit::over(label->textColor(), under), under), 3) << label->text();
        }
    }
}

// Follows one video through playing, looping and its backdrop, then binds a second. The ready
// signal is per bind, while the metric line is per load.
TEST_F(QORBannerContentViewTest, VideoPlaysWithABlurredBackdropAndSignalsReadyOncePerBindThoughItLoops) {
    content_->bind(model(videoBid("v")));
    ASSERT_NE(content_->player(), nullptr);
    EXPECT_TRUE(content_->player()->isMuted());
    tick(5.0);
    EXPECT_EQ(ready_, 1) << "looping plays again without a second signal";
    EXPECT_EQ(failed_, 0);
    // The backdrop is made on a background queue and handed back through the main loop, so it is
    // waited for rather than expected after a fixed tick.
    EXPECT_TRUE(waitFor([&] { return content_->blurBackgroundView().image() != nullptr; }));
    EXPECT_EQ(metricLines("success"), 1u);
    EXPECT_GT(content_->player()->currentTime(), 0);

    content_->bind(model(videoBid("v2")));
    tick(1.0);
    EXPECT_EQ(ready_, 2) << "a new bind signals again";
    // Replacing the first video runs stopVideo, which offers a cancelled line. It is refused
    // because that load has already logged success.
    EXPECT_EQ(metricLines("cancelled"), 0u) << "the first load had its outcome";
}

TEST_F(QORBannerContentViewTest, ARebindBeforeTheFirstFrameWritesCancelledOnceAndDropsLateCallbacks) {
    content_->bind(model(videoBid("v")));
    // Short enough that the first frame has not been shown, so the load has no outcome yet when
    // the next bind replaces it.
    tick(0.1);
    const platform::media::Player* first = content_->player();
    content_->bind(model(videoBid("v2")));
    EXPECT_NE(content_->player(), first);
    tick(1.0);
    // Of the two loads, the first ends as cancelled when it is replaced and the second as success.
    // The later switch to an image must add no line.
    EXPECT_EQ(metricLines("cancelled"), 1u);
    EXPECT_EQ(metricLines("success"), 1u) << "the second load's own line";
    EXPECT_EQ(ready_, 1) << "only the second video signals";
    content_->bind(model(imageBid("i", "/slow/i.png")));
    EXPECT_EQ(content_->player(), nullptr);
    EXPECT_EQ(metricLines("cancelled"), 1u) << "a load with its outcome is not cancelled";
}

TEST_F(QORBannerContentViewTest, AFailedVideoShowsItsErrorAndFailsTheMediaOnce) {
    const std::string broken = "https://v.example.com/banner/broken.mp4";
    // Registers a script that fails after 0.2 seconds. The tick of one second below goes well past
    // that point, so a repeated failure signal would be counted too.
    platform::media::MediaScriptRegistry::shared().setScript(*platform::URL::parse(broken),
                                                             platform::media::MediaScript::failing("gone", 0.2));
    Bid bid = videoBid("f");
    bid.video->url = broken;
    content_->bind(model(bid));
    tick(1.0);
    EXPECT_EQ(failed_, 1);
    EXPECT_EQ(ready_, 0);
    EXPECT_EQ(content_->errorLabel().text(), "视频加载失败");
    EXPECT_FALSE(content_->errorLabel().isHidden());
    // The empty outcome counts lines of any kind. One line in total, and one with failure, means
    // the load wrote neither success nor cancelled.
    EXPECT_EQ(metricLines(""), 1u);
    EXPECT_EQ(metricLines("failure"), 1u);
}

TEST_F(QORBannerContentViewTest, AVideoSchemeInCapitalsPlays) {
    Bid bid = videoBid("caps");
    bid.video->url = "HTTPS://v.example.com/banner/clip.mp4";
    // Gives the capitalised URL the same script as the fixture's usual video, so the only
    // difference under test is how the scheme is written. A case-sensitive comparison in
    // startVideo would refuse it and show the error text.
    platform::media::MediaScriptRegistry::shared().setScript(
        *platform::URL::parse(*bid.video->url),
        platform::media::MediaScriptRegistry::shared().scriptFor(*platform::URL::parse(kVideoURL)).value());
    content_->bind(model(bid));
    tick(1.0);
    EXPECT_EQ(ready_, 1);
    EXPECT_TRUE(content_->errorLabel().isHidden());
}

// The timer starts only after the first image has loaded. From then on each three seconds move the
// index through 1, 2 and back to 0, and each step reports its URL, so the first URL appears twice
// in the list.
TEST_F(QORBannerContentViewTest, TheCarouselWaitsForItsFirstImageThenStepsEveryThreeSecondsWhileVisible) {
    const std::vector<std::string> urls = {url("/img/c1.png"), url("/img/c2.png"), url("/img/c3.png")};
    content_->bind(model(Bid::make({.id = "c", .images = urls})));
    EXPECT_FALSE(content_->hasCarouselTimer()) << "the first image gates the timer";
    ASSERT_TRUE(waitFor([&] { return ready_ == 1; }));
    EXPECT_TRUE(content_->hasCarouselTimer());
    tick(3.0);
    EXPECT_EQ(content_->carouselImageIndex(), 1);
    tick(3.0);
    tick(3.0);
    EXPECT_EQ(content_->carouselImageIndex(), 0) << "wraps";
    EXPECT_EQ(changed_, (std::vector<std::string>{urls[0], urls[1], urls[2], urls[0]}));
    EXPECT_EQ(ready_, 1) << "later images do not signal";

    // One way of making the view invisible, paired with the step that reverses it, so the same
    // checks run for all of them.
    struct Hide {
        const char* name;
        std::function<void()> apply;
        std::function<void()> undo;
    };
    const Hide hides[] = {
        {"alpha 0.01", [&] { content_->setAlpha(0.01); }, [&] { content_->setAlpha(1); }},
        {"hidden ancestor", [&] { slot_->setHidden(true); }, [&] { slot_->setHidden(false); }},
        {"outside the window",
         [&] {
             content_->setFrame(Rect{0, 2000, 320, 50});
         },
         [&] {
             content_->setFrame(Rect{0, 0, 320, 50});
         }},
    };
    for (const Hide& hide : hides) {
        SCOPED_TRACE(hide.name);
        // Each round starts with a running timer, because the previous one ended by restarting it.
        // After three seconds out of sight the index has not moved and the timer is gone.
        const std::int64_t before = content_->carouselImageIndex();
        hide.apply();
        tick(3.0);
        EXPECT_EQ(content_->carouselImageIndex(), before);
        EXPECT_FALSE(content_->hasCarouselTimer());
        hide.undo();
        window_->layoutIfNeeded();
        // The timer is asked for again explicitly once the layout is settled, since the visibility
        // check has to see the restored frame.
        content_->updateImageCarouselTimer();
        EXPECT_TRUE(content_->hasCarouselTimer());
    }
}

TEST_F(QORBannerContentViewTest, ACachedFirstImageSignalsDuringStartAndAFailedOneFailsOnceButStillAdvances) {
    const std::vector<std::string> urls = {url("/img/k1.png"), url("/img/k2.png")};
    const QORBannerDisplayModel cached = model(Bid::make({.id = "k", .images = urls}));
    content_->bind(cached);
    ASSERT_TRUE(waitFor([&] { return ready_ == 1; }));
    content_->bind(cached);
    // No tick or wait stands between the bind and this check, so the signal must come
    // synchronously. The carousel has to cope with its first image being ready while it is still
    // starting.
    EXPECT_EQ(ready_, 2) << "from the memory cache, before bind returns";
    EXPECT_TRUE(content_->hasCarouselTimer());

    // Only the first image fails. It reports the failure once and gives no ready signal, but the
    // timer starts all the same, so one bad image does not freeze the carousel.
    const std::vector<std::string> failing = {url("/bad/f1.png"), url("/img/f2.png")};
    content_->bind(model(Bid::make({.id = "f", .images = failing})));
    ASSERT_TRUE(waitFor([&] { return failed_ == 1; }));
    EXPECT_TRUE(log_.anyLineContains("carousel initial image load failed; exposure gate remains blocked"));
    tick(3.0);
    EXPECT_EQ(content_->carouselImageIndex(), 1) << "the carousel still advances";
    EXPECT_EQ(failed_, 1);
    // The step to the second image is announced like any other, although the first never loaded.
    EXPECT_EQ(changed_.back(), failing[1]);
}

// Disposing is not final: it clears the callbacks and may be repeated, and a later bind brings the
// view back into use. The callback must be assigned again before that bind, because dispose
// dropped it.
TEST_F(QORBannerContentViewTest, DisposeStopsTheMediaAndABindAfterItSignalsAgain) {
    content_->bind(model(imageBid("d", "/img/d.png")));
    ASSERT_TRUE(waitFor([&] { return ready_ == 1; }));
    content_->dispose();
    EXPECT_TRUE(content_->isDisposed());
    EXPECT_FALSE(content_->onMediaReadyForExposure);
    content_->dispose();
    content_->onMediaReadyForExposure = [this] { ++ready_; };
    content_->bind(model(imageBid("d2", "/img/d2.png")));
    EXPECT_FALSE(content_->isDisposed());
    ASSERT_TRUE(waitFor([&] { return ready_ == 2; })) << "the image hooks are back";
}

TEST(QORBannerCloseButtonTest, TheSymbolFollowsTheBannerHeightFromElevenToEighteen) {
    // The middle case is proportional, 0.16 * 80 = 12.8. The same ratio would give 8 at a height
    // of 50 and 40 at 250, so the other two cases sit at the limits of 11 and 18.
    const std::pair<double, double> cases[] = {{50, 11}, {80, 12.8}, {250, 18}};
    for (const auto& [height, size] : cases) {
        auto banner = std::make_shared<platform::ui::View>(Rect{0, 0, 320, height});
        auto button = std::make_shared<QORBannerCloseButton>(Rect{0, 0, 32, 32});
        banner->addSubview(button);
        button->layoutSubviews();
        EXPECT_DOUBLE_EQ(button->symbolSize(), size) << height;
    }
    // Without a superview there is no banner height to follow, and the symbol takes the lower
    // limit.
    QORBannerCloseButton alone;
    alone.layoutSubviews();
    EXPECT_DOUBLE_EQ(alone.symbolSize(), 11);
}

}  // namespace
}  // namespace qor
