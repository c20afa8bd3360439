/*
 * Checks which reports and which delegate calls come out of each bridge operation, and in which
 * order. A table runs every row against recording doubles that write one text line per call, so a
 * row simply lists the lines expected on both sides. Further tests cover the ad type override, a
 * released delegate, a delegate that ignores exposures, and the warning for a failed action.
 */
#include "qor/display/QORAdEventBridge.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "qor/display/QORDisplayModelMapper.h"
#include "testing/LogCapture.h"
#include "testing/RecordingAdReporter.h"

namespace qor {
namespace {

using Lines = std::vector<std::string>;
using platform::ui::Point;

// The bid has neither a decision nor a video, so the "native" in the expected lines comes from the
// bridge's default ad type.
QORAdDisplayModel model() { return QORDisplayModelMapper::map(Bid{.id = "b1"}, std::nullopt); }

// Its code is what appears as "unknown" in the delegate's line and in the logged message.
QORError failure() {
    return QORError(QORErrorCode::unknown, QORErrorContext{.module = QORErrorModule::sdk, .operation = "open"});
}

// One bridge call, the answer it must give and the exact lines it must leave with the reporter and
// the delegate; an empty list means that side hears nothing.
struct BridgeCase {
    const char* name;
    // Chooses the reporter that can also take video and action tracking events.
    bool videoReporter;
    std::function<bool(QORAdEventBridge&, const QORAdDisplayModel&)> call;
    bool result;
    Lines reports;
    Lines delegateHeard;
};

// Failures name the case.
void PrintTo(const BridgeCase& c, std::ostream* os) { *os << c.name; }

class QORAdEventBridgeTest : public ::testing::TestWithParam<BridgeCase> {};

TEST_P(QORAdEventBridgeTest, ReportsThenTellsTheDelegate) {
    const BridgeCase& c = GetParam();
    // Both reporters are created, but only the chosen one is given to the bridge and compared.
    auto plain = std::make_shared<testkit::RecordingAdReporter>();
    auto video = std::make_shared<testkit::RecordingVideoReporter>();
    auto delegate = std::make_shared<testkit::RecordingNativeAdViewDelegate>();
    // The first branch is converted to the base pointer by hand because the two recorder types
    // give the conditional no common type of their own.
    std::shared_ptr<QORAdReporter> reporter = c.videoReporter ? std::shared_ptr<QORAdReporter>(video) : plain;
    // The bridge does not keep the delegate alive, so the local pointer has to last until the
    // lines are compared.
    QORAdEventBridge bridge(reporter, QORRequestContext::make(QORErrorModule::sdk, "show"), delegate);
    EXPECT_EQ(c.call(bridge, model()), c.result);
    EXPECT_EQ(c.videoReporter ? video->lines : plain->lines, c.reports);
    EXPECT_EQ(delegate->lines, c.delegateHeard);
}

// Rows come in pairs where a condition decides the outcome. "close" and "closeNotReported" differ
// just in the flag, and the delegate hears both; "video" and "videoWithoutVideoReporting" differ
// in the reporter, and the second answers false and leaves no line.
INSTANTIATE_TEST_SUITE_P(
    Operations, QORAdEventBridgeTest,
    ::testing::Values(
        BridgeCase{"render",
                   false,
                   [](auto& b, const auto& m) {
                       // This operation returns nothing, so the lambda supplies true to fit the
                       // signature; the result column proves nothing for such a row.
                       b.onRenderSucceeded(m);
                       return true;
                   },
                   true,
                   {},
                   {"render b1"}},
        BridgeCase{"display",
                   false,
                   [](auto& b, const auto& m) { return b.onDisplay(m); },
                   true,
                   {"exposure b1 native"},
                   {"expose b1"}},
        BridgeCase{"click",
                   false,
                   [](auto& b, const auto& m) {
                       // The same point has to reach both sides unchanged, hence (10, 20) in both
                       // expected lines.
                       return b.onClick(m, Point{10, 20});
                   },
                   true,
                   {"click b1 native (10, 20)"},
                   {"click b1 (10, 20)"}},
        BridgeCase{"clickWithoutPoint",
                   false,
                   [](auto& b, const auto& m) { return b.onClick(m, std::nullopt); },
                   true,
                   {"click b1 native nopoint"},
                   {"click b1 nopoint"}},
        BridgeCase{"close",
                   false,
                   [](auto& b, const auto& m) { return b.onClose(m); },
                   true,
                   {"close b1 native"},
                   {"close b1"}},
        BridgeCase{"closeNotReported",
                   false,
                   [](auto& b, const auto& m) { return b.onClose(m, false); },
                   true,
                   {},
                   {"close b1"}},
        // The deep-link result is never the delegate's business.
        BridgeCase{"deeplink",
                   false,
                   [](auto& b, const auto& m) {
                       // A failed result, to show that even a failure goes to the reporter without
                       // the delegate hearing of it.
                       b.onDeeplinkResult(m, false);
                       return true;
                   },
                   true,
                   {"deeplink b1 native failure"},
                   {}},
        BridgeCase{"actionFailed",
                   false,
                   [](auto& b, const auto& m) {
                       // The opposite of the deep-link row: the delegate is told and nothing is
                       // reported.
                       b.onActionFailed(m, failure());
                       return true;
                   },
                   true,
                   {},
                   {"fail b1 unknown"}},
        BridgeCase{"videoWithoutVideoReporting",
                   false,
                   [](auto& b, const auto& m) { return b.reportVideoEvent(m, QORVideoEvent::midpoint); },
                   false,
                   {},
                   {}},
        BridgeCase{"video",
                   true,
                   [](auto& b, const auto& m) { return b.reportVideoEvent(m, QORVideoEvent::midpoint); },
                   true,
                   {"video b1 native midpoint"},
                   {}},
        BridgeCase{"actionTrackingWithoutItsReporter",
                   false,
                   [](auto& b, const auto& m) { return b.onActionTrackingEvent(m, QORTrackingEvent::open); },
                   false,
                   {},
                   {}},
        BridgeCase{"actionTracking",
                   true,
                   [](auto& b, const auto& m) { return b.onActionTrackingEvent(m, QORTrackingEvent::download); },
                   true,
                   {"action b1 native download"},
                   {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(QORAdEventBridgeOverrideTest, TheOverrideNamesTheAdTypeOfEveryReport) {
    auto reporter = std::make_shared<testkit::RecordingVideoReporter>();
    // No delegate is given, so this also shows that reporting works without one.
    QORAdEventBridge bridge(reporter, QORRequestContext::make(QORErrorModule::sdk, "show"), {}, QORAdType::video);
    bridge.onDisplay(model());
    bridge.reportVideoEvent(model(), QORVideoEvent::end);
    // Both kinds of report carry the override, although the model itself has no video.
    EXPECT_EQ(reporter->lines, (Lines{"exposure b1 video", "video b1 video end"}));
}

// What the delegate knew of the reports when it was called.
class OrderCheckingDelegate final : public testkit::RecordingNativeAdViewDelegate {
public:
    // Keeps a reference to the reporter's list rather than a copy, so that it sees the list grow;
    // the reporter must therefore outlive this delegate.
    explicit OrderCheckingDelegate(const Lines& reports) : reports_(reports) {}
    std::size_t reportsSeenAtExpose = 0;
    // Replaces the recording of the base class: it notes how many reports exist at the moment of
    // the call.
    void nativeAdViewDidExpose(const QORAdDisplayModel&) override { reportsSeenAtExpose = reports_.size(); }

private:
    const Lines& reports_;
};

TEST(QORAdEventBridgeDelegateTest, ReportComesFirstAndAReleasedDelegateIsSkipped) {
    auto reporter = std::make_shared<testkit::RecordingAdReporter>();
    auto delegate = std::make_shared<OrderCheckingDelegate>(reporter->lines);
    QORAdEventBridge bridge(reporter, QORRequestContext::make(QORErrorModule::sdk, "show"), delegate);
    bridge.onDisplay(model());
    // One means that the report was already made when the delegate was called; with the order
    // reversed it would be zero.
    EXPECT_EQ(delegate->reportsSeenAtExpose, 1u);

    // Drops the last owner. The bridge then finds no delegate, but it goes on reporting and still
    // answers true.
    delegate.reset();
    EXPECT_EQ(bridge.delegate(), nullptr);
    EXPECT_TRUE(bridge.onDisplay(model()));
    EXPECT_TRUE(bridge.onClose(model()));
    // The first exposure dates from before the release, the other two lines from after it.
    EXPECT_EQ(reporter->lines, (Lines{"exposure b1 native", "exposure b1 native", "close b1 native"}));
}

// A host delegate that keeps the empty exposure default.
class RenderOnlyDelegate final : public QORNativeAdViewDelegate {
public:
    // Counts each callback this class overrides, so an exposure wrongly sent to another callback
    // would show up here.
    int calls = 0;
    void nativeAdViewDidRender(const QORAdDisplayModel&) override { ++calls; }
    void nativeAdViewDidClick(const QORAdDisplayModel&, std::optional<Point>) override { ++calls; }
    void nativeAdViewDidClose(const QORAdDisplayModel&) override { ++calls; }
    void nativeAdView(const QORAdDisplayModel&, const QORError&) override { ++calls; }
};

TEST(QORAdEventBridgeDelegateTest, ADelegateWithoutAnExposureHandlerHearsNothingOnDisplay) {
    auto reporter = std::make_shared<testkit::RecordingAdReporter>();
    auto delegate = std::make_shared<RenderOnlyDelegate>();
    QORAdEventBridge bridge(reporter, QORRequestContext::make(QORErrorModule::sdk, "show"), delegate);
    EXPECT_TRUE(bridge.onDisplay(model()));
    EXPECT_EQ(delegate->calls, 0);
    // The report is made although the delegate has no use for the event.
    EXPECT_EQ(reporter->lines.size(), 1u);
}

TEST(QORAdEventBridgeDelegateTest, AFailedActionIsLoggedAsAWarning) {
    // Has to exist before the action fails, so that it catches the warning.
    testkit::LogCapture log;
    // Created without a delegate: the warning does not depend on one.
    QORAdEventBridge bridge(std::make_shared<testkit::RecordingAdReporter>(),
                            QORRequestContext::make(QORErrorModule::sdk, "show"));
    bridge.onActionFailed(model(), failure());
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 1u);
    // The level and the operation are looked up inside the formatted line, whose other parts are
    // left open, while the message is compared as a whole.
    EXPECT_NE(lines[0].find("[WARNING]"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("[op=displayBridge]"), std::string::npos) << lines[0];
    EXPECT_EQ(log.messages(), Lines{"display action failed bid=b1 err=unknown"});
}

}  // namespace
}  // namespace qor
