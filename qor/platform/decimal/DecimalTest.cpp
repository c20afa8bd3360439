/*
 * Feeds Decimal text, doubles or integers, runs one operation and mostly compares the canonical
 * text, so a stray digit or sign fails a case as surely as a wrong value. Tables carry the
 * rounding and text cases; the other tests pin arithmetic, the 38-digit limit, the ends of the
 * range and comparison. The tests share no state, so their order does not matter.
 */
#include "qor/platform/decimal/Decimal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace qor::platform {
namespace {

// Text that does not parse records a failure and yields not a number, so the calling test carries
// on instead of reading an empty optional.
Decimal dec(std::string_view text) {
    const auto value = Decimal::parse(text);
    EXPECT_TRUE(value.has_value()) << text;
    return value.value_or(Decimal::notANumber());
}

TEST(DecimalTest, RoundingTable) {
    using R = DecimalRounding;
    struct Case {
        const char* value;
        int scale;
        R mode;
        const char* expected;
    };
    // Both signs matter because up and down follow the number line, not the magnitude: at scale 1,
    // -1.01 goes up to -1 and down to -1.1. With bankers, 2.345 and 2.355 are ties and end on the
    // even digits 4 and 6, while 2.3451 is past the tie and becomes 2.35. A negative value that
    // rounds to zero loses its sign.
    const Case cases[] = {
        {"2.345", 2, R::plain, "2.35"},   {"-2.345", 2, R::plain, "-2.35"},  {"2.344999", 2, R::plain, "2.34"},
        {"0.125", 2, R::plain, "0.13"},   {"-0.125", 2, R::plain, "-0.13"},  {"3.5", 0, R::plain, "4"},
        {"-3.5", 0, R::plain, "-4"},      {"0.5", 0, R::plain, "1"},         {"0.49", 0, R::plain, "0"},
        {"-0.4", 0, R::plain, "0"},       {"9.995", 2, R::plain, "10"},      {"1.2", 5, R::plain, "1.2"},
        {"1250", -2, R::plain, "1300"},   {"0.0001", 2, R::plain, "0"},      {"2.345", 2, R::bankers, "2.34"},
        {"2.355", 2, R::bankers, "2.36"}, {"2.3451", 2, R::bankers, "2.35"}, {"0.5", 0, R::bankers, "0"},
        {"1.01", 1, R::up, "1.1"},        {"-1.01", 1, R::up, "-1"},         {"1.09", 1, R::down, "1"},
        {"-1.01", 1, R::down, "-1.1"},    {"-1.09", 1, R::towardZero, "-1"}, {"0.0001", 2, R::up, "0.01"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(dec(c.value).rounded(c.scale, c.mode).toString(), c.expected)
            << c.value << " scale " << c.scale << " mode " << static_cast<int>(c.mode);
    }
}

TEST(DecimalTest, ArithmeticAsTheDecimalHelpersUseIt) {
    // mul rounds to 2 places, div to a scale, both half away from zero, operands taken from doubles.
    auto mul = [](double a, double b) {
        // The optionals are dereferenced unchecked, so only finite operands may be passed.
        return (*Decimal::fromDouble(a) * *Decimal::fromDouble(b)).rounded(2).toDouble();
    };
    auto div = [](double a, double b, int scale) {
        return (*Decimal::fromDouble(a) / *Decimal::fromDouble(b)).rounded(scale).toDouble();
    };
    EXPECT_EQ(mul(1.234, 1), 1.23);
    EXPECT_EQ(mul(0.125, 1), 0.13);
    EXPECT_EQ(mul(-0.125, 1), -0.13);
    EXPECT_EQ(div(7, 2, 0), 4.0);
    EXPECT_EQ(div(-7, 2, 0), -4.0);
    EXPECT_EQ(div(1, 3, 0), 0.0);
    EXPECT_EQ(div(1, 3, 4), 0.3333);
    EXPECT_EQ(div(2, 3, 2), 0.67);
    // Adding the two doubles directly would not give the double 0.3; going through their shortest
    // text makes the sum exact.
    EXPECT_EQ((*Decimal::fromDouble(0.1) + *Decimal::fromDouble(0.2)).toString(), "0.3");
    EXPECT_EQ((dec("1") - dec("0.001")).toString(), "0.999");
    EXPECT_EQ((dec("-5") + dec("5")).toString(), "0");
}

TEST(DecimalTest, ThirtyEightSignificantDigits) {
    const Decimal third = dec("1") / dec("3");
    EXPECT_EQ(third.toString(), "0." + std::string(38, '3'));
    // The 39th digit would be another 6, so the 38th rounds up to 7.
    EXPECT_EQ((dec("2") / dec("3")).toString(), "0." + std::string(37, '6') + "7");
    // 39 nines round up to a power of ten.
    EXPECT_EQ(dec(std::string(39, '9')).toString(), "1" + std::string(39, '0'));
    // The 38 digits before the point use up the precision, so the .5 is a tie and moves the last 8
    // to 9.
    EXPECT_EQ(dec("12345678901234567890123456789012345678.5").toString(), "12345678901234567890123456789012345679");
    // Adding something far below the last digit changes nothing.
    EXPECT_EQ((dec("1e10") + dec("1e-20")).toString(), "10000000000.00000000000000000001");
    // This sum would need 51 digits, from 10^30 down to 10^-20, so the small part is rounded off;
    // the sum above needs 31 and stays exact.
    EXPECT_EQ((dec("1e30") + dec("1e-20")).toString(), "1" + std::string(30, '0'));
}

TEST(DecimalTest, CanonicalText) {
    struct Case {
        const char* input;
        const char* text;
    };
    const Case cases[] = {
        {"1.50", "1.5"}, {"1000", "1000"},     {"1e3", "1000"}, {"-0.001", "-0.001"},
        {"0.000", "0"},  {"-0", "0"},          {"+12.0", "12"}, {".5", "0.5"},
        {"5.", "5"},     {"1.5E-3", "0.0015"}, {"007", "7"},    {"-12345.6789", "-12345.6789"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(dec(c.input).toString(), c.text) << c.input;
    }
    for (std::string_view bad : {"", "-", ".", "1e", "1,5", " 1", "1 ", "0x10", "1e+", "abc", "1.2.3"}) {
        EXPECT_FALSE(Decimal::parse(bad)) << bad;
    }
}

TEST(DecimalTest, DoublesAndLimits) {
    EXPECT_EQ(Decimal::fromDouble(0.1)->toString(), "0.1");
    EXPECT_EQ(Decimal::fromDouble(-2.5e-5)->toString(), "-0.000025");
    EXPECT_EQ(Decimal::fromDouble(1e20)->toString(), "100000000000000000000");
    // Infinity and NaN give an empty optional, whereas a finite double that is too large gives a
    // Decimal that is not a number. Callers have to check for both.
    EXPECT_FALSE(Decimal::fromDouble(std::numeric_limits<double>::quiet_NaN()));
    EXPECT_FALSE(Decimal::fromDouble(std::numeric_limits<double>::infinity()));
    EXPECT_TRUE(Decimal::fromDouble(1e300)->isNaN());  // beyond the decimal range
    // Too small a value becomes zero, unlike too large a one.
    EXPECT_EQ(Decimal::fromDouble(1e-200)->toString(), "0");
    // The magnitude of INT64_MIN does not fit in an int64, so negating it as one would overflow.
    EXPECT_EQ(Decimal::fromInt64(INT64_MIN).toString(), "-9223372036854775808");
    EXPECT_EQ(dec("123.456").toDouble(), 123.456);
    EXPECT_TRUE((dec("1") / dec("0")).isNaN());
    EXPECT_TRUE(std::isnan((dec("1") / dec("-0")).toDouble()));
    EXPECT_EQ(Decimal::notANumber().toString(), "NaN");
    EXPECT_TRUE((dec("9e165") * dec("10")).isNaN());
}

TEST(DecimalTest, ComparisonIsByValue) {
    EXPECT_EQ(dec("1.50"), dec("1.5"));
    EXPECT_LT(dec("-2"), dec("1e-100"));
    EXPECT_GT(dec("1e-127"), dec("0"));
    // The operands differ far beyond the precision of a double, so a comparison through doubles
    // would call them equal.
    EXPECT_LT(dec("0.1"), dec("0.10000000000000000000000000000000000001"));
    EXPECT_NE(Decimal::notANumber(), Decimal::notANumber());
    EXPECT_EQ(Decimal::notANumber() <=> dec("1"), std::partial_ordering::unordered);
}

}  // namespace
}  // namespace qor::platform
