/*
 * Checks the transition rules in two ways: a table tries five operations from each of the seven
 * states, and single tests walk through a whole display and a recycling. The table puts a machine
 * straight into a state instead of leading it there, so each rule is seen on its own. The
 * remaining tests cover session ids and the names of the enum cases.
 */
#include "qor/display/QORAdDisplayStateMachine.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <ostream>
#include <set>

#include "qor/display/QORDisplayEventType.h"
#include "qor/display/QORDisplayModelMapper.h"
#include "qor/platform/text/Uuid.h"

namespace qor {
namespace {

using S = QORAdDisplayState;
using platform::Date;

QORAdDisplayModel model(const char* id) { return QORDisplayModelMapper::map(Bid{.id = id}, std::nullopt); }

// A session in `state`, with the flags that state implies.
QORAdDisplayStateMachine machineIn(S state) {
    // The state is written straight into the session, past the transition rules, so that any
    // starting point can be reached.
    QORAdDisplaySession session = QORAdDisplaySession::make(model("b1"));
    session.state = state;
    // A clicked session is left unexposed, as after a click without an exposure. When markExposed
    // refuses it, the cause is therefore the state and not the flag.
    session.hasExposed = state == S::exposed;
    session.hasClosed = state == S::closed;
    return QORAdDisplayStateMachine(std::move(session));
}

// The columns of the transition table follow this order by index; a change here has to be made in
// each row as well.
constexpr std::array kStates{S::idle, S::bound, S::visibleCandidate, S::exposed, S::clicked, S::closed, S::recycled};

// One operation and its expected outcome from each starting state.
struct TransitionRow {
    const char* operation;
    std::function<bool(QORAdDisplayStateMachine&)> apply;
    // The state after the operation for each starting state of kStates, in order; nullopt where it is refused.
    std::array<std::optional<S>, 7> after;
};

// Failures name the case.
void PrintTo(const TransitionRow& c, std::ostream* os) { *os << c.operation; }

class QORAdDisplayStateMachineTableTest : public ::testing::TestWithParam<TransitionRow> {};

TEST_P(QORAdDisplayStateMachineTableTest, AcceptsOnlyItsTransitions) {
    const TransitionRow& row = GetParam();
    for (std::size_t i = 0; i < kStates.size(); ++i) {
        // A new machine for each starting state, so that one accepted transition cannot influence
        // the next check.
        QORAdDisplayStateMachine machine = machineIn(kStates[i]);
        // This has to be a copy: session() returns a reference into the machine, which would show
        // the changes made by the operation.
        const QORAdDisplaySession before = machine.session();
        const bool accepted = row.apply(machine);
        SCOPED_TRACE(std::string(row.operation) + " from " + std::string(toString(kStates[i])));
        EXPECT_EQ(accepted, row.after[i].has_value());
        // A refused operation must leave the starting state. For markExposed from clicked the row
        // holds no value, so the expected state is clicked again.
        EXPECT_EQ(machine.session().state, row.after[i].value_or(kStates[i]));
        // Holds for accepted transitions as well, since the one operation that changes the id,
        // markRecycled, is not in the table.
        EXPECT_EQ(machine.session().sessionId, before.sessionId);
        if (!accepted) {
            EXPECT_EQ(machine.session().hasExposed, before.hasExposed);
            EXPECT_EQ(machine.session().hasClosed, before.hasClosed);
            EXPECT_EQ(machine.session().lastClickAt, before.lastClickAt);
        }
    }
}

const Date kClick = Date::fromSecondsSince1970(1'700'000'000.0);
// Keeps the table columns narrow; it marks a refused transition.
constexpr auto no = std::nullopt;

// In the markVisibleCandidate row the exposed column holds exposed: the call is accepted but the
// state stays the same, which differs from a refusal.
INSTANTIATE_TEST_SUITE_P(
    Transitions, QORAdDisplayStateMachineTableTest,
    ::testing::Values(
        //                                                   idle  bound  visibleCandidate  exposed  clicked  closed recycled
        TransitionRow{"markBound", [](auto& m) { return m.markBound(); }, {S::bound, no, no, no, no, no, S::bound}},
        TransitionRow{"markVisibleCandidate",
                      [](auto& m) { return m.markVisibleCandidate(); },
                      {no, S::visibleCandidate, S::visibleCandidate, S::exposed, no, no, no}},
        TransitionRow{
            "markExposed", [](auto& m) { return m.markExposed(); }, {no, S::exposed, S::exposed, no, no, no, no}},
        TransitionRow{"markClicked",
                      [](auto& m) { return m.markClicked(kClick); },
                      {no, S::clicked, S::clicked, S::clicked, S::clicked, no, no}},
        TransitionRow{"markClosed",
                      [](auto& m) { return m.markClosed(); },
                      {no, S::closed, S::closed, S::closed, S::closed, no, no}}),
    [](const auto& info) { return std::string(info.param.operation); });

TEST(QORAdDisplayStateMachineTest, OneDisplayFromBindToClose) {
    QORAdDisplayStateMachine machine(QORAdDisplaySession::make(model("b1")));
    EXPECT_EQ(machine.session().state, S::idle);
    ASSERT_TRUE(machine.markBound());
    ASSERT_TRUE(machine.markVisibleCandidate());
    ASSERT_TRUE(machine.markExposed());
    EXPECT_TRUE(machine.session().hasExposed);
    EXPECT_FALSE(machine.markExposed()) << "once per session";
    ASSERT_TRUE(machine.markClicked(kClick));
    ASSERT_TRUE(machine.markClicked(kClick.addingTimeInterval(2)));
    EXPECT_EQ(machine.session().lastClickAt, kClick.addingTimeInterval(2)) << "the later click replaces the first";
    // By now the flag and the state both refuse the exposure; the table covers the refusal by
    // state alone.
    EXPECT_FALSE(machine.markExposed()) << "no exposure after a click";
    ASSERT_TRUE(machine.markClosed());
    EXPECT_TRUE(machine.session().hasClosed);
    EXPECT_FALSE(machine.markClosed());
    EXPECT_FALSE(machine.markClicked(kClick.addingTimeInterval(3)));
}

TEST(QORAdDisplayStateMachineTest, RecyclingStartsAFreshSessionForTheNextModel) {
    QORAdDisplayStateMachine machine(QORAdDisplaySession::make(model("b1")));
    machine.markBound();
    machine.markExposed();
    machine.markClicked(kClick);
    machine.markClosed();
    // Copied before the recycling, which replaces the session inside the machine.
    const std::string oldId = machine.session().sessionId;

    EXPECT_TRUE(machine.markRecycled(model("b2")));
    // A reference that follows the machine, so the recycled state has to be checked before
    // markBound below turns it into bound.
    const QORAdDisplaySession& fresh = machine.session();
    EXPECT_NE(fresh.sessionId, oldId);
    EXPECT_EQ(fresh.model.bidId, "b2");
    EXPECT_EQ(fresh.state, S::recycled);
    EXPECT_FALSE(fresh.hasExposed);
    EXPECT_FALSE(fresh.hasClosed);
    EXPECT_EQ(fresh.lastClickAt, std::nullopt);
    EXPECT_TRUE(machine.markBound());
    // Exposure is possible again because the new session starts with its flag cleared.
    EXPECT_TRUE(machine.markExposed());
}

TEST(QORAdDisplayStateMachineTest, SessionIdsAreNewUpperCaseUuids) {
    std::set<std::string> ids;
    for (int i = 0; i < 50; ++i) {
        const std::string id = QORAdDisplaySession::make(model("b1")).sessionId;
        ASSERT_TRUE(platform::Uuid::parse(id).has_value()) << id;
        // Parsing the id and writing it out again must give the same text, which pins the letter
        // case and the dashes.
        EXPECT_EQ(id, platform::Uuid::parse(id)->uuidString()) << "upper case";
        ids.insert(id);
    }
    // The set drops duplicates, so a size of 50 means that no id came up twice.
    EXPECT_EQ(ids.size(), 50u);
}

TEST(QORAdDisplayStateTest, RawValuesAreTheCaseNames) {
    EXPECT_EQ(toString(S::visibleCandidate), "visibleCandidate");
    EXPECT_EQ(fromString<S>("recycled"), S::recycled);
    // The lookup is case-sensitive: "Bound" is not "bound".
    EXPECT_EQ(fromString<S>("Bound"), std::nullopt);
    EXPECT_EQ(toString(QORDisplayEventType::videoSkip), "videoSkip");
}

}  // namespace
}  // namespace qor
