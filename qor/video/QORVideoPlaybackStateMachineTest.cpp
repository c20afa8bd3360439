/*
 * Checks the playback state machine first as a table of states against marks, then with scenarios
 * that a single step cannot show. driveTo() replays the marks that lead from a fresh session to a
 * wanted state, and apply() turns one enum value into the matching call, so the path and the mark
 * under test run through the same code. The later tests cover what must last across several
 * transitions, sessions built with flags already set, and the parsing of state names.
 */
#include "qor/video/QORVideoPlaybackStateMachine.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace qor {
namespace {

using State = QORVideoPlaybackState;

// The text lands in the context's operation, the field a later test reads back to tell the first
// failure from the second.
QORError playbackError(const char* what) { return QORError(QORErrorCode::unknown, QORErrorContext{.operation = what}); }

QORVideoPlaybackSession freshSession() {
    return {.sessionId = "S",
            .bidId = "B",
            .state = State::idle,
            .hasStarted = false,
            .hasCompleted = false,
            .hasSkipped = false,
            .hasClosed = false,
            .lastError = std::nullopt};
}

// The order is shared by three places: these enumerators, kMarkNames and the columns of the
// table's cells. The table test casts a column index straight to Mark, so a new mark has to be
// added at the same position in all three.
enum class Mark { prepared, ready, playing, paused, completed, failed, skipped, closed };
constexpr std::array kMarkNames{"markPrepared",  "markReady",  "markPlaying", "markPaused",
                                "markCompleted", "markFailed", "markSkipped", "markClosed"};

// Accepted flag and start report of one mark; only markPlaying can report a start.
QORVideoPlaybackTransitionResult apply(QORVideoPlaybackStateMachine& m, Mark mark) {
    switch (mark) {
        case Mark::prepared: return {m.markPrepared(), false};
        case Mark::ready: return {m.markReady(), false};
        case Mark::playing: return m.markPlaying();
        case Mark::paused: return {m.markPaused(), false};
        case Mark::completed: return {m.markCompleted(), false};
        case Mark::failed: return {m.markFailed(playbackError("second")), false};
        case Mark::skipped: return {m.markSkipped(), false};
        case Mark::closed: return {m.markClosed(), false};
    }
    return {};
}

// Each state reached the way a player drives it.
QORVideoPlaybackStateMachine driveTo(State target) {
    // Skipped and closed go through prepared because idle refuses both marks, while failed is
    // reached from idle directly. Only the paths to playing, paused and completed include a start.
    static const std::map<State, std::vector<Mark>> paths{
        {State::idle, {}},
        {State::prepared, {Mark::prepared}},
        {State::ready, {Mark::prepared, Mark::ready}},
        {State::playing, {Mark::prepared, Mark::ready, Mark::playing}},
        {State::paused, {Mark::prepared, Mark::ready, Mark::playing, Mark::paused}},
        {State::completed, {Mark::prepared, Mark::ready, Mark::playing, Mark::completed}},
        {State::skipped, {Mark::prepared, Mark::skipped}},
        {State::failed, {Mark::failed}},
        {State::closed, {Mark::prepared, Mark::closed}},
    };
    QORVideoPlaybackStateMachine machine(freshSession());
    // EXPECT rather than ASSERT, since GoogleTest's ASSERT macros return without a value and do
    // not compile in a function that returns one.
    for (Mark m : paths.at(target)) EXPECT_TRUE(apply(machine, m).accepted);
    EXPECT_EQ(machine.session().state, target);
    return machine;
}

TEST(QORVideoPlaybackStateMachineTest, EveryStateAgainstEveryMark) {
    // "-" refused, "=" accepted without change, else the new state; "*" marks a reported start.
    struct Row {
        State state;
        std::array<const char*, 8> cells;
    };
    // Columns follow Mark. Ready expects "playing*" but paused expects plain "playing", because
    // the path to paused has already used up the one start report.
    const std::vector<Row> table{
        {State::idle, {"prepared", "-", "-", "-", "-", "failed", "-", "-"}},
        {State::prepared, {"-", "ready", "-", "-", "-", "failed", "skipped", "closed"}},
        {State::ready, {"-", "-", "playing*", "-", "-", "failed", "skipped", "closed"}},
        {State::playing, {"-", "-", "=", "paused", "completed", "failed", "skipped", "closed"}},
        {State::paused, {"-", "ready", "playing", "-", "completed", "failed", "skipped", "closed"}},
        {State::completed, {"-", "-", "-", "-", "-", "-", "-", "closed"}},
        {State::skipped, {"-", "-", "-", "-", "-", "-", "-", "closed"}},
        {State::failed, {"-", "-", "-", "-", "-", "failed", "-", "closed"}},
        {State::closed, {"-", "-", "-", "-", "-", "-", "-", "-"}},
    };
    for (const Row& row : table) {
        for (int mark = 0; mark < 8; ++mark) {
            SCOPED_TRACE(std::string(toString(row.state)) + " " + kMarkNames[mark]);
            // A new machine for each cell, because an accepted mark would change the starting
            // state of the next column.
            auto machine = driveTo(row.state);
            const auto before = machine.session();
            const auto result = apply(machine, static_cast<Mark>(mark));
            std::string cell = row.cells[mark];
            const bool start = cell.ends_with('*');
            // The star has to go before the state is compared: "playing*" sets start to true and
            // leaves "playing", which is what toString() gives.
            if (start) cell.pop_back();
            EXPECT_EQ(result.shouldReportStart, start);
            if (cell == "-") {
                EXPECT_FALSE(result.accepted);
                // Comparing the whole session also catches a refused mark that changed a flag or
                // the stored error while leaving the state alone.
                EXPECT_EQ(machine.session(), before);
            } else if (cell == "=") {
                EXPECT_TRUE(result.accepted);
                EXPECT_EQ(machine.session(), before);
            } else {
                EXPECT_TRUE(result.accepted);
                EXPECT_EQ(toString(machine.session().state), cell);
            }
        }
    }
}

// The start report is tied to the session, not to entering the playing state: going through paused
// and ready again still yields accepted without a start.
TEST(QORVideoPlaybackStateMachineTest, TheStartIsReportedOnceAcrossPausesAndFailuresKeepTheLatestError) {
    auto machine = driveTo(State::ready);
    EXPECT_EQ(machine.markPlaying(), (QORVideoPlaybackTransitionResult{true, true}));
    EXPECT_EQ(machine.markPlaying(), (QORVideoPlaybackTransitionResult{true, false}));
    ASSERT_TRUE(machine.markPaused());
    ASSERT_TRUE(machine.markReady());
    EXPECT_EQ(machine.markPlaying(), (QORVideoPlaybackTransitionResult{true, false}));

    ASSERT_TRUE(machine.markFailed(playbackError("first")));
    ASSERT_TRUE(machine.markFailed(playbackError("second")));
    ASSERT_TRUE(machine.session().lastError);
    EXPECT_EQ(machine.session().lastError->context.operation, "second");
    EXPECT_TRUE(machine.markClosed());
    // Once closed, even a mark that was accepted before gives the default result, neither accepted
    // nor reporting a start.
    EXPECT_EQ(machine.markPlaying(), (QORVideoPlaybackTransitionResult{}));
}

TEST(QORVideoPlaybackStateMachineTest, TheGuardsReadTheFlagsOfAHandMadeSession) {
    auto started = freshSession();
    started.state = State::ready;
    // Ready would normally report a start on the next playing mark, as the table shows; the preset
    // flag alone suppresses it.
    started.hasStarted = true;
    QORVideoPlaybackStateMachine replay(started);
    EXPECT_EQ(replay.markPlaying(), (QORVideoPlaybackTransitionResult{true, false}));

    auto closedFlag = freshSession();
    closedFlag.state = State::playing;
    // The table accepts all three of these marks from playing, so the refusals below can only come
    // from hasClosed.
    closedFlag.hasClosed = true;
    QORVideoPlaybackStateMachine closed(closedFlag);
    EXPECT_FALSE(closed.markPaused());
    EXPECT_FALSE(closed.markPlaying().accepted);
    EXPECT_FALSE(closed.markFailed(playbackError("late")));
}

TEST(QORVideoPlaybackStateMachineTest, RawValuesMatchCaseNamesExactly) {
    EXPECT_EQ(fromString<State>("paused"), State::paused);
    EXPECT_EQ(fromString<State>("Paused"), std::nullopt);
    EXPECT_EQ(fromString<State>(""), std::nullopt);
}

}  // namespace
}  // namespace qor
