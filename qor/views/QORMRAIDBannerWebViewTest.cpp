/*
 * Drives the MRAID banner web view through its public calls and checks what it sends to the page,
 * what it tells its host and where its web view sits. A shared fixture puts the banner in a window
 * under a manual clock, logs the four host callbacks as words in one list, and reads the scripts
 * sent to the page from the web view's test controls. Work is queued on the main loop, so a test
 * acts, drains the loop, then compares. Tests note the script count before an action to see just
 * what that action sent. Tables of cases cover page requests, navigations, exposure, failures and
 * resize frames.
 */
#include "qor/platform/device/FactStore.h"
#include "qor/views/QORMRAIDBannerWebView.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "qor/display/QORCreativeDocument.h"
#include "qor/platform/device/Screen.h"
#include "qor/platform/json/JsonValue.h"
#include "qor/platform/media/AudioSession.h"
#include "qor/platform/runtime/Clock.h"
#include "qor/platform/runtime/MainLoop.h"
#include "qor/platform/ui/Button.h"
#include "qor/platform/ui/EventInjector.h"
#include "qor/platform/ui/Window.h"
#include "qor/platform/url/URL.h"
#include "qor/platform/web/WebView.h"
#include "qor/platform/web/WebViewTestControls.h"
#include "qor/views/QORMRAIDBridge.h"

namespace qor {
namespace {

using platform::MainLoop;
using platform::URL;
using platform::ui::Rect;
using platform::web::FrameInfo;
using platform::web::NavigationAction;
using platform::web::NavigationActionPolicy;
using platform::web::NavigationType;
using platform::web::WebViewTestControls;
using Lines = std::vector<std::string>;

// A creative with no script and no link of its own, so it asks for nothing by itself and a test
// decides each request through page() or an injected message.
constexpr const char* kCreative = "<div id=\"ad\">ad</div>";

// A banner web view in a phone-sized window on the manual clock, its callbacks written down.
class BannerWebViewTest : public ::testing::Test {
protected:
    // The volume is set before the banner can sample it, so 0.5 is the first value a test sees
    // going out. The banner joins the window and is laid out here because exposure, expand and
    // resize depend on its place in a window. The callbacks hold a bare pointer to the fixture,
    // which the destructor has to respect.
    BannerWebViewTest() {
        platform::media::AudioSession::shared().setOutputVolume(0.5f);
        window_->makeKeyAndVisible();
        window_->addSubview(banner_);
        window_->layoutIfNeeded();
        banner_->onClick = [this] { heard_.push_back("click"); };
        banner_->onClose = [this] { heard_.push_back("close"); };
        banner_->onReady = [this] { heard_.push_back("ready"); };
        banner_->onFailure = [this] { heard_.push_back("failure"); };
    }
    // The banner goes first because its callbacks write to this fixture. The drain then runs work
    // still queued by the test while the manual clock and the list are alive, so nothing leaks
    // into the next test. The audio session is shared by the whole process, so its volume has to
    // be put back.
    ~BannerWebViewTest() override {
        banner_.reset();
        window_.reset();
        MainLoop::shared().drain();
        platform::media::AudioSession::shared().setOutputVolume(platform::media::AudioSession::defaultOutputVolume);
    }

    // Loads the plain creative and runs the loop until it is ready, which also adds "ready" to the
    // list; tests that care about later events clear the list afterwards. A failed ASSERT leaves
    // just this helper, and the calling test goes on with its next line.
    void loadReady() {
        ASSERT_TRUE(banner_->loadCreativeHTML(kCreative));
        MainLoop::shared().drain();
        ASSERT_EQ(banner_->mraidState(), "default");
    }
    // What the page asks for, as its own scripts would.
    void page(const std::string& script) {
        // The drain matters as much as the script: the page's request and the view's answer pass
        // through the main loop, so without it a check right after the call could look too early.
        banner_->webView().evaluateJavaScript(script);
        MainLoop::shared().drain();
    }
    // The native-to-page scripts sent after the first `from`, reduced to their call.
    Lines sentSince(std::size_t from) const {
        // Scripts that do not start with the bridge's prefix are skipped, so the result can be
        // shorter than the number of scripts evaluated since the given count.
        Lines out;
        const auto& scripts = WebViewTestControls(banner_->webView()).evaluatedScripts();
        for (std::size_t i = from; i < scripts.size(); ++i) {
            const std::string& s = scripts[i];
            // A bridge script first tests that the page function exists and then calls it. The 9
            // skips "&&" (2 characters) and "window." (7), so
            // "window.__qorMraidReady&&window.__qorMraidReady(320.0,50.0);" becomes
            // "__qorMraidReady(320.0,50.0);". A change to that guard's spelling in the bridge
            // breaks the comparisons here.
            if (s.starts_with("window.__qor")) out.push_back(s.substr(s.find("&&") + 9));
        }
        return out;
    }
    // Counts scripts of every kind, not just bridge calls, so it is a position to hand to
    // sentSince() and not a number of messages.
    std::size_t sentCount() const { return WebViewTestControls(banner_->webView()).evaluatedScripts().size(); }
    // Sends the tap through the window's event path instead of calling the banner, so the view
    // notes it as it would a real touch. The manual clock stands still meanwhile, so a test
    // chooses the tap's age by moving the clock afterwards.
    void tapAd() {
        platform::ui::EventInjector(*window_).tap(*banner_);
        MainLoop::shared().drain();
    }
    // Moves time in steps of 0.01 s and drains after each one, so a repeating timer gets to run at
    // each due time: advance(1.0) is 100 steps and lets a 0.2 s timer tick five times.
    void advance(double seconds) {
        // Adding 0.5 rounds to the nearest whole step. Without it a product just below a whole
        // number would lose one: 0.29 * 100 is slightly under 29 in floating point and would be
        // cut to 28.
        for (int i = 0; i < static_cast<int>(seconds * 100 + 0.5); ++i) {
            clock_->advance(0.01);
            MainLoop::shared().drain();
        }
    }

    // Members are built in the order written, so the manual clock is in force before the window
    // and the banner exist. Keep the clock and its scope above them, or the view would start out
    // on another clock.
    std::shared_ptr<platform::ManualClock> clock_ = std::make_shared<platform::ManualClock>();
    platform::ScopedClock scoped_{clock_};
    std::shared_ptr<platform::ui::Window> window_ = platform::ui::Window::make(Rect{0, 0, 375, 812});
    // The expected numbers in the tests come from this frame and the 375 x 812 window: 320 x 50 is
    // the size the page hears, and y = 100 is where a resize without offsets starts.
    std::shared_ptr<QORMRAIDBannerWebView> banner_ = QORMRAIDBannerWebView::make(Rect{0, 100, 320, 50});
    Lines heard_;
};

TEST_F(BannerWebViewTest, ReadyAfterTheDocumentLoadsWithTheBannersSize) {
    // A refused creative must leave the view as it was, so no document may have been loaded; the
    // good creative that follows shows that a refusal does not block later loads.
    EXPECT_FALSE(banner_->loadCreativeHTML("<img src=\"http://cdn.example.com/a.png\">"));
    EXPECT_TRUE(WebViewTestControls(banner_->webView()).loadedDocuments().empty());
    loadReady();
    EXPECT_EQ(heard_, Lines{"ready"});
    EXPECT_EQ(WebViewTestControls(banner_->webView()).loadedDocuments().back().baseURL, creativeDocumentBaseURL());
    // Becoming ready sends exactly one script, carrying the banner's size. Exposure and volume do
    // not follow, because the host has not marked the banner viewable.
    EXPECT_EQ(sentSince(0), Lines{"__qorMraidReady(320.0,50.0);"});
    EXPECT_EQ(banner_->accessibilityIdentifier(), "qor_banner_mraid_webview");
}

// One row of page requests and the outcome expected after the last of them. What loadReady()
// caused is left out, so the lists of callbacks and errors hold just what the steps produced.
struct StateCase {
    const char* name;
    // Page scripts run one after the other once the page is ready.
    std::vector<std::string> steps;
    const char* state;
    bool overlay;
    // Left empty when the row does not check the frame. A row may still expect an overlay without
    // giving its frame, as "expandTwice" does.
    std::optional<Rect> overlayFrame;
    Lines heard;
    // Error scripts sent to the page.
    Lines errors;
};

// GoogleTest finds this function by its name and the argument's type and prints the case's name in
// messages; without it a struct like this is shown as raw bytes.
void PrintTo(const StateCase& c, std::ostream* os) { *os << c.name; }

class BannerStateTest : public BannerWebViewTest, public ::testing::WithParamInterface<StateCase> {};

// Runs the steps one at a time, each with its own drain, so a request meets the state the earlier
// one left behind. It then checks state, view hierarchy, callbacks and errors together, since a
// refused request must leave the first three untouched.
TEST_P(BannerStateTest, PageRequestsMoveTheStateOrComeBackAsErrors) {
    const StateCase& c = GetParam();
    loadReady();
    heard_.clear();
    const std::size_t before = sentCount();
    for (const auto& step : c.steps) page(step);
    EXPECT_EQ(banner_->mraidState(), c.state);
    EXPECT_EQ(banner_->overlayView() != nullptr, c.overlay);
    // With an overlay up, the same web view is moved into it and the overlay hangs directly on the
    // window, which is why its frame is compared in window coordinates.
    if (c.overlayFrame && banner_->overlayView()) {
        EXPECT_EQ(banner_->overlayView()->frame(), *c.overlayFrame);
        EXPECT_EQ(banner_->webView().superview(), banner_->overlayView());
        EXPECT_EQ(banner_->overlayView()->superview(), window_.get());
    }
    // Without an overlay the web view must be back inside the banner, both after a collapse and
    // after a request that was refused.
    if (!c.overlay) {
        EXPECT_EQ(banner_->webView().superview(), banner_.get());
    }
    EXPECT_EQ(heard_, c.heard);
    Lines errors;
    // State changes send scripts too, so the lines are filtered down to the error calls. Their
    // order is kept, as "resizeThenExpandAndResize" expects two in sequence.
    for (const auto& line : sentSince(before)) {
        if (line.starts_with("__qorMraidFire")) errors.push_back(line);
    }
    EXPECT_EQ(errors, c.errors);
}

// Builds the exact text the page receives, including the mix of quotes: the event name stands in
// single quotes, the message and the action in double quotes.
std::string refusedError(const char* message, const char* action) {
    return std::string("__qorMraidFire('error',\"") + message + "\",\"" + action + "\");";
}

// Close is heard by the host from the default state; from an overlay it just collapses, while
// unload in an overlay collapses and is heard too. A blank expand address counts as none. In
// "resizeClampedIntoTheWindow" the web view at (0, 100) moved by (200, -400) would lie at (200,
// -300); a width of 300 in a window of 375 leaves x at most 75, and y stops at 0, giving (75, 0).
// A width of 376 is one more than the window has, so it is refused and not shrunk.
INSTANTIATE_TEST_SUITE_P(
    Requests, BannerStateTest,
    ::testing::Values(
        StateCase{"expand", {"mraid.expand()"}, "expanded", true, Rect{0, 0, 375, 812}, {}, {}},
        StateCase{"expandWithBlankURL", {"mraid.expand('  \\n')"}, "expanded", true, Rect{0, 0, 375, 812}, {}, {}},
        StateCase{"expandThenClose", {"mraid.expand()", "mraid.close()"}, "default", false, {}, {}, {}},
        StateCase{"closeInDefault", {"mraid.close()"}, "default", false, {}, {"close"}, {}},
        StateCase{"unloadWhileExpanded", {"mraid.expand()", "mraid.unload()"}, "hidden", false, {}, {"close"}, {}},
        StateCase{"expandTwice",
                  {"mraid.expand()", "mraid.expand()"},
                  "expanded",
                  true,
                  {},
                  {},
                  {refusedError("expand is only allowed from default state", "expand")}},
        StateCase{"twoPartExpand",
                  {"mraid.expand('https://landing.example.com/big')"},
                  "default",
                  false,
                  {},
                  {},
                  {refusedError("two-part expand is disabled", "expand")}},
        StateCase{"resizeWithTextWidth",
                  {"mraid.setResizeProperties({width:'300',height:250});mraid.resize()"},
                  "resized",
                  true,
                  Rect{0, 100, 300, 250},
                  {},
                  {}},
        StateCase{"resizeClampedIntoTheWindow",
                  {"mraid.setResizeProperties({width:300,height:250,offsetX:200,offsetY:-400});mraid.resize()"},
                  "resized",
                  true,
                  Rect{75, 0, 300, 250},
                  {},
                  {}},
        StateCase{"resizeZeroWidth",
                  {"mraid.setResizeProperties({width:0,height:250});mraid.resize()"},
                  "default",
                  false,
                  {},
                  {},
                  {refusedError("invalid or out-of-bounds resize properties", "resize")}},
        StateCase{"resizeWiderThanTheWindow",
                  {"mraid.setResizeProperties({width:376,height:250});mraid.resize()"},
                  "default",
                  false,
                  {},
                  {},
                  {refusedError("invalid or out-of-bounds resize properties", "resize")}},
        StateCase{
            "resizeThenExpandAndResize",
            {"mraid.setResizeProperties({width:300,height:250});mraid.resize()", "mraid.expand()", "mraid.resize()"},
            "resized",
            true,
            {},
            {},
            {refusedError("expand is only allowed from default state", "expand"),
             refusedError("resize is only allowed from default state", "resize")}},
        StateCase{"resizeThenClose",
                  {"mraid.setResizeProperties({width:300,height:250});mraid.resize()", "mraid.close()"},
                  "default",
                  false,
                  {},
                  {},
                  {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(BannerWebViewTest, TheOverlayCloseButtonCollapsesAndTheStateGoesBackToDefault) {
    loadReady();
    page("mraid.expand()");
    ASSERT_NE(banner_->hostCloseButton(), nullptr);
    // The button sits in the top right corner of the full-window overlay: 375 - 44 = 331.
    EXPECT_EQ(banner_->hostCloseButton()->frame(), (Rect{331, 0, 44, 44}));
    EXPECT_EQ(banner_->hostCloseButton()->currentTitle(), "×");
    EXPECT_EQ(banner_->hostCloseButton()->accessibilityLabel(), "关闭广告");
    const std::size_t before = sentCount();
    platform::ui::EventInjector(*window_).tap(*banner_->hostCloseButton());
    MainLoop::shared().drain();
    EXPECT_EQ(banner_->mraidState(), "default");
    EXPECT_EQ(banner_->overlayView(), nullptr);
    // One script tells the page the new state together with the banner's own size, 320 x 50, since
    // the page has shrunk back from the window's size.
    EXPECT_EQ(sentSince(before), Lines{"__qorMraidSetState('default',320.0,50.0);"});
    // With no overlay the control closes the ad.
    banner_->hostCloseTapped();
    // The earlier tap on the button in the overlay added nothing to this list; "close" comes from
    // the second use, when there was nothing left to collapse.
    EXPECT_EQ(heard_, (Lines{"ready", "close"}));
}

TEST_F(BannerWebViewTest, RequestsBeforeReadyOrOutsideAWindowAreRefused) {
    // Manual completion holds the load open, so the view stays in "loading" while the page's
    // script can already run and post requests.
    WebViewTestControls(banner_->webView()).setLoadCompletion(WebViewTestControls::LoadCompletion::manual);
    ASSERT_TRUE(banner_->loadCreativeHTML(kCreative));
    MainLoop::shared().drain();
    page("mraid.expand()");
    EXPECT_EQ(sentSince(0), Lines{refusedError("expand is only allowed from default state", "expand")});
    ASSERT_TRUE(WebViewTestControls(banner_->webView()).completeLoad());
    MainLoop::shared().drain();
    // Taken out of the window after becoming ready, the banner is in the state that permits expand
    // and resize, so the refusals below come from the missing window. Resize has no message of its
    // own for that and answers as it does for bad properties.
    banner_->removeFromSuperview();
    const std::size_t before = sentCount();
    page("mraid.expand();mraid.setResizeProperties({width:300,height:250});mraid.resize()");
    EXPECT_EQ(sentSince(before), (Lines{refusedError("host window is unavailable", "expand"),
                                        refusedError("invalid or out-of-bounds resize properties", "resize")}));
}

// Each case moves the banner and reads the first exposure sent. The visible rectangle is in the
// banner's own coordinates: at y = -25 the top 25 of 50 points are cut off, so the visible part
// starts at y = 25 and is 50 percent. At y = 787 the banner would end at 837 but the window ends
// at 812, so 25 points remain, starting at y = 0.
TEST_F(BannerWebViewTest, ExposureCountsOnlyTheWindowsBounds) {
    struct Case {
        const char* name;
        Rect frame;
        std::string exposure;
    };
    const Case cases[] = {
        {"inside", {0, 100, 320, 50}, "__qorMraidSetExposure(100.0,{x:0.0,y:0.0,width:320.0,height:50.0},null);"},
        {"halfAboveTheTop",
         {0, -25, 320, 50},
         "__qorMraidSetExposure(50.0,{x:0.0,y:25.0,width:320.0,height:25.0},null);"},
        {"halfBelowTheBottom",
         {0, 787, 320, 50},
         "__qorMraidSetExposure(50.0,{x:0.0,y:0.0,width:320.0,height:25.0},null);"},
        {"outside", {0, 900, 320, 50}, "__qorMraidSetExposure(0.0,{x:0.0,y:0.0,width:0.0,height:0.0},null);"},
    };
    loadReady();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        banner_->setFrame(c.frame);
        window_->layoutIfNeeded();
        const std::size_t before = sentCount();
        // Switching the flag on sends an exposure at once, so no time has to pass before it is
        // read.
        banner_->setMraidViewable(true);
        // This stops the test before front() is called on an empty list, which would be undefined
        // behaviour.
        ASSERT_FALSE(sentSince(before).empty());
        EXPECT_EQ(sentSince(before).front(), c.exposure);
        // Switched off again so that the next case starts a fresh round of sampling with its own
        // immediate exposure.
        banner_->setMraidViewable(false);
    }
    // A hidden banner reports nothing visible.
    banner_->setFrame({0, 100, 320, 50});
    banner_->setHidden(true);
    const std::size_t before = sentCount();
    banner_->setMraidViewable(true);
    // A single line is expected because the volume, still 0.5, already went out in the first case
    // and is not repeated.
    EXPECT_EQ(sentSince(before), Lines{"__qorMraidSetExposure(0.0,{x:0.0,y:0.0,width:0.0,height:0.0},null);"});
}

TEST_F(BannerWebViewTest, SamplingWaitsForReadyThenRunsFiveTimesASecondUntilWithdrawn) {
    WebViewTestControls(banner_->webView()).setLoadCompletion(WebViewTestControls::LoadCompletion::manual);
    ASSERT_TRUE(banner_->loadCreativeHTML(kCreative));
    // The flag is set after the load because loading a creative clears it; in the other order
    // sampling would not be asked for.
    banner_->setMraidViewable(true);
    EXPECT_TRUE(banner_->isMeasuring());
    advance(0.5);
    // The timer was due at 0.2 s and 0.4 s, yet nothing went out: the timer may run before the
    // page is ready, but its samples are held back until then.
    EXPECT_EQ(sentSince(0), Lines{});
    ASSERT_TRUE(WebViewTestControls(banner_->webView()).completeLoad());
    MainLoop::shared().drain();
    const Lines atReady = sentSince(0);
    // The order is part of what the page relies on: ready first, then the exposure, then the
    // volume, without waiting for the next tick.
    ASSERT_EQ(atReady.size(), 3u);
    EXPECT_EQ(atReady[0], "__qorMraidReady(320.0,50.0);");
    EXPECT_TRUE(atReady[1].starts_with("__qorMraidSetExposure(100.0"));
    EXPECT_EQ(atReady[2], "__qorMraidSetAudioVolume(0.5);");
    std::size_t before = sentCount();
    advance(1.0);
    EXPECT_EQ(sentSince(before).size(), 5u);  // an exposure every tick, the unchanged volume not again

    banner_->setMraidViewable(false);
    EXPECT_FALSE(banner_->isMeasuring());
    // Withdrawing the flag sends one last exposure of zero, so the page does not go on believing
    // it is visible.
    EXPECT_EQ(sentSince(sentCount() - 1), Lines{"__qorMraidSetExposure(0.0,{x:0.0,y:0.0,width:0.0,height:0.0},null);"});
    // A new creative clears the viewable flag; the running timer stops itself on its next tick.
    banner_->setMraidViewable(true);
    ASSERT_TRUE(banner_->loadCreativeHTML(kCreative));
    EXPECT_FALSE(banner_->requestedViewable());
    before = sentCount();
    advance(0.2);
    EXPECT_FALSE(banner_->isMeasuring());
    EXPECT_EQ(sentSince(before), Lines{});
}

TEST_F(BannerWebViewTest, TheVolumeGoesOutOnceAndThenOnlyOnAChangeOfAThousandth) {
    loadReady();
    // Keeps just the volume scripts, as the exposures sent on each tick would otherwise hide them.
    auto volumesSent = [&](std::size_t from) {
        Lines out;
        for (const auto& line : sentSince(from)) {
            if (line.starts_with("__qorMraidSetAudioVolume")) out.push_back(line);
        }
        return out;
    };
    std::size_t before = sentCount();
    banner_->setMraidViewable(true);
    EXPECT_EQ(volumesSent(before), Lines{"__qorMraidSetAudioVolume(0.5);"});
    // This is 0.0009 away from the 0.5 last sent, below the threshold of a thousandth, so the tick
    // passes it over.
    platform::media::AudioSession::shared().setOutputVolume(0.5009f);
    before = sentCount();
    advance(0.2);
    EXPECT_EQ(volumesSent(before), Lines{});
    // The comparison is with the last volume sent, not the last one sampled: 0.502 is 0.002 away
    // from 0.5 and goes out.
    platform::media::AudioSession::shared().setOutputVolume(0.502f);
    advance(0.2);
    EXPECT_EQ(volumesSent(before), Lines{"__qorMraidSetAudioVolume(0.502);"});
    // The last volume sent outlives the page.
    banner_->resetWebContent();
    MainLoop::shared().drain();
    ASSERT_TRUE(banner_->loadCreativeHTML(kCreative));
    MainLoop::shared().drain();
    before = sentCount();
    banner_->setMraidViewable(true);
    // The new page gets no volume at first, because the view compares with 0.502, which it sent to
    // the page before. A reset does not forget that value.
    EXPECT_EQ(volumesSent(before), Lines{});
    EXPECT_FLOAT_EQ(banner_->lastAudioVolume(), 0.502f);
}

TEST_F(BannerWebViewTest, TheEmptyResetDocumentAlsoFinishesAndHearsReady) {
    loadReady();
    page("mraid.expand()");
    banner_->resetWebContent();
    // The overlay and the state are checked before the drain: both change during the reset call
    // itself, not when the empty page has loaded.
    EXPECT_EQ(banner_->overlayView(), nullptr);
    EXPECT_EQ(banner_->mraidState(), "loading");
    MainLoop::shared().drain();
    EXPECT_EQ(banner_->mraidState(), "default");
    // The second "ready" belongs to the empty page, so a host that resets the view must expect
    // another onReady that is not about a creative.
    EXPECT_EQ(heard_, (Lines{"ready", "ready"}));
    // A reset loads the empty page against the creative's base address. Disposal differs here: it
    // loads an empty page with no base at all.
    EXPECT_EQ(WebViewTestControls(banner_->webView()).loadedDocuments().back(),
              (WebViewTestControls::LoadedDocument{"", creativeDocumentBaseURL()}));
}

// One navigation put to the policy, with the tap that came before it if there was one, and the
// answer and callback expected.
struct NavigationCase {
    const char* name;
    // The word "base" stands for the creative document's base URL, which is known at run time;
    // other values are parsed as they are.
    const char* url;
    bool mainFrame;
    // False leaves the target frame empty, as for a link that wants a new window; mainFrame then
    // has no effect.
    bool hasTarget;
    NavigationType type;
    bool userInitiated;
    // Seconds since a tap on the ad; none: no tap.
    std::optional<double> tappedAgo;
    NavigationActionPolicy policy;
    bool click;
};

void PrintTo(const NavigationCase& c, std::ostream* os) { *os << c.name; }

class BannerNavigationTest : public BannerWebViewTest, public ::testing::WithParamInterface<NavigationCase> {};

// Policy and click are checked separately because they are separate decisions: a tapped https link
// is cancelled as a navigation and still reported as a click, so the page stays while the host
// learns of the open.
TEST_P(BannerNavigationTest, ThePolicyKeepsThePageAndOnlyATappedLinkIsAClick) {
    const NavigationCase& c = GetParam();
    loadReady();
    heard_.clear();
    if (c.tappedAgo) {
        tapAd();
        // One jump of the clock is enough here, as the banner is not viewable and no sampling has
        // to run in between.
        clock_->advance(*c.tappedAgo);
    }
    NavigationAction action;
    // One side is made a std::string so that the text is compared; two plain character pointers
    // would compare addresses.
    action.requestURL = c.url == std::string("base") ? creativeDocumentBaseURL() : *URL::parse(c.url);
    action.navigationType = c.type;
    action.isUserInitiated = c.userInitiated;
    if (c.hasTarget) action.targetFrame = FrameInfo{c.mainFrame, action.requestURL, {}};
    WebViewTestControls(banner_->webView()).injectNavigationAction(action);
    MainLoop::shared().drain();
    const auto& policies = WebViewTestControls(banner_->webView()).navigationPolicies();
    ASSERT_FALSE(policies.empty());
    EXPECT_EQ(policies.back().policy, c.policy);
    EXPECT_EQ(heard_, c.click ? Lines{"click"} : Lines{});
}

// The window after a tap is 1.0 s, so a tap 0.5 s old makes a click and one 1.5 s old does not. A
// link the platform calls user-initiated is a click without any tap, while the same link type
// without that flag is not. Plain http and app schemes are cancelled and never become clicks in
// these rows, even right after a tap. Subframe and new-window navigations are allowed by this
// policy and reported to nobody.
INSTANTIATE_TEST_SUITE_P(
    Navigations, BannerNavigationTest,
    ::testing::Values(
        NavigationCase{
            "baseURL", "base", true, true, NavigationType::other, false, {}, NavigationActionPolicy::allow, false},
        NavigationCase{
            "about", "about:blank", true, true, NavigationType::other, false, {}, NavigationActionPolicy::allow, false},
        NavigationCase{"httpsUntapped",
                       "https://landing.example.com/",
                       true,
                       true,
                       NavigationType::other,
                       false,
                       {},
                       NavigationActionPolicy::cancel,
                       false},
        NavigationCase{"httpsAfterATap", "https://landing.example.com/", true, true, NavigationType::other, false, 0.5,
                       NavigationActionPolicy::cancel, true},
        NavigationCase{"httpsTooLongAfterATap", "https://landing.example.com/", true, true, NavigationType::other,
                       false, 1.5, NavigationActionPolicy::cancel, false},
        NavigationCase{"httpsUserLink",
                       "https://landing.example.com/",
                       true,
                       true,
                       NavigationType::linkActivated,
                       true,
                       {},
                       NavigationActionPolicy::cancel,
                       true},
        NavigationCase{"httpsScriptLink",
                       "https://landing.example.com/",
                       true,
                       true,
                       NavigationType::linkActivated,
                       false,
                       {},
                       NavigationActionPolicy::cancel,
                       false},
        NavigationCase{"httpAfterATap", "http://landing.example.com/", true, true, NavigationType::linkActivated, true,
                       0.1, NavigationActionPolicy::cancel, false},
        NavigationCase{"appSchemeAfterATap", "shop://item/1", true, true, NavigationType::linkActivated, true, 0.1,
                       NavigationActionPolicy::cancel, false},
        NavigationCase{"subframe", "https://frame.example.com/", false, true, NavigationType::other, false, 0.1,
                       NavigationActionPolicy::allow, false},
        NavigationCase{"newWindow", "https://landing.example.com/", false, false, NavigationType::linkActivated, true,
                       0.1, NavigationActionPolicy::allow, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The engine counts scripts the host runs as user gestures; a page listener the bridge calls (here, on ready)
// that follows a link, or a host-run script itself, must still not make an open without a tap.
TEST_F(BannerWebViewTest, ALinkFollowedFromAHostRunScriptIsNoTap) {
    // Each case loads a creative that may act when the bridge tells it it is ready, and may then
    // run a host script on top. No case taps the ad.
    struct Case {
        const char* name;
        const char* onReady;
        const char* hostScript;  // empty: none
        // False for mraid.open, which reaches the view as a script message and not as a
        // navigation, so there is no policy answer to look for.
        bool navigates;
    };
    const Case cases[] = {
        {"link clicked on ready", "document.getElementById('l').click();", "", true},
        {"location set on ready", "location.href = 'https://landing.example.com/';", "", true},
        {"link clicked by a host script", "", "document.getElementById('l').click()", true},
        {"open called by a host script", "", "mraid.open('https://landing.example.com/')", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        heard_.clear();
        const std::string creative = std::string(
                                         "<a id=\"l\" href=\"https://landing.example.com/\">go</a><script>"
                                         "mraid.addEventListener('ready', function () { ") +
                                     c.onReady + " });</script>";
        ASSERT_TRUE(banner_->loadCreativeHTML(creative));
        MainLoop::shared().drain();
        if (*c.hostScript) page(c.hostScript);
        if (c.navigates) {
            // The page did try to leave: the policy was asked and said no.
            const auto& policies = WebViewTestControls(banner_->webView()).navigationPolicies();
            ASSERT_TRUE(MainLoop::shared().runUntil(
                [&] {
                    return !policies.empty() && policies.back().policy &&
                           policies.back().action.requestURL == URL::parse("https://landing.example.com/");
                },
                60));
            EXPECT_EQ(policies.back().policy, NavigationActionPolicy::cancel);
        }
        // The load is heard and nothing else: neither the followed link nor the open call turned
        // into a click.
        EXPECT_EQ(heard_, Lines{"ready"});
    }
}

// Being the main frame and having the creative's origin are both required. The two wrong frames
// each fail one half: the subframe has the right origin, the other is a main frame of a foreign
// origin.
TEST_F(BannerWebViewTest, MessagesCountOnlyFromTheCreativesMainFrame) {
    loadReady();
    heard_.clear();
    const FrameInfo creative{true, creativeDocumentBaseURL(),
                             platform::web::SecurityOrigin::of(creativeDocumentBaseURL())};
    const auto other = URL::parse("https://tracker.example.com/frame");
    const FrameInfo subframe{false, creativeDocumentBaseURL(), creative.securityOrigin};
    const FrameInfo otherOrigin{true, other, platform::web::SecurityOrigin::of(other)};
    auto& web = banner_->webView();
    WebViewTestControls(web).injectScriptMessage("qorMraidClose", "close", subframe);
    WebViewTestControls(web).injectScriptMessage("qorMraidClose", "close", otherOrigin);
    WebViewTestControls(web).injectScriptMessage("qorMraidOpen", "https://landing.example.com/", creative);
    MainLoop::shared().drain();
    EXPECT_EQ(heard_, Lines{});  // an open request without a tap is cancelled silently

    tapAd();
    // The foreign open must not use the tap up. That the next open, from the creative, still
    // yields a click shows the sender is checked before the tap is spent.
    WebViewTestControls(web).injectScriptMessage("qorMraidOpen", "https://landing.example.com/", otherOrigin);
    // The click carries no address, so even an empty one in the request is enough.
    WebViewTestControls(web).injectScriptMessage("qorMraidOpen", "", creative);
    WebViewTestControls(web).injectScriptMessage("qorMraidClose", "close", creative);
    MainLoop::shared().drain();
    EXPECT_EQ(heard_, (Lines{"click", "close"}));
    // The page's own script posts from the creative's main frame; the first tap was used by the first open.
    tapAd();
    page("mraid.open('https://landing.example.com/')");
    EXPECT_EQ(heard_, (Lines{"click", "close", "click"}));
}

// A page that asks again and again within the tap's second opens the landing page once; the next open needs the
// next tap, whichever way the page asks.
TEST_F(BannerWebViewTest, OneTapAllowsOneOpen) {
    loadReady();
    heard_.clear();
    const FrameInfo creative{true, creativeDocumentBaseURL(),
                             platform::web::SecurityOrigin::of(creativeDocumentBaseURL())};
    auto& web = banner_->webView();
    // Builds a main-frame navigation to one https address, varying just the two fields that tell a
    // user's link from a script's.
    const auto linkTo = [](NavigationType type, bool userInitiated) {
        NavigationAction action;
        action.requestURL = *URL::parse("https://landing.example.com/");
        action.navigationType = type;
        action.isUserInitiated = userInitiated;
        action.targetFrame = FrameInfo{true, action.requestURL, {}};
        return action;
    };
    struct Case {
        const char* name;
        std::function<void()> ask;
    };
    // The three ways a page can ask to leave share one tap, so each has to pass the same test.
    const Case cases[] = {
        {"open message",
         [&] {
             WebViewTestControls(web).injectScriptMessage("qorMraidOpen", "https://landing.example.com/", creative);
         }},
        {"open from the page's script", [&] { page("mraid.open('https://landing.example.com/')"); }},
        {"navigation", [&] { WebViewTestControls(web).injectNavigationAction(linkTo(NavigationType::other, false)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        heard_.clear();
        tapAd();
        // The requests come 0, 0.1, 0.2, 0.3 and 0.4 s after the tap, well inside the one-second
        // window. Time therefore cannot be what stops the last four; it is that the first request
        // used the tap.
        for (int i = 0; i < 5; ++i) {
            c.ask();
            MainLoop::shared().drain();
            advance(0.1);
        }
        EXPECT_EQ(heard_, Lines{"click"}) << "five requests within the second after one tap";
        tapAd();
        c.ask();
        MainLoop::shared().drain();
        EXPECT_EQ(heard_, (Lines{"click", "click"})) << "a second tap, a second open";
        // Longer than the one-second window, so no tap of this case could count for the next one.
        advance(1.5);
    }

    // A link the platform says the user followed is the user's open and uses the tap it came with.
    heard_.clear();
    tapAd();
    WebViewTestControls(web).injectNavigationAction(linkTo(NavigationType::linkActivated, true));
    // The user's link before it took the tap, so this message finds none and the list stays at one
    // click.
    WebViewTestControls(web).injectScriptMessage("qorMraidOpen", "https://landing.example.com/", creative);
    MainLoop::shared().drain();
    EXPECT_EQ(heard_, Lines{"click"});
}

// Disposes the view while expanded, so the overlay has to be taken down as well. Calls made
// afterwards, including a second disposal, must be harmless and silent.
TEST_F(BannerWebViewTest, DisposingEndsTheBridgeForGood) {
    loadReady();
    page("mraid.expand()");
    banner_->disposeWebView();
    EXPECT_TRUE(banner_->isDisposed());
    EXPECT_EQ(banner_->overlayView(), nullptr);
    EXPECT_EQ(banner_->webView().superview(), banner_.get());
    // With the message handlers and the delegate gone, the page has no path left into the view,
    // whatever it still does.
    EXPECT_TRUE(banner_->webView().userContentController().handlerNames().empty());
    EXPECT_EQ(banner_->webView().navigationDelegate(), nullptr);
    EXPECT_EQ(WebViewTestControls(banner_->webView()).loadedDocuments().back(),
              (WebViewTestControls::LoadedDocument{"", std::nullopt}));
    // Cleared before the drain so that anything the disposal itself left in the queue would show
    // up in the final check.
    heard_.clear();
    MainLoop::shared().drain();
    banner_->hostCloseTapped();
    banner_->setMraidViewable(true);
    banner_->disposeWebView();
    WebViewTestControls(banner_->webView())
        .injectScriptMessage(
            "qorMraidClose", "close",
            FrameInfo{true, creativeDocumentBaseURL(), platform::web::SecurityOrigin::of(creativeDocumentBaseURL())});
    MainLoop::shared().drain();
    EXPECT_EQ(heard_, Lines{});
    // Marking a disposed view viewable must not start the timer.
    EXPECT_FALSE(banner_->isMeasuring());
}

// Whatever ends the creative's page (a failed load, its process crashing or being killed, before or after ready, in
// an overlay or not) becomes one failure: sampling and the overlay end, a second report of the same end (a failed
// load and its process's end) is not heard again, and the next creative loads and is ready as usual.
TEST_F(BannerWebViewTest, APageThatFailsOrWhoseProcessEndsIsOneFailureAndTheViewLoadsAgain) {
    struct Case {
        const char* name;
        // Brings the page to its end in one particular way and may check conditions on the path
        // there; the shared part of the loop then checks the aftermath.
        std::function<void()> fail;
        Lines heard;
    };
    auto& web = banner_->webView();
    const Case cases[] = {
        {"the load fails",
         [&] {
             WebViewTestControls(web).setLoadCompletion(WebViewTestControls::LoadCompletion::manual);
             ASSERT_TRUE(banner_->loadCreativeHTML(kCreative));
             // Asks again on each turn of the loop until failLoad() reports success, because the
             // load may not have got far enough to be failed right after the call.
             ASSERT_TRUE(MainLoop::shared().runUntil([&] {
                 return WebViewTestControls(web).failLoad(
                     platform::web::WebError::make(platform::web::WebError::Code::loadFailed, "gone"));
             }));
             // Put back to automatic because loadReady() at the end of the loop expects loads to
             // finish by themselves.
             WebViewTestControls(web).setLoadCompletion(WebViewTestControls::LoadCompletion::automatic);
         },
         {"failure"}},
        {"the process is killed while the page loads",
         [&] {
             // The load waits for the test once the page's load event has run (the page's early resize request
             // is answered with an error script).
             WebViewTestControls(web).setLoadCompletion(WebViewTestControls::LoadCompletion::manual);
             const std::size_t before = sentCount();
             ASSERT_TRUE(banner_->loadCreativeHTML(
                 "<div id=\"ad\">ad</div><script>window.addEventListener('load', function () {"
                 " window.webkit.messageHandlers.qorMraidResize.postMessage({}); });</script>"));
             // The error script is the sign that the page's load event has run. Killing the
             // process before that would test an earlier moment than the one meant here.
             ASSERT_TRUE(MainLoop::shared().runUntil([&] { return sentCount() > before; }));
             EXPECT_TRUE(web.isLoading());
             ASSERT_TRUE(WebViewTestControls(web).terminatePageProcess());
             WebViewTestControls(web).setLoadCompletion(WebViewTestControls::LoadCompletion::automatic);
         },
         {"failure"}},
        {"the process is killed after ready, with an overlay",
         [&] {
             loadReady();
             banner_->setMraidViewable(true);
             page("mraid.expand()");
             ASSERT_NE(banner_->overlayView(), nullptr);
             ASSERT_TRUE(banner_->isMeasuring());
             ASSERT_TRUE(WebViewTestControls(web).terminatePageProcess());
         },
         {"ready", "failure"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        heard_.clear();
        c.fail();
        // Equal sizes are checked first, and each expected list has at least one entry, so back()
        // is never called on an empty list.
        ASSERT_TRUE(
            MainLoop::shared().runUntil([&] { return heard_.size() == c.heard.size() && heard_.back() == "failure"; }));
        // The wait ends at the first failure; this drain gives a second report of the same end the
        // chance to show up in the exact comparison that follows.
        MainLoop::shared().drain();
        EXPECT_EQ(heard_, c.heard);
        EXPECT_FALSE(banner_->isMeasuring());
        EXPECT_EQ(banner_->overlayView(), nullptr);
        EXPECT_EQ(banner_->webView().superview(), banner_.get());
        EXPECT_EQ(banner_->mraidState(), "loading");
        const std::size_t before = sentCount();
        // One second is five sampling periods, so a timer that had survived the failure would have
        // sent something.
        advance(1.0);
        EXPECT_EQ(sentCount(), before) << "nothing is sent to a page that is gone";

        heard_.clear();
        // The failure must leave the view usable: the next load becomes ready on the same object,
        // without a disposal or a reset in between.
        loadReady();
        EXPECT_EQ(heard_, Lines{"ready"});
    }
    // The empty page of a reset is not the creative's: its end is no failure.
    heard_.clear();
    banner_->resetWebContent();
    MainLoop::shared().drain();
    ASSERT_TRUE(WebViewTestControls(web).terminatePageProcess());
    // The condition is never true, so the loop runs for the full 0.5 and a late failure report
    // would still be heard before the check.
    MainLoop::shared().runUntil([] { return false; }, 0.5);
    EXPECT_EQ(heard_, Lines{"ready"});
}

// A view disposed (as a banner's content view does after a media failure) and then given a creative again hears
// its page again.
TEST_F(BannerWebViewTest, ACreativeLoadedAfterDisposalIsHeardAgain) {
    loadReady();
    banner_->disposeWebView();
    MainLoop::shared().drain();
    // Callbacks are set again after the disposal, before the new load. Just the two this test
    // listens for are given.
    banner_->onReady = [this] { heard_.push_back("ready"); };
    banner_->onClose = [this] { heard_.push_back("close"); };
    heard_.clear();
    loadReady();
    EXPECT_EQ(heard_, Lines{"ready"});
    page("mraid.close()");
    EXPECT_EQ(heard_, (Lines{"ready", "close"}));
}

// A window made without a frame fills the main screen, so a page expanded in it is as large as its max size.
TEST(QORMRAIDBannerWebViewExpand, InAWindowMadeWithoutAFrameThePageFillsItsMaxSize) {
    // The default screen and a larger one are both tried, so a size fixed somewhere along the way
    // would fail one of the rounds.
    for (const platform::Screen screen : {platform::Screen{}, platform::Screen{.width = 414, .height = 896}}) {
        SCOPED_TRACE(screen.width);
        // Has to be in force before the window is made, since a window without a frame takes its
        // size from the screen at that moment.
        const platform::ScopedFact<platform::Screen> scopedScreen(screen);
        auto window = platform::ui::Window::make();
        auto banner = QORMRAIDBannerWebView::make(Rect{0, 100, 320, 50});
        window->makeKeyAndVisible();
        window->addSubview(banner);
        window->layoutIfNeeded();
        ASSERT_TRUE(banner->loadCreativeHTML(kCreative));
        MainLoop::shared().drain();
        // Returns a script's result as a value. The callback writes into a local variable by
        // reference, so the drain has to come before the return. An error becomes a text starting
        // with "error: ", which makes a failed comparison show the cause.
        const auto evaluate = [&](const std::string& script) {
            platform::JsonValue value;
            banner->webView().evaluateJavaScript(script, [&](auto result) {
                value = result ? *result : platform::JsonValue("error: " + result.error().message);
            });
            MainLoop::shared().drain();
            return value;
        };
        evaluate("mraid.expand()");
        ASSERT_EQ(banner->mraidState(), "expanded");
        const std::string size =
            std::to_string(static_cast<int>(screen.width)) + "x" + std::to_string(static_cast<int>(screen.height));
        EXPECT_EQ(evaluate("var m = mraid.getMaxSize(); m.width + 'x' + m.height"), platform::JsonValue(size));
        EXPECT_EQ(evaluate("var p = mraid.getCurrentPosition(); p.width + 'x' + p.height"), platform::JsonValue(size));
        // Banner and window are released and the loop drained within the round, while this round's
        // screen is still in force.
        banner.reset();
        window.reset();
        MainLoop::shared().drain();
    }
}

// Checks the geometry alone, with no view or page. Unusable sizes refuse the whole resize, whereas
// unusable offsets count as zero.
TEST(QORMRAIDBannerWebViewResize, PropertiesBecomeAFrameInsideTheWindow) {
    using platform::JsonObject;
    using platform::JsonValue;
    // Placed low in the window on purpose: from y = 700 an overlay 250 high would end at 950, past
    // 812, so it has to move up.
    const Rect ad{10, 700, 320, 50};
    const platform::ui::Size window{375, 812};
    struct Case {
        const char* name;
        JsonValue properties;
        std::optional<Rect> frame;
    };
    // "numbers" moves up to y = 812 - 250 = 562. In "texts" x is 10 - 20 = -10 and is held at 0,
    // and the fraction in 300.5 is kept. "unreadableOffsets" stays at (10, 700), as 700 + 100
    // still fits. A size equal to the window is accepted and pushed to the origin, while a height
    // of 813 is one too many. Text has to be a number from end to end, so a leading space refuses
    // it.
    const Case cases[] = {
        {"numbers", JsonObject{{"width", 300}, {"height", 250}}, Rect{10, 562, 300, 250}},
        {"texts", JsonObject{{"width", "300.5"}, {"height", "250"}, {"offsetX", "-20"}}, Rect{0, 562, 300.5, 250}},
        {"unreadableOffsets", JsonObject{{"width", 100}, {"height", 100}, {"offsetX", "nan"}, {"offsetY", true}},
         Rect{10, 700, 100, 100}},
        {"wholeWindow", JsonObject{{"width", 375}, {"height", 812}}, Rect{0, 0, 375, 812}},
        {"textWithSpaces", JsonObject{{"width", " 300"}, {"height", 250}}, std::nullopt},
        {"negative", JsonObject{{"width", -1}, {"height", 250}}, std::nullopt},
        {"tooHigh", JsonObject{{"width", 300}, {"height", 813}}, std::nullopt},
        {"infinite", JsonObject{{"width", "inf"}, {"height", 250}}, std::nullopt},
        {"missingHeight", JsonObject{{"width", 300}}, std::nullopt},
        {"notAnObject", JsonValue("300x250"), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(QORMRAIDBannerWebView::resizeFrame(&c.properties, ad, window), c.frame);
    }
    // A missing property object is passed as a null pointer and gives no frame, like an unreadable
    // one.
    EXPECT_EQ(QORMRAIDBannerWebView::resizeFrame(nullptr, ad, window), std::nullopt);
}

}  // namespace
}  // namespace qor
