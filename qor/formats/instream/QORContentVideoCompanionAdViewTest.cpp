/*
 * Runs the companion view in a real window against a local TLS host and checks its look, its URL
 * rules, its reports and its reuse. The fixture turns the three host callbacks into text lines,
 * the opener records the URLs it is given, and the media host counts requests by path. Tests bind
 * a companion, run the main loop until the expected lines or hits arrive, then compare. Rendering
 * and clicking show up in the lines, while tracking has to be waited for at the host.
 */
#include "qor/formats/instream/QORContentVideoCompanionAdView.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "qor/display/QORURLOpener.h"
#include "qor/formats/instream/testdata/InstreamFixtures.h"
#include "qor/network/URLSessionHTTPClient.h"
#include "qor/platform/http/HttpSession.h"
#include "qor/platform/runtime/MainLoop.h"
#include "qor/platform/ui/EventInjector.h"
#include "qor/platform/ui/Label.h"
#include "qor/platform/ui/Window.h"
#include "qor/platform/url/URL.h"
#include "qor/reporting/QORTrackingContext.h"
#include "qor/reporting/QORTrackingDispatcher.h"
#include "qor/views/QORAdImageView.h"
#include "testing/TlsMediaHost.h"

namespace qor {
namespace {

using platform::MainLoop;
using platform::ui::Rect;
using CompanionLines = std::vector<std::string>;

// Opens every https URL and writes what it was asked.
struct CompanionOpener final : QORURLOpener {
    std::vector<std::string> opened;
    bool canOpen(const platform::URL& url) override { return url.scheme() == "https"; }
    void open(const platform::URL& url) override { opened.push_back(url.absoluteString()); }
    using QORURLOpener::open;
};

// The companion view in a window, its pictures, tracking and landing pages on the TLS media host.
class CompanionAdViewTest : public ::testing::Test {
protected:
    CompanionAdViewTest() {
        // The picture cache outlives a single view, so it is emptied here and in the destructor; a
        // picture left by another test would render inside bind and upset the tests that expect a
        // wait.
        QORAdImageView::removeCachedImages();
        window_->makeKeyAndVisible();
        view_->setFrame(Rect{20, 500, 300, 250});
        window_->addSubview(view_);
        // The frames compared in ItsLookIsFixed come from constraints, so a layout pass has to run
        // first.
        window_->layoutIfNeeded();
        view_->onRendered = [this](const QORVASTCompanionAd& c) { lines_.push_back("rendered " + c.id); };
        view_->onImageFailed = [this](const QORVASTCompanionAd& c) { lines_.push_back("failed " + c.id); };
        view_->onClicked = [this](const QORVASTCompanionAd& c, const QORActionResult& r) {
            lines_.push_back("clicked " + c.id + (r.success() ? " opened" : " not opened"));
        };
    }
    ~CompanionAdViewTest() override {
        view_->removeFromSuperview();
        // Held pictures are let go and the loop is drained while the members still exist, so late
        // answers are worked off before the fixture is torn down.
        media_.releaseSlowPictures();
        MainLoop::shared().drain();
        QORAdImageView::removeCachedImages();
    }

    // The folder selects how the host answers: pictures under "slow" wait for releaseSlowPictures,
    // those under "missing" fail to load. The id goes into every path, so hits can be told apart
    // by companion.
    QORVASTCompanionAd companion(const std::string& id, const std::string& folder = "companion") const {
        return QORVASTCompanionAd{.id = id,
                                  .width = 300,
                                  .height = 250,
                                  .imageURL = media_.url("/" + folder + "/" + id + ".png"),
                                  .mimeType = "image/png",
                                  .clickThroughURL = media_.url("/landing/" + id),
                                  .creativeViewTrackingURLs = {media_.url("/track/cv/" + id)},
                                  .clickTrackingURLs = {media_.url("/track/click/" + id)}};
    }
    void bind(const QORVASTCompanionAd& c) {
        view_->bind(c, QORTrackingContext{.requestId = "req-1", .traceId = "trace-1", .adType = "video"}, dispatcher_,
                    QORDeepLinkHandler(opener_));
    }
    // Returns false when the lines do not arrive in time, so callers assert on it before they
    // compare.
    bool waitForLines(std::size_t n) {
        return MainLoop::shared().runUntil([&] { return lines_.size() >= n; }, 20);
    }
    bool waitForHits(const std::string& path, std::size_t n) {
        return MainLoop::shared().runUntil([&] { return media_.count(path) >= n; }, 20);
    }

    testkit::TlsMediaHost media_;
    platform::HttpSession session_;
    // Built from session_, which therefore has to be declared above it: members are initialised in
    // declaration order.
    std::shared_ptr<QORTrackingDispatcher> dispatcher_ =
        std::make_shared<QORTrackingDispatcher>(std::make_shared<URLSessionHTTPClient>(session_));
    std::shared_ptr<CompanionOpener> opener_ = std::make_shared<CompanionOpener>();
    std::shared_ptr<platform::ui::Window> window_ = platform::ui::Window::make(Rect{0, 0, 390, 844});
    std::shared_ptr<QORContentVideoCompanionAdView> view_ = std::make_shared<QORContentVideoCompanionAdView>();
    CompanionLines lines_;
};

TEST_F(CompanionAdViewTest, ItsLookIsFixed) {
    EXPECT_EQ(view_->accessibilityIdentifier(), "qor_content_video_companion");
    EXPECT_EQ(view_->accessibilityLabel(), "广告 Companion");
    EXPECT_EQ(view_->adLabel().text(), "广告");
    // The marker is placed from the bottom right corner, giving 266, 230, 30, 16 for the 300 x 250
    // view.
    EXPECT_EQ(view_->adLabel().frame(), (Rect{300 - 4 - 30, 250 - 4 - 16, 30, 16}));
    EXPECT_EQ(view_->imageView().frame(), (Rect{0, 0, 300, 250}));
    EXPECT_EQ(view_->subviews().back().get(), &view_->adLabel()) << "the marker lies above the picture";
}

TEST_F(CompanionAdViewTest, OnlySafeHTTPSCompanionsAreBound) {
    struct Case {
        const char* name;
        std::string image;
        std::optional<std::string> click;
    };
    // This picture address is acceptable, so in the click-through cases only the click-through can
    // be the reason for the refusal.
    const std::string image = media_.url("/companion/a.png");
    const std::vector<Case> cases = {
        {"http picture", "http://media.qor.test/companion/a.png", std::nullopt},
        {"http click-through", image, "http://media.qor.test/landing"},
        {"loopback picture", "https://127.0.0.1:" + std::to_string(media_.port()) + "/companion/a.png", std::nullopt},
        {"local name", "https://printer.local/a.png", std::nullopt},
        {"click-through with a password", image, "https://u:p@media.qor.test/landing"},
    };
    for (const auto& c : cases) {
        auto refused = companion(c.name);
        refused.imageURL = c.image;
        refused.clickThroughURL = c.click;
        bind(refused);
        // No loop runs between bind and this check, so the line can only have come from within the
        // call.
        EXPECT_EQ(lines_, (CompanionLines{std::string("failed ") + c.name})) << "at once, inside bind";
        EXPECT_FALSE(view_->isBound());
        lines_.clear();
    }
    // Draining gives any load or report started by mistake a chance to run before the hits are
    // checked.
    MainLoop::shared().drain();
    EXPECT_TRUE(media_.hits().empty()) << "nothing loaded or reported";
}

TEST_F(CompanionAdViewTest, CreativeViewOnceAfterThePictureAndOneClick) {
    const auto c = companion("a");
    // The first tap meets a view with no companion, the second one a companion whose picture has
    // not loaded; performClick turns both away.
    view_->handleTap();
    bind(c);
    view_->handleTap();
    EXPECT_TRUE(lines_.empty()) << "a tap before the picture does nothing";
    ASSERT_TRUE(waitForLines(1));
    EXPECT_EQ(lines_, (CompanionLines{"rendered a"}));
    ASSERT_TRUE(waitForHits("/track/cv/a", 1));

    // The injected tap goes through the window and the gesture recognizer, the direct call skips
    // them. The second of the two is stopped by didHandleClick_.
    platform::ui::EventInjector(*window_).tap(*view_);
    view_->handleTap();
    // The click line is written synchronously, so no wait is needed here, unlike for the tracking
    // hit below.
    EXPECT_EQ(lines_, (CompanionLines{"rendered a", "clicked a opened"}));
    EXPECT_EQ(opener_->opened, (std::vector<std::string>{media_.url("/landing/a")}));
    ASSERT_TRUE(waitForHits("/track/click/a", 1));
    // A condition that stays false keeps the loop running for the whole period, so a second report
    // would have time to arrive before the counts are compared.
    MainLoop::shared().runUntil([] { return false; }, 0.3);
    EXPECT_EQ(media_.count("/track/cv/a"), 1u);
    EXPECT_EQ(media_.count("/track/click/a"), 1u);
}

TEST_F(CompanionAdViewTest, WithoutAClickThroughTheClickIsStillReported) {
    auto c = companion("b");
    c.clickThroughURL.reset();
    // With no creative view URL either, this also shows that a tap is unlocked by the loaded
    // picture and not by a report being sent.
    c.creativeViewTrackingURLs.clear();
    bind(c);
    ASSERT_TRUE(waitForLines(1));
    view_->handleTap();
    EXPECT_EQ(lines_, (CompanionLines{"rendered b", "clicked b not opened"}));
    EXPECT_TRUE(opener_->opened.empty());
    EXPECT_TRUE(waitForHits("/track/click/b", 1));
}

TEST_F(CompanionAdViewTest, AStaleLoadIsIgnoredAndACachedPictureRendersInsideBind) {
    const auto slow = companion("s", "slow");
    bind(slow);
    const auto fast = companion("f");
    // Rebinding while the first picture is held cancels that load and replaces the token, so an
    // answer for "s" no longer matches.
    bind(fast);
    ASSERT_TRUE(waitForLines(1));
    // The held picture is released only after "f" has rendered, so a late answer would show up as
    // an extra line or a hit for "s".
    media_.releaseSlowPictures();
    MainLoop::shared().runUntil([] { return false; }, 0.3);
    EXPECT_EQ(lines_, (CompanionLines{"rendered f"})) << "the first binding's load changes nothing";
    EXPECT_EQ(media_.count("/track/cv/s"), 0u);

    lines_.clear();
    bind(fast);
    EXPECT_EQ(lines_, (CompanionLines{"rendered f"})) << "from the memory cache, before bind returns";
    // The count covers both bindings of "f": one hit from the first, one from the second, because
    // prepareForReuse resets the flag.
    EXPECT_TRUE(waitForHits("/track/cv/f", 2)) << "each binding reports its creative view";
}

TEST_F(CompanionAdViewTest, AFailedPictureIsReportedAndTapsStayIgnored) {
    bind(companion("m", "missing"));
    ASSERT_TRUE(waitForLines(1));
    EXPECT_EQ(lines_, (CompanionLines{"failed m"}));
    // The companion is still bound after a failed load, but didReportCreativeView_ stayed false,
    // so the tap is dropped and adds no line.
    view_->handleTap();
    EXPECT_EQ(lines_.size(), 1u);
    view_->prepareForReuse();
    EXPECT_FALSE(view_->isBound());
    EXPECT_TRUE(view_->onRendered) << "the callbacks survive reuse";
}

}  // namespace
}  // namespace qor
