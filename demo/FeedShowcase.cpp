/*
 * Sizes are worked out in pixels, printed, and one of them is drawn in points. showFeedLayout
 * reads the screen, puts its questions to the style matcher and the V2 size rule, and hands the
 * upright match to drawFeed together with the screen scale. drawFeed divides by that scale, stacks
 * a host post, the ad's cell and a second host post from the top down, then runs the main loop for
 * the picture before it writes feed.png. The two steps must use the same scale, or the cell would
 * not have the size that was printed.
 */
#include "demo/FeedShowcase.h"

#include <cstdio>
#include <memory>

#include "demo/DemoOutput.h"
#include "demo/DemoSupport.h"
#include "qor/display/QORAdDisplayModel.h"
#include "qor/formats/native/FeedAdConfig.h"
#include "qor/formats/native/FeedStyleMatcher.h"
#include "qor/formats/native/FeedV2Config.h"
#include "qor/platform/device/Screen.h"
#include "qor/platform/runtime/MainLoop.h"
#include "qor/platform/ui/Layer.h"
#include "qor/platform/url/URL.h"
#include "qor/platform/ui/Font.h"
#include "qor/platform/ui/Label.h"
#include "qor/platform/ui/View.h"
#include "qor/platform/ui/Window.h"
#include "qor/views/QORAdImageView.h"
#include "qor/views/QORAdObjectCardView.h"
#include "qor/views/QORAdTagView.h"
#include "qor/views/QORAdUIStyle.h"
#include "testing/EmbeddedAdService.h"

namespace qordemo {

namespace {

using qor::platform::ui::Color;
using qor::platform::ui::Font;
using qor::platform::ui::Label;
using qor::platform::ui::Rect;
using qor::platform::ui::View;

std::shared_ptr<Label> feedLabel(const Rect& frame, const std::string& text, const Font& font, const Color& colour) {
    auto label = std::make_shared<Label>(frame);
    label->setText(text);
    label->setFont(font);
    label->setTextColor(colour);
    // The frames used here are 16 to 20 points high, so a long title has to stay on one line
    // instead of wrapping out of its row.
    label->setNumberOfLines(1);
    return label;
}

// A post of the host's own feed: a grey picture slot beside its title and a line of text.
void addHostPost(View& feed, double top, const std::string& title) {
    // The slot takes 12 + 72 points of the 96, which leaves 12 below it. Text starts at 100, 12
    // past the slot's right edge at 88, and ends at 374, 16 short of the post's edge.
    auto post = View::make(Rect{0, top, 390, 96});
    post->setBackgroundColor(Color::white());
    auto thumb = View::make(Rect{16, 12, 72, 72});
    thumb->setBackgroundColor(Color::white(0.86, 1));
    thumb->layer().setCornerRadius(8);
    post->addSubview(thumb);
    post->addSubview(feedLabel(Rect{100, 22, 274, 20}, title, Font::system(15, Font::Weight::semibold),
                               qor::QORAdUIStyle::titleTextColor()));
    post->addSubview(feedLabel(Rect{100, 50, 274, 16}, "本应用信息流中的一篇文章", Font::system(12),
                               qor::QORAdUIStyle::bodyTextColor()));
    feed.addSubview(post);
}

// The host's feed on the demo's phone with the native ad's cell at the size the style matcher gave: the ad's
// picture across the cell, its title and the ad tag on the row under it, between two of the host's posts.
void drawFeed(const qor::testkit::EmbeddedAdService& service, const qor::QORAdDisplayModel& ad,
              const qor::FeedStyleMatcher::StyleMatchResult& match, double scale) {
    auto window = qor::platform::ui::Window::make(Rect{0, 0, 390, 844});
    window->setBackgroundColor(qor::QORAdUIStyle::pageBackgroundColor());
    window->makeKeyAndVisible();
    auto feed = View::make(Rect{0, 0, 390, 844});
    window->addSubview(feed);
    // This post ends at 20 + 96 = 116, and the ad's cell starts at 128, so the gap between them is
    // 12 points.
    addHostPost(*feed, 20, "早间新闻");

    // The match is in pixels while frames are in points: at scale 3, a container 1170 px wide
    // becomes 390 points. The cast comes before the division so that a fraction of a point is
    // kept.
    const double width = static_cast<double>(match.getContainerWidth()) / scale;
    const double height = static_cast<double>(match.getContainerHeight()) / scale;
    // Centred across the 390 points: a width of 360 starts at 15. The extra 44 points are the row
    // for the title and the tag.
    auto cell = View::make(Rect{(390 - width) / 2, 128, width, height + 44});
    cell->setBackgroundColor(Color::white());
    auto picture = std::make_shared<qor::QORAdImageView>(Rect{0, 0, width, height});
    picture->setContentMode(qor::platform::ui::ContentMode::scaleAspectFill);
    picture->setClipsToBounds(true);
    // The picture the SDK's own cards would show for this ad, served by the demo's service.
    std::string url = qor::QORAdObjectCardView::selectCoverImageURL(ad);
    // Turns the path into the name the service looks up: "/a.jpg" becomes "a.jpg". A URL that does
    // not parse, or whose path is empty or just "/", is used unchanged.
    if (const auto parsed = qor::platform::URL::parse(url); parsed && parsed->path().size() > 1) {
        url = service.pictureUrl(parsed->path().substr(1));
    }
    cell->addSubview(picture);
    // The title ends at width - 64, 16 points before the tag begins at width - 48.
    cell->addSubview(feedLabel(Rect{16, height + 12, width - 80, 20}, ad.nativeData.title,
                               Font::system(15, Font::Weight::semibold), qor::QORAdUIStyle::titleTextColor()));
    auto tag = std::make_shared<qor::QORAdTagView>();
    tag->configureCornerBadge();
    // Both the 18-point tag and the 20-point title are centred at height + 22, the middle of the
    // 44-point row.
    tag->setFrame(Rect{width - 48, height + 13, 32, 18});
    cell->addSubview(tag);
    feed->addSubview(cell);

    // The cell's bottom edge plus the same 12-point gap as above it: a picture 200 points high
    // puts this post at 384.
    addHostPost(*feed, 128 + height + 44 + 12, "周末天气");
    picture->setImageURL(url);
    // Setting the URL does not give an image at once, so the loop has to run until one is there.
    // The wait is bounded, and the snapshot is written even if no picture came.
    qor::platform::MainLoop::shared().runUntil([&] { return picture->image() != nullptr; }, 20);
    waitForDownloads();
    writeSnapshot(*window, "feed.png");
    say("  snapshots: feed.png\n");
}

}  // namespace

void showFeedLayout(const qor::testkit::EmbeddedAdService& service, const qor::QORAdDisplayModel& ad) {
    const auto nativeImageCount = static_cast<std::int64_t>(ad.nativeData.imageAssets.size());
    const qor::platform::Screen screen = qor::platform::Screen::main();
    // The feed API works in pixels, as the Android layout it matches does.
    const auto widthPx = static_cast<std::int64_t>(screen.nativeWidth());
    const auto heightPx = static_cast<std::int64_t>(screen.nativeHeight());
    const auto density = static_cast<float>(screen.scale);
    say("qor-demo: the feed layout for this phone (%lld x %lld px, scale %g)\n", static_cast<long long>(widthPx),
        static_cast<long long>(heightPx), screen.scale);

    const auto config = qor::FeedAdConfig::Builder().build();
    using qor::FeedStyleMatcher;
    const auto upright = FeedStyleMatcher::matchOptimalStyle(widthPx, heightPx, false, nativeImageCount, *config);
    say("  the native ad (%lld image%s), upright: %s\n", static_cast<long long>(nativeImageCount),
        nativeImageCount == 1 ? "" : "s", upright.toString().c_str());
    // Width and height change places and the flag turns true, while the image count and the
    // configuration stay the same, so a different answer comes from the orientation alone.
    const auto onItsSide = FeedStyleMatcher::matchOptimalStyle(heightPx, widthPx, true, nativeImageCount, *config);
    say("  the same on its side: %s\n", onItsSide.toString().c_str());

    const auto gridConfig = qor::FeedAdConfig::Builder().setFeedAdStyle(qor::FeedAdStyle::fourImgGrid).build();
    const auto grid = FeedStyleMatcher::matchOptimalStyle(widthPx, heightPx, false, 3, *gridConfig);
    // Rows and columns come from the count the matcher put in its result, not from the three
    // images passed in, so the printed cells follow what the matcher decided.
    const auto [rows, columns] = FeedStyleMatcher::calculateGridLayout(grid.getImageCount());
    const auto [itemWidth, itemHeight] =
        FeedStyleMatcher::calculateGridItemSize(grid.getContainerWidth(), grid.getContainerHeight(), rows, columns);
    say("  a four-image grid given three images: %s, %lld x %lld cells of %lld x %lld px\n", grid.toString().c_str(),
        static_cast<long long>(rows), static_cast<long long>(columns), static_cast<long long>(itemWidth),
        static_cast<long long>(itemHeight));

    const auto v2 = qor::FeedV2Config::Builder().build();
    const std::int64_t cell =
        v2->sizeSpec()->calcHeightPxForAspect(widthPx, heightPx, density, v2->aspectW(), v2->aspectH());
    // Takes over the default rule's height limit and changes just the width, so the two printed
    // heights can be compared.
    const qor::FeedV2Config::SizeSpec fullWidth(qor::FeedV2Config::SizeSpec::matchParent,
                                                v2->sizeSpec()->maxHeightRatioOfScreen());
    const std::int64_t fullCell =
        fullWidth.calcHeightPxForAspect(widthPx, heightPx, density, v2->aspectW(), v2->aspectH());
    say("  feed cell at %g:%g: %lld px high for %g dp, %lld px across the whole screen\n", v2->aspectW(), v2->aspectH(),
        static_cast<long long>(cell), v2->sizeSpec()->containerWidthDp(), static_cast<long long>(fullCell));
    drawFeed(service, ad, upright, screen.scale);
}

}  // namespace qordemo
