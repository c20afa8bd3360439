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
/// compared lexicographically from the highest priority down (see `priority`). Required constraints never carry
/// error variables; one that cannot hold together with the other required constraints is refused with
/// `unsatisfiableConstraint`, and the solver is then exactly as it was before the call.
///
/// Deterministic: the same calls in the same order give the same tableau, pivots and values on every machine.
/// Pivot choices follow Bland's rule on symbol numbers handed out in call order; no choice depends on addresses or
/// on the iteration order of a hashed container. Not thread-safe; use one solver from one thread.
class Solver {
public:
    Solver();
    ~Solver();
    Solver(Solver&&) noexcept;
    Solver& operator=(Solver&&) noexcept;
    Solver(const Solver&) = delete;
    Solver& operator=(const Solver&) = delete;

    std::expected<void, SolverError> addConstraint(const Constraint& constraint);
    std::expected<void, SolverError> removeConstraint(const Constraint& constraint);
    bool hasConstraint(const Constraint& constraint) const;

    /// Adds `variable == value` at `priority` (below 1000), starting at the variable's current solved value, so
    /// adding an edit variable alone changes nothing. Change it with `suggestValue`.
    std::expected<void, SolverError> addEditVariable(const Variable& variable, double priority);
    std::expected<void, SolverError> removeEditVariable(const Variable& variable);
    bool hasEditVariable(const Variable& variable) const;
    /// Moves an edit variable's target and re-solves incrementally (dual simplex).
    std::expected<void, SolverError> suggestValue(const Variable& variable, double value);

    /// Writes the current solution into every variable that a constraint of this solver mentions.
    void updateVariables();
    /// Forgets every constraint, edit variable and variable.
    void reset();

    /// The current solution for a variable, without writing it; a variable no constraint mentions answers its
    /// own value.
    double valueOf(const Variable& variable) const;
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
