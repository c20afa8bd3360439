// The layout solver on a constraint system the size of the largest ad view (about 80 constraints: edges, sizes,
// centres, an aspect ratio, preferred sizes at lower priorities, a clamped percentage spacing), solved from
// scratch and re-solved after one constant changes (by removing and adding that constraint, and through an
// edit variable), each against assigning the same values to the same variables directly.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "bench/BenchRatio.h"
#include "qor/platform/ui/layout/Solver.h"

namespace {

using namespace qor::platform::layout;

// Only left, top, width and height are unknowns for the solver. The other edges and the centres
// are expressions over them, so a constraint on right() is really one on left + width and adds no
// variable.
struct Box {
    explicit Box(const std::string& name)
        : left(name + ".left"), top(name + ".top"), width(name + ".width"), height(name + ".height") {}
    Variable left, top, width, height;
    Expression right() const { return left + width; }
    Expression bottom() const { return top + height; }
    Expression centerX() const { return left + 0.5 * width; }
    Expression centerY() const { return top + 0.5 * height; }
};

// These three wrappers build a constraint without adding it to a solver. Leaving out the strength
// makes it required; with a lower priority the solver may miss the target when stronger
// constraints disagree.
Constraint eq(Expression lhs, Expression rhs, double strength = priority::required) {
    return Constraint(std::move(lhs), Relation::equal, std::move(rhs), strength);
}
Constraint ge(Expression lhs, Expression rhs, double strength = priority::required) {
    return Constraint(std::move(lhs), Relation::greaterOrEqual, std::move(rhs), strength);
}
Constraint le(Expression lhs, Expression rhs, double strength = priority::required) {
    return Constraint(std::move(lhs), Relation::lessOrEqual, std::move(rhs), strength);
}

// A splash ad: full-screen media and background, a header row, a description, a call-to-action, a bottom panel
// kept 4% of the height (28...40 points) above the safe area, skip and close controls and small badges.
struct SplashLayout {
    // The root size has no constraint inside the layout, so each benchmark has to supply it,
    // either as two required equalities or as edit variables.
    Variable rootWidth{"root.width"}, rootHeight{"root.height"}, spacing{"panel.spacing"};
    Box background{"background"}, media{"media"}, logo{"logo"}, title{"title"}, subtitle{"subtitle"},
        description{"description"}, action{"action"}, panel{"panel"}, skip{"skip"}, countdown{"countdown"},
        privacy{"privacy"}, close{"close"}, badge{"badge"}, rating{"rating"}, appIcon{"appIcon"}, appName{"appName"},
        downloads{"downloads"};
    static constexpr double safeTop = 47;
    static constexpr double safeBottom = 34;

    // The constraints refer to this object's own variables, so a solved result is read back
    // through the same layout whose constraints were added.
    std::vector<Constraint> constraints;
    // Position of the action's height constraint in the list, which lets a benchmark take out
    // exactly that one. Here it is 31, as 27 constraints for the earlier boxes and four for the
    // action come before it.
    std::size_t actionHeightIndex = 0;

    SplashLayout() {
        auto add = [&](Constraint c) { constraints.push_back(std::move(c)); };
        add(eq(background.left, 0.0));
        add(eq(background.top, 0.0));
        add(eq(background.width, rootWidth));
        add(eq(background.height, rootHeight));

        add(eq(media.left, 0.0));
        add(eq(media.right(), rootWidth));
        add(eq(media.top, safeTop));
        // Ties the height to the width at 9:16. At a root width of 390 the media is 219.375 high,
        // so it ends at 266.375 and the logo starts at 278.375.
        add(eq(media.height, 0.5625 * media.width));

        add(eq(logo.left, 16.0));
        add(eq(logo.top, media.bottom() + 12.0));
        add(eq(logo.width, 40.0));
        add(eq(logo.height, 40.0));

        add(eq(title.left, logo.right() + 8.0));
        // The required right limit wins over the preferred width of 200 below. At a root width of
        // 390 the title starts at 64 and may be up to 310 wide, so the preference holds and it
        // ends at 264.
        add(le(title.right(), rootWidth - 16.0));
        add(eq(title.top, logo.top));
        add(eq(title.height, 20.0, priority::defaultHigh));
        add(eq(title.width, 200.0, priority::defaultLow));
        add(ge(title.width, 50.0, priority::defaultHigh));

        add(eq(subtitle.left, title.left));
        // With both edges tied to the title, the subtitle's width follows from the title's and
        // needs no constraint of its own.
        add(eq(subtitle.right(), title.right()));
        add(eq(subtitle.top, title.bottom() + 4.0));
        add(eq(subtitle.height, 16.0));

        add(eq(description.left, 16.0));
        add(eq(description.right(), rootWidth - 16.0));
        add(eq(description.top, logo.bottom() + 12.0));
        add(ge(description.height, 40.0));
        // A weak preference above a required minimum of 40: with nothing else pulling on the
        // height, it settles at 60.
        add(eq(description.height, 60.0, priority::defaultLow));

        add(eq(action.centerX(), 0.5 * rootWidth));
        // The preferred share of the width yields to the two required limits that follow. At 390
        // it gives 234, inside 120...320; at 600 it would ask for 360 and be held at 320.
        add(eq(action.width, 0.6 * rootWidth, priority::defaultHigh));
        add(le(action.width, 320.0));
        add(ge(action.width, 120.0));
        // Must stay directly before the action height is added, since it records the index that
        // the next add will fill.
        actionHeightIndex = constraints.size();
        add(eq(action.height, 44.0));
        // The action hangs from the panel's top, so a taller action moves its own top up and
        // leaves the panel where it is.
        add(eq(action.bottom(), panel.top - 12.0));

        add(eq(panel.left, 0.0));
        add(eq(panel.width, rootWidth));
        add(eq(panel.height, 80.0));
        // The panel is placed from the bottom of the root upwards. At a height of 800 and a
        // spacing of 32 its bottom is 734 and its top 654, which puts the action's bottom at 642.
        add(eq(panel.bottom(), rootHeight - safeBottom - spacing));
        // The 4% is not required, so the two required bounds can override it. A height of 800
        // gives 32 and is kept; 600 gives 24 and is raised to 28.
        add(eq(spacing, 0.04 * rootHeight, priority::defaultHigh));
        add(ge(spacing, 28.0));
        add(le(spacing, 40.0));

        add(eq(skip.top, safeTop + 12.0));
        add(eq(skip.right(), rootWidth - 16.0));
        // This minimum outranks the preferred 60 on the next line, so the width ends at 72. With
        // the right edge at 374 for a root width of 390, the left edge is 302 and the countdown
        // ends at 294.
        add(ge(skip.width, 72.0, priority::defaultHigh));
        add(eq(skip.width, 60.0, priority::defaultLow));
        add(eq(skip.height, 32.0));

        add(eq(countdown.centerY(), skip.centerY()));
        add(eq(countdown.right(), skip.left - 8.0));
        add(eq(countdown.width, 30.0));
        add(eq(countdown.height, 20.0));

        add(eq(privacy.left, 8.0));
        add(eq(privacy.bottom(), panel.top - 8.0));
        add(eq(privacy.width, 16.0));
        add(eq(privacy.height, 16.0));

        add(eq(close.top, safeTop + 8.0));
        add(eq(close.left, 8.0));
        add(eq(close.width, 30.0));
        add(eq(close.height, 30.0));

        add(eq(badge.left, privacy.right() + 4.0));
        add(eq(badge.centerY(), privacy.centerY()));
        add(eq(badge.width, 24.0));
        add(eq(badge.height, 14.0));

        add(eq(rating.left, subtitle.left));
        add(eq(rating.top, subtitle.bottom() + 4.0));
        add(eq(rating.width, 80.0));
        add(eq(rating.height, 14.0));

        add(eq(appIcon.left, panel.left + 16.0));
        add(eq(appIcon.centerY(), panel.centerY()));
        add(eq(appIcon.width, 48.0));
        add(eq(appIcon.height, 48.0));

        add(eq(appName.left, appIcon.right() + 12.0));
        add(eq(appName.centerY(), panel.centerY() - 10.0));
        add(le(appName.right(), panel.right() - 16.0));
        add(eq(appName.height, 20.0));
        add(eq(appName.width, 150.0, priority::defaultLow));

        add(eq(downloads.left, appName.left));
        add(eq(downloads.top, appName.bottom() + 2.0));
        add(eq(downloads.width, 100.0));
        add(eq(downloads.height, 14.0));
    }

    // Lists the three loose variables and then four for each of the 17 boxes, 71 in all. The order
    // is fixed, which is what lets values taken from one layout be assigned to another by index.
    std::vector<Variable> variables() const {
        std::vector<Variable> all{rootWidth, rootHeight, spacing};
        for (const Box* box : {&background, &media, &logo, &title, &subtitle, &description, &action, &panel, &skip,
                               &countdown, &privacy, &close, &badge, &rating, &appIcon, &appName, &downloads}) {
            all.insert(all.end(), {box->left, box->top, box->width, box->height});
        }
        return all;
    }
};

// Stops the process in any build type, unlike assert, which NDEBUG removes. A layout that solves
// wrongly therefore never gets timed.
void check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "ConstraintSolverBench: %s\n", what);
        std::abort();
    }
}

std::vector<double> valuesOf(const std::vector<Variable>& variables) {
    std::vector<double> values;
    for (const Variable& v : variables) values.push_back(v.value());
    return values;
}

// Pairs the lists by index, so values must be at least as long as variables and come from the same
// variables() order. The write goes through a local copy, and the direct benchmarks then read the
// layout's own member, so they depend on both naming the same value.
void assign(const std::vector<Variable>& variables, const std::vector<double>& values) {
    for (std::size_t i = 0; i < variables.size(); ++i) {
        Variable v = variables[i];
        v.setValue(values[i]);
    }
}

// The solved frames for both sizes, to assign directly in the bare benchmarks.
struct Reference {
    std::vector<double> at800, at600;
};

// Solved once, on the first call, and kept for the rest of the run. It uses a layout of its own,
// so the benchmarks share only the numbers.
const Reference& reference() {
    static const Reference values = [] {
        Reference r;
        SplashLayout layout;
        Solver solver;
        for (const Constraint& c : layout.constraints) check(solver.addConstraint(c).has_value(), "add");
        // Both root sizes have to be registered as edit variables before a value can be suggested
        // for them.
        check(solver.addEditVariable(layout.rootWidth, 999).has_value(), "edit width");
        check(solver.addEditVariable(layout.rootHeight, 999).has_value(), "edit height");
        check(solver.suggestValue(layout.rootWidth, 390).has_value(), "suggest width");
        check(solver.suggestValue(layout.rootHeight, 800).has_value(), "suggest height");
        solver.updateVariables();
        // Confirms the unclamped case, 0.04 * 800 = 32, with a small tolerance for floating-point
        // error. The second check covers the clamped case, where 24 becomes 28.
        check(layout.spacing.value() > 31.999 && layout.spacing.value() < 32.001, "spacing at 800");
        // The values are copied out before the next suggestion, because the following
        // updateVariables() overwrites them in the same variables.
        r.at800 = valuesOf(layout.variables());
        check(solver.suggestValue(layout.rootHeight, 600).has_value(), "suggest height");
        solver.updateVariables();
        check(layout.spacing.value() > 27.999 && layout.spacing.value() < 28.001, "spacing at 600");
        r.at600 = valuesOf(layout.variables());
        return r;
    }();
    return values;
}

// ---- from scratch ------------------------------------------------------------------------------------------

void BM_SolverFullLayout(benchmark::State& state) {
    SplashLayout layout;
    // Built before the loop, like the layout, so the timing covers solving and not the making of
    // expressions.
    const Constraint width = eq(layout.rootWidth, 390.0);
    const Constraint height = eq(layout.rootHeight, 800.0);
    for (auto _ : state) {
        // A new solver per iteration keeps the run from scratch; its construction and destruction
        // are part of the measured time.
        Solver solver;
        for (const Constraint& c : layout.constraints) solver.addConstraint(c);
        solver.addConstraint(width);
        solver.addConstraint(height);
        solver.updateVariables();
        benchmark::DoNotOptimize(layout.spacing.value());
    }
    // The two added are the root width and height, which makes 80 constraints with the layout's
    // 78.
    state.counters["constraints"] = static_cast<double>(layout.constraints.size() + 2);
}
BENCHMARK(BM_SolverFullLayout)->UseRealTime();

void BM_DirectFullLayout(benchmark::State& state) {
    SplashLayout layout;
    const std::vector<Variable> variables = layout.variables();
    // Fetched outside the loop, so that a first call, which solves the layout, would not be timed.
    const std::vector<double>& values = reference().at800;
    for (auto _ : state) {
        assign(variables, values);
        benchmark::DoNotOptimize(layout.spacing.value());
    }
}
BENCHMARK(BM_DirectFullLayout)->UseRealTime();

// ---- one constant changed: remove and add the constraint ------------------------------------------------

void BM_SolverChangeConstant(benchmark::State& state) {
    SplashLayout layout;
    Solver solver;
    for (const Constraint& c : layout.constraints) solver.addConstraint(c);
    solver.addConstraint(eq(layout.rootWidth, 390.0));
    solver.addConstraint(eq(layout.rootHeight, 800.0));
    // Tracks the constraint that is in the solver at the moment, since that is the one the next
    // iteration has to remove.
    Constraint current = layout.constraints[layout.actionHeightIndex];
    const Constraint tall = eq(layout.action.height, 48.0);
    const Constraint normal = current;
    bool toTall = true;
    for (auto _ : state) {
        // Removal comes first: two required heights, 44 and 48, could not hold together. With the
        // action's bottom fixed at 642, its top alternates between 594 and 598, and no other box
        // depends on it.
        solver.removeConstraint(current);
        current = toTall ? tall : normal;
        solver.addConstraint(current);
        solver.updateVariables();
        toTall = !toTall;
        benchmark::DoNotOptimize(layout.action.top.value());
    }
}
BENCHMARK(BM_SolverChangeConstant)->UseRealTime();

void BM_DirectChangeConstant(benchmark::State& state) {
    SplashLayout layout;
    const std::vector<Variable> variables = layout.variables();
    const std::vector<double>& values = reference().at800;
    for (auto _ : state) {
        assign(variables, values);
        benchmark::DoNotOptimize(layout.action.top.value());
    }
}
BENCHMARK(BM_DirectChangeConstant)->UseRealTime();

// ---- one constant changed through an edit variable (the view height) ------------------------------------

void BM_SolverEditHeight(benchmark::State& state) {
    SplashLayout layout;
    Solver solver;
    for (const Constraint& c : layout.constraints) solver.addConstraint(c);
    solver.addEditVariable(layout.rootWidth, 999);
    solver.addEditVariable(layout.rootHeight, 999);
    // The width is suggested once and stays at 390; only the height changes in the loop.
    solver.suggestValue(layout.rootWidth, 390);
    bool tall = true;
    for (auto _ : state) {
        // Each iteration switches the height, so the solver never repeats the previous answer. It
        // also moves the spacing between its percentage (32) and its lower bound (28), so the set
        // of constraints that decide the result changes too.
        solver.suggestValue(layout.rootHeight, tall ? 800.0 : 600.0);
        solver.updateVariables();
        tall = !tall;
        benchmark::DoNotOptimize(layout.spacing.value());
    }
}
BENCHMARK(BM_SolverEditHeight)->UseRealTime();

void BM_DirectEditHeight(benchmark::State& state) {
    SplashLayout layout;
    const std::vector<Variable> variables = layout.variables();
    const Reference& r = reference();
    bool tall = true;
    for (auto _ : state) {
        // Alternates the two stored solutions in the same order as the solver benchmark, 800
        // first.
        assign(variables, tall ? r.at800 : r.at600);
        tall = !tall;
        benchmark::DoNotOptimize(layout.spacing.value());
    }
}
BENCHMARK(BM_DirectEditHeight)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    reference();  // checks the layout solves as expected before timing it
    // The names carry "/real_time" because UseRealTime() appends it to the registered name;
    // dropping that call from a benchmark means changing its name here as well.
    return qor::bench::runWithRatios(argc, argv,
                                     {{"BM_SolverFullLayout/real_time", "BM_DirectFullLayout/real_time"},
                                      {"BM_SolverChangeConstant/real_time", "BM_DirectChangeConstant/real_time"},
                                      {"BM_SolverEditHeight/real_time", "BM_DirectEditHeight/real_time"},
                                      // how many incremental changes one full layout costs
                                      {"BM_SolverFullLayout/real_time", "BM_SolverChangeConstant/real_time"},
                                      {"BM_SolverFullLayout/real_time", "BM_SolverEditHeight/real_time"}});
}
