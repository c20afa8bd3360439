/*
 * Checks a constraint solver by its results: tests build constraints over shared variable handles,
 * add them, call updateVariables and compare the handles' values with hand-computed answers, a
 * second solver or a randomly chosen feasible point. A handle keeps its old value until
 * updateVariables runs, so a check that reads value() after a change needs that call first.
 * Constraints are recognised by identity and not by content, so a test that removes one must keep
 * the object it added. The later tests also inspect the tableau through dump and checkConsistency,
 * and generate systems from fixed seeds.
 */
#include "qor/platform/ui/layout/Solver.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace qor::platform::layout {
namespace {

// Absolute tolerance, for values up to a few thousand. The tests on badly scaled systems multiply
// a relative tolerance by magnitude() instead.
constexpr double kTolerance = 1e-6;

// Each call makes a new constraint, even for the same arguments: two results of eq(x, 10.0) can
// both be added, and neither can be used to remove the other. Leaving out the strength makes the
// constraint required, so a conflict is then refused instead of being traded off.
Constraint eq(Expression lhs, Expression rhs, double strength = priority::required) {
    return Constraint(std::move(lhs), Relation::equal, std::move(rhs), strength);
}
// Means lhs >= rhs, so the order of the arguments matters. Below required strength, only the
// shortfall counts as an error: 50 against a minimum of 72 costs 22, while 80 costs nothing.
Constraint ge(Expression lhs, Expression rhs, double strength = priority::required) {
    return Constraint(std::move(lhs), Relation::greaterOrEqual, std::move(rhs), strength);
}
Constraint le(Expression lhs, Expression rhs, double strength = priority::required) {
    return Constraint(std::move(lhs), Relation::lessOrEqual, std::move(rhs), strength);
}

// Adds in list order, which matters because the solver numbers its symbols in call order. The
// assertion returns from this helper only: after a refusal the rest of the list is skipped, the
// test is marked failed, and the caller carries on.
void addAll(Solver& solver, const std::vector<Constraint>& constraints) {
    for (const Constraint& constraint : constraints) {
        auto added = solver.addConstraint(constraint);
        ASSERT_TRUE(added.has_value()) << added.error().message;
    }
}

// Prints the terms with the values the variables hold now, so it shows the state at the last
// updateVariables. A constraint x == 5 that holds reads "1.000000*x(5.000000) + -5.000000",
// followed by its priority.
std::string describe(const Constraint& constraint) {
    std::string text;
    for (const Term& term : constraint.expression().terms) {
        text += std::to_string(term.coefficient) + "*" + term.variable.name() + "(" +
                std::to_string(term.variable.value()) + ") ";
    }
    return text + "+ " + std::to_string(constraint.expression().constant) + " @" +
           std::to_string(constraint.priority());
}

// ---- the splash bottom spacing: 4% of the height, kept within [28, 40] -------------------------------------

struct SpacingCase {
    double height;
    // The expected result: 0.04 * height, raised to 28 or cut to 40 when it falls outside that
    // range.
    double spacing;
};

class BottomSpacingTest : public ::testing::TestWithParam<SpacingCase> {
protected:
    Variable height{"height"};
    Variable spacing{"spacing"};
    // The proportional rule is only preferred, while both bounds are required. At height 600 the
    // rule asks for 24 and the minimum makes it 28. If the rule were required too, that height
    // would be refused as a conflict.
    std::vector<Constraint> spacingRules() {
        return {eq(spacing, 0.04 * height, priority::defaultHigh), ge(spacing, 28.0), le(spacing, 40.0)};
    }
};

// The height comes in last, as a required equality, so the spacing rules are already solved with a
// free height when it arrives.
TEST_P(BottomSpacingTest, HeightFromARequiredConstraint) {
    Solver solver;
    addAll(solver, spacingRules());
    addAll(solver, {eq(height, GetParam().height)});
    solver.updateVariables();
    EXPECT_NEAR(spacing.value(), GetParam().spacing, kTolerance);
    EXPECT_NEAR(height.value(), GetParam().height, kTolerance);
}

TEST_P(BottomSpacingTest, HeightFromAnEditVariable) {
    Solver solver;
    addAll(solver, spacingRules());
    // An edit variable must stay below required, and here it must also outrank the spacing rule.
    // At height 1200 the rule asks for 48 but the cap is 40; were the edit weaker than the rule,
    // the solver would pull the height down to 1000 to satisfy it. The walk through 1000 and 300
    // visits the upper and then the lower bound.
    ASSERT_TRUE(solver.addEditVariable(height, priority::required - 1));
    // Walk through other heights first so the answer comes from incremental re-solving.
    for (double h : {1000.0, 300.0, GetParam().height}) ASSERT_TRUE(solver.suggestValue(height, h));
    solver.updateVariables();
    EXPECT_NEAR(spacing.value(), GetParam().spacing, kTolerance);
    EXPECT_NEAR(height.value(), GetParam().height, kTolerance);
}

// Heights 700 and 1000 give exactly 28 and 40, where the rule and a bound meet. 800 and 900 lie
// strictly between the bounds, while 600 and 1200 ask for 24 and 48 and are clamped.
INSTANTIATE_TEST_SUITE_P(Heights, BottomSpacingTest,
                         ::testing::Values(SpacingCase{600, 28}, SpacingCase{800, 32}, SpacingCase{1200, 40},
                                           SpacingCase{700, 28}, SpacingCase{1000, 40}, SpacingCase{900, 36}));

// ---- strengths -------------------------------------------------------------------------------------------

TEST(SolverStrengthTest, PreferredMinimumWidthGivesWayToARequiredWidth) {
    Variable width("width");
    Solver solver;
    const Constraint minimum = ge(width, 72.0, priority::defaultHigh);
    addAll(solver, {minimum});
    solver.updateVariables();
    // Any width from 72 up would satisfy the minimum, so this also pins down that the solver stops
    // at the bound.
    EXPECT_NEAR(width.value(), 72.0, kTolerance);

    // Kept in a variable because the removal below needs this same constraint. It leaves the
    // preferred minimum short by 22, which is allowed since that one is not required.
    const Constraint fixed = eq(width, 50.0);
    addAll(solver, {fixed});
    solver.updateVariables();
    EXPECT_NEAR(width.value(), 50.0, kTolerance);

    ASSERT_TRUE(solver.removeConstraint(fixed));
    solver.updateVariables();
    EXPECT_NEAR(width.value(), 72.0, kTolerance);
}

TEST(SolverStrengthTest, OneHigherPriorityBeatsAnyNumberOfLowerOnes) {
    Variable x("x");
    Solver solver;
    std::vector<Constraint> low;
    // Two hundred separate constraints, not one repeated, so their errors really add up. At x = 10
    // they total 2000, against a single error of 10 at the higher level if x were 0. The higher
    // level is compared first, so the 2000 does not count against it.
    for (int i = 0; i < 200; ++i) low.push_back(eq(x, 0.0, priority::defaultLow));
    addAll(solver, low);
    addAll(solver, {eq(x, 10.0, priority::defaultHigh)});
    solver.updateVariables();
    EXPECT_NEAR(x.value(), 10.0, kTolerance);
}

TEST(SolverStrengthTest, NeighbouringPrioritiesAreStrictLevels) {
    // 251 over 250 is how layouts break ties between hugging priorities.
    Variable x("x");
    Solver solver;
    // Multiplying errors by priority would give the wrong winner here: x = 5 would cost 3 * 250 *
    // 5 = 3750, and x = 0 only 251 * 5 = 1255. Comparing level by level puts x at 5.
    addAll(solver, {eq(x, 0.0, 250), eq(x, 0.0, 250), eq(x, 0.0, 250), eq(x, 5.0, 251)});
    solver.updateVariables();
    EXPECT_NEAR(x.value(), 5.0, kTolerance);
}

TEST(SolverStrengthTest, ViolationsWithinOneLevelAddUp) {
    // Two pulls toward 0 against one toward 10 at the same priority: the total error is smallest at 0.
    Variable x("x");
    Solver solver;
    // Between 0 and 10 the total error is (10 - x) + 2x = 10 + x, which grows with x, so the
    // optimum is the single point 0 and not some average.
    addAll(solver, {eq(x, 10.0, 500), eq(x, 0.0, 500), eq(x, 0.0, 500)});
    solver.updateVariables();
    EXPECT_NEAR(x.value(), 0.0, kTolerance);
}

TEST(SolverStrengthTest, LowerLevelsStillOptimiseWhatHigherOnesLeaveFree) {
    // A range from the high level and a preference at the low level inside it.
    Variable x("x");
    Solver solver;
    // The 750 level is content anywhere in [20, 30]. The 250 level then picks 30, the closest
    // point to 100, and leaves no freedom for the pull at priority 1.
    addAll(solver, {ge(x, 20.0, 750), le(x, 30.0, 750), eq(x, 100.0, 250), eq(x, 0.0, 1)});
    solver.updateVariables();
    EXPECT_NEAR(x.value(), 30.0, kTolerance);
}

TEST(SolverStrengthTest, PrioritiesOutsideTheRangeAreClamped) {
    // These constraints hold no variables because only the stored priority is examined, and no
    // solver is involved.
    EXPECT_EQ(Constraint(Expression(1.0), Relation::equal, 5000.0).priority(), priority::required);
    EXPECT_EQ(Constraint(Expression(1.0), Relation::equal, 0.0).priority(), priority::minimum);
    EXPECT_EQ(Constraint(Expression(1.0), Relation::equal, -3.0).priority(), priority::minimum);
    // NaN compares false with every number, so a plain range check would let it through. It has to
    // come out as required, not as the minimum.
    EXPECT_EQ(Constraint(Expression(1.0), Relation::equal, std::nan("")).priority(), priority::required);
    EXPECT_TRUE(Constraint(Expression(1.0), Relation::equal).isRequired());
}

// ---- a small layout --------------------------------------------------------------------------------------

// A container with a title pinned to the top edges, a button below, centred, fixed in size: the kind of
// system the view layer builds.
struct SmallLayout {
    // The constraints below relate the container's size to its contents but do not set it. A test
    // has to add edit variables or equalities for both dimensions to get a definite layout.
    Variable containerWidth{"container.width"}, containerHeight{"container.height"};
    Variable titleLeft{"title.left"}, titleWidth{"title.width"}, titleTop{"title.top"}, titleHeight{"title.height"};
    Variable buttonLeft{"button.left"}, buttonWidth{"button.width"}, buttonTop{"button.top"},
        buttonHeight{"button.height"};

    // Returns new constraints over the same variables on each call. The order is relied on: one
    // test erases the third entry, the title's top, by position. Together the required rules need
    // a height of at least 20 + 10 + 12 + 44 + 8 = 94, and they cap the button at the container's
    // width less 32.
    std::vector<Constraint> constraints() {
        return {
            eq(titleLeft, 16.0),
            eq(titleLeft + titleWidth, containerWidth - 16.0),
            eq(titleTop, 20.0),
            eq(titleHeight, 24.0, priority::defaultLow),
            ge(titleHeight, 10.0),
            eq(buttonTop, titleTop + titleHeight + 12.0),
            eq(buttonLeft + 0.5 * buttonWidth, 0.5 * containerWidth),
            eq(buttonWidth, 120.0, priority::defaultHigh),
            le(buttonWidth, containerWidth - 32.0),
            eq(buttonHeight, 44.0),
            le(buttonTop + buttonHeight, containerHeight - 8.0),
        };
    }
};

TEST(SolverLayoutTest, SolvesASmallLayoutAndFollowsTheContainer) {
    SmallLayout layout;
    Solver solver;
    addAll(solver, layout.constraints());
    // 999 outranks the preferred title height and button width, so the contents adapt to the
    // container. Being below required, it lets an impossible size be suggested without an error.
    ASSERT_TRUE(solver.addEditVariable(layout.containerWidth, 999));
    ASSERT_TRUE(solver.addEditVariable(layout.containerHeight, 999));
    ASSERT_TRUE(solver.suggestValue(layout.containerWidth, 320));
    ASSERT_TRUE(solver.suggestValue(layout.containerHeight, 200));
    solver.updateVariables();
    // At 320 by 200 both preferences fit. The title spans 320 - 32 = 288, the button starts at 20
    // + 24 + 12 = 56 from the top, and centring gives a left edge of 160 - 60 = 100.
    EXPECT_NEAR(layout.titleWidth.value(), 288, kTolerance);
    EXPECT_NEAR(layout.titleHeight.value(), 24, kTolerance);
    EXPECT_NEAR(layout.buttonTop.value(), 56, kTolerance);
    EXPECT_NEAR(layout.buttonWidth.value(), 120, kTolerance);
    EXPECT_NEAR(layout.buttonLeft.value(), 100, kTolerance);

    // Narrow: the button's preferred width yields to the required margin.
    ASSERT_TRUE(solver.suggestValue(layout.containerWidth, 100));
    solver.updateVariables();
    // The cap is 100 - 32 = 68, below the preferred 120. Centring then puts the left edge at 50 -
    // 34 = 16.
    EXPECT_NEAR(layout.buttonWidth.value(), 68, kTolerance);
    EXPECT_NEAR(layout.buttonLeft.value(), 16, kTolerance);

    // Short: the title's preferred height yields so the button stays inside.
    ASSERT_TRUE(solver.suggestValue(layout.containerHeight, 100));
    solver.updateVariables();
    // The button must end at 100 - 8 = 92, so it starts at 48, which leaves 48 - 20 - 12 = 16 for
    // the title.
    EXPECT_NEAR(layout.buttonTop.value() + layout.buttonHeight.value(), 92, kTolerance);
    EXPECT_NEAR(layout.titleHeight.value(), 16, kTolerance);

    // Too short for the required minimum: the suggestion itself gives way.
    ASSERT_TRUE(solver.suggestValue(layout.containerHeight, 50));
    solver.updateVariables();
    // suggestValue succeeds even though 50 cannot be reached. The container stops at 94, the
    // closest height that the required rules permit.
    EXPECT_NEAR(layout.titleHeight.value(), 10, kTolerance);
    EXPECT_NEAR(layout.containerHeight.value(), 20 + 10 + 12 + 44 + 8, kTolerance);
}

TEST(SolverLayoutTest, IncrementalEditsMatchASolveFromScratch) {
    // Every width the container passes through must give what a fresh solver gives for that width alone.
    SmallLayout incremental;
    Solver solver;
    addAll(solver, incremental.constraints());
    // Fixes the height generously so that only the width decides the results compared below.
    addAll(solver, {eq(incremental.containerHeight, 400)});
    ASSERT_TRUE(solver.addEditVariable(incremental.containerWidth, 999));
    // The button's cap meets its preferred 120 at a width of 152, so 152 and 151 test both sides
    // of that switch, the latter giving 119. The jumps between narrow and wide make the solver
    // cross it in both directions.
    for (double width : {320.0, 100.0, 40.0, 500.0, 152.0, 151.0, 1000.0, 60.0}) {
        ASSERT_TRUE(solver.suggestValue(incremental.containerWidth, width));
        solver.updateVariables();

        // The reference needs variables of its own. Handles are shared, so with the same ones its
        // updateVariables would overwrite the values being compared.
        SmallLayout fresh;
        Solver reference;
        addAll(reference, fresh.constraints());
        addAll(reference, {eq(fresh.containerHeight, 400), eq(fresh.containerWidth, width)});
        reference.updateVariables();
        EXPECT_NEAR(incremental.buttonWidth.value(), fresh.buttonWidth.value(), kTolerance) << width;
        EXPECT_NEAR(incremental.buttonLeft.value(), fresh.buttonLeft.value(), kTolerance) << width;
        EXPECT_NEAR(incremental.titleWidth.value(), fresh.titleWidth.value(), kTolerance) << width;
    }
}

// ---- removing, editing, refusing --------------------------------------------------------------------------

TEST(SolverChangeTest, RemovingAConstraintRestoresThePreviousSolution) {
    SmallLayout layout;
    Solver solver;
    addAll(solver, layout.constraints());
    addAll(solver, {eq(layout.containerWidth, 320), eq(layout.containerHeight, 300)});
    solver.updateVariables();
    // Copied into plain doubles, because the later updateVariables calls overwrite the variables.
    const double before[] = {layout.buttonLeft.value(), layout.buttonWidth.value(), layout.buttonTop.value(),
                             layout.titleHeight.value()};

    // One step above the button's preferred width, so 300 wins over 120 but still meets the
    // required cap: 320 - 32 = 288.
    const Constraint squeeze = eq(layout.buttonWidth, 300.0, priority::defaultHigh + 1);
    // The title's height is the only free part above the button, so it must stretch to 150 - 20 -
    // 12 = 118. Its preferred 24 gives way.
    const Constraint lower = ge(layout.buttonTop, 150.0);
    addAll(solver, {squeeze, lower});
    solver.updateVariables();
    EXPECT_NEAR(layout.buttonWidth.value(), 288, kTolerance);
    EXPECT_NEAR(layout.buttonTop.value(), 150, kTolerance);

    // Removed in the order they were added, not in reverse, so restoring the solution cannot
    // depend on undoing the latest change first.
    ASSERT_TRUE(solver.removeConstraint(squeeze));
    ASSERT_TRUE(solver.removeConstraint(lower));
    solver.updateVariables();
    const double after[] = {layout.buttonLeft.value(), layout.buttonWidth.value(), layout.buttonTop.value(),
                            layout.titleHeight.value()};
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(after[i], before[i], kTolerance) << i;
}

TEST(SolverChangeTest, ChangingAConstantByRemoveAndAdd) {
    Variable left("left"), width("width");
    Solver solver;
    Constraint margin = eq(left, 10.0);
    addAll(solver, {margin, eq(left + width, 300.0)});
    for (double constant : {20.0, 0.0, 150.0}) {
        // The old constraint must go before margin is overwritten, since that object is what
        // identifies it to the solver. Adding first would fail as well: two required values for
        // left contradict each other. In between, only the sum of 300 ties left and width
        // together.
        ASSERT_TRUE(solver.removeConstraint(margin));
        margin = eq(left, constant);
        addAll(solver, {margin});
        solver.updateVariables();
        EXPECT_NEAR(left.value(), constant, kTolerance);
        EXPECT_NEAR(width.value(), 300 - constant, kTolerance);
    }
}

TEST(SolverChangeTest, RedundantRequiredConstraintsCanBeRemovedOneByOne) {
    Variable x("x"), y("y");
    Solver solver;
    const Constraint first = eq(x, 10.0);
    // Same content as the first, yet a constraint in its own right, so adding it is not a
    // duplicate.
    const Constraint again = eq(x, 10.0);
    const Constraint viaY = eq(x, y);
    const Constraint yTen = eq(y, 10.0);
    // The four required constraints agree on 10, so each one the others already imply must still
    // be accepted. The weak pull toward 0 shows when x finally comes free.
    addAll(solver, {first, again, viaY, yTen, eq(x, 0.0, 1)});
    solver.updateVariables();
    EXPECT_NEAR(x.value(), 10, kTolerance);
    // The loop works on copies, which still count as the constraints that were added. After the
    // first two removals x is held at 10 through y alone; removing that link frees x and leaves y
    // at 10.
    for (const Constraint& c : {first, again, viaY}) {
        ASSERT_TRUE(solver.removeConstraint(c));
        solver.updateVariables();
    }
    EXPECT_NEAR(y.value(), 10, kTolerance);
    EXPECT_NEAR(x.value(), 0, kTolerance);  // only the weak pull is left on x
}

TEST(SolverChangeTest, EditVariableLifecycle) {
    Variable x("x"), y("y");
    Solver solver;
    addAll(solver, {eq(y, x + 5.0), eq(x, 40.0, priority::defaultLow)});
    solver.updateVariables();
    ASSERT_NEAR(x.value(), 40, kTolerance);

    // Adding the edit variable alone moves nothing.
    ASSERT_TRUE(solver.addEditVariable(x, priority::defaultHigh));
    EXPECT_TRUE(solver.hasEditVariable(x));
    solver.updateVariables();
    EXPECT_NEAR(x.value(), 40, kTolerance);

    // The edit outranks the low preference for 40, and the required relation carries y along to 7
    // + 5 = 12.
    ASSERT_TRUE(solver.suggestValue(x, 7));
    solver.updateVariables();
    EXPECT_NEAR(x.value(), 7, kTolerance);
    EXPECT_NEAR(y.value(), 12, kTolerance);

    ASSERT_TRUE(solver.removeEditVariable(x));
    EXPECT_FALSE(solver.hasEditVariable(x));
    solver.updateVariables();
    // With the edit gone, the low preference decides again. Nothing of the suggested 7 may remain.
    EXPECT_NEAR(x.value(), 40, kTolerance);
    // The two constraints added at the start; neither adding nor removing the edit variable
    // changes this count.
    EXPECT_EQ(solver.constraintCount(), 2u);
}

TEST(SolverChangeTest, EditVariableNoConstraintMentions) {
    Variable free("free");
    // Set before the edit variable is added, because an edit starts from the current value, and
    // for a variable without constraints that is the variable's own.
    free.setValue(3);
    Solver solver;
    ASSERT_TRUE(solver.addEditVariable(free, 500));
    EXPECT_NEAR(solver.valueOf(free), 3, kTolerance);
    // A negative target shows that variables may take either sign; nothing restricts them to zero
    // and above.
    ASSERT_TRUE(solver.suggestValue(free, -12.5));
    solver.updateVariables();
    EXPECT_NEAR(free.value(), -12.5, kTolerance);
}

TEST(SolverChangeTest, ResetForgetsEverything) {
    Variable x("x");
    Solver solver;
    const Constraint c = eq(x, 1.0);
    addAll(solver, {c});
    ASSERT_TRUE(solver.addEditVariable(x, 10));
    solver.reset();
    EXPECT_FALSE(solver.hasConstraint(c));
    EXPECT_FALSE(solver.hasEditVariable(x));
    EXPECT_EQ(solver.constraintCount(), 0u);
    // Adding the same constraint again must succeed, which it would not if reset had kept a record
    // of it. The preference for 2 then loses to the required 1.
    addAll(solver, {c, eq(x, 2.0, 500)});
    solver.updateVariables();
    EXPECT_NEAR(x.value(), 1, kTolerance);
}

TEST(SolverChangeTest, VariablesNoConstraintMentionsAnyMoreAreForgotten) {
    Variable x("x"), y("y");
    Solver solver;
    const Constraint pin = eq(x, 5.0);
    const Constraint link = eq(y, x + 1.0);
    addAll(solver, {pin, link});
    solver.updateVariables();
    // Exact comparison works here because the sums of small whole numbers have no rounding.
    ASSERT_EQ(y.value(), 6);
    ASSERT_TRUE(solver.removeConstraint(link));
    // Set after the removal, so a solver that still owned y would put 6 back on the next update.
    y.setValue(-1);
    solver.updateVariables();
    EXPECT_EQ(y.value(), -1);  // no longer the solver's to write
    EXPECT_EQ(solver.valueOf(y), -1);
    EXPECT_EQ(x.value(), 5);
    EXPECT_EQ(solver.checkConsistency(), "");
}

TEST(SolverChangeTest, RepeatedChangesLeaveNoResidue) {
    // A constant animated through many remove/add cycles and edits returns the tableau to the same state: symbol
    // numbers are reused and nothing of the removed constraints stays behind.
    SmallLayout layout;
    Solver solver;
    std::vector<Constraint> constraints = layout.constraints();
    // Erasing by position depends on the order in SmallLayout::constraints(). The loop adds its
    // own version of this rule, and a second required one with another constant would be refused.
    constraints.erase(constraints.begin() + 2);  // the title's top, which the loop changes
    addAll(solver, constraints);
    ASSERT_TRUE(solver.addEditVariable(layout.containerWidth, 999));
    ASSERT_TRUE(solver.addEditVariable(layout.containerHeight, 999));
    Constraint margin = eq(layout.titleTop, 20.0);
    addAll(solver, {margin});
    // One step of the animation: replace the margin, then move both container sizes. The
    // remainders 7, 5 and 3 share no factor, so the inputs repeat after 7 * 5 * 3 = 105 steps.
    auto cycle = [&](int i) {
        ASSERT_TRUE(solver.removeConstraint(margin));
        margin = eq(layout.titleTop, 20.0 + i % 7);
        addAll(solver, {margin});
        ASSERT_TRUE(solver.suggestValue(layout.containerWidth, 300.0 + i % 5));
        ASSERT_TRUE(solver.suggestValue(layout.containerHeight, 200.0 + i % 3));
    };
    for (int i = 0; i < 105; ++i) cycle(i);
    // The last steps before the two dumps are 104 and 2099, which both give remainders 6, 4 and 2.
    // The tableaus are therefore compared for identical inputs, 19 full periods apart. Comparing
    // text also catches symbol numbers that keep growing although the values agree.
    const std::string early = solver.dump();
    for (int i = 105; i < 2100; ++i) cycle(i);
    EXPECT_EQ(solver.dump(), early);
    EXPECT_EQ(solver.checkConsistency(), "");
}

// ---- unsatisfiable required constraints --------------------------------------------------------------------

class UnsatisfiableTest : public ::testing::Test {
protected:
    Variable x{"x"}, y{"y"}, width{"width"};
    Solver solver;

    // The starting point that the refusal checks come back to: x = 10, width at its preferred 150,
    // and so y = 160.
    void SetUp() override {
        addAll(solver, {eq(x, 10.0), ge(width, 100.0), eq(y, x + width), eq(width, 150.0, priority::defaultLow)});
        solver.updateVariables();
    }

    // Checks the refusal and then that it left no trace. The solver writes its solution again
    // before the comparison, so a half-added constraint would show in the values.
    void expectRefusedAndUnchanged(const Constraint& conflicting) {
        auto added = solver.addConstraint(conflicting);
        ASSERT_FALSE(added.has_value());
        EXPECT_EQ(added.error().kind, SolverError::Kind::unsatisfiableConstraint);
        EXPECT_FALSE(added.error().message.empty());
        EXPECT_FALSE(solver.hasConstraint(conflicting));
        solver.updateVariables();
        EXPECT_NEAR(x.value(), 10, kTolerance);
        EXPECT_NEAR(width.value(), 150, kTolerance);
        EXPECT_NEAR(y.value(), 160, kTolerance);
    }
};

TEST_F(UnsatisfiableTest, ConflictingEqualities) { expectRefusedAndUnchanged(eq(x, 20.0)); }
TEST_F(UnsatisfiableTest, InequalityBelowARequiredMinimum) { expectRefusedAndUnchanged(le(width, 90.0)); }
// No single constraint contradicts this one. Since y = 10 + width and width is at least 100, y
// cannot go below 110.
TEST_F(UnsatisfiableTest, ConflictThroughSeveralConstraints) { expectRefusedAndUnchanged(le(y, 50.0)); }
// The variable cancels out and leaves 0 == 5, which must be refused although no variable is in
// conflict.
TEST_F(UnsatisfiableTest, ContradictionWithoutVariables) { expectRefusedAndUnchanged(eq(x - x, 5.0)); }
TEST_F(UnsatisfiableTest, NonFiniteNumbers) {
    // Refused even at priority 500: non-finite numbers are rejected at any strength, whereas an
    // ordinary conflict at that priority would be accepted. The next call puts the NaN in a
    // coefficient instead of the constant.
    expectRefusedAndUnchanged(eq(x, std::numeric_limits<double>::infinity(), 500));
    expectRefusedAndUnchanged(eq(std::nan("") * y, 1.0));
}

TEST_F(UnsatisfiableTest, TheSolverKeepsWorkingAsIfTheRefusedConstraintNeverCame) {
    // A twin solver that never saw the refused constraints must agree exactly from here on.
    Variable x2{"x"}, y2{"y"}, width2{"width"};
    Solver twin;
    // Repeats the constraints of SetUp in the same order. The twin can only match exactly if it
    // numbers its symbols the same way.
    addAll(twin, {eq(x2, 10.0), ge(width2, 100.0), eq(y2, x2 + width2), eq(width2, 150.0, priority::defaultLow)});

    ASSERT_FALSE(solver.addConstraint(le(y, 50.0)));
    ASSERT_FALSE(solver.addConstraint(eq(x, 20.0)));
    ASSERT_FALSE(solver.addConstraint(le(width, 90.0)));

    // The required x = 10 holds despite the later suggestion of 60. The limit on y at 600 then
    // outweighs the wish for width 300 at 500, giving width 190 and y 200.
    addAll(solver, {le(y, 200.0, 600), eq(width, 300.0, 500)});
    addAll(twin, {le(y2, 200.0, 600), eq(width2, 300.0, 500)});
    ASSERT_TRUE(solver.addEditVariable(x, 900));
    ASSERT_TRUE(twin.addEditVariable(x2, 900));
    ASSERT_TRUE(solver.suggestValue(x, 60));
    ASSERT_TRUE(twin.suggestValue(x2, 60));
    solver.updateVariables();
    twin.updateVariables();
    // Compared without tolerance: a refused constraint that used up a symbol number could change
    // later pivots and so the last bits of a result.
    EXPECT_EQ(x.value(), x2.value());
    EXPECT_EQ(y.value(), y2.value());
    EXPECT_EQ(width.value(), width2.value());
    EXPECT_NEAR(y.value(), 200, kTolerance);
}

// ---- errors ------------------------------------------------------------------------------------------------

TEST(SolverErrorTest, BookkeepingErrors) {
    Variable x("x");
    Solver solver;
    const Constraint c = eq(x, 1.0);
    addAll(solver, {c});

    struct Case {
        const char* what;
        std::expected<void, SolverError> result;
        SolverError::Kind kind;
    };
    // Elements of a braced list are evaluated in order, so these calls run top to bottom before
    // any is checked. All of them are meant to be refused, which is why x is still unknown as an
    // edit variable in the last two entries.
    const Case cases[] = {
        {"duplicate constraint", solver.addConstraint(c), SolverError::Kind::duplicateConstraint},
        {"unknown constraint", solver.removeConstraint(eq(x, 1.0)), SolverError::Kind::unknownConstraint},
        {"required edit", solver.addEditVariable(x, priority::required), SolverError::Kind::badRequiredStrength},
        {"above required edit", solver.addEditVariable(x, 4000), SolverError::Kind::badRequiredStrength},
        {"NaN edit", solver.addEditVariable(x, std::nan("")), SolverError::Kind::badRequiredStrength},
        {"remove unknown edit", solver.removeEditVariable(x), SolverError::Kind::unknownEditVariable},
        {"suggest unknown edit", solver.suggestValue(x, 3), SolverError::Kind::unknownEditVariable},
    };
    for (const Case& c2 : cases) {
        ASSERT_FALSE(c2.result.has_value()) << c2.what;
        EXPECT_EQ(c2.result.error().kind, c2.kind) << c2.what;
    }
    ASSERT_TRUE(solver.addEditVariable(x, 10));
    // A different priority does not turn this into an update; the variable has to be removed and
    // added again to change it.
    auto again = solver.addEditVariable(x, 20);
    ASSERT_FALSE(again.has_value());
    EXPECT_EQ(again.error().kind, SolverError::Kind::duplicateEditVariable);
    // The edit started at the current value 1, so a refused suggestion must leave x there.
    auto nonFinite = solver.suggestValue(x, std::numeric_limits<double>::infinity());
    ASSERT_FALSE(nonFinite.has_value());
    solver.updateVariables();
    EXPECT_NEAR(x.value(), 1, kTolerance);
    EXPECT_EQ(solver.constraintCount(), 1u);
}

// ---- determinism ----------------------------------------------------------------------------------------

TEST(SolverDeterminismTest, TiesResolveByCallOrderNotByVariableIdentity) {
    // Equal pulls at one level leave a whole range optimal; the pick must depend only on the calls made.
    auto solve = [](bool createInReverse) {
        std::vector<Variable> vars;
        for (int i = 0; i < 6; ++i) vars.emplace_back("v" + std::to_string(i));
        if (createInReverse) {
            std::vector<Variable> fresh;
            // Creates the handles last to first but inserts each at the front, so names and
            // positions match the other branch while the order of creation differs.
            for (int i = 5; i >= 0; --i) fresh.insert(fresh.begin(), Variable("v" + std::to_string(i)));
            vars = fresh;
        }
        Solver solver;
        std::vector<Constraint> constraints;
        for (int i = 0; i + 1 < 6; ++i) {
            constraints.push_back(eq(vars[i + 1], vars[i] + 10.0, 400));
            // For a gap g between neighbours, the two pulls cost |g - 10| + |g - 30|, which is 20
            // for any g from 10 to 30.
            constraints.push_back(eq(vars[i + 1], vars[i] + 30.0, 400));
            constraints.push_back(ge(vars[i + 1], vars[i]));
        }
        constraints.push_back(eq(vars[0], 0.0));
        // The five gaps must now total 90, and many splits within 10 to 30 do that at equal cost.
        // Only the solver's tie-breaking decides which one comes out.
        constraints.push_back(eq(vars[5], 90.0, 400));
        // EXPECT and not ASSERT, because the lambda returns a value and a fatal assertion may only
        // be used where the function returns void.
        for (const Constraint& c : constraints) EXPECT_TRUE(solver.addConstraint(c));
        solver.updateVariables();
        std::vector<double> values;
        for (const Variable& v : vars) values.push_back(v.value());
        return values;
    };
    const auto first = solve(false);
    // Exact equality, first for a plain repeat and then for handles created in the opposite order.
    EXPECT_EQ(first, solve(false));
    EXPECT_EQ(first, solve(true));
}

// ---- randomized consistency -----------------------------------------------------------------------------

// How far a constraint is from holding, and the magnitude of the terms summed into it.
double violation(const Constraint& constraint) {
    const double value = constraint.expression().value();
    switch (constraint.relation()) {
        case Relation::lessOrEqual: return std::max(0.0, value);
        case Relation::equal: return std::fabs(value);
        case Relation::greaterOrEqual: return std::max(0.0, -value);
    }
    return 0.0;
}

// Adds absolute values, so large terms that cancel still count. For x == 1000000 this gives about
// 2000000, and a factor of 1e-8 then allows an error of 0.02. The floor of 1 keeps the allowance
// from shrinking to nothing near zero.
double magnitude(const Constraint& constraint) {
    double sum = std::fabs(constraint.expression().constant);
    for (const Term& term : constraint.expression().terms) sum += std::fabs(term.coefficient * term.variable.value());
    return std::max(1.0, sum);
}

struct RandomSystem {
    std::vector<Variable> variables;
    // Runs parallel to variables: entry i is the value of variable i at that point.
    std::vector<double> hidden;  // a point where every generated constraint holds, unless made to conflict
    std::vector<Constraint> constraints;
};

enum class Shape {
    layout,  // what views produce: `a = m*b + c`, `right = left + width`, `centre = left + width/2`, bounds
    dense,   // up to four terms with mixed coefficients: badly conditioned, values run into the millions
};

// Picks a point first and then builds each constraint around it, which guarantees a solution
// without solving anything. The engine is taken by reference, so successive calls continue one
// sequence and a failing round can only be reproduced by running those before it. The standard
// fixes the engine's output but not that of the distributions, so another standard library may
// generate different systems.
RandomSystem makeRandomSystem(std::mt19937& rng, Shape shape, bool consistent) {
    std::uniform_real_distribution<double> position(0, 1200);
    std::uniform_real_distribution<double> margin(0, 60);
    std::uniform_int_distribution<int> pick(0, 999);
    const double multipliers[] = {1, 1, 1, 1, 1, 0.5, 2, 0.04, 0.75, 1.5};
    const double coefficients[] = {1, -1, 1, -1, 0.5, 2, -0.5, 0.04, 3, -2.5};
    // Four of the ten entries are required, so about two constraints in five cannot be violated.
    const double strengths[] = {
        priority::required, priority::required, priority::required, priority::required, 999, 750, 500, 251, 250, 1};

    RandomSystem system;
    // Gives 4 to 40 variables for layouts and 2 to 14 for dense systems.
    const int n = shape == Shape::layout ? 4 + pick(rng) % 37 : 2 + pick(rng) % 13;
    for (int i = 0; i < n; ++i) {
        system.variables.emplace_back("v" + std::to_string(i));
        system.hidden.push_back(std::round(position(rng)));
    }
    // Between n and 3n - 1 constraints, so 10 variables get 10 to 29. Many systems hold redundant
    // constraints as a result.
    const int m = n + pick(rng) % (n * 2);
    for (int k = 0; k < m; ++k) {
        std::vector<std::pair<int, double>> terms;
        if (shape == Shape::layout) {
            // The indices may coincide, so terms can merge or cancel. With a equal to b and a
            // multiplier of 1 nothing is left, which tests constraints that have no effective
            // variable.
            const int a = pick(rng) % n, b = pick(rng) % n, c = pick(rng) % n;
            switch (pick(rng) % 4) {
                case 0: terms = {{a, 1.0}}; break;
                case 1: terms = {{a, 1.0}, {b, -multipliers[pick(rng) % 10]}}; break;
                case 2: terms = {{a, 1.0}, {b, -1.0}, {c, -1.0}}; break;
                default: terms = {{a, 1.0}, {b, -1.0}, {c, -0.5}}; break;
            }
        } else {
            for (int j = 1 + pick(rng) % 4; j > 0; --j) terms.emplace_back(pick(rng) % n, coefficients[pick(rng) % 10]);
        }
        Expression expression;
        double atHidden = 0;
        for (auto [v, a] : terms) {
            expression.terms.push_back(Term{system.variables[v], a});
            atHidden += a * system.hidden[v];
        }
        const int r = pick(rng) % 3;
        const Relation relation = r == 0 ? Relation::equal : r == 1 ? Relation::lessOrEqual : Relation::greaterOrEqual;
        // Makes the expression exactly balance at the hidden point before any slack is added.
        expression.constant = -atHidden;
        // Moves the hidden point inside the permitted side. With a hidden value of 300 and a
        // margin of 20, the constant is -320, the rule becomes x <= 320, and the expression is -20
        // at the point.
        if (relation == Relation::lessOrEqual) expression.constant -= margin(rng);
        if (relation == Relation::greaterOrEqual) expression.constant += margin(rng);
        // Shifts about half the constants by up to 600 either way. When consistent is set the
        // check stops early and draws no number, so the two modes read the random sequence
        // differently.
        if (!consistent && pick(rng) % 2 == 0) expression.constant += position(rng) - 600;
        system.constraints.emplace_back(expression, relation, strengths[pick(rng) % 10]);
    }
    return system;
}

TEST(SolverRandomTest, SatisfiableLayoutsMeetEveryConstraint) {
    // Everything holds at a hidden point, so the optimum violates nothing, required or not, through adding,
    // removing and editing.
    std::mt19937 rng(20240611);
    for (int round = 0; round < 250; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        RandomSystem system = makeRandomSystem(rng, Shape::layout, true);
        Solver solver;
        for (const Constraint& c : system.constraints) {
            auto added = solver.addConstraint(c);
            ASSERT_TRUE(added.has_value()) << added.error().message;
        }
        ASSERT_EQ(solver.checkConsistency(), "");
        solver.updateVariables();
        // Covers the preferences too: since a point with no violation exists, an optimum that
        // leaves any error at any level is wrong.
        for (const Constraint& c : system.constraints) ASSERT_LE(violation(c), kTolerance) << describe(c);

        std::vector<Constraint> kept;
        for (std::size_t i = 0; i < system.constraints.size(); ++i) {
            // Removes every other constraint, so required and preferred ones go alike and the
            // survivors are spread over the whole system.
            if (i % 2 == 0) {
                ASSERT_TRUE(solver.removeConstraint(system.constraints[i]));
            } else {
                kept.push_back(system.constraints[i]);
            }
        }
        ASSERT_EQ(solver.checkConsistency(), "");
        solver.updateVariables();
        for (const Constraint& c : kept) ASSERT_LE(violation(c), kTolerance) << describe(c);

        // Pull some variables away by edits: the required constraints still hold. Back at the hidden point
        // everything holds at once, so the optimum meets every edit exactly.
        for (std::size_t v = 0; v < system.variables.size(); v += 3) {
            // The edit starts at the solved value, and the suggestion then moves it 77 past the
            // hidden one. At 900 it outranks the preferences at 750 and below, so only required
            // constraints are checked while it is in force.
            ASSERT_TRUE(solver.addEditVariable(system.variables[v], 900));
            ASSERT_TRUE(solver.suggestValue(system.variables[v], system.hidden[v] + 77));
        }
        ASSERT_EQ(solver.checkConsistency(), "");
        solver.updateVariables();
        for (const Constraint& c : kept) {
            if (c.isRequired()) {
                ASSERT_LE(violation(c), kTolerance) << describe(c);
            }
        }
        for (std::size_t v = 0; v < system.variables.size(); v += 3) {
            ASSERT_TRUE(solver.suggestValue(system.variables[v], system.hidden[v]));
        }
        solver.updateVariables();
        for (const Constraint& c : kept) ASSERT_LE(violation(c), kTolerance) << describe(c);
        // The edits must be met exactly, not just the constraints: at the hidden point both have
        // zero error, so no compromise between them is needed.
        for (std::size_t v = 0; v < system.variables.size(); v += 3) {
            ASSERT_NEAR(system.variables[v].value(), system.hidden[v], kTolerance);
        }
    }
}

TEST(SolverRandomTest, BadlyConditionedSystemsStayAccurateRelativeToTheirValues) {
    // Chains of 0.04 and 3 drive values into the millions; rounding is then measured against the magnitudes.
    std::mt19937 rng(77);
    for (int round = 0; round < 250; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        RandomSystem system = makeRandomSystem(rng, Shape::dense, true);
        Solver solver;
        // Dense systems are generated around a hidden point as well, so a refusal here could only
        // come from rounding.
        for (const Constraint& c : system.constraints) ASSERT_TRUE(solver.addConstraint(c));
        solver.updateVariables();
        for (const Constraint& c : system.constraints) {
            // The allowance grows with the terms of each constraint, since a fixed 1e-6 would be
            // below the rounding of values in the millions.
            ASSERT_LE(violation(c), 1e-8 * magnitude(c)) << describe(c);
        }
        for (std::size_t i = 0; i < system.constraints.size(); i += 2) {
            ASSERT_TRUE(solver.removeConstraint(system.constraints[i]));
        }
        solver.updateVariables();
        // Starts at 1 to visit exactly the constraints that the loop above left in place.
        for (std::size_t i = 1; i < system.constraints.size(); i += 2) {
            ASSERT_LE(violation(system.constraints[i]), 1e-8 * magnitude(system.constraints[i]));
        }
    }
}

TEST(SolverRandomTest, ConflictingSystemsKeepEveryAcceptedRequiredConstraint) {
    // Half the constants are shifted, so constraints conflict: refused required constraints leave the solution
    // exactly as it was, accepted ones hold, and so do the rest after removals.
    for (Shape shape : {Shape::layout, Shape::dense}) {
        // Each shape has its own seed and engine, so changing the rounds of one does not alter the
        // systems drawn for the other.
        std::mt19937 rng(shape == Shape::layout ? 5 : 6);
        for (int round = 0; round < 200; ++round) {
            SCOPED_TRACE("round " + std::to_string(round));
            RandomSystem system = makeRandomSystem(rng, shape, false);
            Solver solver;
            std::vector<Constraint> accepted;
            for (const Constraint& c : system.constraints) {
                // Brings the variables up to date with the last accepted constraint. Without it,
                // the snapshot would be older than the state before this addition, and the
                // comparison after a refusal would fail for no reason.
                solver.updateVariables();
                std::vector<double> before;
                for (const Variable& v : system.variables) before.push_back(v.value());
                auto added = solver.addConstraint(c);
                if (added) {
                    accepted.push_back(c);
                    continue;
                }
                ASSERT_EQ(added.error().kind, SolverError::Kind::unsatisfiableConstraint);
                // A preference that conflicts is accepted and simply violated, so only a required
                // constraint may be turned away.
                ASSERT_TRUE(c.isRequired());
                solver.updateVariables();
                // Exact equality: a refusal has to restore the previous solution bit for bit, not
                // merely come close.
                for (std::size_t i = 0; i < before.size(); ++i) ASSERT_EQ(system.variables[i].value(), before[i]);
            }
            ASSERT_EQ(solver.checkConsistency(), "");
            solver.updateVariables();
            for (const Constraint& c : accepted) {
                if (c.isRequired()) {
                    // Ten times the allowance used for the consistent dense systems. Preferences
                    // are skipped, since in conflicting systems they may rightly be violated.
                    ASSERT_LE(violation(c), 1e-7 * magnitude(c)) << describe(c);
                }
            }
            // Works from the accepted list because removing a refused constraint would be an
            // error. With 7 accepted, this removes 0 to 2, and the loop below checks 3 to 6.
            for (std::size_t i = 0; i < accepted.size() / 2; ++i) ASSERT_TRUE(solver.removeConstraint(accepted[i]));
            ASSERT_EQ(solver.checkConsistency(), "");
            solver.updateVariables();
            for (std::size_t i = accepted.size() / 2; i < accepted.size(); ++i) {
                if (accepted[i].isRequired()) {
                    ASSERT_LE(violation(accepted[i]), 1e-7 * magnitude(accepted[i])) << describe(accepted[i]);
                }
            }
        }
    }
}

}  // namespace
}  // namespace qor::platform::layout
