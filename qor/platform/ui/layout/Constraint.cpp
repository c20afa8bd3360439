/*
 * Brings constraints into one form: a reduced expression compared with zero, a priority in range
 * and a fresh id, in immutable data that copies share.
 */
#include "qor/platform/ui/layout/Constraint.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <utility>

namespace qor::platform::layout {

namespace {
std::uint64_t nextConstraintId() {
    static std::atomic<std::uint64_t> counter{0};
    // Ids start at 1. Relaxed order is enough, as uniqueness needs only the atomic increment.
    return counter.fetch_add(1, std::memory_order_relaxed) + 1;
}
}  // namespace

double normalizedPriority(double value) {
    // Tested first because clamp would let NaN through: its comparisons are all false.
    if (std::isnan(value)) return priority::required;
    return std::clamp(value, priority::minimum, priority::required);
}

// Moves the right side over: x <= 5 is stored as x - 5 <= 0.
Constraint::Constraint(Expression lhs, Relation relation, Expression rhs, double priority)
    : Constraint(std::move(lhs) - rhs, relation, priority) {}

Constraint::Constraint(Expression expressionRelationZero, Relation relation, double priority)
    : data_(std::make_shared<const Data>(Data{.expression = expressionRelationZero.reduced(),
                                              .relation = relation,
                                              .priority = normalizedPriority(priority),
                                              .id = nextConstraintId()})) {}

}  // namespace qor::platform::layout
