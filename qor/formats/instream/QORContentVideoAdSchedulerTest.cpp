/*
 * Drives the scheduler through sequences of content reports and checks which break each one
 * returns. A fixture builds the scheduler from a list of breaks and shortens a report to the
 * returned id, so a test reads as a list of times and ids. The scheduler keeps its state between
 * reports, so the order of the calls within a test matters: each expected id depends on the times
 * and marks before it.
 */
#include "qor/formats/instream/QORContentVideoAdScheduler.h"

#include <gtest/gtest.h>

#include <limits>
#include <set>
#include <string>
#include <vector>

#include "qor/formats/instream/testdata/InstreamFixtures.h"

namespace qor {
namespace {

using instream_testing::singleBreak;
using Position = QORContentVideoAdBreakPosition;
using State = QORContentPlaybackState;
using AdState = QORContentVideoAdPlaybackState;

class ContentVideoSchedulerTest : public ::testing::Test {
protected:
    // The fatal assertion needs a function returning void and leaves only this helper, so a test
    // whose schedule is rejected carries on with an empty scheduler_.
    void schedule(std::vector<QORContentVideoAdBreak> breaks) {
        auto made = QORContentVideoAdScheduler::make(std::move(breaks));
        ASSERT_TRUE(made) << made.error().description();
        scheduler_.emplace(std::move(*made));
    }
    // The id of the break a report returns, or "-".
    std::string report(State state, double time) {
        const auto due = scheduler_->updateContentPlayback(state, time);
        return due ? due->id() : "-";
    }
    std::string playing(double time) { return report(State::playing, time); }
    // Reports and ends every break it returns with completed; the ids in order.
    std::vector<std::string> run(const std::vector<std::pair<State, double>>& reports) {
        std::vector<std::string> played;
        for (const auto& [state, time] : reports) {
            const std::string id = report(state, time);
            played.push_back(id);
            if (id != "-") {
                // The break has to be ended here, or the reports after it would find it active and
                // return "-".
                EXPECT_TRUE(scheduler_->markAdCompleted(id));
            }
        }
        return played;
    }

    // Optional because a scheduler can be obtained only through make(), so the fixture has none
    // until schedule() is called.
    std::optional<QORContentVideoAdScheduler> scheduler_;
};

TEST_F(ContentVideoSchedulerTest, AWholeScheduleInContentOrder) {
    // Given out of order: the scheduler sorts pre, mids by time, post.
    schedule({singleBreak("post", Position::postRoll()), singleBreak("m20", Position::midRoll(20)),
              singleBreak("pre", Position::preRoll()), singleBreak("m10", Position::midRoll(10))});
    EXPECT_EQ(scheduler_->adBreaks().front().id(), "pre");
    EXPECT_EQ(scheduler_->adBreaks().back().id(), "post");
    // The paused report at 30 does not move the recorded time, so the playing report at 25 is
    // measured from 12 and crosses 20. The second completed report finds the post-roll already
    // consumed.
    EXPECT_EQ(run({{State::playing, 0},
                   {State::playing, 5},
                   {State::playing, 12},
                   {State::paused, 30},
                   {State::playing, 25},
                   {State::completed, 30},
                   {State::completed, 30}}),
              (std::vector<std::string>{"pre", "-", "m10", "-", "m20", "post", "-"}));
    // No report crossed more than one mid-roll, and the first came at 0, so nothing was passed
    // over.
    EXPECT_TRUE(scheduler_->suppressedBreakIds().empty());
    EXPECT_EQ(scheduler_->adState(), AdState::completed("post"));
}

TEST_F(ContentVideoSchedulerTest, TheUpperBoundOfACrossingIsInclusive) {
    schedule({singleBreak("m10", Position::midRoll(10))});
    EXPECT_EQ(playing(0), "-") << "no pre-roll: only the time is recorded";
    // Moves the recorded time just short of the mid-roll, so that the next report tests 9.5 < 10
    // <= 10.
    EXPECT_EQ(playing(9.5), "-");
    EXPECT_EQ(playing(10), "m10");
}

TEST_F(ContentVideoSchedulerTest, AFirstReportSuppressesTheMidRollsAlreadyPassed) {
    schedule({singleBreak("pre", Position::preRoll()), singleBreak("m10", Position::midRoll(10)),
              singleBreak("m15", Position::midRoll(15)), singleBreak("m20", Position::midRoll(20))});
    EXPECT_EQ(playing(15), "pre") << "the pre-roll still plays; mid-rolls never start on a first report";
    // The mid-roll at exactly 15 counts as passed, since the comparison with the first time
    // includes equality.
    EXPECT_EQ(scheduler_->suppressedBreakIds(), (std::set<std::string>{"m10", "m15"}));
    EXPECT_EQ(playing(21), "-") << "a break is active";
    ASSERT_TRUE(scheduler_->markAdCompleted("pre"));
    // The report at 21 during the pre-roll left the recorded time at 15, so this one tests 15 < 20
    // <= 21.
    EXPECT_EQ(playing(21), "m20") << "the crossing is measured from before the break";
}

TEST_F(ContentVideoSchedulerTest, AJumpPlaysTheFirstCrossedMidRollAndSuppressesTheRest) {
    schedule({singleBreak("m10", Position::midRoll(10)), singleBreak("m30", Position::midRoll(30)),
              singleBreak("m60", Position::midRoll(60)), singleBreak("m200", Position::midRoll(200))});
    EXPECT_EQ(playing(5), "-");
    // The step from 5 to 100 crosses 10, 30 and 60. The earliest starts, and 200 lies beyond the
    // step and stays pending.
    EXPECT_EQ(playing(100), "m10");
    EXPECT_EQ(scheduler_->suppressedBreakIds(), (std::set<std::string>{"m30", "m60"}));
    ASSERT_TRUE(scheduler_->markAdSkipped("m10"));
    EXPECT_EQ(playing(50), "-") << "back over m30 and m60: nothing re-armed";
    // The step back recorded 50, so this report crosses 60 again, but that mid-roll was consumed
    // by the jump.
    EXPECT_EQ(playing(99), "-");
    EXPECT_EQ(playing(250), "m200") << "an untouched mid-roll still plays";
}

TEST_F(ContentVideoSchedulerTest, SeekingBackReArmsNothing) {
    schedule({singleBreak("m10", Position::midRoll(10)), singleBreak("m40", Position::midRoll(40))});
    EXPECT_EQ(run({{State::playing, 1}, {State::playing, 11}, {State::playing, 50}}),
              (std::vector<std::string>{"-", "m10", "m40"}));
    // Continues on the same scheduler with 50 recorded. The report at 5 steps back, and the one at
    // 45 crosses both 10 and 40 again, which are consumed.
    EXPECT_EQ(run({{State::playing, 5}, {State::playing, 45}, {State::playing, 60}}),
              (std::vector<std::string>{"-", "-", "-"}));
}

TEST_F(ContentVideoSchedulerTest, BadTimesAreNoObservation) {
    schedule({singleBreak("pre", Position::preRoll()), singleBreak("m10", Position::midRoll(10))});
    // If one of these values counted as the first observation, the pre-roll would be returned
    // inside the loop and be gone for the check after it.
    for (const double bad : {-1.0, std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()}) {
        EXPECT_EQ(playing(bad), "-");
        // The state is stored before the time is checked, so a bad time does not hold it back.
        EXPECT_EQ(scheduler_->contentState(), State::playing);
    }
    EXPECT_EQ(playing(-0.0), "pre") << "-0 counts as 0 and is the first observation";
}

TEST_F(ContentVideoSchedulerTest, ReportsDuringABreakChangeOnlyTheContentState) {
    schedule({singleBreak("m10", Position::midRoll(10)), singleBreak("m20", Position::midRoll(20))});
    // Records 1 as the first observation, since a mid-roll cannot start on a first report.
    playing(1);
    ASSERT_EQ(playing(11), "m10");
    EXPECT_EQ(report(State::paused, 25), "-");
    EXPECT_EQ(scheduler_->contentState(), State::paused);
    // This time is past the second mid-roll, yet it is not recorded while the first is active; the
    // last check of the test relies on that.
    EXPECT_EQ(playing(25), "-");
    EXPECT_EQ(report(State::completed, 30), "-") << "no post-roll while a break is active";
    ASSERT_NE(scheduler_->activeAdBreak(), nullptr);
    EXPECT_EQ(scheduler_->activeAdBreak()->id(), "m10");
    ASSERT_TRUE(scheduler_->markAdFailed("m10"));
    EXPECT_EQ(playing(25), "m20") << "the time before the break still counts: 11 < 20 <= 25";
}

TEST_F(ContentVideoSchedulerTest, MarksFollowTheActiveBreak) {
    schedule({singleBreak("pre", Position::preRoll()), singleBreak("post", Position::postRoll())});
    EXPECT_FALSE(scheduler_->markAdStarted("pre")) << "not yet due";
    ASSERT_EQ(playing(0), "pre");
    EXPECT_EQ(scheduler_->adState(), AdState::ready("pre"));
    // The id belongs to the schedule but is not the active break, so the mark is refused and the
    // state stays ready.
    EXPECT_FALSE(scheduler_->markAdStarted("post"));
    EXPECT_TRUE(scheduler_->markAdStarted("pre"));
    EXPECT_FALSE(scheduler_->markAdStarted("pre")) << "only from ready";
    EXPECT_EQ(scheduler_->adState(), AdState::playing("pre"));
    EXPECT_TRUE(scheduler_->markAdSkipped("pre"));
    EXPECT_FALSE(scheduler_->markAdCompleted("pre")) << "ended once";
    EXPECT_EQ(scheduler_->adState(), AdState::skipped("pre"));
    EXPECT_EQ(scheduler_->activeAdBreak(), nullptr);
    // Ending the pre-roll cleared the active break, which lets the completed report reach the
    // post-roll.
    ASSERT_EQ(report(State::completed, 0), "post");
    EXPECT_TRUE(scheduler_->markAdCompleted("post")) << "straight from ready";
}

TEST_F(ContentVideoSchedulerTest, APostRollNeedsNoPlayingReport) {
    schedule({singleBreak("pre", Position::preRoll()), singleBreak("m10", Position::midRoll(10)),
              singleBreak("post", Position::postRoll())});
    EXPECT_EQ(report(State::idle, 0), "-");
    // The completed branch does not read the time, so even NaN returns the post-roll, while the
    // pre-roll and the mid-roll have not been played.
    EXPECT_EQ(report(State::completed, std::numeric_limits<double>::quiet_NaN()), "post");
}

TEST_F(ContentVideoSchedulerTest, ReleaseEndsEverything) {
    schedule({singleBreak("pre", Position::preRoll()), singleBreak("m10", Position::midRoll(10)),
              singleBreak("m20", Position::midRoll(20)), singleBreak("post", Position::postRoll())});
    // Starting at 15 makes the pre-roll active and suppresses the mid-roll at 10, so release() has
    // both an active break and a suppressed id to clear.
    ASSERT_EQ(playing(15), "pre");
    ASSERT_FALSE(scheduler_->suppressedBreakIds().empty());
    scheduler_->release();
    EXPECT_EQ(scheduler_->adState(), AdState::released());
    EXPECT_EQ(scheduler_->activeAdBreak(), nullptr);
    EXPECT_TRUE(scheduler_->suppressedBreakIds().empty());
    EXPECT_FALSE(scheduler_->markAdCompleted("pre"));
    // Without the release this step from 15 to 30 would cross the mid-roll at 20.
    EXPECT_EQ(playing(30), "-");
    EXPECT_EQ(report(State::completed, 30), "-");
    // The value still comes from the report at 15. The completed report after the release would
    // have replaced it if the released check came later in the method.
    EXPECT_EQ(scheduler_->contentState(), State::playing) << "reports after release change nothing";
}

}  // namespace
}  // namespace qor
