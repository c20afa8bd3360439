/*
 * Exercises the shared report coordinator of an ad format: which display, click, close, action and
 * video events it passes on, and to whom. A test binds a model to a small concrete coordinator,
 * sends it events, then takes the bridge's journal, so that both the calls and their order are
 * compared. A bind opens a show; a release, a failure or an end closes it, and the events sent
 * outside a running show must leave no entry. Exposures told to the host are counted in the
 * coordinator, because that notice is an override and not a call on the bridge.
 */
#include "qor/display/QORReportCoordinatorBase.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "qor/platform/runtime/MainLoop.h"
#include "qor/strategy/QORAdLoadDecision.h"
#include "qor/video/QORVideoAdData.h"
#include "qor/video/QORVideoDisplayModelMapper.h"

namespace qor {
namespace {

using Journal = std::vector<std::string>;

// A format's display model as the shared body sees it.
struct FormatModel {
    QORAdDisplayModel displayModel;
};

// Writes what reaches it as reports and as host calls into one journal.
class JournalBridge final : public QORAdEventSink, public QORActionTrackingEventSink {
public:
    // The first word of an entry names the channel: "report" and "log" for the sink calls, "host"
    // for the notify calls below.
    bool onDisplay(const QORAdDisplayModel& model) override { return add("report exposure", model.bidId); }
    bool onClick(const QORAdDisplayModel& model, std::optional<platform::ui::Point>) override {
        return add("report click", model.bidId);
    }
    bool onClose(const QORAdDisplayModel& model) override { return add("report close", model.bidId); }
    void onDeeplinkResult(const QORAdDisplayModel& model, bool) override { add("report deeplink", model.bidId); }
    void onActionFailed(const QORAdDisplayModel& model, const QORError&) override { add("log failure", model.bidId); }
    bool onActionTrackingEvent(const QORAdDisplayModel& model, QORTrackingEvent) override {
        return add("report tracking", model.bidId);
    }
    // This and the two notify methods override nothing. The coordinator base takes the bridge type
    // as a template argument and calls them by name, so their names and parameters must fit its
    // calls.
    bool onVideoTrackingEvent(const QORVideoAdData& ad, QORVideoEvent event) {
        return add("report video " + std::string(toString(event)), ad.bidId);
    }
    void notifyClick(const FormatModel& model, std::optional<platform::ui::Point>) {
        add("host click", model.displayModel.bidId);
    }
    void notifyActionFailure(const FormatModel& model, const QORError&) {
        add("host failure", model.displayModel.bidId);
    }

    // Hands out the entries and leaves the journal empty, so each take covers only what happened
    // since the one before.
    Journal take() { return std::exchange(lines_, {}); }

private:
    // An entry is the text, a space and the bid id, such as "report click b1". The answer is true
    // in every case, so a false seen by a test comes from the coordinator and not from the sink.
    bool add(const std::string& what, const std::string& bidId) {
        lines_.push_back(what + " " + bidId);
        return true;
    }
    Journal lines_;
};

class FormatCoordinator final : public QORReportCoordinatorBase<JournalBridge, FormatModel> {
public:
    // Each coordinator makes its own deduplicator, so coordinators that share one bridge do not
    // count each other's events as repeats.
    FormatCoordinator(std::shared_ptr<JournalBridge> bridge, bool hostHearsClicks)
        : QORReportCoordinatorBase(std::move(bridge), QORExposureConfig{}, std::make_shared<QOREventDeduplicator>(),
                                   std::make_shared<QORActionThrottle>(0.0),
                                   QORRequestContext::make(QORErrorModule::sdk, "show")),
          hostHearsClicks_(hostHearsClicks) {}

    void bind(const FormatModel& model) { bindDisplay(model); }
    void release() { releaseDisplay(); }
    void videoEvent(const QORVideoAdData& video, QORVideoEvent event) {
        reportVideoTrackingEvent(video, video.displayModel, event);
    }
    // True only for the call that decides the failure of a running show; a repeat, or a call with
    // no show, gives false.
    bool fail() { return endShowOnFailure(); }
    int exposuresHeard = 0;

private:
    // Reached only for an exposure that was taken, so a refused onDisplay leaves the count as it
    // is.
    void onExposed(const FormatModel&) override { ++exposuresHeard; }
    // Decides whether a "host click" follows the "report click"; the report is made either way.
    bool hearsClick() override { return hostHearsClicks_; }

    const bool hostHearsClicks_;
};

// The mapped ad is dereferenced directly, so the bid must hold what a mapping needs, here a title
// and a video URL. A decision passed in travels with the ad and can switch off its video events.
QORVideoAdData videoAd(const std::string& id, std::optional<QORAdLoadDecision> decision = std::nullopt) {
    const Bid bid = Bid::make(
        {.id = id, .impid = "imp-" + id, .title = "T", .video = VideoAsset{.url = "https://c.example/v.mp4"}});
    return *QORVideoDisplayModelMapper::map(bid, QORVideoPlaybackConfig{}, std::move(decision));
}

FormatModel formatModel(const std::string& id) { return FormatModel{videoAd(id).displayModel}; }

class ReportCoordinatorBaseTest : public ::testing::Test {
protected:
    // The destructor body runs before the members are destroyed, so queued work that still uses
    // the coordinator or the bridge finds both alive.
    ~ReportCoordinatorBaseTest() override { platform::MainLoop::shared().drain(); }

    // Must stay declared before coordinator_: members are initialized in declaration order, and
    // the coordinator is built from this pointer.
    std::shared_ptr<JournalBridge> bridge_ = std::make_shared<JournalBridge>();
    FormatCoordinator coordinator_{bridge_, true};
};

TEST_F(ReportCoordinatorBaseTest, TheHostHearsAnExposureOnlyWhenTheEventCoordinatorTakesIt) {
    const FormatModel model = formatModel("b1");
    coordinator_.bind(model);
    EXPECT_TRUE(coordinator_.onDisplay(model.displayModel));
    EXPECT_FALSE(coordinator_.onDisplay(model.displayModel)) << "the event coordinator already took it";
    EXPECT_EQ(coordinator_.exposuresHeard, 1);
    // Two calls, one entry: the refused second exposure was not reported either.
    EXPECT_EQ(bridge_->take(), (Journal{"report exposure b1"}));
    ASSERT_NE(coordinator_.displayCoordinator()->session(), nullptr);
    EXPECT_TRUE(coordinator_.displayCoordinator()->session()->hasExposed);

    // A new bind is a new display: its exposure counts again.
    coordinator_.bind(model);
    EXPECT_TRUE(coordinator_.onDisplay(model.displayModel));
    // The counter runs on across binds, so the second show takes it from 1 to 2.
    EXPECT_EQ(coordinator_.exposuresHeard, 2);
}

// Every display event, unbound and for a model that is not the bound one.
struct RefusedRow {
    // Labels the failure messages, since the rows run in one loop.
    const char* name;
    bool (*send)(FormatCoordinator&, const QORAdDisplayModel&);
};

// The lambdas capture nothing and so convert to plain function pointers. The table serves the test
// of an ended show as well.
const RefusedRow kRefused[] = {
    {"display", [](FormatCoordinator& c, const QORAdDisplayModel& m) { return c.onDisplay(m); }},
    {"click", [](FormatCoordinator& c, const QORAdDisplayModel& m) { return c.onClick(m, std::nullopt); }},
    {"close", [](FormatCoordinator& c, const QORAdDisplayModel& m) { return c.onClose(m); }},
};

TEST_F(ReportCoordinatorBaseTest, EventsBeforeABindAfterAReleaseOrOfAnotherModelAreRefused) {
    const FormatModel bound = formatModel("b1");
    const FormatModel other = formatModel("b2");
    for (const RefusedRow& row : kRefused) {
        // A new coordinator for each row, because "before a bind" would no longer hold for one
        // that an earlier row had bound.
        FormatCoordinator coordinator(bridge_, true);
        EXPECT_FALSE(row.send(coordinator, bound.displayModel)) << row.name << " before a bind";
        EXPECT_FALSE(coordinator.attachOpenMeasurement(nullptr)) << row.name;
        coordinator.bind(bound);
        EXPECT_FALSE(row.send(coordinator, other.displayModel)) << row.name << " of another model";
        coordinator.release();
        EXPECT_FALSE(row.send(coordinator, bound.displayModel)) << row.name << " after a release";
        EXPECT_EQ(coordinator.model(), std::nullopt);
        EXPECT_EQ(coordinator.displayCoordinator(), nullptr);
        EXPECT_EQ(coordinator.exposuresHeard, 0) << row.name;
    }
    // One check for all rows: three kinds of event, each refused three times, make nine calls and
    // no entry.
    EXPECT_EQ(bridge_->take(), Journal{});
}

TEST_F(ReportCoordinatorBaseTest, AClickIsReportedAndTheHostHearsItAsTheFormatSays) {
    const FormatModel model = formatModel("b1");
    // Shares bridge_ with coordinator_, so the journal is taken before the second coordinator is
    // used.
    FormatCoordinator quiet(bridge_, false);
    quiet.bind(model);
    EXPECT_TRUE(quiet.onClick(model.displayModel, std::nullopt));
    EXPECT_EQ(bridge_->take(), (Journal{"report click b1"}));

    coordinator_.bind(model);
    EXPECT_TRUE(coordinator_.onClick(model.displayModel, std::nullopt));
    // The report comes before the host's notice, and the order is part of the expectation.
    EXPECT_EQ(bridge_->take(), (Journal{"report click b1", "host click b1"}));
}

TEST_F(ReportCoordinatorBaseTest, ActionEventsPassThroughTheEventCoordinatorWhileBound) {
    const FormatModel model = formatModel("b1");
    const QORError error(QORErrorCode::requestTimeout, {});
    // Returns nothing, so the empty journal below is the only sign that it was dropped.
    coordinator_.onActionFailed(model.displayModel, error);
    EXPECT_FALSE(coordinator_.onActionTrackingEvent(model.displayModel, QORTrackingEvent::click));
    EXPECT_EQ(bridge_->take(), Journal{}) << "nothing without a bound model";

    coordinator_.bind(model);
    coordinator_.onDeeplinkResult(model.displayModel, true);
    coordinator_.onActionFailed(model.displayModel, error);
    EXPECT_TRUE(coordinator_.onActionTrackingEvent(model.displayModel, QORTrackingEvent::click));
    // Three calls give four entries: a failed action is logged and then told to the host, while
    // the deeplink and the tracking event are only reported.
    EXPECT_EQ(bridge_->take(),
              (Journal{"report deeplink b1", "log failure b1", "host failure b1", "report tracking b1"}));
}

TEST_F(ReportCoordinatorBaseTest, VideoTrackingEventsLeaveStartEndAndSkipToTheirOwnPaths) {
    QORAdLoadDecision silent;
    silent.reportPolicy.enableVideoEvents = false;
    struct Row {
        QORVideoEvent event;
        std::optional<QORAdLoadDecision> decision;
        Journal expected;
    };
    // Start, end and skip leave no entry although no decision forbids them. The last row repeats
    // the midpoint of the first with video events switched off, so the policy alone makes the
    // difference.
    const Row rows[] = {
        {QORVideoEvent::midpoint, std::nullopt, {"report video midpoint v1"}},
        {QORVideoEvent::mute, std::nullopt, {"report video mute v1"}},
        {QORVideoEvent::start, std::nullopt, {}},
        {QORVideoEvent::end, std::nullopt, {}},
        {QORVideoEvent::skip, std::nullopt, {}},
        {QORVideoEvent::midpoint, silent, {}},
    };
    for (const Row& row : rows) {
        const QORVideoAdData video = videoAd("v1", row.decision);
        // A bind for each row starts a new show. Without it the last midpoint could stay out
        // merely as a repeat of the first.
        coordinator_.bind(FormatModel{video.displayModel});
        coordinator_.videoEvent(video, row.event);
        EXPECT_EQ(bridge_->take(), row.expected) << toString(row.event);
    }
}

// The failure is decided once, whichever of the format's paths tells it first; after it the show reports nothing
// (not even what the event coordinator would still take), until a bind starts the next show.
TEST_F(ReportCoordinatorBaseTest, AShowsFailureIsDecidedOnceAndEndsItsReports) {
    const QORVideoAdData video = videoAd("v1");
    const FormatModel model{video.displayModel};
    EXPECT_FALSE(coordinator_.fail()) << "no show before a bind";
    coordinator_.bind(model);
    EXPECT_TRUE(coordinator_.fail());
    EXPECT_FALSE(coordinator_.fail());
    EXPECT_TRUE(coordinator_.showFailed());
    // Neither event was sent earlier in this show, so the refusals come from the failure and not
    // from deduplication.
    EXPECT_FALSE(coordinator_.onDisplay(model.displayModel));
    EXPECT_FALSE(coordinator_.onClick(model.displayModel, std::nullopt));
    coordinator_.videoEvent(video, QORVideoEvent::midpoint);
    EXPECT_EQ(bridge_->take(), Journal{});
    EXPECT_EQ(coordinator_.exposuresHeard, 0);

    coordinator_.bind(model);
    EXPECT_FALSE(coordinator_.showFailed());
    EXPECT_TRUE(coordinator_.onDisplay(model.displayModel));
    // An exposure already taken does not stop the show from failing afterwards.
    EXPECT_TRUE(coordinator_.fail());
}

// The show's end, told by whoever decides the format's finish or close, ends its reports as a failure does and its
// close as well; a failure after the end is not told. A bind starts the next show.
TEST_F(ReportCoordinatorBaseTest, AShowsEndEndsItsReportsItsCloseIncluded) {
    const QORVideoAdData video = videoAd("v1");
    const FormatModel model{video.displayModel};
    coordinator_.bind(model);
    coordinator_.endShow();
    EXPECT_TRUE(coordinator_.showEnded());
    EXPECT_FALSE(coordinator_.showRunning());
    // The rows include the close, which is refused here even though it is the first one of this
    // show.
    for (const RefusedRow& row : kRefused) EXPECT_FALSE(row.send(coordinator_, model.displayModel)) << row.name;
    coordinator_.videoEvent(video, QORVideoEvent::firstQuartile);
    // The first failure of a running show gives true, so false here shows that the end had already
    // closed it.
    EXPECT_FALSE(coordinator_.fail()) << "the show was over before its failure";
    EXPECT_EQ(bridge_->take(), Journal{});
    EXPECT_EQ(coordinator_.exposuresHeard, 0);

    coordinator_.bind(model);
    EXPECT_TRUE(coordinator_.showRunning());
    EXPECT_TRUE(coordinator_.onDisplay(model.displayModel));
}

}  // namespace
}  // namespace qor
