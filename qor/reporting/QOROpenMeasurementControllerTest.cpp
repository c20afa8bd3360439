/*
 * Tests the controller against a recording adapter whose sessions log the calls they receive as
 * strings. The fixture installs the adapter at version 1.4 and the tests compare the logs after
 * driving the controller. A parameterized suite built on the same fixture covers the answer of
 * start() for different configurations. The last test stands outside the fixture because it needs
 * no adapter to be installed.
 */
#include "qor/reporting/QOROpenMeasurementController.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "testing/RecordingOpenMeasurement.h"

namespace qor {
namespace {

using Calls = std::vector<std::string>;

// Builds a configuration with a single verification script, so browserOptional alone decides
// whether measurement is required. Both make() results are dereferenced unchecked: pass only
// arguments that make() accepts.
QOROpenMeasurementConfig config(std::string version, bool browserOptional = false) {
    auto resource = QOROpenMeasurementVerificationResource::make("vendor", "https://verify.example.com/omid.js",
                                                                 std::nullopt, browserOptional);
    return *QOROpenMeasurementConfig::make(std::move(version), {*resource});
}

class QOROpenMeasurementControllerTest : public ::testing::Test {
protected:
    // Declared before controller_, so it is destroyed after it and outlives the controller that
    // uses its sessions.
    testkit::InstalledOpenMeasurement om_{"1.4"};
    QOROpenMeasurementController controller_;

    // Sessions are numbered in the order the adapter started them: 0 is the first start, 1 the
    // next.
    testkit::RecordingOpenMeasurementSession& session(std::size_t index = 0) {
        return *om_.adapter->sessions.at(index);
    }
};

TEST_F(QOROpenMeasurementControllerTest, LifecycleEventsReachASessionOnceAndPlaybackEveryTime) {
    ASSERT_TRUE(om_.installed);
    ASSERT_TRUE(controller_.start(nullptr, config("1.2"), true));
    EXPECT_EQ(om_.adapter->lastVideo, true);
    // The second round repeats every call, but the eight one-shot events have used up their bits
    // in the first. The log therefore holds loaded, eleven calls from round one and three from
    // round two, 15 in all.
    for (int i = 0; i < 2; ++i) {
        controller_.impression();
        controller_.videoStart(15000);
        controller_.firstQuartile();
        controller_.midpoint();
        controller_.thirdQuartile();
        controller_.complete();
        controller_.skipped();
        controller_.error();
        controller_.pause();
        controller_.resume();
        controller_.volumeChange(0.0F);
    }
    EXPECT_EQ(session().calls(), (Calls{"loaded", "impression", "videoStart 15000 1.0", "firstQuartile", "midpoint",
                                        "thirdQuartile", "complete", "skipped", "error", "pause", "resume",
                                        "volumeChange 0.0", "pause", "resume", "volumeChange 0.0"}));
}

TEST_F(QOROpenMeasurementControllerTest, FinishEndsTheSessionOnceAndSilencesEverythingAfter) {
    ASSERT_TRUE(controller_.start(nullptr, config("1.4"), false));
    controller_.finish();
    // Finds the session already gone and returns, which is why the log below holds a single
    // finish.
    controller_.finish();
    controller_.impression();
    controller_.pause();
    controller_.volumeChange(1.0F);
    EXPECT_EQ(session().calls(), (Calls{"loaded", "finish"}));
    EXPECT_FALSE(controller_.hasSession());
}

TEST_F(QOROpenMeasurementControllerTest, ANewStartFinishesTheOldSessionFirstAndStartsAFreshEventSet) {
    ASSERT_TRUE(controller_.start(nullptr, config("1.4"), false));
    controller_.impression();
    // The old session has finished by the time the adapter is asked for the next one.
    Calls oldCallsAtStart;
    // Takes a snapshot of the first log at the moment the second session is requested. The two
    // sessions log separately, so their final logs alone could not show that finish came before
    // the new start.
    om_.adapter->beforeStart = [&] { oldCallsAtStart = session(0).calls(); };
    ASSERT_TRUE(controller_.start(nullptr, config("1.4"), false));
    controller_.impression();
    EXPECT_EQ(oldCallsAtStart, (Calls{"loaded", "impression", "finish"}));
    EXPECT_EQ(session(0).calls(), (Calls{"loaded", "impression", "finish"}));
    EXPECT_EQ(session(1).calls(), (Calls{"loaded", "impression"}));
}

TEST_F(QOROpenMeasurementControllerTest, VideoStartSendsOnlyPositiveDurations) {
    for (const auto& [duration, expected] : std::vector<std::pair<std::int64_t, std::string>>{
             {0, "videoStart 0 1.0"}, {-5, "videoStart 0 1.0"}, {1, "videoStart 1 1.0"}}) {
        // A new start per duration clears the videoStart bit; with one shared session the second
        // and third durations would never be sent.
        ASSERT_TRUE(controller_.start(nullptr, config("1.4"), true));
        controller_.videoStart(duration);
        // Index 0 is the loaded call sent by start(), so videoStart is at index 1. A duration of 1
        // is the smallest that passes unchanged.
        EXPECT_EQ(om_.adapter->sessions.back()->calls().at(1), expected) << duration;
    }
}

TEST_F(QOROpenMeasurementControllerTest, SessionErrorsAreDropped) {
    ASSERT_TRUE(controller_.start(nullptr, config("1.4"), false));
    // Set after start(), so loaded has already gone through and the failures begin with
    // impression.
    session().failEverything = true;
    controller_.impression();
    // Not logged again: the first impression used up its bit although the session reported an
    // error. The failure does not stop pause and finish either.
    controller_.impression();
    controller_.pause();
    controller_.finish();
    EXPECT_EQ(session().calls(), (Calls{"loaded", "impression", "pause", "finish"}));
}

// One row of the start() table. The answer and the existence of a session are separate columns
// because an ad may be shown without a session when measurement is not required.
struct StartCase {
    const char* name;
    bool withConfiguration;
    bool browserOptional;
    const char* requestedVersion;
    bool adapterFails;
    bool expected;
    bool sessionStarted;
};

// Failures name the case.
void PrintTo(const StartCase& c, std::ostream* os) { *os << c.name; }

class QOROpenMeasurementStartTest : public QOROpenMeasurementControllerTest,
                                    public ::testing::WithParamInterface<StartCase> {};

// Installed version 1.4.
TEST_P(QOROpenMeasurementStartTest, AnswersWhetherTheAdMayShow) {
    const StartCase& c = GetParam();
    om_.adapter->startFails = c.adapterFails;
    // Without a configuration the row's version and browserOptional are not used.
    const auto configuration =
        c.withConfiguration ? std::optional(config(c.requestedVersion, c.browserOptional)) : std::nullopt;
    EXPECT_EQ(controller_.start(nullptr, configuration, false), c.expected);
    EXPECT_EQ(om_.adapter->sessions.size(), c.sessionStarted ? 1u : 0u);
    // Checked apart from the adapter's count, so a session that was started but not kept by the
    // controller would show up here.
    EXPECT_EQ(controller_.hasSession(), c.sessionStarted);
}

// Against the installed 1.4, a request for 1.2 gets a session, while 1.5 and 2.0 do not. The two
// 1.5 rows differ only in browserOptional, which turns the answer from false to true. The trailing
// lambda supplies the test name suffixes, which GoogleTest requires to be unique and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, QOROpenMeasurementStartTest,
    ::testing::Values(StartCase{"noConfigurationAsksForNothing", false, false, "1.4", false, true, false},
                      StartCase{"olderMinorIsServed", true, false, "1.2", false, true, true},
                      StartCase{"newerMinorIsRefusedAndRequired", true, false, "1.5", false, false, false},
                      StartCase{"newerMinorIsRefusedButOptional", true, true, "1.5", false, true, false},
                      StartCase{"otherMajorIsRefused", true, false, "2.0", false, false, false},
                      StartCase{"unparsableVersionIsRefused", true, false, "v1", false, false, false},
                      StartCase{"adapterFailureIsNoSession", true, false, "1.4", true, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(QOROpenMeasurementControllerWithoutAdapterTest, NeedsMeasurementOnlyWhenAScriptIsRequired) {
    // The rows below mean something only with no adapter installed, so an adapter left behind by
    // an earlier test stops this one here.
    ASSERT_FALSE(QOROpenMeasurement::isAvailable());
    QOROpenMeasurementController controller;
    EXPECT_FALSE(controller.start(nullptr, config("1.4", false), false));
    EXPECT_TRUE(controller.start(nullptr, config("1.4", true), false));
    EXPECT_TRUE(controller.start(nullptr, std::nullopt, false));
    // With no session stored, both calls must return without effect.
    controller.impression();
    controller.finish();
    EXPECT_FALSE(controller.hasSession());
}

}  // namespace
}  // namespace qor
