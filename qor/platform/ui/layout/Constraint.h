// Internal: one linear constraint of the layout solver.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "qor/platform/ui/layout/Expression.h"

namespace qor::platform::layout {

enum class Relation { lessOrEqual, equal, greaterOrEqual };

/// Priorities run from 1 to 1000; 1000 is required. Every distinct non-required priority is its own strict
/// level (symbolic, lexicographic strengths): no number of violations at one priority can outweigh the smallest
/// violation at a higher one. Within one priority, violations add up with weight 1 each.
namespace priority {
constexpr double required = 1000.0;
constexpr double defaultHigh = 750.0;
constexpr double defaultLow = 250.0;
constexpr double minimum = 1.0;
}  // namespace priority

/// `lhs relation rhs` at a priority. A handle with identity semantics, immutable after creation.
///
/// The priority is clamped into [1, 1000]; NaN counts as required.
///
/// Mind the two forms with three arguments: `Constraint(e, Relation::equal, 50.0)` is `e == 0` at priority 50.
/// For a number on the right write `Constraint(e, Relation::equal, Expression(50.0))` or `Constraint(e - 50.0, ...)`.
class Constraint {
public:
    Constraint(Expression lhs, Relation relation, Expression rhs, double priority = priority::required);
    Constraint(Expression expressionRelationZero, Relation relation, double priority = priority::required);

    double priority() const { return data_->priority; }
    bool isRequired() const { return data_->priority >= priority::required; }
    Relation relation() const { return data_->relation; }
    /// `lhs - rhs`, reduced (one term per variable, no zero coefficients).
    const Expression& expression() const { return data_->expression; }
    /// Unique within the process, increasing in creation order.
    std::uint64_t id() const { return data_->id; }

    bool operator==(const Constraint& other) const { return data_ == other.data_; }
    bool operator<(const Constraint& other) const { return data_->id < other.data_->id; }

private:
    struct Data {
        Expression expression;
        Relation relation = Relation::equal;
        double priority = priority::required;
        std::uint64_t id = 0;
    };
    std::shared_ptr<const Data> data_;
};

/// Clamps a priority into [1, 1000]; NaN becomes required.
double normalizedPriority(double priority);

}  // namespace qor::platform::layout

template <>
struct std::hash<qor::platform::layout::Constraint> {
    std::size_t operator()(const qor::platform::layout::Constraint& constraint) const noexcept {
        return std::hash<std::uint64_t>{}(constraint.id());
    }
};
