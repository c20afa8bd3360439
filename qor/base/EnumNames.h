// Public: the name table behind every named enum's text and parsing.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>
#include <type_traits>

// The names of an enum's cases, from one table per enum. The enum's header declares it next to the cases:
//
//     enum class QORErrorLevel { warning, error, fatal };
//
//     template <>
//     struct EnumNames<QORErrorLevel> {
//         static constexpr std::array<EnumName<QORErrorLevel>, 3> table{{
//             {QORErrorLevel::warning, "warning"},
//             {QORErrorLevel::error, "error"},
//             {QORErrorLevel::fatal, "fatal"},
//         }};
//     };
//
// and gets toString(level), fromString<QORErrorLevel>("fatal") and allCases<QORErrorLevel>(). The table is
// checked when it is first used: one row per case in declaration order, no name twice, and no case after the
// last row, so a case added to the enum without its row does not build.
//
// A case that has further texts or values (a wire name, a display name, a numeric code) keeps them as more
// columns of its row rather than in a second table: the table's rows are then a struct with `value` and `name`
// and the other columns, and enumRow(value) gives the whole row.
//
// The check runs where a table is first used. A public header's readers of the columns are therefore declared
// there and defined in the enum's .cpp file: the check then runs once in the library, not in every host.
namespace qor {

template <class E>
struct EnumName {
    E value;
    // The case's raw text where the enum has one, else the case name.
    std::string_view name;
};

// Specialised for each named enum with a `table` of rows.
template <class E>
struct EnumNames;

template <class E>
concept NamedEnum = std::is_enum_v<E> && requires { EnumNames<E>::table; };

namespace enum_names {

// Whether V is one of its enum's declared cases, read from how the compiler spells the template argument:
// a declared case by its name, any other value as a cast ("(Kind)3").
template <auto V>
consteval bool isDeclaredCase() {
    constexpr std::string_view text = __PRETTY_FUNCTION__;
    constexpr std::size_t start = text.find("V = ");
    static_assert(start != std::string_view::npos, "unknown compiler spelling of template arguments");
    constexpr std::size_t end = text.find_first_of(";]", start);
    constexpr std::string_view value = text.substr(start + 4, end - start - 4);
    if (value.empty() || value.front() != '(') return true;
    // "(anonymous namespace)::Kind::a" is a case; "((anonymous namespace)::Kind)3" and "(Kind)-1" are not.
    const std::size_t close = value.rfind(')');
    return close + 1 < value.size() && value[close + 1] == ':';
}

template <class E, std::size_t N, class Row>
consteval bool namesEveryCaseOnce(const std::array<Row, N>& rows) {
    using Raw = std::underlying_type_t<E>;
    for (std::size_t i = 0; i < N; ++i) {
        if (static_cast<std::size_t>(static_cast<Raw>(rows[i].value)) != i) return false;
        if (rows[i].name.empty()) return false;
        for (std::size_t j = 0; j < i; ++j) {
            if (rows[j].name == rows[i].name) return false;
        }
    }
    return true;
}

template <NamedEnum E>
constexpr const auto& table() {
    constexpr const auto& rows = EnumNames<E>::table;
    static_assert(namesEveryCaseOnce<E>(rows), "an enum's rows must be its cases 0, 1, 2... in order, each name once");
    static_assert(!isDeclaredCase<static_cast<E>(rows.size())>(), "a case of the enum has no row in its table");
    return rows;
}

}  // namespace enum_names

template <NamedEnum E>
constexpr const auto& enumRow(E value) {
    return enum_names::table<E>()[static_cast<std::size_t>(value)];
}

template <NamedEnum E>
constexpr std::string_view toString(E value) {
    return enumRow(value).name;
}

// The case whose name is exactly `text` (case-sensitive, untrimmed); no value for any other text.
template <NamedEnum E>
constexpr std::optional<E> fromString(std::string_view text) {
    for (const auto& row : enum_names::table<E>()) {
        if (row.name == text) return row.value;
    }
    return std::nullopt;
}

namespace enum_names {
template <NamedEnum E>
inline constexpr auto kAllCases = [] {
    constexpr const auto& rows = table<E>();
    std::array<E, rows.size()> cases{};
    for (std::size_t i = 0; i < rows.size(); ++i) cases[i] = rows[i].value;
    return cases;
}();
}  // namespace enum_names

// Every case in declaration order.
template <NamedEnum E>
constexpr const auto& allCases() {
    return enum_names::kAllCases<E>;
}

}  // namespace qor
