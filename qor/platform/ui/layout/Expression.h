// Internal: linear expressions of the layout solver.
#pragma once

#include <utility>
#include <vector>

#include "qor/platform/ui/layout/Variable.h"

namespace qor::platform::layout {

struct Term {
    Variable variable;
    double coefficient = 1.0;
};

/// A linear expression: sum of coefficient * variable, plus a constant. Variables and numbers convert to
/// expressions implicitly, so `2.0 * width + left - 8.0` and `Expression(left)` both read naturally.
struct Expression {
    std::vector<Term> terms;
    double constant = 0.0;

    Expression() = default;
    Expression(const Variable& variable) : terms{Term{variable, 1.0}} {}  // NOLINT(google-explicit-constructor)
    Expression(double value) : constant(value) {}                         // NOLINT(google-explicit-constructor)
    Expression(Term term) : terms{std::move(term)} {}                     // NOLINT(google-explicit-constructor)
    Expression(std::vector<Term> terms, double constant = 0.0) : terms(std::move(terms)), constant(constant) {}

    /// The same expression with terms of one variable merged and zero coefficients dropped; terms keep the
    /// order of each variable's first appearance.
    Expression reduced() const;

    /// The expression's value with the variables' current values.
    double value() const;

    Expression& operator+=(const Expression& other);
    Expression& operator-=(const Expression& other);
    Expression& operator*=(double factor);
    Expression& operator/=(double divisor);
};

Expression operator*(const Variable& variable, double coefficient);
Expression operator*(double coefficient, const Variable& variable);
Expression operator/(const Variable& variable, double divisor);
Expression operator-(const Variable& variable);
Expression operator+(const Variable& lhs, const Variable& rhs);
Expression operator-(const Variable& lhs, const Variable& rhs);
Expression operator+(const Variable& lhs, double rhs);
Expression operator-(const Variable& lhs, double rhs);
Expression operator+(double lhs, const Variable& rhs);
Expression operator-(double lhs, const Variable& rhs);

Expression operator+(Expression lhs, const Expression& rhs);
Expression operator-(Expression lhs, const Expression& rhs);
Expression operator+(Expression lhs, double rhs);
Expression operator-(Expression lhs, double rhs);
Expression operator+(double lhs, Expression rhs);
Expression operator-(double lhs, Expression rhs);
Expression operator*(Expression expression, double factor);
Expression operator*(double factor, Expression expression);
Expression operator/(Expression expression, double divisor);
Expression operator-(Expression expression);

}  // namespace qor::platform::layout
