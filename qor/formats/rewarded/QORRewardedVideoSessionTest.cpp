/*
 * Exercises the rewarded session's state machine, playback timing, presentation and reward guards,
 * timeout and lifecycle controllers directly, with no view or network. Time comes from a manual
 * clock, so waits are exact in milliseconds. A timeout callback also needs the main loop to run,
 * so those checks advance the clock, drain the loop, then look at what fired. The presentation
 * guard is shared by the whole process, so its test gives back the keys it takes; the other
 * objects are made fresh in each test.
 */
#include "qor/formats/rewarded/QORRewardedVideoSession.h"

#include <gtest/gtest.h>

#include "qor/platform/runtime/MainLoop.h"
#include "testing/ManualClockAt.h"

namespace qor {
namespace {

using S = QORRewardedVideoState;

// Puts a machine straight into a state without the marks that normally lead there. The completed,
// skipped and closed flags follow from the state, but a start cannot be read from it, so the
// caller passes that. Eligibility and grant stay false whatever the state.
QORRewardedVideoStateMachine machineIn(S state, bool started = false) {
    QORRewardedVideoSession session{.sessionId = "s",
                                    .bidId = "b",
                                    .state = state,
                                    .hasStarted = started,
                                    .hasCompleted = state == S::completed,
                                    .hasSkipped = state == S::skipped,
                                    .hasClosed = state == S::closed,
                                    .rewardEligible = false,
                                    .rewardGranted = false,
                                    .lastError = std::nullopt};
    return QORRewardedVideoStateMachine(session);
}

// Which marks each state accepts, with flags as the normal road sets them.
TEST(QORRewardedVideoStateMachineTest, EveryMarkFromEveryPlainState) {
    // The enumerators double as indexes into Row::accepted, so this order, the columns of the
    // table and the Mark values must change together.
    enum Mark { loaded, showing, playing, completed, eligible, rewarded, failed, skipped, closed };
    const std::vector<std::pair<Mark, bool (*)(QORRewardedVideoStateMachine&)>> marks{
        {loaded, [](QORRewardedVideoStateMachine& m) { return m.markLoaded(); }},
        {showing, [](QORRewardedVideoStateMachine& m) { return m.markShowing(); }},
        {playing, [](QORRewardedVideoStateMachine& m) { return m.markPlaying(); }},
        {completed, [](QORRewardedVideoStateMachine& m) { return m.markCompleted(); }},
        {eligible, [](QORRewardedVideoStateMachine& m) { return m.markRewardEligible(); }},
        {rewarded, [](QORRewardedVideoStateMachine& m) { return m.markRewarded(); }},
        {failed, [](QORRewardedVideoStateMachine& m) { return m.markFailed(QORError(QORErrorCode::unknown, {})); }},
        {skipped, [](QORRewardedVideoStateMachine& m) { return m.markSkipped(); }},
        {closed, [](QORRewardedVideoStateMachine& m) { return m.markClosed(); }},
    };
    // Rows: state (with hasStarted for the states after a start); accepted marks in the order above.
    struct Row {
        S state;
        bool started;
        std::array<bool, 9> accepted;
    };
    // The rewarded column is false in each row because machineIn never sets eligibility. The
    // eligible column depends on a start: showing refuses it with started false, while playing,
    // completed and even failed accept it with started true. Closed refuses all nine marks.
    const std::vector<Row> rows{
        {S::idle, false, {true, false, false, false, false, false, true, false, false}},
        {S::loaded, false, {false, true, false, false, false, false, true, false, false}},
        {S::showing, false, {false, false, true, false, false, false, true, true, true}},
        {S::playing, true, {false, false, true, true, true, false, true, true, true}},
        {S::completed, true, {false, false, false, false, true, false, true, false, true}},
        {S::skipped, true, {false, false, false, false, false, false, true, false, true}},
        {S::failed, true, {false, false, false, false, true, false, true, false, false}},
        {S::closed, true, {false, false, false, false, false, false, false, false, false}},
    };
    for (const Row& row : rows) {
        for (const auto& [mark, apply] : marks) {
            // A new machine for each mark, so an accepted mark cannot change the state the next
            // one is tried from.
            auto machine = machineIn(row.state, row.started);
            // Plain auto takes a copy, so this snapshot does not move with the machine when the
            // mark is applied.
            const auto before = machine.session();
            const bool accepted = apply(machine);
            EXPECT_EQ(accepted, row.accepted[mark]) << toString(row.state) << " mark " << mark;
            if (!accepted) {
                EXPECT_EQ(machine.session(), before) << "a refused mark changes nothing";
            }
        }
    }
}

TEST(QORRewardedVideoStateMachineTest, TheRoadsThroughAPresentation) {
    auto m = machineIn(S::idle);
    EXPECT_TRUE(m.markLoaded());
    EXPECT_TRUE(m.markShowing());
    EXPECT_FALSE(m.markShowing());
    EXPECT_FALSE(m.markRewardEligible()) << "before any start";
    EXPECT_TRUE(m.markPlaying());
    // Playing may be marked again, as on a resume, whereas a second showing was refused above.
    EXPECT_TRUE(m.markPlaying());
    EXPECT_TRUE(m.session().hasStarted);
    EXPECT_TRUE(m.markCompleted());
    EXPECT_TRUE(m.markRewardEligible());
    // Eligibility and grant each succeed once, so the return value tells the first call from a
    // repeat.
    EXPECT_FALSE(m.markRewardEligible());
    EXPECT_TRUE(m.markRewarded());
    EXPECT_FALSE(m.markRewarded());
    EXPECT_EQ(m.session().state, S::rewarded);
    EXPECT_TRUE(m.markClosed());
    // A failure arriving after the close is refused and its error is not stored, so it cannot
    // rewrite a finished session.
    EXPECT_FALSE(m.markFailed(QORError(QORErrorCode::unknown, {})));
    EXPECT_FALSE(m.session().lastError);

    // Eligible and rewarded before the completion: the completion keeps the rewarded state.
    auto early = machineIn(S::playing, true);
    EXPECT_TRUE(early.markRewardEligible());
    EXPECT_TRUE(early.markRewarded());
    EXPECT_TRUE(early.markCompleted());
    // Only the flag records this completion, since the state stays rewarded. Code that asks
    // whether the video finished has to read hasCompleted, not the state.
    EXPECT_TRUE(early.session().hasCompleted);
    EXPECT_EQ(early.session().state, S::rewarded);

    auto skipped = machineIn(S::playing, true);
    EXPECT_TRUE(skipped.markSkipped());
    EXPECT_FALSE(skipped.markPlaying());
    // Skipping gives up the reward even though the video had started.
    EXPECT_FALSE(skipped.markRewardEligible());
    EXPECT_TRUE(skipped.markClosed());

    auto failed = machineIn(S::playing, true);
    EXPECT_TRUE(failed.markFailed(QORError(QORErrorCode::unknown, {})));
    // A later failure is accepted and replaces the error: requestTimeout overwrites unknown.
    EXPECT_TRUE(failed.markFailed(QORError(QORErrorCode::requestTimeout, {})));
    EXPECT_EQ(failed.session().lastError->code, QORErrorCode::requestTimeout);
    EXPECT_FALSE(failed.markClosed()) << "a failed session cannot be closed";
}

TEST(QORRewardedVideoPlaybackControllerTest, TimingFromTheFirstStart) {
    testkit::ManualClockAt clock;
    // A negative offset becomes 0, which makes skipping possible even before playback starts.
    QORRewardedVideoPlaybackController negative(-5);
    EXPECT_EQ(negative.skipAfterSeconds(), 0);
    EXPECT_TRUE(negative.canSkip());

    QORRewardedVideoPlaybackController controller(5);
    EXPECT_FALSE(controller.canSkip());
    EXPECT_EQ(controller.remainSkipSeconds(), 5);
    controller.onPlayStarted();
    // Elapsed time counts whole seconds, rounded down: 4900 ms gives 4, so 5 - 4 = 1 second
    // remains and skipping is still refused until 5000 ms.
    clock.advanceMillis(4900);
    EXPECT_EQ(controller.elapsedSeconds(), 4);
    // The second start keeps the first start time. Restarting the count here would give 0 elapsed
    // seconds and make the viewer wait again.
    controller.onPlayStarted();  // a resume
    EXPECT_EQ(controller.elapsedSeconds(), 4);
    EXPECT_EQ(controller.remainSkipSeconds(), 1);
    clock.advanceMillis(100);
    EXPECT_TRUE(controller.canSkip());
    EXPECT_EQ(controller.remainSkipSeconds(), 0);
    clock.setMillis(testkit::ManualClockAt::kStartMillis - 60'000);
    EXPECT_EQ(controller.elapsedSeconds(), 0) << "a clock set back never gives negative time";
    controller.reset();
    EXPECT_EQ(controller.elapsedSeconds(), 0);
}

TEST(QORRewardedVideoGuardsTest, PresentationAndRewardSetsLetEachKeyThroughOnceUntilReleased) {
    auto& presenting = QORRewardedVideoPresentationController::shared();
    EXPECT_TRUE(presenting.beginPresenting("guard-bid"));
    EXPECT_FALSE(presenting.beginPresenting("guard-bid"));
    // Keys are independent, so holding one bid does not block another.
    EXPECT_TRUE(presenting.beginPresenting("guard-other"));
    presenting.endPresenting("guard-bid");
    presenting.endPresenting("guard-other");
    // Ending a key that is not held does nothing, so a caller need not check first.
    presenting.endPresenting("never-there");
    EXPECT_TRUE(presenting.beginPresenting("guard-bid"));
    presenting.endPresenting("guard-bid");

    QORRewardedVideoRewardController rewards;
    EXPECT_TRUE(rewards.grantRewardIfNeeded("s1"));
    EXPECT_FALSE(rewards.grantRewardIfNeeded("s1"));
    // The session id is refused until reset forgets it, after which the same id can be granted
    // again.
    rewards.reset("s1");
    EXPECT_TRUE(rewards.grantRewardIfNeeded("s1"));
}

TEST(QORRewardedVideoTimeoutControllerTest, ZeroWaitsATenthAndARestartCancelsTheFirst) {
    testkit::ManualClockAt clock;
    std::vector<std::string> fired;
    // The condition is never true, so the 0.05 limit ends the run. Draining matters even where
    // nothing should fire, because a callback that was wrongly due would otherwise go unseen.
    const auto drain = [] { platform::MainLoop::shared().runUntil([] { return false; }, 0.05); };
    QORRewardedVideoTimeoutController controller;
    // The zero delay is raised to 100 ms: silent at 99, fired at 99 + 1.
    controller.start(0, [&] { fired.push_back("first"); });
    clock.advanceMillis(99);
    drain();
    EXPECT_TRUE(fired.empty());
    clock.advanceMillis(1);
    drain();
    EXPECT_EQ(fired, std::vector<std::string>{"first"});
    controller.cancel();  // after the callback ran: nothing

    controller.start(1, [&] { fired.push_back("cancelled"); });
    controller.start(2, [&] { fired.push_back("second"); });
    // 2000 ms is past both delays, so a first timeout left pending would show up as "cancelled" in
    // the list.
    clock.advanceMillis(2000);
    drain();
    EXPECT_EQ(fired, (std::vector<std::string>{"first", "second"}));

    {
        // The scope ends before the 500 ms are up. The 1000 ms advance after it would run the
        // callback if destruction left it pending.
        QORRewardedVideoTimeoutController released;
        released.start(0.5, [&] { fired.push_back("released"); });
    }
    clock.advanceMillis(1000);
    drain();
    EXPECT_EQ(fired.size(), 2u) << "releasing the controller cancels its timeout";
}

// Drops the change handler given to start, so the app's visibility reaches the controller only
// through isAppVisible and stays true here. What gets published then depends on the attached and
// host flags alone.
class RecordingAppVisibility final : public QORAppVisibilityObserving {
public:
    bool visible = true;
    int stops = 0;
    bool isAppVisible() const override { return visible; }
    void start(std::function<void(bool)>) override {}
    void stop() override { ++stops; }
};

TEST(QORRewardedVideoLifecycleControllerTest, PublishesAttachedAndHostVisibleAndAppVisible) {
    auto app = std::make_shared<RecordingAppVisibility>();
    std::vector<bool> published;
    QORRewardedVideoLifecycleController controller(app, [&](bool active) { published.push_back(active); });
    controller.start(true, true);
    // Starting publishes three values, beginning with false and repeating true, so a receiver must
    // cope with repeats.
    EXPECT_EQ(published, (std::vector<bool>{false, true, true}));
    controller.setHostVisible(false);
    // Being attached is not enough while the host is hidden; the result turns true only when all
    // the conditions hold.
    controller.setAttachedToWindow(true);
    EXPECT_EQ(published.back(), false);
    controller.setHostVisible(true);
    EXPECT_EQ(published.back(), true);
    // The count is compared rather than the last value, since publishing an equal value again
    // would not show in back().
    const auto count = published.size();
    controller.stop();
    EXPECT_EQ(app->stops, 1);
    EXPECT_EQ(published.size(), count) << "stopping publishes nothing";
}

}  // namespace
}  // namespace qor
