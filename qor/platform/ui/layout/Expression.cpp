/*
 * Implements arithmetic on linear expressions held as a term list and a constant. The operators
 * only append or scale terms, so one variable may occur several times until reduced() merges them;
 * value() gives the right sum either way. Most binary operators on expressions rest on the
 * compound ones.
 */
#include "qor/platform/ui/layout/Expression.h"

#include <cstddef>
#include <unordered_map>
#include <utility>

namespace qor::platform::layout {

Expression Expression::reduced() const {
    Expression result;
    result.constant = constant;
    std::unordered_map<std::uint64_t, std::size_t> slotOf;  // lookup only; order comes from `terms`
    for (const Term& term : terms) {
        // The result's size before the push is the index the new term will get. For y, x, y the
        // slots are 0 and 1, and the third term is added to slot 0.
        auto [it, inserted] = slotOf.try_emplace(term.variable.id(), result.terms.size());
        if (inserted) {
            result.terms.push_back(term);
        } else {
            result.terms[it->second].coefficient += term.coefficient;
        }
    }
    // Dropped only after merging, since a coefficient may reach zero midway and grow again. The
    // test is exact: 2 and -2 cancel, while 0.1 + 0.2 - 0.3 leaves a tiny rest and its term stays.
    std::erase_if(result.terms, [](const Term& term) { return term.coefficient == 0.0; });
    return result;
}

double Expression::value() const {
    double sum = constant;
    // Reads the variables at the time of the call, so the result changes when they do.
    for (const Term& term : terms) sum += term.coefficient * term.variable.value();
    return sum;
}

Expression& Expression::operator+=(const Expression& other) {
    terms.insert(terms.end(), other.terms.begin(), other.terms.end());
    constant += other.constant;
    return *this;
}

Expression& Expression::operator-=(const Expression& other) {
    terms.reserve(terms.size() + other.terms.size());
    // Subtracting appends negated terms: x - x becomes two terms, 1 and -1, until it is reduced.
    for (const Term& term : other.terms) terms.push_back(Term{term.variable, -term.coefficient});
    constant -= other.constant;
    return *this;
}

Expression& Expression::operator*=(double factor) {
    // A factor of zero leaves the terms in place with zero coefficients; reduced() removes them.
    for (Term& term : terms) term.coefficient *= factor;
    constant *= factor;
    return *this;
}

Expression& Expression::operator/=(double divisor) {
    for (Term& term : terms) term.coefficient /= divisor;
    constant /= divisor;
    return *this;
}

Expression operator*(const Variable& variable, double coefficient) { return Term{variable, coefficient}; }
Expression operator*(double coefficient, const Variable& variable) { return Term{variable, coefficient}; }
// Stored as a coefficient: x / 2 becomes 0.5 x.
Expression operator/(const Variable& variable, double divisor) { return Term{variable, 1.0 / divisor}; }
Expression operator-(const Variable& variable) { return Term{variable, -1.0}; }
Expression operator+(const Variable& lhs, const Variable& rhs) { return Expression({Term{lhs, 1.0}, Term{rhs, 1.0}}); }
Expression operator-(const Variable& lhs, const Variable& rhs) { return Expression({Term{lhs, 1.0}, Term{rhs, -1.0}}); }
Expression operator+(const Variable& lhs, double rhs) { return Expression({Term{lhs, 1.0}}, rhs); }
Expression operator-(const Variable& lhs, double rhs) { return Expression({Term{lhs, 1.0}}, -rhs); }
Expression operator+(double lhs, const Variable& rhs) { return Expression({Term{rhs, 1.0}}, lhs); }
Expression operator-(double lhs, const Variable& rhs) { return Expression({Term{rhs, -1.0}}, lhs); }

// The left side is taken by value, so the compound operator works on a copy and the caller's
// expression stays as it was.
Expression operator+(Expression lhs, const Expression& rhs) { return lhs += rhs; }
Expression operator-(Expression lhs, const Expression& rhs) { return lhs -= rhs; }
Expression operator+(Expression lhs, double rhs) {
    lhs.constant += rhs;
    return lhs;
}
Expression operator-(Expression lhs, double rhs) {
    lhs.constant -= rhs;
    return lhs;
}
Expression operator+(double lhs, Expression rhs) {
    rhs.constant += lhs;
    return rhs;
}
Expression operator-(double lhs, Expression rhs) {
    // Negates first and adds the number after, so the number keeps its sign: 2 - (x + 1) goes to
    // -x - 1 and then to -x + 1.
    rhs *= -1.0;
    rhs.constant += lhs;
    return rhs;
}
Expression operator*(Expression expression, double factor) { return expression *= factor; }
Expression operator*(double factor, Expression expression) { return expression *= factor; }
Expression operator/(Expression expression, double divisor) { return expression /= divisor; }
Expression operator-(Expression expression) { return expression *= -1.0; }

}  // namespace qor::platform::layout
