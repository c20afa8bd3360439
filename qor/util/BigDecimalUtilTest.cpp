/*
 * Checks the decimal operations on a table of finite cases, then on infinite and NaN operands,
 * then on products outside the decimal range. Each table row names an operation that apply() maps
 * to a call, and the result is compared exactly with the expected double.
 */
#include "qor/util/BigDecimalUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace qor {
namespace {

struct RoundingCase {
    const char* operation;
    double a;
    double b;
    std::int64_t scale;  // for div only
    double expected;
};

double apply(const RoundingCase& c) {
    const std::string op = c.operation;
    if (op == "add") return BigDecimalUtil::add(c.a, c.b);
    if (op == "sub") return BigDecimalUtil::sub(c.a, c.b);
    if (op == "mul") return BigDecimalUtil::mul(c.a, c.b);
    if (op == "div") return BigDecimalUtil::div(c.a, c.b);
    // Any name not matched above, "divScale" in the table, reaches the overload with a scale; the
    // other operations ignore that field.
    return BigDecimalUtil::div(c.a, c.b, c.scale);
}

TEST(BigDecimalUtilTest, RoundsHalfAwayFromZeroInDecimal) {
    const std::vector<RoundingCase> cases = {
        {"add", 0.1, 0.2, 0, 0.3},  // decimal, so not 0.30000000000000004
        {"sub", 0.3, 0.1, 0, 0.2},
        {"sub", 1.0, 1.0, 0, 0.0},
        {"mul", 1.234, 1, 0, 1.23},
        {"mul", 0.125, 1, 0, 0.13},
        {"mul", -0.125, 1, 0, -0.13},
        {"mul", 2.345, 1, 0, 2.35},
        {"mul", -2.345, 1, 0, -2.35},
        {"mul", 1.005, 1, 0, 1.01},  // the binary value lies below 1.005; the decimal form does not
        {"mul", 0.1, 0.3, 0, 0.03},
        {"mul", 12345.678, 100, 0, 1234567.8},
        {"div", 7, 2, 0, 4},
        {"div", -7, 2, 0, -4},
        {"div", 5, 2, 0, 3},
        {"div", 1, 3, 0, 0},
        {"div", 5, 0, 0, 0},
        {"div", 5, -0.0, 0, 0},
        {"div", 0, 0, 0, 0},
        {"divScale", 1, 3, 4, 0.3333},
        {"divScale", 2, 3, 2, 0.67},
        {"divScale", -2, 3, 2, -0.67},
        {"divScale", 1, 3, -2, 0},
        {"divScale", 7, 2, 0, 4},
        {"divScale", 1, 8, 2, 0.13},
        {"divScale", 1, 8, 40000, 0.125},  // scales past the limit are held to it
        {"divScale", 1, 0, 5, 0},
        {"divScale", 22, 7, 10, 3.1428571429},
    };
    for (const RoundingCase& c : cases) {
        // EXPECT_EQ compares doubles without tolerance, so add(0.1, 0.2) has to give the very
        // double written as 0.3. Zero and negative zero still count as equal.
        EXPECT_EQ(apply(c), c.expected) << c.operation << "(" << c.a << ", " << c.b << ", " << c.scale << ")";
    }
}

TEST(BigDecimalUtilTest, NonFiniteOperandsTakeTheFloatingPointResult) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(BigDecimalUtil::add(inf, 1), inf);
    EXPECT_EQ(BigDecimalUtil::mul(-inf, 2), -inf);
    EXPECT_TRUE(std::isnan(BigDecimalUtil::sub(nan, 1)));
    // The fallback divides plainly, and 1 over infinity is exactly 0.
    EXPECT_EQ(BigDecimalUtil::div(1, inf), 0);
    EXPECT_TRUE(std::isnan(BigDecimalUtil::div(1, nan, 2)));
    EXPECT_EQ(BigDecimalUtil::div(inf, 0), 0) << "division by zero is checked first";
}

TEST(BigDecimalUtilTest, ResultsPastTheDecimalRangeAreNotANumber) {
    // 1e200 would fit a double, but both operands are finite, so the product is made in decimal
    // and comes back as NaN instead of taking the fallback.
    EXPECT_TRUE(std::isnan(BigDecimalUtil::mul(1e100, 1e100)));
    // At the small end the result is 0 rather than NaN; 1e-200 has nothing left at two decimal
    // places.
    EXPECT_EQ(BigDecimalUtil::mul(1e-100, 1e-100), 0);
}

}  // namespace
}  // namespace qor
