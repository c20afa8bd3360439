/*
 * Checks where a styled image ad view puts its parts, when it reports ready or failure, and which
 * taps count as ad taps. The fixture's helpers build a bound model and a view inside one window,
 * and the view's callbacks append words to a shared list that the tests compare in order. No image
 * ever arrives by itself, so a test plays the loader by calling an image view's completion
 * handler. Layout messages logged by the UI layer are collected as well, so a layout that does not
 * settle can be noticed.
 */
#include "qor/views/QORStyledImageContentView.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "qor/display/QORDisplayModelMapper.h"
#include "qor/platform/runtime/MainLoop.h"
#include "qor/platform/ui/Button.h"
#include "qor/platform/ui/EventInjector.h"
#include "qor/platform/ui/Label.h"
#include "qor/platform/ui/UiLog.h"
#include "qor/platform/ui/Window.h"
#include "qor/views/QORAdCloseButton.h"
#include "qor/views/QORAdComplianceInfoView.h"
#include "qor/views/QORAdImageView.h"
#include "qor/views/QORAdTagView.h"
#include "testing/LoopbackServer.h"

namespace qor {
namespace {

using platform::MainLoop;
using platform::ui::Rect;
using Style = QORSDKDisplayStyle;
using Lines = std::vector<std::string>;

// The expected rects are built from products such as 0.38 * 319, so they are compared within 1e-9
// rather than exactly. A mismatch prints the part's name and the whole actual rect, not just the
// one number that differs.
void expectNear(const Rect& actual, const Rect& expected, const char* what) {
    constexpr double e = 1e-9;
    EXPECT_NEAR(actual.origin.x, expected.origin.x, e) << what << " " << actual;
    EXPECT_NEAR(actual.origin.y, expected.origin.y, e) << what << " " << actual;
    EXPECT_NEAR(actual.size.width, expected.size.width, e) << what << " " << actual;
    EXPECT_NEAR(actual.size.height, expected.size.height, e) << what << " " << actual;
}

// Image URLs on a loopback server that holds every answer until the test ends, so image completions come only
// when a test calls them.
class StyledViewTest : public ::testing::Test {
protected:
    // The handler waits on the server's side until open_ is set and then answers 404, so even a
    // released request can never bring a real picture.
    StyledViewTest() {
        server_.start();
        server_.routePrefix("GET", "/img/", [this](const testkit::LoopbackServer::Request&) {
            std::unique_lock lock(mutex_);
            released_.wait(lock, [this] { return open_; });
            return testkit::LoopbackServer::Response{.status = 404};
        });
        window_->makeKeyAndVisible();
    }
    // The order matters. Loads are cancelled before the gate opens, so the 404 answers find no
    // view to tell. The gate opens before the server stops, because its handlers are still waiting
    // on it. The stop belongs in this body since mutex_ and released_ are declared after server_
    // and so are destroyed before it. The log sink captures this fixture and has to be swapped out
    // last.
    ~StyledViewTest() override {
        for (auto& view : views_) view->cancelLoading();
        views_.clear();
        {
            std::lock_guard lock(mutex_);
            open_ = true;
        }
        released_.notify_all();
        MainLoop::shared().drain();
        server_.stop();
        platform::ui::setUiLogSink(previousSink_);
    }

    // Each image gets its own URL, so model(2) asks for /img/0.png and /img/1.png and neither is
    // dropped as a duplicate. The app's name and privacy policy are what give the view compliance
    // rows to show.
    QORAdDisplayModel model(int images, bool withApp = false) {
        Bid bid{.id = "b1", .title = "Fresh coffee", .desc = "Roasted this morning", .actionText = "Order"};
        std::vector<std::string> urls;
        for (int i = 0; i < images; ++i) urls.push_back(server_.baseUrl() + "/img/" + std::to_string(i) + ".png");
        bid.images = urls;
        if (withApp) {
            RespApp app;
            app.name = "Coffee";
            app.privacyPolicy = "https://example.com/p";
            bid.app = app;
        }
        return QORDisplayModelMapper::map(bid, std::nullopt);
    }
    // All views of a test write to the same heard_, so a test with several views either clears it
    // between them or expects the words to add up. Keeping the view in views_ lets the destructor
    // cancel its loads.
    std::shared_ptr<QORStyledImageContentView> make(Style style, bool banner, Rect frame, bool close = false) {
        auto view = std::make_shared<QORStyledImageContentView>(style, banner, close);
        view->setFrame(frame);
        view->onReady = [this] { heard_.push_back("ready"); };
        view->onFailure = [this] { heard_.push_back("failure"); };
        view->onTapAd = [this] { heard_.push_back("ad"); };
        view->onTapAction = [this] { heard_.push_back("action"); };
        view->onClose = [this] { heard_.push_back("close"); };
        window_->addSubview(view);
        views_.push_back(view);
        return view;
    }
    // The handler is checked first because a view that has cancelled its loads leaves it empty,
    // and calling an empty std::function throws.
    static void finishImages(QORStyledImageContentView& view, bool success = true) {
        for (auto& image : view.imageViews()) {
            if (image->onImageLoadFinished) image->onImageLoadFinished(success);
        }
    }

    testkit::LoopbackServer server_;
    std::mutex mutex_;
    std::condition_variable released_;
    bool open_ = false;
    std::shared_ptr<platform::ui::Window> window_ = platform::ui::Window::make(Rect{0, 0, 375, 812});
    std::vector<std::shared_ptr<QORStyledImageContentView>> views_;
    Lines heard_;
    Lines layoutDiagnostics_;
    // Declared after layoutDiagnostics_ so the list the sink writes to already exists when the
    // sink is installed. The value kept is the sink that was there before.
    platform::ui::UiLogSink previousSink_ =
        platform::ui::setUiLogSink([this](const std::string& line) { layoutDiagnostics_.push_back(line); });
};

// One style at one size with the frames it must produce. When descriptionHidden is true the
// description rect is not compared and may be left at zero.
struct LayoutCase {
    const char* name;
    Style style;
    bool banner;
    Rect frame;
    std::vector<Rect> images;
    Rect title;
    Rect description;
    bool descriptionHidden;
    Rect badge;
    Rect action;
    double titleFont;
};

TEST_F(StyledViewTest, EachBranchPlacesItsPartsByTheFormulas) {
    // Three images share the width left by the margins and two gaps. Natively that is 343 - 2 * 12
    // = 319, less two gaps of 6; in the compact banner it is 320 - 2 * 4 = 312, less two gaps of
    // 4.
    const double iw3 = (319.0 - 12) / 3;
    const double bw3 = (312.0 - 8) / 3;
    // Rects are written as sums where the rule is a proportion. In the first case the image takes
    // 0.38 * 319 = 121.22, so the title starts at 12 + 121.22 + 12 = 145.22, and the description
    // starts 2 below the title's end, at 14.68 + 32.64 + 2 = 49.32.
    const LayoutCase cases[] = {
        {"sideBySideNative",
         Style::imageLeftTextRight,
         false,
         {0, 0, 343, 120},
         {{12, 12, 0.38 * 319, 96}},
         {12 + 0.38 * 319 + 12, 14.68, 319 - 0.38 * 319 - 12 - 15, 0.34 * 96},
         {12 + 0.38 * 319 + 12, 14.68 + 0.34 * 96 + 2, 319 - 0.38 * 319 - 12, 18},
         false,
         {12 + 0.38 * 319 + 12, 85, 32, 16},
         {247, 78, 84, 30},
         16},
        {"compactBannerTextLeft",
         Style::textLeftImageRight,
         true,
         {0, 0, 320, 50},
         {{4 + (312 - 0.37 * 312 - 10) + 10, 4, 0.37 * 312, 42}},
         {4, 4, 312 - 0.37 * 312 - 10 - 46 - 4, 15},
         {32, 34, 312 - 0.37 * 312 - 10 - 46 - 4 - 28, 12},
         false,
         {4, 34, 24, 12},
         {4 + 312 - 0.37 * 312 - 10 - 46, 24, 46, 22},
         11},
        {"imagesOnTopNative",
         Style::threeImage,
         false,
         {0, 0, 343, 200},
         {{12, 12, iw3, 124}, {12 + iw3 + 6, 12, iw3, 124}, {12 + 2 * (iw3 + 6), 12, iw3, 124}},
         {12, 142, 221, 23},
         {47, 167, 186, 16},
         false,
         {12, 167, 30, 16},
         {241, 142, 90, 46},
         16},
        {"stackedNative",
         Style::doubleImage,
         false,
         {0, 0, 343, 200},
         {{12, 56, 156.5, 96}, {174.5, 56, 156.5, 96}},
         {12, 12, 297, 22},
         {12, 36, 297, 18},
         false,
         {12, 165, 32, 16},
         {241, 158, 90, 30},
         16},
        {"compactBannerImagesOnTop",
         Style::threeImage,
         true,
         {0, 0, 320, 60},
         {{4, 4, bw3, 31}, {8 + bw3, 4, bw3, 31}, {12 + 2 * bw3, 4, bw3, 31}},
         {4, 39, 226, 17},
         {0, 0, 0, 0},
         true,
         {234, 41, 25, 12},
         {268, 39, 48, 17},
         11},
        {"tallBannerImagesOnTop",
         Style::doubleImage,
         true,
         {0, 0, 320, 120},
         {{8, 8, 150, 66}, {162, 8, 150, 66}},
         {8, 78, 231, 17},
         {43, 97, 196, 13},
         false,
         {8, 97, 30, 13},
         {247, 78, 65, 34},
         14},
    };
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto view = make(c.style, c.banner, c.frame);
        // The frames are read straight after this call with no layout request in between, so the
        // test also relies on the view being laid out by then.
        view->bind(model(static_cast<int>(c.images.size())));
        ASSERT_FALSE(view->isFailed());
        // Stops the test before the loop below could index past the image views.
        ASSERT_EQ(view->imageViews().size(), c.images.size());
        for (std::size_t i = 0; i < c.images.size(); ++i)
            expectNear(view->imageViews()[i]->frame(), c.images[i], "image");
        expectNear(view->titleLabel().frame(), c.title, "title");
        EXPECT_EQ(view->descriptionLabel().isHidden(), c.descriptionHidden);
        if (!c.descriptionHidden) expectNear(view->descriptionLabel().frame(), c.description, "description");
        expectNear(view->badge().frame(), c.badge, "badge");
        expectNear(view->actionButton().frame(), c.action, "action");
        EXPECT_EQ(view->titleLabel().font().pointSize, c.titleFont);
        expectNear(view->closeButton().frame(), {c.frame.width() - 30, 2, 28, 28}, "close");
    }
    // make() appends to views_, so these indexes follow the order of the table above; adding a
    // case in front shifts them.
    EXPECT_EQ(views_[0]->accessibilityIdentifier(), "qor_styled_native_IMAGE_LEFT_TEXT_RIGHT");
    EXPECT_EQ(views_[1]->accessibilityIdentifier(), "qor_styled_banner_TEXT_LEFT_IMAGE_RIGHT");
    EXPECT_EQ(views_[2]->imageViews()[2]->accessibilityIdentifier(), "qor_styled_image_2");
    // No image completion was called, so a correct layout alone must report neither ready nor
    // failure.
    EXPECT_TRUE(heard_.empty());
    // The streamed message is evaluated only when the check fails, so front() is not reached on an
    // empty list.
    EXPECT_TRUE(layoutDiagnostics_.empty()) << "every layout settles: " << layoutDiagnostics_.front();
}

TEST_F(StyledViewTest, SizesBelowTheStylesMinimumFailOnce) {
    struct Case {
        const char* name;
        Style style;
        bool banner;
        Rect frame;
        bool withCompliance;
        bool fails;
    };
    // The sizes come in pairs on both sides of a limit: 199 and 200 wide, 105 and 106 high, 37 and
    // 38 for the banner. The double image at 120 high has 120 - 24 = 96 without compliance rows,
    // which covers the 92 it needs.
    const Case cases[] = {
        {"width199", Style::threeImage, false, {0, 0, 199, 300}, false, true},
        {"width200", Style::threeImage, false, {0, 0, 200, 300}, false, false},
        {"doubleNoRows", Style::doubleImage, false, {0, 0, 343, 120}, false, false},
        // 120 - 24 - 42 - 4 leaves 50 of the 92 it needs.
        {"doubleWithRows", Style::doubleImage, false, {0, 0, 343, 120}, true, true},
        {"sideBySideNative105", Style::imageLeftTextRight, false, {0, 0, 343, 105}, false, true},
        {"sideBySideNative106", Style::imageLeftTextRight, false, {0, 0, 343, 106}, false, false},
        {"banner37", Style::imageLeftTextRight, true, {0, 0, 320, 37}, false, true},
        {"banner38", Style::imageLeftTextRight, true, {0, 0, 320, 38}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        heard_.clear();
        auto view = make(c.style, c.banner, c.frame);
        view->bind(model(*imageCount(c.style), c.withCompliance));
        // The second layout would report the failure again if the view did not remember it. Sizes
        // that fit stay silent, since their images never finish.
        view->setNeedsLayout();
        view->layoutIfNeeded();
        EXPECT_EQ(heard_, c.fails ? Lines{"failure"} : Lines{});
        EXPECT_EQ(view->isFailed(), c.fails);
    }
}

TEST_F(StyledViewTest, ABindingWithoutTheStylesImagesFailsAtOnceAndLoadsNothing) {
    auto defaultStyle = make(Style::defaultStyle, false, {0, 0, 343, 200});
    defaultStyle->bind(model(3));
    EXPECT_EQ(heard_, Lines{"failure"});
    // Two entries naming one image are one usable image.
    Bid bid{
        .id = "b2",
        .images = std::vector<std::string>{server_.baseUrl() + "/img/a.png", " " + server_.baseUrl() + "/img/a.png "}};
    auto doubled = make(Style::doubleImage, false, {0, 0, 343, 200});
    doubled->bind(QORDisplayModelMapper::map(bid, std::nullopt));
    // heard_ was not cleared, so this is the first view's failure followed by the second's.
    EXPECT_EQ(heard_, (Lines{"failure", "failure"}));
    for (const auto& image : doubled->imageViews()) EXPECT_FALSE(image->currentURLString());
}

TEST_F(StyledViewTest, ReadyNeedsEveryImageAndOneLayoutInEitherOrderAndComesOnce) {
    // Laid out first: ready with the last image.
    auto laidOutFirst = make(Style::doubleImage, false, {0, 0, 343, 200});
    laidOutFirst->bind(model(2));
    laidOutFirst->imageViews()[0]->onImageLoadFinished(true);
    EXPECT_EQ(heard_, Lines{});
    laidOutFirst->imageViews()[1]->onImageLoadFinished(true);
    EXPECT_EQ(heard_, Lines{"ready"});
    laidOutFirst->setNeedsLayout();
    laidOutFirst->layoutIfNeeded();
    EXPECT_EQ(heard_, Lines{"ready"});

    // Images first: ready right after the layout.
    heard_.clear();
    // An empty frame counts as not laid out yet rather than as too small: the finished images
    // bring neither ready nor failure until a real frame arrives.
    auto imagesFirst = make(Style::threeImage, false, {0, 0, 0, 0});
    imagesFirst->bind(model(3));
    finishImages(*imagesFirst);
    EXPECT_EQ(heard_, Lines{});
    imagesFirst->setFrame({0, 0, 343, 200});
    imagesFirst->layoutIfNeeded();
    EXPECT_EQ(heard_, Lines{"ready"});

    // A failed image fails the view, and nothing follows.
    heard_.clear();
    auto failing = make(Style::doubleImage, false, {0, 0, 343, 200});
    failing->bind(model(2));
    failing->imageViews()[0]->onImageLoadFinished(false);
    // The later success must not turn the failed view into a ready one.
    failing->imageViews()[1]->onImageLoadFinished(true);
    EXPECT_EQ(heard_, Lines{"failure"});
}

TEST_F(StyledViewTest, AfterCancelLoadingLateImagesTellNothing) {
    auto view = make(Style::doubleImage, false, {0, 0, 343, 200});
    view->bind(model(2));
    auto first = view->imageViews()[0];
    // Copied before the cancel, which empties the handler. The copy stands for a completion that
    // was already on its way when loading was cancelled.
    const auto pendingHandler = first->onImageLoadFinished;
    ASSERT_TRUE(first->currentRequestID());
    view->cancelLoading();
    EXPECT_FALSE(first->currentRequestID() || first->currentURLString() || first->currentLoadToken());
    EXPECT_FALSE(first->onImageLoadFinished);
    pendingHandler(true);
    pendingHandler(false);
    view->setNeedsLayout();
    view->layoutIfNeeded();
    EXPECT_EQ(heard_, Lines{});
}

TEST_F(StyledViewTest, TapsOnControlsAreNeverAdTaps) {
    auto view = make(Style::imageLeftTextRight, false, {0, 100, 343, 160}, true);
    view->bind(model(1, true));
    // The injector taps at positions, so the frames must be in place first.
    window_->layoutIfNeeded();
    platform::ui::EventInjector finger(*window_);
    finger.tap(view->actionButton());
    finger.tap(view->closeButton());
    finger.tap(*view->imageViews()[0]);
    EXPECT_EQ(heard_, (Lines{"action", "close", "ad"}));
    // The compliance rows' own entry is the action; the rest of the rows is nothing.
    heard_.clear();
    auto& compliance = view->compliance();
    ASSERT_FALSE(compliance.isHidden());
    ASSERT_TRUE(compliance.usesInlineSummary());
    // With its own interaction off, the label cannot take the tap itself, so this tries the plain
    // area of the rows.
    compliance.sponsorLabel().setUserInteractionEnabled(false);
    finger.tap(compliance.sponsorLabel());
    EXPECT_EQ(heard_, Lines{});
    compliance.onTapActionButton();
    EXPECT_EQ(heard_, Lines{"action"});
}

}  // namespace
}  // namespace qor
