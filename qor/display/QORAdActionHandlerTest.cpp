/*
 * Drives clicks through a real action handler against the shared URLOpenService with preset
 * answers, and compares both the result returned at once and what the sink hears later. A table
 * covers the combinations of URLs, action types and answers; single tests then cover immediate
 * failures, a missing sink, a sink without tracking, the event bridge and the logged source. Where
 * an open is pending, the main loop has to be drained before the sink's lines are complete. The
 * service is process-wide, so the fixture resets it around each test.
 */
#include "qor/display/QORAdActionHandler.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "qor/display/QORAdEventBridge.h"
#include "qor/display/QORDisplayModelMapper.h"
#include "qor/platform/app/URLOpenService.h"
#include "qor/platform/runtime/MainLoop.h"
#include "testing/LogCapture.h"
#include "testing/RecordingActionSink.h"
#include "testing/RecordingAdReporter.h"

namespace qor {
namespace {

using platform::URLOpenService;
using Answer = URLOpenService::Answer;
using K = QORActionResult::Kind;
using Lines = std::vector<std::string>;

// Maps a bare bid so that the other fields get their usual values, then replaces the whole action.
// Mind the order: this function takes the deep link first, while QORActionModel takes the click
// URL first. Both are strings, so a swap would compile.
QORAdDisplayModel model(std::string deepLink, std::string clickURL, std::optional<std::int64_t> actionType) {
    QORAdDisplayModel m = QORDisplayModelMapper::map(Bid{.id = "b1"}, std::nullopt);
    m.action = QORActionModel{std::move(clickURL), std::move(deepLink), actionType};
    return m;
}

// One click with its URLs, the system's answers and the expected results. The answers differ in
// when they show: a scheme that `refuses` is known before handleClick returns, so the fallback is
// already part of the returned result. One that `failsToOpen` is accepted at first and fails only
// when the main loop runs.
struct ClickCase {
    const char* name;
    std::string deepLink;
    std::string clickURL;
    std::optional<std::int64_t> actionType;
    Answer app;
    Answer https;
    bool sinkAllows;
    // What handleClick returns before the drain. It is provisional: with a deep link that fails on
    // opening it still says deepLinkOpened, although the sink later hears "deeplink b1 false".
    K immediate;
    // What the sink hears, in order, once the system has answered.
    Lines heard;
};

void PrintTo(const ClickCase& c, std::ostream* os) { *os << c.name; }

class ClickActionTest : public ::testing::TestWithParam<ClickCase> {
protected:
    void SetUp() override { URLOpenService::shared().reset(); }
    // Queued opens run first and the service is cleared after them, so that no request or answer
    // of this test is left for the next one.
    void TearDown() override {
        platform::MainLoop::shared().drain();
        URLOpenService::shared().reset();
    }
};

// The order of steps matters: set the answers, click, check the immediate result, drain, and only
// then read what the sink heard.
TEST_P(ClickActionTest, ReportsTheFinalOutcomeToTheSink) {
    const ClickCase& c = GetParam();
    // Both answers have to be in place before the click, because a refusal is already looked up
    // during the call.
    URLOpenService::shared().setAnswerForScheme("app", c.app);
    URLOpenService::shared().setAnswerForScheme("https", c.https);
    auto sink = std::make_shared<testkit::RecordingActionTrackingSink>(c.sinkAllows);
    // A copy of the pointer to the lines, taken because the sink itself is moved into the call
    // below and `sink` is null afterwards.
    const auto lines = sink->lines;
    // The handler is a temporary and is destroyed at the end of this statement, before the drain.
    // The outcome must therefore arrive without it, as it does for an ad whose handler is already
    // gone.
    const QORActionResult result = QORAdActionHandler::makeForShownAd().handleClick(
        model(c.deepLink, c.clickURL, c.actionType), platform::ui::Point{3, 4}, QORAdClickSource::cta, std::move(sink));
    EXPECT_EQ(result.kind(), c.immediate) << result.description();
    // The handler's pending open keeps the sink alive after the view let go of it.
    platform::MainLoop::shared().drain();
    // Compares the whole list, so a missing, extra or misplaced line fails. That is how a case
    // shows that no "open" or "download" event was sent.
    EXPECT_EQ(*lines, c.heard);
    if (!c.sinkAllows) {
        // A click the sink turned down must not reach the system at all, even though both schemes
        // would have opened.
        EXPECT_TRUE(URLOpenService::shared().requests().empty());
    }
}

// The capitals are deliberate: cases that expect "download" with this URL also show that the
// extension is matched without regard to case.
const std::string kApk = "https://d.example/app.APK";

// In deepLinkRefusedOnOpenThenApk the app link is accepted, so deepLinkOpened is returned. Opening
// it then fails and the ".APK" URL opens instead; with no action type that makes a "download"
// event, followed by a deep-link result of false. If the second URL is refused too, as in the next
// case, no event is sent and the failure is reported. The "sms:" link is passed over, so its case
// returns plain fallbackOpened and not deepLinkFailedFallbackOpened, which noAppThenLanding
// expects.
INSTANTIATE_TEST_SUITE_P(Clicks, ClickActionTest,
                         ::testing::Values(ClickCase{"throttled",
                                                     "app://x",
                                                     "https://l.example/",
                                                     std::nullopt,
                                                     Answer::opens(),
                                                     Answer::opens(),
                                                     false,
                                                     K::ignored,
                                                     {"click b1"}},
                                           ClickCase{"deepLinkOpens",
                                                     "app://x",
                                                     "https://l.example/",
                                                     std::nullopt,
                                                     Answer::opens(),
                                                     Answer::opens(),
                                                     true,
                                                     K::deepLinkOpened,
                                                     {"click b1", "open b1", "deeplink b1 true"}},
                                           ClickCase{"deepLinkRefusedOnOpenThenApk",
                                                     "app://x",
                                                     kApk,
                                                     std::nullopt,
                                                     Answer::failsToOpen(),
                                                     Answer::opens(),
                                                     true,
                                                     K::deepLinkOpened,
                                                     {"click b1", "download b1", "deeplink b1 false"}},
                                           ClickCase{"deepLinkRefusedOnOpenNothingElse",
                                                     "app://x",
                                                     kApk,
                                                     std::nullopt,
                                                     Answer::failsToOpen(),
                                                     Answer::refuses(),
                                                     true,
                                                     K::deepLinkOpened,
                                                     {"click b1", "deeplink b1 false", "failed b1 invalidTrackingURL"}},
                                           ClickCase{"noAppThenLanding",
                                                     "app://x",
                                                     "https://l.example/",
                                                     std::nullopt,
                                                     Answer::refuses(),
                                                     Answer::opens(),
                                                     true,
                                                     K::deepLinkFailedFallbackOpened,
                                                     {"click b1", "deeplink b1 false"}},
                                           ClickCase{"apkLanding",
                                                     "",
                                                     kApk,
                                                     std::nullopt,
                                                     Answer::opens(),
                                                     Answer::opens(),
                                                     true,
                                                     K::fallbackOpened,
                                                     {"click b1", "download b1", "deeplink b1 false"}},
                                           ClickCase{"apkWithActionTypeZero",
                                                     "",
                                                     kApk,
                                                     0,
                                                     Answer::opens(),
                                                     Answer::opens(),
                                                     true,
                                                     K::fallbackOpened,
                                                     {"click b1", "download b1", "deeplink b1 false"}},
                                           ClickCase{"apkWithAnotherActionType",
                                                     "",
                                                     kApk,
                                                     1,
                                                     Answer::opens(),
                                                     Answer::opens(),
                                                     true,
                                                     K::fallbackOpened,
                                                     {"click b1", "deeplink b1 false"}},
                                           ClickCase{"downloadActionType",
                                                     "",
                                                     "https://l.example/page",
                                                     3,
                                                     Answer::opens(),
                                                     Answer::opens(),
                                                     true,
                                                     K::fallbackOpened,
                                                     {"click b1", "download b1", "deeplink b1 false"}},
                                           ClickCase{"landingRefusedOnOpen",
                                                     "",
                                                     "https://l.example/page",
                                                     3,
                                                     Answer::opens(),
                                                     Answer::failsToOpen(),
                                                     true,
                                                     K::fallbackOpened,
                                                     {"click b1", "deeplink b1 false", "failed b1 invalidTrackingURL"}},
                                           ClickCase{"nothingToOpen",
                                                     "",
                                                     "",
                                                     std::nullopt,
                                                     Answer::opens(),
                                                     Answer::opens(),
                                                     true,
                                                     K::failed,
                                                     {"click b1", "deeplink b1 false", "failed b1 invalidTrackingURL"}},
                                           // A refused scheme is a failed deep link, reported as one.
                                           ClickCase{"scriptDeepLinkOnly",
                                                     "javascript:alert(1)",
                                                     "",
                                                     std::nullopt,
                                                     Answer::opens(),
                                                     Answer::opens(),
                                                     true,
                                                     K::failed,
                                                     {"click b1", "deeplink b1 false", "failed b1 invalidTrackingURL"}},
                                           ClickCase{"messageDeepLinkThenLanding",
                                                     "sms:10086",
                                                     "https://l.example/",
                                                     std::nullopt,
                                                     Answer::opens(),
                                                     Answer::opens(),
                                                     true,
                                                     K::fallbackOpened,
                                                     {"click b1", "deeplink b1 false"}}),
                         [](const auto& info) { return std::string(info.param.name); });

// Reuses only the set-up and tear-down. Its tests are plain TEST_F tests without a parameter, so
// GetParam() must not be called in them.
class ClickActionDetailTest : public ClickActionTest {};

TEST_F(ClickActionDetailTest, AnImmediateFailureIsReportedBeforeTheReturn) {
    auto sink = std::make_shared<testkit::RecordingActionTrackingSink>();
    const auto handler = QORAdActionHandler::makeForShownAd();
    // Both URLs are empty, so there is nothing the system could answer and the failure is settled
    // inside the call.
    const QORActionResult result =
        handler.handleClick(model("", "", std::nullopt), std::nullopt, QORAdClickSource::unknown, sink);
    // Checked without a drain on purpose: draining first would hide a report that came late.
    EXPECT_EQ(*sink->lines, (Lines{"click b1", "deeplink b1 false", "failed b1 invalidTrackingURL"}));
    // Stops the test here if there is no error, since the next lines dereference the pointer.
    ASSERT_NE(result.error(), nullptr);
    // The error carries the ids of the handler that ran the click, which is why the handler is
    // kept in a variable here and not used as a temporary.
    EXPECT_EQ(result.error()->context.traceId, handler.requestContext.traceId);
    EXPECT_EQ(result.error()->context.requestId, handler.requestContext.requestId);
}

// Uses a click that fails at once, so an attempt to report to the null sink would happen within
// this call and not go unnoticed until a later drain.
TEST_F(ClickActionDetailTest, WithoutASinkNothingIsAskedOrReported) {
    const QORActionResult result = QORAdActionHandler::makeForShownAd().handleClick(
        model("", "", std::nullopt), std::nullopt, QORAdClickSource::cta, nullptr);
    EXPECT_EQ(result.kind(), K::failed);
    EXPECT_TRUE(URLOpenService::shared().requests().empty());
}

// Two clicks on one sink that takes no tracking events. The first fails although its action type
// is 3, and the second opens an ".apk" URL, which a tracking sink would hear as "download b1".
TEST_F(ClickActionDetailTest, ASinkWithoutActionTrackingStillHearsTheOutcome) {
    auto sink = std::make_shared<testkit::RecordingActionSink>();
    QORAdActionHandler::makeForShownAd().handleClick(model("app://x", "", 3), std::nullopt, QORAdClickSource::cta,
                                                     sink);
    QORAdActionHandler::makeForShownAd().handleClick(model("", kApk, std::nullopt), std::nullopt, QORAdClickSource::cta,
                                                     sink);
    platform::MainLoop::shared().drain();
    // The failure of the first click stands before the second "click b1", although the drain comes
    // after both: with no answer set for "app" and no click URL, it failed at once. The second
    // click has only its deep-link result, without a download line.
    EXPECT_EQ(*sink->lines, (Lines{"click b1", "deeplink b1 false", "failed b1 invalidTrackingURL", "click b1",
                                   "deeplink b1 false"}));
}

// Puts the real event bridge between the handler and a recording reporter. The bridge turns each
// sink call into a reporter call and passes on the click position.
TEST_F(ClickActionDetailTest, ThroughTheEventBridgeTheReporterHearsClickOpenAndDeepLinkResult) {
    URLOpenService::shared().setAnswerForScheme("app", Answer::opens());
    auto reporter = std::make_shared<testkit::RecordingVideoReporter>();
    // The bridge gets a request context of its own, separate from the one makeForShownAd gives the
    // handler.
    auto bridge = std::make_shared<QORAdEventBridge>(reporter, QORRequestContext::make(QORErrorModule::sdk, "show"));
    QORAdActionHandler::makeForShownAd().handleClick(model("app://x", "", std::nullopt), platform::ui::Point{3, 4},
                                                     QORAdClickSource::cta, bridge);
    platform::MainLoop::shared().drain();
    // The "action" line shows that the bridge also takes tracking events: reportOutcome sends them
    // only to a sink with that interface. It comes before the deep-link line, the same order as
    // with the recording sinks.
    EXPECT_EQ(reporter->lines,
              (Lines{"click b1 native (3, 4)", "action b1 native open", "deeplink b1 native success"}));
}

TEST_F(ClickActionDetailTest, TheSourceIsLoggedAndChangesNothing) {
    testkit::LogCapture log;
    // The click line is logged at debug level, so the logger has to be enabled down to that level
    // for the capture to see it.
    QORLogger::shared().configure(true, QORLogLevel::debug, false, false, false, 50);
    const auto handler = QORAdActionHandler::makeForShownAd();
    const auto m = model("", "https://l.example/", std::nullopt);
    // Without a sink no permission is asked, so the second click cannot be throttled and differs
    // from the first in its source alone.
    const auto asCta = handler.handleClick(m, std::nullopt, QORAdClickSource::cta, nullptr);
    const auto asUnknown = handler.handleClick(m, std::nullopt, QORAdClickSource::unknown, nullptr);
    EXPECT_EQ(asCta, asUnknown);
    // Each click leaves one line, and the lines differ only in the source name.
    EXPECT_EQ(log.messages(), (Lines{"ad click source=cta bid=b1", "ad click source=unknown bid=b1"}));
    // The names are matched with regard to case: "mainAsset" is found, while "MainAsset" gives
    // nullopt and not a default source.
    EXPECT_EQ(fromString<QORAdClickSource>("mainAsset"), QORAdClickSource::mainAsset);
    EXPECT_EQ(fromString<QORAdClickSource>("MainAsset"), std::nullopt);
}

}  // namespace
}  // namespace qor
