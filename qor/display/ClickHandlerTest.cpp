/*
 * Runs click data through ClickHandler as JSON objects, as JSON text and as a decoded bid, then
 * checks the returned result and, in some tests, the lines noted by the recording sink. Opens go
 * through the process-wide URLOpenService, whose answers can be set per scheme, and a successful
 * open reaches the sink only once the main loop is drained. The last two tests follow install-end
 * URLs instead: stored in a download installer, then cleared by a reset or consumed when the
 * package is added.
 */
#include "qor/display/ClickHandler.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "qor/display/QORAppReceiver.h"
#include "qor/display/QORDownloadInstaller.h"
#include "qor/display/QORSystemURLOpener.h"
#include "qor/platform/app/URLOpenService.h"
#include "qor/platform/runtime/MainLoop.h"
#include "qor/reporting/QORTrackingContext.h"
#include "testing/LogCapture.h"
#include "testing/RecordingActionSink.h"
#include "testing/RecordingReportService.h"

namespace qor {
namespace {

using platform::JsonArray;
using platform::JsonObject;
using platform::JsonValue;
using platform::URLOpenService;
using K = QORActionResult::Kind;
using Lines = std::vector<std::string>;

class ClickHandlerTest : public ::testing::Test {
protected:
    void SetUp() override { URLOpenService::shared().reset(); }
    // Drains before the reset, so that work still queued by this test runs now and whatever it
    // leaves in the shared service is cleared with it instead of reaching the next test.
    void TearDown() override {
        platform::MainLoop::shared().drain();
        URLOpenService::shared().reset();
    }

    QORActionResult click(const JsonObject& data) {
        return ClickHandler::handleClickAction(data, std::nullopt, QORAdClickSource::cta, sink, handler);
    }
    QORActionResult click(std::string_view json) {
        return ClickHandler::handleClickAction(json, std::nullopt, QORAdClickSource::cta, sink, handler);
    }

    // Collects the lines of all clicks in one test, so a loop over several cases can be checked
    // once at the end.
    std::shared_ptr<testkit::RecordingActionSink> sink = std::make_shared<testkit::RecordingActionSink>();
    QORAdActionHandler handler = QORAdActionHandler::makeForShownAd();
};

TEST_F(ClickHandlerTest, OnlyAPIChannelDataIsHandled) {
    struct Case {
        const char* name;
        JsonObject data;
        K result;
    };
    // The first case shows that the source is compared without outer spaces and without regard to
    // case. The next two have no source and pass because a "video" or "images" key is present,
    // even with a null value. A source that is other text, or not text, is ignored despite a
    // usable click URL.
    const Case cases[] = {
        {"sourceInCapitalsWithSpaces",
         {{"source", " API "}, {"id", "b1"}, {"clickurl", "https://l.example/"}},
         K::fallbackOpened},
        {"videoKey", {{"video", JsonObject{}}, {"id", "b1"}, {"clickurl", "https://l.example/"}}, K::fallbackOpened},
        {"nullImagesKey", {{"images", nullptr}, {"id", "b1"}, {"clickurl", "https://l.example/"}}, K::fallbackOpened},
        {"otherSource", {{"source", "sdk"}, {"id", "b1"}, {"clickurl", "https://l.example/"}}, K::ignored},
        {"sourceNotText", {{"source", 1}, {"id", "b1"}, {"clickurl", "https://l.example/"}}, K::ignored},
        {"empty", {}, K::ignored},
    };
    for (const Case& c : cases) {
        const QORActionResult result = click(c.data);
        EXPECT_EQ(result.kind(), c.result) << c.name << ": " << result.description();
        // The kind alone would not tell this from a click the sink refused, which is also ignored
        // but with another reason, so the whole result is compared.
        if (c.result == K::ignored) {
            EXPECT_EQ(result, QORActionResult::ignored("non api channel")) << c.name;
        }
    }
}

TEST_F(ClickHandlerTest, UndecodableDataFailsWithoutTellingTheSink) {
    struct Case {
        const char* name;
        std::string json;
    };
    // Three stages of failure: valid JSON that is not an object, text that ends too early, and an
    // object that passes the channel check but has a title of the wrong type.
    const Case cases[] = {
        {"arrayAtTheTop", R"([{"source":"api"}])"},
        {"notJSON", R"({"source":"api",)"},
        {"titleNotText", R"({"source":"api","title":5})"},
    };
    for (const Case& c : cases) {
        const QORActionResult result = click(std::string_view(c.json));
        // Must be an ASSERT: error() is null for every other kind, and the lines below dereference
        // it.
        ASSERT_EQ(result.kind(), K::failed) << c.name;
        EXPECT_EQ(result.error()->code, QORErrorCode::invalidResponseFormat) << c.name;
        EXPECT_EQ(result.error()->userDescription, "响应结构异常") << c.name;
        EXPECT_EQ(result.error()->context.operation, "ClickHandler") << c.name;
        EXPECT_FALSE(result.error()->debugDescription.empty()) << c.name;
    }
    // Something JSON cannot carry is no bid data either.
    const QORActionResult infinite =
        click(JsonObject{{"source", "api"}, {"price", std::numeric_limits<double>::infinity()}});
    ASSERT_EQ(infinite.kind(), K::failed);
    EXPECT_EQ(infinite.error()->debugDescription, "invalidJSONObject");
    // One look covers all four clicks. Not even a "click" line is there, so the data fails before
    // the action handler asks the sink.
    EXPECT_TRUE(sink->lines->empty());
}

TEST_F(ClickHandlerTest, JSONTextRunsTheClickChain) {
    URLOpenService::shared().setAnswerForScheme("app", URLOpenService::Answer::opens());
    const QORActionResult result = click(std::string_view(R"({"source":"API","id":"b1","deeplink":"app://x"})"));
    EXPECT_EQ(result, QORActionResult::deepLinkOpened("app://x"));
    platform::MainLoop::shared().drain();
    // The "deeplink" line needs the drain above, while the result was returned before it. There is
    // no "open b1" line because this sink does not take action-tracking events.
    EXPECT_EQ(*sink->lines, (Lines{"click b1", "deeplink b1 true"}));
}

TEST_F(ClickHandlerTest, NullsAreDroppedAtEveryDepth) {
    // Covers a null as a member, inside an array and inside a nested object. The array closes up:
    // three images with a null in the middle become two, in the same order.
    const auto bid =
        ClickHandler::bid(JsonObject{{"id", "b1"},
                                     {"title", nullptr},
                                     {"images", JsonArray{"https://i.example/1", nullptr, "https://i.example/2"}},
                                     {"app", JsonObject{{"name", "App"}, {"icon", nullptr}}}});
    ASSERT_TRUE(bid) << bid.error().debugDescription;
    EXPECT_EQ(bid->title, std::nullopt);
    EXPECT_EQ(bid->images, (std::vector<std::string>{"https://i.example/1", "https://i.example/2"}));
    ASSERT_TRUE(bid->app);
    EXPECT_EQ(bid->app->name, "App");
    EXPECT_EQ(ClickHandler::displayModel(JsonObject{{"id", "b1"}})->bidId, "b1");
}

TEST_F(ClickHandlerTest, ADecodedBidIsHandledWhateverItsChannel) {
    // This bid names no source, yet its click URL is opened: the channel check applies to raw
    // data, not to this overload.
    const QORActionResult result = ClickHandler::handleClickAction(
        Bid{.id = "b9", .clickurl = "https://l.example/"}, std::nullopt, QORAdClickSource::detail, sink, handler);
    EXPECT_EQ(result, QORActionResult::fallbackOpened("https://l.example/"));
}

TEST_F(ClickHandlerTest, DownloadCompleteResetsTheSharedInstaller) {
    const auto& installer = QORDownloadInstaller::shared();
    // Stored first so that the reset has something to clear; otherwise the check for nullopt below
    // would pass without it.
    installer->putInstallEndUrls("com.example.app", std::vector<std::string>{"https://t.example/end"});
    ClickHandler::handleDownloadComplete();
    EXPECT_EQ(installer->getInstallEndUrls("com.example.app"), std::nullopt);
    EXPECT_EQ(installer->currentStatus(), QORDownloadStatus::unDownload);
}

TEST(AppReceiverTest, APackageAddedTwiceTracksInstalledOnce) {
    testkit::LogCapture log;
    QORLogger::shared().configure(true, QORLogLevel::debug, false, false, false, 50);
    auto installer = QORDownloadInstaller::make(std::make_shared<QORSystemURLOpener>());
    // The spaces around the first URL are deliberate: the report checked below must carry it
    // trimmed.
    installer->putInstallEndUrls("com.example.app",
                                 std::vector<std::string>{" https://t.example/end ", "https://t.example/2"});
    testkit::RecordingReportService reports;
    const QORTrackingContext context{.requestId = "r1", .traceId = "t1", .placementId = "p1"};
    const QORAppReceiver receiver(installer);

    const ReportBatchResult first = receiver.onPackageAdded(" com.example.app ", reports, context, std::nullopt, 5.0);
    EXPECT_EQ(first.total, 2);
    // Uses the static function with the same installer and gets nothing, so the URLs were consumed
    // by the first call and are not tied to the receiver object.
    const ReportBatchResult second =
        QORAppReceiver::handlePackageAdded("com.example.app", reports, context, installer, std::nullopt, 5.0);
    EXPECT_EQ(second, ReportBatchResult::empty());
    // A blank package name yields the empty result and adds no log line, which is why the log
    // below holds two messages for three calls.
    EXPECT_EQ(receiver.onPackageAdded("  ", reports, context), ReportBatchResult::empty());

    const auto calls = reports.calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].event, QORTrackingEvent::installed);
    EXPECT_EQ(calls[0].group.installedTrackingUrls,
              (std::vector<std::string>{"https://t.example/end", "https://t.example/2"}));
    EXPECT_TRUE(calls[0].group.clickTrackingUrls.empty());
    EXPECT_EQ(calls[0].context, context);
    EXPECT_EQ(calls[0].timeout, 5.0);
    EXPECT_EQ(log.messages(), (Lines{"consume install end urls package=com.example.app count=2",
                                     "no install end urls for package=com.example.app"}));
}

}  // namespace
}  // namespace qor
