/*
 * Pins down the enum name tables largely at compile time, so a broken rule stops the build before
 * a test can run. Two small enums get real tables, one plain and one with extra columns. Faulty
 * row arrays go straight to the checker instead, because the same rows behind toString would fail
 * to compile rather than yield false.
 */
#include "qor/base/EnumNames.h"

#include <gtest/gtest.h>

#include <string>

namespace qor {

enum class Fruit { apple, pear, plum };

template <>
struct EnumNames<Fruit> {
    // The last name differs from its case's identifier, which lets the checks below show that the
    // text comes from the row.
    static constexpr std::array<EnumName<Fruit>, 3> table{{
        {Fruit::apple, "apple"},
        {Fruit::pear, "pear"},
        {Fruit::plum, "PLUM"},
    }};
};

// A table with further columns per case.
enum class Size { small, large };

struct SizeRow {
    Size value;
    std::string_view name;
    std::string_view display;
    int points;
};

template <>
struct EnumNames<Size> {
    static constexpr std::array<SizeRow, 2> table{{
        {Size::small, "small", "小", 1},
        {Size::large, "large", "大", 3},
    }};
};

namespace {

enum class Local { a, b };
enum class Gap : int { a = 0, c = 2 };
struct Holder {
    enum class Nested { x };
};

// Which enum values the compiler spells as declared cases.
static_assert(enum_names::isDeclaredCase<Fruit::plum>());
static_assert(!enum_names::isDeclaredCase<static_cast<Fruit>(3)>());
static_assert(!enum_names::isDeclaredCase<static_cast<Fruit>(-1)>());
static_assert(enum_names::isDeclaredCase<Local::b>());
// Where the compiler writes the unnamed namespace in parentheses, this cast has two closing ones;
// the last is followed by 2, not a colon, so it is no case.
static_assert(!enum_names::isDeclaredCase<static_cast<Local>(2)>());
static_assert(enum_names::isDeclaredCase<Holder::Nested::x>());
static_assert(!enum_names::isDeclaredCase<static_cast<Gap>(1)>());

// What the table check refuses.
constexpr std::array<EnumName<Fruit>, 3> kOutOfOrder{
    {{Fruit::pear, "pear"}, {Fruit::apple, "apple"}, {Fruit::plum, "plum"}}};
constexpr std::array<EnumName<Fruit>, 3> kNameTwice{{{Fruit::apple, "a"}, {Fruit::pear, "a"}, {Fruit::plum, "plum"}}};
constexpr std::array<EnumName<Fruit>, 2> kShort{{{Fruit::apple, "apple"}, {Fruit::pear, "pear"}}};
// Row 0 holds pear, whose value is 1, so the first index comparison already fails.
static_assert(!enum_names::namesEveryCaseOnce<Fruit>(kOutOfOrder));
static_assert(!enum_names::namesEveryCaseOnce<Fruit>(kNameTwice));
// A short table is in order; the case after its last row is what gives it away.
static_assert(enum_names::namesEveryCaseOnce<Fruit>(kShort));
// Two rows make the probed value 2, which is plum, so table() would refuse to compile.
static_assert(enum_names::isDeclaredCase<static_cast<Fruit>(kShort.size())>());

static_assert(toString(Fruit::plum) == "PLUM");
static_assert(fromString<Fruit>("pear") == Fruit::pear);
static_assert(allCases<Fruit>().size() == 3);

TEST(EnumNamesTest, NamesAndCasesComeFromTheOneTable) {
    for (Fruit fruit : allCases<Fruit>()) EXPECT_EQ(fromString<Fruit>(toString(fruit)), fruit);
    EXPECT_EQ(allCases<Fruit>(), (std::array<Fruit, 3>{Fruit::apple, Fruit::pear, Fruit::plum}));
    for (const char* other : {"Apple", "plum", " apple", "", "apple "}) {
        EXPECT_EQ(fromString<Fruit>(other), std::nullopt) << other;
    }
}

TEST(EnumNamesTest, FurtherColumnsLiveInTheSameRow) {
    EXPECT_EQ(toString(Size::large), "large");
    EXPECT_EQ(enumRow(Size::small).display, "小");
    EXPECT_EQ(enumRow(Size::large).points, 3);
    EXPECT_EQ(fromString<Size>("large"), Size::large);
}

}  // namespace
}  // namespace qor
