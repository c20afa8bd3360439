/*
 * Tests expression arithmetic, the merging of terms, the form in which constraints are stored, and
 * the identity of variables and constraints. The arithmetic cases sit in a table and are evaluated
 * by one helper at fixed values; the other tests look at terms, coefficients and container
 * behaviour directly.
 */
#include "qor/platform/ui/layout/Expression.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <unordered_set>

#include "qor/platform/ui/layout/Constraint.h"

namespace qor::platform::layout {
namespace {

// Evaluates at x = 3, y = 5.
double at(const Expression& e, const Variable& x, const Variable& y) {
    // The parameters are const, so the value is set through a temporary copy. This works because
    // copies share one variable, and it changes the caller's x as well.
    Variable(x).setValue(3);
    Variable(y).setValue(5);
    return e.value();
}

TEST(ExpressionTest, OperatorsBuildTheExpectedForms) {
    Variable x("x"), y("y");
    struct Case {
        const char* text;
        Expression expression;
        double value;
    };
    // Expected values are worked out by hand for x = 3 and y = 5: 2-(x+y) is 2 - 8 = -6, and
    // -(x-y+1) is -(3 - 5 + 1) = 1.
    const Case cases[] = {
        {"2x", x * 2.0, 6},
        {"2x (left)", 2.0 * x, 6},
        {"x/2", x / 2.0, 1.5},
        {"-x", -x, -3},
        {"x+y", x + y, 8},
        {"x-y", x - y, -2},
        {"x+1", x + 1.0, 4},
        {"x-1", x - 1.0, 2},
        {"1+x", 1.0 + x, 4},
        {"1-x", 1.0 - x, -2},
        {"(x+y)+(x-y)", (x + y) + (x - y), 6},
        {"(x+y)-(x-y)", (x + y) - (x - y), 10},
        {"(x+y)+2", (x + y) + 2.0, 10},
        {"(x+y)-2", (x + y) - 2.0, 6},
        {"2+(x+y)", 2.0 + (x + y), 10},
        {"2-(x+y)", 2.0 - (x + y), -6},
        {"(x+y)*3", (x + y) * 3.0, 24},
        {"3*(x+y)", 3.0 * (x + y), 24},
        {"(x+y)/4", (x + y) / 4.0, 2},
        {"-(x-y+1)", -(x - y + 1.0), 1},
        {"x + (2y - 1)", x + (2.0 * y - 1.0), 12},
        {"int coefficient", x * 2 + 1, 7},
        {"number", Expression(7.5), 7.5},
    };
    // The expressions were built before the variables got their values, so this also shows that
    // they refer to variables and don't store numbers read from them.
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(at(c.expression, x, y), c.value) << c.text;
}

TEST(ExpressionTest, ReducedMergesTermsInFirstAppearanceOrderAndDropsZeros) {
    Variable x("x"), y("y"), z("z");
    // The y terms cancel (2 - 2), z starts at zero, and x adds up to 1 + 0.5. Only x remains, so
    // it is term 0 although y came first.
    const Expression e = Expression({Term{y, 2.0}, Term{x, 1.0}, Term{y, -2.0}, Term{z, 0.0}, Term{x, 0.5}}, 4.0);
    const Expression r = e.reduced();
    ASSERT_EQ(r.terms.size(), 1u);
    EXPECT_TRUE(r.terms[0].variable == x);
    EXPECT_DOUBLE_EQ(r.terms[0].coefficient, 1.5);
    EXPECT_DOUBLE_EQ(r.constant, 4.0);
}

TEST(ConstraintTest, ExpressionIsLeftMinusRightReduced) {
    Variable x("x"), y("y");
    // Moving the right side over gives x - 2x = -x and -(-y) = +y, with 10 staying as the
    // constant. With four arguments, 750 is the priority.
    const Constraint c(x + 10.0, Relation::lessOrEqual, 2.0 * x - y, 750);
    ASSERT_EQ(c.expression().terms.size(), 2u);
    EXPECT_TRUE(c.expression().terms[0].variable == x);
    EXPECT_DOUBLE_EQ(c.expression().terms[0].coefficient, -1.0);
    EXPECT_TRUE(c.expression().terms[1].variable == y);
    EXPECT_DOUBLE_EQ(c.expression().terms[1].coefficient, 1.0);
    EXPECT_DOUBLE_EQ(c.expression().constant, 10.0);
    EXPECT_EQ(c.relation(), Relation::lessOrEqual);
    EXPECT_EQ(c.priority(), 750.0);
    EXPECT_FALSE(c.isRequired());
}

TEST(HandleTest, VariablesAndConstraintsCompareByIdentity) {
    Variable a("same"), b("same");
    Variable copy = a;
    copy.setValue(12);
    EXPECT_EQ(a.value(), 12);  // a copy is the same variable
    EXPECT_TRUE(a == copy);
    EXPECT_FALSE(a == b);  // same name, different variable
    EXPECT_TRUE(a < b);    // creation order
    // Inserted as b, a, copy: the copy adds no element, and a comes first because it was created
    // first, not because of its place in the list.
    std::set<Variable> ordered{b, a, copy};
    EXPECT_EQ(ordered.size(), 2u);
    EXPECT_TRUE(*ordered.begin() == a);
    std::unordered_set<Variable> hashed{a, b, copy};
    EXPECT_EQ(hashed.size(), 2u);

    const Constraint c1(Expression(a), Relation::equal, Expression(1.0));
    // Same content as c1 but built separately, so it has its own data and id and must not compare
    // equal.
    const Constraint c2(Expression(a), Relation::equal, Expression(1.0));
    const Constraint c1Copy = c1;
    EXPECT_TRUE(c1 == c1Copy);
    EXPECT_FALSE(c1 == c2);
    EXPECT_TRUE(c1 < c2);
    std::map<Constraint, int> byConstraint{{c2, 2}, {c1, 1}};
    // The map was given c2 first; c1 has the smaller id and so leads.
    EXPECT_EQ(byConstraint.begin()->second, 1);
    // The hash uses the id, so the copy falls together with c1 while c2 stays separate.
    std::unordered_set<Constraint> constraints{c1, c2, c1Copy};
    EXPECT_EQ(constraints.size(), 2u);
}

}  // namespace
}  // namespace qor::platform::layout
