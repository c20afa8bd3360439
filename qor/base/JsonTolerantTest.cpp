/*
 * Checks the tolerant readers against one table of rows, each naming a reader, an input and the
 * expected outcome. For a row, the test looks the reader up by name, turns the input into a JSON
 * value, runs the reader and compares. Results of different types fit one table because they are
 * first brought into a common variant, which also keeps the two kinds of miss apart. A new reader
 * needs an entry in the map before a row can name it.
 */
#include "qor/base/JsonTolerant.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <map>
#include <string>
#include <variant>

#include "qor/platform/json/JsonValue.h"

namespace qor {
namespace {

using platform::JsonValue;

// What a reader gives: a value, or a miss of either kind.
using Outcome = std::variant<JsonMiss, std::int64_t, double, bool, std::string, std::vector<std::string>>;

// Brings a reader's result into the common variant. The value keeps its own type, so an integer 7
// and a double 7.0 stay different outcomes.
template <class V>
Outcome outcomeOf(const JsonTolerant<V>& read) {
    // The miss itself is stored, not just the fact of one, so a reader that gives none where next
    // is expected fails its row.
    if (!read) return read.error();
    return *read;
}

// Built once, on the first call, and shared by all rows after that. The lambdas give readers with
// different return types one signature, so that a single map can hold them.
const std::map<std::string, std::function<Outcome(const JsonValue&)>>& readers() {
    static const std::map<std::string, std::function<Outcome(const JsonValue&)>> all = {
        {"decodeLenientInt", [](const JsonValue& v) { return outcomeOf(json_tolerant::decodeLenientInt(v)); }},
        {"decodeTrimmedLenientInt",
         [](const JsonValue& v) { return outcomeOf(json_tolerant::decodeTrimmedLenientInt(v)); }},
        {"decodeLenientString", [](const JsonValue& v) { return outcomeOf(json_tolerant::decodeLenientString(v)); }},
        {"decodeLenientText", [](const JsonValue& v) { return outcomeOf(json_tolerant::decodeLenientText(v)); }},
        {"decodeLenientInteger", [](const JsonValue& v) { return outcomeOf(json_tolerant::decodeLenientInteger(v)); }},
        {"decodeLenientDouble", [](const JsonValue& v) { return outcomeOf(json_tolerant::decodeLenientDouble(v)); }},
        {"decodeLenientBool", [](const JsonValue& v) { return outcomeOf(json_tolerant::decodeLenientBool(v)); }},
        {"decodeLenientTextArray",
         [](const JsonValue& v) { return outcomeOf(json_tolerant::decodeLenientTextArray(v)); }},
        {"legacyInteger", [](const JsonValue& v) { return outcomeOf(json_tolerant::legacyInteger(v)); }},
        {"legacyNumber", [](const JsonValue& v) { return outcomeOf(json_tolerant::legacyNumber(v)); }},
    };
    return all;
}

// One row of the table. The reader must be spelled exactly as its key in readers().
struct ReaderCase {
    const char* reader;
    // JSON text; "inf" and "-inf" stand for the floating values the parser keeps for numbers beyond the double
    // range.
    const char* json;
    // Variants are equal only when they hold the same alternative, so the type written here
    // counts: the decodeLenientDouble row for 7 expects 7.0, and I{7} would not match.
    Outcome expected;
};

// GoogleTest uses this to print the parameter of a failing row; without it the struct would be
// shown as raw bytes.
std::ostream& operator<<(std::ostream& out, const ReaderCase& c) { return out << c.reader << " " << c.json; }

// Makes the reader's input from a row's text. The two infinity words are caught before parsing,
// since neither is JSON.
JsonValue valueOf(const std::string& json) {
    if (json == "inf") return JsonValue(std::numeric_limits<double>::infinity());
    if (json == "-inf") return JsonValue(-std::numeric_limits<double>::infinity());
    auto parsed = JsonValue::parse(json);
    // An EXPECT because the ASSERT macros need a function that returns void. The null returned
    // after a failed parse only lets the call finish; the row has already failed by then, even if
    // the reader happens to give the expected outcome for null.
    EXPECT_TRUE(parsed.has_value()) << json;
    return parsed.value_or(JsonValue());
}

// Holds no state of its own; it only ties the row type to the test below.
class JsonTolerantReaderTable : public ::testing::TestWithParam<ReaderCase> {};

// Runs once for each row as a separate test, so one failing row does not hide the others.
TEST_P(JsonTolerantReaderTable, ReadsByItsRules) {
    const ReaderCase& c = GetParam();
    // The map is const, so the lookup goes through at(), which throws std::out_of_range for an
    // unknown name instead of adding an empty function.
    EXPECT_EQ(readers().at(c.reader)(valueOf(c.json)), c.expected);
}

// Plain enum values, unlike the constants of the same names beside the readers, because they have
// to convert to Outcome.
constexpr JsonMiss kNext = JsonMiss::next;
constexpr JsonMiss kNone = JsonMiss::none;
using S = std::string;
using L = std::vector<std::string>;
using I = std::int64_t;

// The quotes inside a raw string belong to the JSON: R"("15")" is a text, while "15.9" is a
// number. In R"(" 120\n")" the backslash reaches the parser, which turns the escape into a line
// break. Rows are numbered by position in the test names, so a row put in the middle renumbers
// those after it. When a rule changes, look at the same input under the other readers too: 1e30
// gives next for decodeTrimmedLenientInt but none for decodeLenientInteger.
INSTANTIATE_TEST_SUITE_P(
    Rules, JsonTolerantReaderTable,
    ::testing::Values(
        // The ad answer's integers: whole numbers, digit texts (trimmed or not), nothing else.
        ReaderCase{"decodeTrimmedLenientInt", R"(" 120\n")", I{120}},
        ReaderCase{"decodeTrimmedLenientInt", "120.0", I{120}},
        ReaderCase{"decodeTrimmedLenientInt", R"("12a")", kNext}, ReaderCase{"decodeTrimmedLenientInt", R"("")", kNext},
        ReaderCase{"decodeTrimmedLenientInt", "12.5", kNext}, ReaderCase{"decodeTrimmedLenientInt", "true", kNext},
        ReaderCase{"decodeTrimmedLenientInt", R"("99999999999999999999")", kNext},
        ReaderCase{"decodeTrimmedLenientInt", "1e30", kNext}, ReaderCase{"decodeTrimmedLenientInt", "inf", kNext},
        ReaderCase{"decodeLenientInt", R"(" 640")", kNext}, ReaderCase{"decodeLenientInt", R"("+42")", I{42}},
        ReaderCase{"decodeLenientInt", "null", kNext},
        // Texts from numbers.
        ReaderCase{"decodeLenientString", "12", S("12")}, ReaderCase{"decodeLenientString", "12.0", S("12")},
        ReaderCase{"decodeLenientString", "-0.0", S("0")}, ReaderCase{"decodeLenientString", "12.5", S("12.5")},
        ReaderCase{"decodeLenientString", "1e300", S("1e+300")}, ReaderCase{"decodeLenientString", "true", kNext},
        ReaderCase{"decodeLenientString", "inf", kNext}, ReaderCase{"decodeLenientString", R"(" a ")", S(" a ")},
        // Strategy documents.
        ReaderCase{"decodeLenientText", "true", S("true")}, ReaderCase{"decodeLenientText", "4.0", S("4")},
        ReaderCase{"decodeLenientText", R"("")", S("")}, ReaderCase{"decodeLenientText", "[1]", kNext},
        ReaderCase{"decodeLenientText", "-inf", kNext}, ReaderCase{"decodeLenientText", "null", kNext},
        ReaderCase{"decodeLenientInteger", R"("+15")", I{15}}, ReaderCase{"decodeLenientInteger", R"(" 15 ")", I{15}},
        ReaderCase{"decodeLenientInteger", "-15.9", I{-15}}, ReaderCase{"decodeLenientInteger", "1e30", kNone},
        ReaderCase{"decodeLenientInteger", "inf", kNone}, ReaderCase{"decodeLenientInteger", R"("15.0")", kNext},
        ReaderCase{"decodeLenientInteger", "true", kNext}, ReaderCase{"decodeLenientInteger", R"("1e3")", kNext},
        ReaderCase{"decodeLenientDouble", R"("1e3")", 1000.0}, ReaderCase{"decodeLenientDouble", R"(" 2.5 ")", 2.5},
        ReaderCase{"decodeLenientDouble", "7", 7.0}, ReaderCase{"decodeLenientDouble", R"("2,5")", kNext},
        ReaderCase{"decodeLenientDouble", R"("nan")", kNext}, ReaderCase{"decodeLenientDouble", R"("1e999")", kNext},
        ReaderCase{"decodeLenientDouble", "inf", kNone}, ReaderCase{"decodeLenientDouble", "true", kNext},
        ReaderCase{"decodeLenientBool", R"(" YES ")", true}, ReaderCase{"decodeLenientBool", R"("N")", false},
        ReaderCase{"decodeLenientBool", "2", true}, ReaderCase{"decodeLenientBool", "-0.0", false},
        ReaderCase{"decodeLenientBool", R"("on")", kNext}, ReaderCase{"decodeLenientBool", "inf", kNext},
        ReaderCase{"decodeLenientBool", R"("")", kNext}, ReaderCase{"decodeLenientTextArray", "null", L{}},
        ReaderCase{"decodeLenientTextArray", R"(["a","b"])", L{"a", "b"}},
        ReaderCase{"decodeLenientTextArray", R"(["a",1])", kNext},
        ReaderCase{"decodeLenientTextArray", R"("a")", kNext},
        // The older flat answers.
        ReaderCase{"legacyInteger", R"("15")", I{15}}, ReaderCase{"legacyInteger", R"(" 15")", kNone},
        ReaderCase{"legacyInteger", "15.9", I{15}}, ReaderCase{"legacyInteger", "1e30", kNone},
        ReaderCase{"legacyInteger", "inf", kNone}, ReaderCase{"legacyInteger", "true", kNone},
        ReaderCase{"legacyNumber", R"("1e3")", 1000.0}, ReaderCase{"legacyNumber", R"(" 1")", kNone},
        ReaderCase{"legacyNumber", R"("nan")", kNone}, ReaderCase{"legacyNumber", R"("1e999")", kNone},
        ReaderCase{"legacyNumber", "-inf", kNone}, ReaderCase{"legacyNumber", "2.5", 2.5}));

}  // namespace
}  // namespace qor
