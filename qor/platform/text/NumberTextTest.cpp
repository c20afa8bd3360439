/*
 * Pins down the number texts at the points where they change form or stop being accepted. Most
 * tests walk a table of inputs and expected results and print the input on failure, while the
 * description tests also parse their output back to prove that no precision is lost. NaN is tested
 * apart from equality, since it is unequal even to itself. The last test changes the process
 * locale and has to restore it for the tests that follow.
 */
#include "qor/platform/text/NumberText.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>

namespace qor::platform::text {
namespace {

TEST(NumberTextTest, IntegerTextRule) {
    struct Case {
        std::string text;
        std::optional<std::int64_t> value;
    };
    // Both ends of the 64-bit range stand next to their first neighbour outside it, so a limit
    // that is off by one shows up.
    const Case cases[] = {
        {"42", 42},
        {"+7", 7},
        {"-0", 0},
        {"-15", -15},
        {"007", 7},
        {"9223372036854775807", INT64_MAX},
        {"-9223372036854775808", INT64_MIN},
        {"9223372036854775808", std::nullopt},
        {"-9223372036854775809", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {"+-1", std::nullopt},
        {"--1", std::nullopt},
        {" 42", std::nullopt},
        {"4 2", std::nullopt},
        {"1.0", std::nullopt},
        {"1e3", std::nullopt},
        {"0x10", std::nullopt},
        {"\u0661", std::nullopt},  // Arabic-Indic digit one
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parseInt64(c.text), c.value) << c.text;
    }
}

TEST(NumberTextTest, DoubleParserAcceptsWholeCLocaleLiterals) {
    struct Case {
        std::string text;
        std::optional<double> value;
    };
    const double inf = std::numeric_limits<double>::infinity();
    // The entry with an inner null gives its length of 2 explicitly; built from the bare literal,
    // the string would end at the null and be a valid "1".
    const Case cases[] = {
        {"2.5", 2.5},          {"-3", -3.0},          {"1e3", 1000.0},      {"+.5", 0.5},
        {"5.", 5.0},           {"1E-2", 0.01},        {"0x1p3", 8.0},       {"inf", inf},
        {"-Infinity", -inf},   {"1e400", inf},        {"1e-400", 0.0},      {"", std::nullopt},
        {" 1", std::nullopt},  {"\n1", std::nullopt}, {"1 ", std::nullopt}, {"1,5", std::nullopt},
        {"abc", std::nullopt}, {"1e", std::nullopt},  {".", std::nullopt},  {std::string("1\0", 2), std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parseDouble(c.text), c.value) << c.text;
    }
    const auto nan = parseDouble("nan");
    ASSERT_TRUE(nan);
    EXPECT_TRUE(std::isnan(*nan));

    // Short and long texts are read alike, also around the length kept on the stack.
    for (std::size_t zeros : {57u, 58u, 59u, 60u, 200u}) {  // texts of 62 to 65 characters, and a long one
        // The fraction and the exponent cancel out: with 57, 56 zeros and a 1 make 1e-57, and
        // "e57" brings it back to exactly 1.
        const std::string text = "0." + std::string(zeros - 1, '0') + "1e" + std::to_string(zeros);
        EXPECT_EQ(parseDouble(text), 1.0) << text;
        // One trailing character must spoil the text on both the stack and the heap path.
        EXPECT_EQ(parseDouble(text + "x"), std::nullopt) << text;
    }
}

TEST(NumberTextTest, DescriptionIsShortestRoundTrip) {
    struct Case {
        double value;
        const char* text;
    };
    // Just above 2^54 doubles lie 4 apart, so 18014398509481988 is the first value past the plain
    // form. 9007199254740993 is 2^53 + 1, which no double holds; the literal itself rounds to the
    // even neighbour ending in 992.
    const Case cases[] = {
        {12.5, "12.5"},
        {100.0, "100.0"},
        {0.1, "0.1"},
        {-2.0, "-2.0"},
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {0.0001, "0.0001"},
        {0.00001, "1e-05"},
        {1.5e-7, "1.5e-07"},
        {1e20, "1e+20"},
        {1.5e300, "1.5e+300"},
        {18014398509481984.0, "18014398509481984.0"},  // 2^54
        {18014398509481988.0, "1.8014398509481988e+16"},
        {9007199254740993.0, "9007199254740992.0"},
        {1.0 / 3.0, "0.3333333333333333"},
        {std::numeric_limits<double>::infinity(), "inf"},
        {-std::numeric_limits<double>::infinity(), "-inf"},
        {std::numeric_limits<double>::quiet_NaN(), "nan"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(doubleDescription(c.value), c.text);
        // Infinities and NaN are compared as text alone. For -0.0 the text carries the sign check,
        // since -0.0 equals 0.0.
        if (std::isfinite(c.value)) {
            EXPECT_EQ(parseDouble(doubleDescription(c.value)), c.value) << c.text;
        }
    }
}

TEST(NumberTextTest, FloatDescriptionUsesTheFloatsOwnShortestDigits) {
    struct Case {
        float value;
        const char* text;
    };
    // 33554432 is 2^25, above the float limit for the plain form, so it gets an exponent although
    // it is whole.
    const Case cases[] = {
        {0.3f, "0.3"},  // the double of it would be 0.30000001192092896
        {1.0f, "1.0"},
        {0.001f, "0.001"},
        {-0.0f, "-0.0"},
        {16777216.0f, "16777216.0"},  // 2^24
        {33554432.0f, "3.3554432e+07"},
        {std::numeric_limits<float>::infinity(), "inf"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(floatDescription(c.value), c.text);
        if (std::isfinite(c.value)) {
            // The text is parsed as a double and then narrowed, because the double nearest to 0.3
            // is not the value that 0.3f holds.
            EXPECT_EQ(static_cast<float>(*parseDouble(floatDescription(c.value))), c.value) << c.text;
        }
    }
}

TEST(NumberTextTest, NumberTextPrefersIntegers) {
    EXPECT_EQ(numberText(12.0), "12");
    EXPECT_EQ(numberText(-0.0), "0");
    EXPECT_EQ(numberText(12.5), "12.5");
    // The range is lopsided: 2^63 does not fit and falls back to the exponent form, while -2^63
    // fits and stays an integer.
    EXPECT_EQ(numberText(9223372036854775808.0), "9.223372036854776e+18");
    EXPECT_EQ(numberText(-9223372036854775808.0), "-9223372036854775808");
    EXPECT_EQ(numberText(std::numeric_limits<double>::quiet_NaN()), std::nullopt);
    EXPECT_EQ(numberText(std::numeric_limits<double>::infinity()), std::nullopt);
}

TEST(NumberTextTest, CheckedConversionsNeverTrap) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(exactInt64(3.0), 3);
    EXPECT_EQ(exactInt64(3.5), std::nullopt);
    EXPECT_EQ(exactInt64(-0.0), 0);
    EXPECT_EQ(exactInt64(9223372036854775808.0), std::nullopt);
    EXPECT_EQ(exactInt64(-9223372036854775808.0), INT64_MIN);
    EXPECT_EQ(exactInt64(nan), std::nullopt);
    // Truncation goes toward zero, so -3.9 gives -3 and not -4.
    EXPECT_EQ(truncatedInt64(-3.9), -3);
    EXPECT_EQ(truncatedInt64(inf), std::nullopt);
    EXPECT_EQ(truncatedInt64(1e19), std::nullopt);
    EXPECT_EQ(saturatingInt64(1e19), INT64_MAX);
    // Infinity is clamped like any other value out of range, whereas truncatedInt64 refuses it.
    EXPECT_EQ(saturatingInt64(-inf), INT64_MIN);
    EXPECT_EQ(saturatingInt64(nan), 0);
}

TEST(NumberTextTest, FormattingIgnoresTheHostLocale) {
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    // Copied at once, because a later setlocale call may overwrite the text that the pointer
    // refers to.
    const std::string saved = previous ? previous : "C";
    // A host that switched to a decimal-comma locale (when one is installed) must not change our texts.
    const bool switched = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
    // These checks must hold whether or not the switch succeeded; without the German locale they
    // run under the current one.
    EXPECT_EQ(formatC("%.2f", 0.5), "0.50");
    EXPECT_EQ(formatC("%.2f", 1e20), "100000000000000000000.00");
    EXPECT_EQ(formatC("%s=%d", "n", 7), "n=7");
    EXPECT_EQ(parseDouble("2.5"), 2.5);
    // 300 characters do not fit the 256-byte stack buffer of formatC, so this takes the second
    // formatting pass; the final "1" shows that the end was not cut off.
    const std::string longText = formatC("%0300d", 1);
    EXPECT_EQ(longText.size(), 300u);
    EXPECT_EQ(longText.back(), '1');
    // The checks above are EXPECT and not ASSERT, so a failed one still reaches this restore.
    if (switched) std::setlocale(LC_NUMERIC, saved.c_str());
}

}  // namespace
}  // namespace qor::platform::text
