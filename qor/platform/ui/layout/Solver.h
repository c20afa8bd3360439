// Internal: an incremental linear constraint solver.
#pragma once

#include <cstddef>
#include <expected>
#include <memory>
#include <string>

#include "qor/platform/ui/layout/Constraint.h"
#include "qor/platform/ui/layout/Expression.h"
#include "qor/platform/ui/layout/Variable.h"

namespace qor::platform::layout {

struct SolverError {
    enum class Kind {
        unsatisfiableConstraint,
        duplicateConstraint,
        unknownConstraint,
        duplicateEditVariable,
        unknownEditVariable,
        badRequiredStrength,
    };
    Kind kind;
    std::string message;
};

/// An incremental linear constraint solver of the Cassowary kind (Badros, Borning and Stuckey, 2001): a simplex
/// tableau with slack, error and dummy variables, kept optimal as constraints come and go, and re-optimised with
/// the dual simplex when edit variables get new values.
///
/// Strengths are symbolic: the objective is a vector with one component per distinct non-required priority in use,
/// compared lexicographically from the highest priority down (see `priority`), so a single violation at 750
/// outweighs any number at 250, and 251 outweighs 250. Within one priority, violations add up. Required
/// constraints never carry error variables; one that cannot hold together with the required constraints already
/// present is refused with `unsatisfiableConstraint` (a required constraint that the others already imply is
/// accepted), and the solver is then exactly as it was before the call. Adding never throws or aborts.
///
/// Deterministic: the same calls in the same order give the same tableau, pivots and values on every machine with
/// IEEE doubles. Symbols are numbered in call order (numbers of removed constraints are reused last-in first-out);
/// pivot choices depend only on those numbers and the coefficients, never on addresses or on the iteration order
/// of a hashed container.
///
/// Numerics: columns enter by the most negative objective coefficient at the highest level that can improve,
/// switching to Bland's rule after a run of degenerate pivots (which rules out cycling); the ratio test prefers
/// the largest pivot among near-ties and refuses pivots tiny next to their row. On layouts (coefficients near 1,
/// values up to a few thousand points) constraints hold to about 1e-8 points.
///
/// Not thread-safe; use one solver from one thread. Variables are shared handles: do not hand the same variables
/// to solvers on different threads.
class Solver {
public:
    Solver();
    ~Solver();
    /// A moved-from solver may only be assigned to or destroyed.
    Solver(Solver&&) noexcept;
    Solver& operator=(Solver&&) noexcept;
    Solver(const Solver&) = delete;
    Solver& operator=(const Solver&) = delete;

    /// Refuses a constraint already added (`duplicateConstraint`), a required one that conflicts with the required
    /// constraints present, and one holding a non-finite number (both `unsatisfiableConstraint`).
    std::expected<void, SolverError> addConstraint(const Constraint& constraint);
    /// The solution is then the optimum without the constraint, as if it had never been added.
    std::expected<void, SolverError> removeConstraint(const Constraint& constraint);
    bool hasConstraint(const Constraint& constraint) const;

    /// Adds `variable == value` at `priority` (below 1000), starting at the variable's current solved value, so
    /// adding an edit variable alone changes nothing. Change it with `suggestValue`.
    std::expected<void, SolverError> addEditVariable(const Variable& variable, double priority);
    std::expected<void, SolverError> removeEditVariable(const Variable& variable);
    bool hasEditVariable(const Variable& variable) const;
    /// Moves an edit variable's target and re-solves incrementally (dual simplex). A non-finite value is refused
    /// (`unsatisfiableConstraint`) and changes nothing.
    std::expected<void, SolverError> suggestValue(const Variable& variable, double value);

    /// Writes the current solution into every variable that a constraint of this solver mentions.
    void updateVariables();
    /// Forgets every constraint, edit variable and variable.
    void reset();

    /// The current solution for a variable, without writing it; a variable no constraint mentions answers its
    /// own value.
    double valueOf(const Variable& variable) const;
    /// Constraints added with `addConstraint` (edit variables do not count).
    std::size_t constraintCount() const;
    /// The tableau as text (rows and objective levels), for diagnostics.
    std::string dump() const;
    /// Empty when the tableau still encodes every constraint exactly (each constraint, rewritten over the
    /// parametric symbols, reduces to its own slack, error and dummy terms) and every restricted row is feasible;
    /// otherwise a description of the first fault. For tests.
    std::string checkConsistency() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace qor::platform::layout
