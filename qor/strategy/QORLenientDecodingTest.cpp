/*
 * Checks the lenient key readers against a table of small JSON objects, then the list reader, the
 * single-value accessors, value equality and raw capture. A table row names a reader, a JSON text
 * and the expected result; one parameterised test body picks the reader by that name and looks
 * under "a", then "b". parseObject supplies the objects for the table, list and capture tests.
 */
#include "qor/strategy/QORLenientDecoding.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "qor/strategy/QORJSONValue.h"

namespace qor {
namespace {

using platform::JsonArray;
using platform::JsonObject;
using platform::JsonValue;

// Gives an empty object when the text does not parse or holds something other than an object, so
// callers can use the result without a check.
JsonObject parseObject(const std::string& json) {
    auto value = JsonValue::parse(json);
    // EXPECT, since a failing ASSERT returns without a value and so works only in void functions;
    // the message shows the text that did not parse.
    EXPECT_TRUE(value.has_value()) << json;
    return value && value->isObject() ? *value->ifObject() : JsonObject();
}

// One reading of the keys ["a", "b"] from a JSON object, and what it must give.
struct ReaderCase {
    // "bool", "integer" or "double"; the test body sends any other name, such as "text", to the
    // text reader.
    std::string reader;
    std::string json;
    // monostate means that no value is expected. Otherwise the alternative held has to match the
    // reader, since std::get throws on a different one.
    std::variant<std::monostate, bool, std::int64_t, double, std::string> expected;
};

// GoogleTest prints a failing parameter through this operator, so the report shows the reader and
// its JSON.
std::ostream& operator<<(std::ostream& out, const ReaderCase& c) { return out << c.reader << " " << c.json; }

class LenientReaderTable : public ::testing::TestWithParam<ReaderCase> {};

TEST_P(LenientReaderTable, ReadsTheFirstUsableKey) {
    const ReaderCase& c = GetParam();
    const JsonObject object = parseObject(c.json);
    if (c.reader == "bool") {
        const auto value = decodeLenientBool(object, {"a", "b"});
        // Settled before std::get, which would throw std::bad_variant_access on a monostate.
        if (std::holds_alternative<std::monostate>(c.expected)) {
            EXPECT_EQ(value, std::nullopt);
        } else {
            // An empty optional is unequal to any plain value, so a missing reading fails here
            // without a check of its own.
            EXPECT_EQ(value, std::get<bool>(c.expected));
        }
    } else if (c.reader == "integer") {
        const auto value = decodeLenientInteger(object, {"a", "b"});
        if (std::holds_alternative<std::monostate>(c.expected)) {
            EXPECT_EQ(value, std::nullopt);
        } else {
            EXPECT_EQ(value, std::get<std::int64_t>(c.expected));
        }
    } else if (c.reader == "double") {
        const auto value = decodeLenientDouble(object, {"a", "b"});
        if (std::holds_alternative<std::monostate>(c.expected)) {
            EXPECT_EQ(value, std::nullopt);
        } else {
            EXPECT_EQ(value, std::get<double>(c.expected));
        }
    } else {
        const auto value = decodeLenientText(object, {"a", "b"});
        if (std::holds_alternative<std::monostate>(c.expected)) {
            EXPECT_EQ(value, std::nullopt);
        } else {
            EXPECT_EQ(value, std::get<std::string>(c.expected));
        }
    }
}

using None = std::monostate;
// Where a row has both keys, the result tells which one was used: "15.0" before 2 must give 2,
// because that text is refused, while 1e30 before 1 must give nothing, because a number ends the
// integer search. "99999999999999999999" lies above 9223372036854775807 and "1e999" exceeds the
// range of a double, so both pass on to "b".
INSTANTIATE_TEST_SUITE_P(
    EdgeCases, LenientReaderTable,
    ::testing::Values(
        // Flags: words trimmed and case-folded, numbers as "not zero"; other words go on to the next key.
        ReaderCase{"bool", R"({"a": " YES ", "b": false})", true},
        ReaderCase{"bool", R"({"a": "N", "b": true})", false},
        ReaderCase{"bool", R"({"a": 2})", true},
        ReaderCase{"bool", R"({"a": 0.0, "b": true})", false},
        ReaderCase{"bool", R"({"a": -0.0, "b": true})", false},
        ReaderCase{"bool", R"({"a": "on", "b": "y"})", true},
        ReaderCase{"bool", R"({"a": "2", "b": "no"})", false},
        ReaderCase{"bool", R"({"a": "", "b": 1})", true},
        ReaderCase{"bool", R"({"a": "on"})", None{}},
        // Integers: signed digit texts after trimming; a fractional number is the answer, truncated.
        ReaderCase{"integer", R"({"a": "+15", "b": 1})", std::int64_t{15}},
        ReaderCase{"integer", R"({"a": " 15 ", "b": 1})", std::int64_t{15}},
        ReaderCase{"integer", R"({"a": 15.9, "b": 1})", std::int64_t{15}},
        ReaderCase{"integer", R"({"a": -15.9, "b": 1})", std::int64_t{-15}},
        ReaderCase{"integer", R"({"a": 1e30, "b": 1})", None{}},
        ReaderCase{"integer", R"({"a": "15.0", "b": 2})", std::int64_t{2}},
        ReaderCase{"integer", R"({"a": "abc", "b": 3})", std::int64_t{3}},
        ReaderCase{"integer", R"({"a": "", "b": 4})", std::int64_t{4}},
        ReaderCase{"integer", R"({"a": true, "b": 5})", std::int64_t{5}},
        ReaderCase{"integer", R"({"a": "1e3"})", None{}},
        ReaderCase{"integer", R"({"a": "99999999999999999999", "b": 6})", std::int64_t{6}},
        // Texts: untrimmed, numbers in their shortest form, flags as words; an empty text is a value.
        ReaderCase{"text", R"({"a": 3})", std::string("3")},
        ReaderCase{"text", R"({"a": 2.5})", std::string("2.5")},
        ReaderCase{"text", R"({"a": 4.0})", std::string("4")},
        ReaderCase{"text", R"({"a": true})", std::string("true")},
        ReaderCase{"text", R"({"a": "", "b": "y"})", std::string("")},
        ReaderCase{"text", R"({"a": " x ", "b": "y"})", std::string(" x ")},
        ReaderCase{"text", R"({"a": [1], "b": "y"})", std::string("y")},
        // Doubles: whole finite literals after trimming.
        ReaderCase{"double", R"({"a": "1e3"})", 1000.0},
        ReaderCase{"double", R"({"a": " 2.5 "})", 2.5},
        ReaderCase{"double", R"({"a": 7})", 7.0},
        ReaderCase{"double", R"({"a": "2,5", "b": 3})", 3.0},
        ReaderCase{"double", R"({"a": "nan", "b": 4})", 4.0},
        ReaderCase{"double", R"({"a": "1e999", "b": 5})", 5.0},
        ReaderCase{"double", R"({"a": true, "b": 6})", 6.0},
        // Null counts as absent; the first key that gives a value wins.
        ReaderCase{"text", R"({"a": null, "b": "x"})", std::string("x")},
        ReaderCase{"text", R"({"a": "x", "b": "y"})", std::string("x")},
        ReaderCase{"text", R"({})", None{}},
        ReaderCase{"integer", R"({"a": null, "b": "7"})", std::int64_t{7}},
        ReaderCase{"bool", R"({"a": null})", None{}}));

TEST(LenientArrayTest, NullIsEmptyAndAnUnreadableElementMovesOn) {
    // The parsed object is a temporary; the list holds copies of its texts, so the result outlives
    // it.
    const auto texts = [](const std::string& json) { return decodeLenientTextArray(parseObject(json), {"a", "b"}); };
    // Null ends the search, so the readable list under "b" is not reached.
    EXPECT_EQ(texts(R"({"a": null, "b": ["x"]})"), std::vector<std::string>());
    // The 1 spoils the first list; the "x" already collected is dropped, not joined with "y".
    EXPECT_EQ(texts(R"({"a": ["x", 1], "b": ["y"]})"), std::vector<std::string>{"y"});
    EXPECT_EQ(texts(R"({"a": "x", "b": ["y", "z"]})"), (std::vector<std::string>{"y", "z"}));
    EXPECT_EQ(texts(R"({"a": ["x", 1]})"), std::nullopt);
    // An empty list has no unreadable element, so it is a result of its own, distinct from
    // nullopt.
    EXPECT_EQ(texts(R"({"b": []})"), std::vector<std::string>());
}

TEST(QORJSONValueTest, AccessorsConvertOnDemand) {
    const JsonValue seven = *JsonValue::parse("7");
    EXPECT_EQ(lenientStringValue(seven), "7");
    EXPECT_EQ(lenientIntValue(seven), 7);
    EXPECT_EQ(lenientDoubleValue(seven), 7.0);
    EXPECT_EQ(lenientBoolValue(seven), true);

    const JsonValue text = *JsonValue::parse(R"("7.9")");
    EXPECT_TRUE(text.isString());
    EXPECT_EQ(lenientDoubleValue(text), 7.9);
    // decodeLenientInteger would refuse this text, as its parser takes only a sign and digits; the
    // accessor goes through the double 7.9.
    EXPECT_EQ(lenientIntValue(text), 7);
    EXPECT_EQ(lenientBoolValue(text), std::nullopt);

    EXPECT_EQ(lenientBoolValue(JsonValue("no")), false);
    EXPECT_EQ(lenientBoolValue(JsonValue(" Yes\n")), true);
    // The key reader decodeLenientDouble skips a flag, as the table's last double row shows; the
    // accessor converts it.
    EXPECT_EQ(lenientDoubleValue(JsonValue(true)), 1.0);
    EXPECT_EQ(lenientStringValue(JsonValue(true)), "true");
    EXPECT_EQ(lenientStringValue(JsonValue(12.5)), "12.5");
    EXPECT_EQ(lenientStringValue(JsonValue(12.0)), "12");
    // Readable as a double, but its truncation does not fit 64 bits; "abc" below already fails as
    // a double.
    EXPECT_EQ(lenientIntValue(JsonValue(1e30)), std::nullopt);
    EXPECT_EQ(lenientIntValue(JsonValue("abc")), std::nullopt);
    EXPECT_EQ(lenientBoolValue(JsonValue(-0.0)), false);

    // An object, an array and null have no scalar reading; the result must be absent, not an empty
    // text, zero or false.
    for (const JsonValue& shape : {JsonValue(JsonObject{{"a", 1}}), JsonValue(JsonArray{1}), JsonValue()}) {
        EXPECT_EQ(lenientStringValue(shape), std::nullopt);
        EXPECT_EQ(lenientDoubleValue(shape), std::nullopt);
        EXPECT_EQ(lenientIntValue(shape), std::nullopt);
        EXPECT_EQ(lenientBoolValue(shape), std::nullopt);
    }
}

TEST(QORJSONValueTest, EqualityKeepsKindsApartAndIgnoresMemberOrder) {
    EXPECT_NE(JsonValue(1.0), JsonValue(true));
    EXPECT_NE(JsonValue(1), JsonValue("1"));
    // An integer 1 equals a floating 1.0, though a number equals neither a flag nor a text.
    EXPECT_EQ(*JsonValue::parse(R"({"a": 1, "b": [true, null]})"), *JsonValue::parse(R"({"b": [true, null], "a": 1.0})"));
    EXPECT_NE(*JsonValue::parse("[1, 2]"), *JsonValue::parse("[2, 1]"));
}

TEST(CaptureRawJSONTest, KeepsEveryMember) {
    const JsonObject object = parseObject(R"({"a": 1, "b": [true, null], "c": {"d": "x"}})");
    const QORRawJSON raw = captureRawJSON(object);
    // Counts top-level members only: "d" stays inside the value of "c".
    ASSERT_EQ(raw.size(), 3U);
    EXPECT_EQ(*raw.find("a"), JsonValue(1.0));
    EXPECT_EQ(*raw.find("b"), JsonValue(JsonArray{true, nullptr}));
    EXPECT_EQ(*raw.find("c"), JsonValue(JsonObject{{"d", "x"}}));
    // Capturing an object without members is valid and gives an empty map.
    EXPECT_TRUE(captureRawJSON(JsonObject()).empty());
}

}  // namespace
}  // namespace qor
