/*
 * Checks the single-value readers of json_tolerant, one JSON value at a time and without any key
 * lookup. A table row names a reader, gives the input as JSON text and states the outcome; the
 * test finds the reader by name in a map, builds the value and compares. Because the readers
 * return different types, each result is first turned into one common variant that holds either
 * the value or the kind of miss. That lets a single table cover all of them and tell the two kinds
 * of miss apart.
 */
#include "qor/util/JsonTolerant.h"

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

// Keeps the kind of miss instead of reducing it to "no value", since the table expects next in
// some rows and none in others.
template <class V>
Outcome outcomeOf(const JsonTolerant<V>& read) {
    if (!read) return read.error();
    return *read;
}

// Wraps each reader in a function of the same signature, so that readers with different result
// types fit in one map. The map is built on the first call and shared by later ones. A new reader
// needs an entry here before a table row can name it.
const std::map<std::string, std::function<Outcome(const JsonValue&)>>& readers() {
    static const std::map<std::string, std::function<Outcome(const JsonValue&)>> all = {
        {"wholeOrDigits", [](const JsonValue& v) { return outcomeOf(json_tolerant::wholeOrDigits(v)); }},
        {"wholeOrTrimmedDigits", [](const JsonValue& v) { return outcomeOf(json_tolerant::wholeOrTrimmedDigits(v)); }},
        {"textOrNumber", [](const JsonValue& v) { return outcomeOf(json_tolerant::textOrNumber(v)); }},
        {"looseText", [](const JsonValue& v) { return outcomeOf(json_tolerant::looseText(v)); }},
        {"looseInteger", [](const JsonValue& v) { return outcomeOf(json_tolerant::looseInteger(v)); }},
        {"looseNumber", [](const JsonValue& v) { return outcomeOf(json_tolerant::looseNumber(v)); }},
        {"looseFlag", [](const JsonValue& v) { return outcomeOf(json_tolerant::looseFlag(v)); }},
        {"looseTextList", [](const JsonValue& v) { return outcomeOf(json_tolerant::looseTextList(v)); }},
        {"legacyInteger", [](const JsonValue& v) { return outcomeOf(json_tolerant::legacyInteger(v)); }},
        {"legacyNumber", [](const JsonValue& v) { return outcomeOf(json_tolerant::legacyNumber(v)); }},
    };
    return all;
}

// The quotes inside the JSON text decide what a reader sees: "120.0" in the source is a JSON
// number, while R"("12a")" is a JSON text.
struct ReaderCase {
    const char* reader;
    // JSON text; "inf" and "-inf" stand for the floating values the parser keeps for numbers beyond the double
    // range.
    const char* json;
    // Variants are equal only if they hold the same alternative, so the type is checked along with
    // the value: looseNumber must turn 7 into the double 7.0, and an integer 7 would fail.
    Outcome expected;
};

std::ostream& operator<<(std::ostream& out, const ReaderCase& c) { return out << c.reader << " " << c.json; }

// The two infinity words are no JSON, so they must be caught before parsing. Text that doesn't
// parse is recorded as a failure, and a default value is handed on so that the test can finish.
JsonValue valueOf(const std::string& json) {
    if (json == "inf") return JsonValue(std::numeric_limits<double>::infinity());
    if (json == "-inf") return JsonValue(-std::numeric_limits<double>::infinity());
    auto parsed = JsonValue::parse(json);
    EXPECT_TRUE(parsed.has_value()) << json;
    return parsed.value_or(JsonValue());
}

class JsonTolerantReaderTable : public ::testing::TestWithParam<ReaderCase> {};

TEST_P(JsonTolerantReaderTable, ReadsByItsRules) {
    const ReaderCase& c = GetParam();
    // The lookup with at() throws for a name that isn't in the map, so a misspelt reader fails its
    // row instead of being skipped.
    EXPECT_EQ(readers().at(c.reader)(valueOf(c.json)), c.expected);
}

// Short names keep the table rows readable; the aliases below also fix the exact alternative a row
// expects.
constexpr JsonMiss kNext = JsonMiss::next;
constexpr JsonMiss kNone = JsonMiss::none;
using S = std::string;
using L = std::vector<std::string>;
using I = std::int64_t;

// Similar readers differ at the edges. Surrounding blanks are dropped by wholeOrTrimmedDigits,
// even the newline in " 120\n", but make wholeOrDigits and the legacy readers miss. A fraction is
// a miss for wholeOrTrimmedDigits (12.5), yet looseInteger and legacyInteger cut it toward zero
// (-15.9 to -15, 15.9 to 15). For 1e30 wholeOrTrimmedDigits gives next, while looseInteger gives
// none; looseFlag answers infinity with next, unlike looseInteger and looseNumber. In these rows
// the legacy readers miss only with none.
INSTANTIATE_TEST_SUITE_P(
    Rules, JsonTolerantReaderTable,
    ::testing::Values(
        // The ad answer's integers: whole numbers, digit texts (trimmed or not), nothing else.
        ReaderCase{"wholeOrTrimmedDigits", R"(" 120\n")", I{120}}, ReaderCase{"wholeOrTrimmedDigits", "120.0", I{120}},
        ReaderCase{"wholeOrTrimmedDigits", R"("12a")", kNext}, ReaderCase{"wholeOrTrimmedDigits", R"("")", kNext},
        ReaderCase{"wholeOrTrimmedDigits", "12.5", kNext}, ReaderCase{"wholeOrTrimmedDigits", "true", kNext},
        ReaderCase{"wholeOrTrimmedDigits", R"("99999999999999999999")", kNext},
        ReaderCase{"wholeOrTrimmedDigits", "1e30", kNext}, ReaderCase{"wholeOrTrimmedDigits", "inf", kNext},
        ReaderCase{"wholeOrDigits", R"(" 640")", kNext}, ReaderCase{"wholeOrDigits", R"("+42")", I{42}},
        ReaderCase{"wholeOrDigits", "null", kNext},
        // Texts from numbers.
        ReaderCase{"textOrNumber", "12", S("12")}, ReaderCase{"textOrNumber", "12.0", S("12")},
        ReaderCase{"textOrNumber", "-0.0", S("0")}, ReaderCase{"textOrNumber", "12.5", S("12.5")},
        ReaderCase{"textOrNumber", "1e300", S("1e+300")}, ReaderCase{"textOrNumber", "true", kNext},
        ReaderCase{"textOrNumber", "inf", kNext}, ReaderCase{"textOrNumber", R"(" a ")", S(" a ")},
        // Strategy documents.
        ReaderCase{"looseText", "true", S("true")}, ReaderCase{"looseText", "4.0", S("4")},
        ReaderCase{"looseText", R"("")", S("")}, ReaderCase{"looseText", "[1]", kNext},
        ReaderCase{"looseText", "-inf", kNext}, ReaderCase{"looseText", "null", kNext},
        ReaderCase{"looseInteger", R"("+15")", I{15}}, ReaderCase{"looseInteger", R"(" 15 ")", I{15}},
        ReaderCase{"looseInteger", "-15.9", I{-15}}, ReaderCase{"looseInteger", "1e30", kNone},
        ReaderCase{"looseInteger", "inf", kNone}, ReaderCase{"looseInteger", R"("15.0")", kNext},
        ReaderCase{"looseInteger", "true", kNext}, ReaderCase{"looseInteger", R"("1e3")", kNext},
        ReaderCase{"looseNumber", R"("1e3")", 1000.0}, ReaderCase{"looseNumber", R"(" 2.5 ")", 2.5},
        ReaderCase{"looseNumber", "7", 7.0}, ReaderCase{"looseNumber", R"("2,5")", kNext},
        ReaderCase{"looseNumber", R"("nan")", kNext}, ReaderCase{"looseNumber", R"("1e999")", kNext},
        ReaderCase{"looseNumber", "inf", kNone}, ReaderCase{"looseNumber", "true", kNext},
        ReaderCase{"looseFlag", R"(" YES ")", true}, ReaderCase{"looseFlag", R"("N")", false},
        ReaderCase{"looseFlag", "2", true}, ReaderCase{"looseFlag", "-0.0", false},
        ReaderCase{"looseFlag", R"("on")", kNext}, ReaderCase{"looseFlag", "inf", kNext},
        ReaderCase{"looseFlag", R"("")", kNext},
        ReaderCase{"looseTextList", "null", L{}}, ReaderCase{"looseTextList", R"(["a","b"])", L{"a", "b"}},
        ReaderCase{"looseTextList", R"(["a",1])", kNext}, ReaderCase{"looseTextList", R"("a")", kNext},
        // The older flat answers.
        ReaderCase{"legacyInteger", R"("15")", I{15}}, ReaderCase{"legacyInteger", R"(" 15")", kNone},
        ReaderCase{"legacyInteger", "15.9", I{15}}, ReaderCase{"legacyInteger", "1e30", kNone},
        ReaderCase{"legacyInteger", "inf", kNone}, ReaderCase{"legacyInteger", "true", kNone},
        ReaderCase{"legacyNumber", R"("1e3")", 1000.0}, ReaderCase{"legacyNumber", R"(" 1")", kNone},
        ReaderCase{"legacyNumber", R"("nan")", kNone}, ReaderCase{"legacyNumber", R"("1e999")", kNone},
        ReaderCase{"legacyNumber", "-inf", kNone}, ReaderCase{"legacyNumber", "2.5", 2.5}));

}  // namespace
}  // namespace qor
