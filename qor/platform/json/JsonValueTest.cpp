/*
 * Checks the loosely typed JSON value by comparing what it parses, stores, converts and writes
 * with literal expectations. Most cases go through two helpers, one turning text into a value and
 * one turning a value into text, so a test can run in either direction or make the round trip. The
 * object container gets its own cases, because its key order and lookup must hold through
 * replacing, erasing, clearing and bulk setting. Near the end, a plain character-by-character
 * escaper acts as the reference for both the value's writer and the direct text writer. The tests
 * share no state, so they can run in any order.
 */
#include "qor/platform/json/JsonValue.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>

#include "qor/platform/json/JsonTextWriter.h"
#include "qor/platform/text/Text.h"

namespace qor::platform {
namespace {

// A failed parse is recorded as a non-fatal failure and null is returned, so the calling test runs
// on without dereferencing an empty result. Tests that expect a refusal have to call
// JsonValue::parse themselves.
JsonValue parsed(std::string_view json) {
    auto value = JsonValue::parse(json);
    EXPECT_TRUE(value.has_value()) << json << ": " << (value ? "" : value.error());
    return value ? *value : JsonValue();
}

// Like parsed(), it records a failure and carries on, here with empty text. Tests that expect
// write() to fail call it directly.
std::string written(const JsonValue& value, JsonWriteOptions options = {}) {
    auto text = value.write(options);
    EXPECT_TRUE(text.has_value()) << (text ? "" : text.error());
    return text ? *text : std::string();
}

TEST(JsonValueTest, NumberRules) {
    struct Case {
        const char* json;
        JsonValue::Kind kind;
        std::optional<std::int64_t> asInt;
        std::optional<double> asDouble;
        std::optional<bool> asBool;
    };
    using K = JsonValue::Kind;
    // The kind follows how the number is spelled, while asInt64 follows its value: 1e2 is floating
    // yet reads as 100. INT64_MAX has no exact double, so its expected double rounds to 2^63, the
    // same as in the row for 9223372036854775808; only the kind and asInt64 tell those two apart.
    const Case cases[] = {
        {"1", K::integer, 1, 1.0, std::nullopt},
        {"1.0", K::floating, 1, 1.0, std::nullopt},
        {"1.5", K::floating, std::nullopt, 1.5, std::nullopt},
        {"1e2", K::floating, 100, 100.0, std::nullopt},
        {"true", K::boolean, std::nullopt, std::nullopt, true},
        {"false", K::boolean, std::nullopt, std::nullopt, false},
        {"0", K::integer, 0, 0.0, std::nullopt},
        {"-0", K::integer, 0, 0.0, std::nullopt},
        {"-0.0", K::floating, 0, -0.0, std::nullopt},
        {"9223372036854775807", K::integer, INT64_MAX, 9223372036854775807.0, std::nullopt},
        {"-9223372036854775808", K::integer, INT64_MIN, -9223372036854775808.0, std::nullopt},
        {"9223372036854775808", K::floating, std::nullopt, 9223372036854775808.0, std::nullopt},
        {"18446744073709551616", K::floating, std::nullopt, 18446744073709551616.0, std::nullopt},
        // Beyond the integer range the number is read as a double, which here rounds to exactly -2^63.
        {"-9223372036854775809", K::floating, INT64_MIN, -9223372036854775808.0, std::nullopt},
        {"\"1\"", K::string, std::nullopt, std::nullopt, std::nullopt},
        {"null", K::null, std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        const JsonValue value = parsed(c.json);
        EXPECT_EQ(value.kind(), c.kind) << c.json;
        EXPECT_EQ(value.asInt64(), c.asInt) << c.json;
        EXPECT_EQ(value.asDouble(), c.asDouble) << c.json;
        EXPECT_EQ(value.asBool(), c.asBool) << c.json;
    }
    // The table can't see the sign of zero, since -0.0 == 0.0, so the sign bit is checked
    // separately.
    EXPECT_TRUE(std::signbit(*parsed("-0.0").asDouble()));
}

TEST(JsonValueTest, EqualityKeepsBooleansApartFromNumbers) {
    EXPECT_EQ(JsonValue(1), JsonValue(1.0));
    EXPECT_EQ(JsonValue(0), JsonValue(-0.0));
    EXPECT_NE(JsonValue(1), JsonValue(true));
    EXPECT_NE(JsonValue(0.0), JsonValue(false));
    EXPECT_NE(JsonValue(1), JsonValue("1"));
    EXPECT_NE(JsonValue(), JsonValue(0));
    // Converted to double, INT64_MAX becomes 2^63 and would equal the right-hand side, so a mixed
    // comparison must not simply cast the integer.
    EXPECT_NE(JsonValue(INT64_MAX), JsonValue(9223372036854775808.0));  // no rounding through double
    // NaN keeps its floating-point rule inside a value: it is unequal even to another NaN.
    EXPECT_NE(JsonValue(std::nan("")), JsonValue(std::nan("")));
    // Two differences at once that must not matter: the order of the members, and 1 against 1.0.
    // Element order in arrays does matter, as the next check shows.
    EXPECT_EQ(parsed(R"({"a":1,"b":[true,null]})"), parsed(R"({"b":[true,null],"a":1.0})"));
    EXPECT_NE(parsed(R"([1,2])"), parsed(R"([2,1])"));
    EXPECT_NE(parsed(R"({"a":1})"), parsed(R"({"a":1,"b":2})"));
}

TEST(JsonValueTest, BuildingFromLiterals) {
    JsonValue body = JsonObject{{"id", "a1"},
                                {"count", 3},
                                {"price", 1.5},
                                {"ok", true},
                                {"none", nullptr},
                                {"tags", JsonArray{"x", 2, false}},
                                {"nested", JsonObject{{"k", "v"}}}};
    // An unsigned type narrower than 64 bits always fits the signed range, so 7u is stored as an
    // integer without a range check.
    body["extra"] = 7u;
    // The non-const lookup first adds "deeper" as null, then the assignment turns that member into
    // an array.
    body["nested"]["deeper"] = JsonArray{};
    // 2^64-1 is above INT64_MAX, so the constructor stores a double, which rounds to 2^64. That is
    // why the written text below shows 1.8446744073709552e+19.
    body["nested"]["deeper"].push_back(std::uint64_t{18446744073709551615u});
    const JsonValue& read = body;  // reading through a const value adds nothing
    EXPECT_EQ(read["id"].asString(), "a1");
    EXPECT_EQ(read["count"].asInt64(), 3);
    EXPECT_TRUE(read["count"].isInteger());
    EXPECT_TRUE(read["price"].isDouble());
    EXPECT_EQ(read["tags"][1].asInt64(), 2);
    EXPECT_TRUE(read["tags"][9].isNull());
    // A missing key reads as null, and indexing that null gives null again, so a chain of lookups
    // needs no check at each step.
    EXPECT_TRUE(read["missing"]["deeper"].isNull());
    EXPECT_TRUE(read["nested"]["deeper"][0].isDouble());  // beyond the signed range
    // Seven members from the literal plus "extra". The failed lookup of "missing" has not added a
    // ninth, which a non-const lookup would have done.
    EXPECT_EQ(read.size(), 8u);
    EXPECT_FALSE(read.contains("missing"));
    EXPECT_EQ(written(body), R"({"id":"a1","count":3,"price":1.5,"ok":true,"none":null,"tags":["x",2,false],)"
                             R"("nested":{"k":"v","deeper":[1.8446744073709552e+19]},"extra":7})");
}

// Replacing keeps a key's position, and erase() tells whether there was anything to remove: true
// the first time, false the second.
TEST(JsonValueTest, SettingAnExistingKeyReplacesInPlace) {
    JsonObject object{{"a", 1}, {"b", 2}};
    object.set("a", "again");
    EXPECT_EQ(object.keys(), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(object["a"].asString(), "again");
    EXPECT_TRUE(object.erase("a"));
    EXPECT_FALSE(object.erase("a"));
    EXPECT_EQ(object.keys(), (std::vector<std::string>{"b"}));
    // Duplicate keys in a document: the last value wins, at the first position.
    const JsonValue doc = parsed(R"({"k":1,"j":0,"k":2})");
    EXPECT_EQ(doc["k"].asInt64(), 2);
    EXPECT_EQ(doc.ifObject()->keys(), (std::vector<std::string>{"k", "j"}));
}

// Objects inside objects and arrays, with members before and after them: each keeps exactly its own members.
TEST(JsonValueTest, NestedObjectsKeepTheirOwnMembersInOrder) {
    // The text does not come back unchanged: "j" holds "k" twice, 6 and then 7, so the written
    // form has only "k":7. The rest must match exactly, in order.
    const std::string text =
        R"({"a":1,"b":{"c":2,"d":{"e":3},"f":[{"g":4,"h":{}},{"i":5}],"j":{"k":6,"k":7}},"l":[],"m":{"n":8}})";
    const JsonValue doc = parsed(text);
    EXPECT_EQ(doc.ifObject()->keys(), (std::vector<std::string>{"a", "b", "l", "m"}));
    EXPECT_EQ(doc["b"].ifObject()->keys(), (std::vector<std::string>{"c", "d", "f", "j"}));
    EXPECT_EQ(doc["b"]["f"][0].ifObject()->keys(), (std::vector<std::string>{"g", "h"}));
    EXPECT_EQ(doc["b"]["j"].ifObject()->keys(), (std::vector<std::string>{"k"}));
    EXPECT_EQ(written(doc), R"({"a":1,"b":{"c":2,"d":{"e":3},"f":[{"g":4,"h":{}},{"i":5}],"j":{"k":7}},"l":[],)"
                            R"("m":{"n":8}})");
}

TEST(JsonValueTest, LargeObjectsStayConsistentThroughTheIndex) {
    JsonObject object;
    // Every key stays findable while the object crosses into indexing and its index grows.
    for (int i = 0; i < 100; ++i) {
        // After each insertion the keys set so far are looked up again, along with one not yet
        // set. A lookup that breaks at some size is therefore caught at that size, and the
        // streamed i names it.
        object.set("key" + std::to_string(i), i);
        for (int j = 0; j <= i; ++j) ASSERT_EQ(object["key" + std::to_string(j)].asInt64(), j) << i;
        ASSERT_FALSE(object.contains("key" + std::to_string(i + 1)));
    }
    // Ten distinct keys followed by repeats of the first and the last. The repeats must change
    // values only, leaving ten keys in their first order.
    const JsonValue doc = parsed(R"({"a":1,"b":2,"c":3,"d":4,"e":5,"f":6,"g":7,"h":8,"i":9,"j":10,"a":0,"j":-1})");
    EXPECT_EQ(doc.ifObject()->keys(), (std::vector<std::string>{"a", "b", "c", "d", "e", "f", "g", "h", "i", "j"}));
    EXPECT_EQ(doc["a"].asInt64(), 0);
    EXPECT_EQ(doc["j"].asInt64(), -1);
    EXPECT_EQ(object["key77"].asInt64(), 77);
    // Erasing from the middle moves the later members up one place, so finding key99 afterwards
    // shows that lookup has followed the move.
    EXPECT_TRUE(object.erase("key10"));
    EXPECT_FALSE(object.contains("key10"));
    EXPECT_EQ(object["key99"].asInt64(), 99);
    object.set("key99", "replaced");
    // An erased key that is set again counts as new and goes to the end. The size is back at 100:
    // one erased, one added, and key99 only replaced.
    object.set("key10", "back");
    EXPECT_EQ(object.size(), 100u);
    EXPECT_EQ(object.keys().back(), "key10");
    EXPECT_EQ(object["key99"].asString(), "replaced");
    // A copy must be independent in both its members and its lookup: changing key0 in the copy
    // leaves the original's at 0.
    JsonObject copy = object;
    copy.set("key0", -1);
    EXPECT_EQ(copy["key0"].asInt64(), -1);
    EXPECT_EQ(object["key0"].asInt64(), 0);
    // Emptied, it keeps no key, and what is set afterwards is found, below the index's size and beyond it.
    for (const int refill : {3, 20}) {
        JsonObject emptied = object;
        emptied.clear();
        EXPECT_TRUE(emptied.empty());
        EXPECT_FALSE(emptied.contains("key5"));
        for (int i = 0; i < refill; ++i) emptied.set("new" + std::to_string(i), i);
        // new1 is already there after either refill, so this replaces it and the size stays at 3
        // or 20. A second entry would show that lookup had missed the key.
        emptied.set("new1", "again");
        EXPECT_EQ(emptied.size(), static_cast<std::size_t>(refill));
        EXPECT_EQ(emptied["new1"].asString(), "again");
        EXPECT_EQ(emptied["new" + std::to_string(refill - 1)].asInt64(), refill - 1);
        EXPECT_FALSE(emptied.contains("key1"));
    }

    // Members set all at once, by the parser or onto an object that has some: the same as setting them in turn.
    std::string text = "{";
    for (int i = 0; i < 40; ++i) text += "\"m" + std::to_string(i) + "\":" + std::to_string(i) + ",";
    // The repeats of m3 and m39 come after forty distinct members, so the size must stay 40 and
    // only those two values turn negative.
    text += R"("m3":-3,"m39":-39})";
    const JsonValue many = parsed(text);
    ASSERT_EQ(many.size(), 40u);
    for (int i = 0; i < 40; ++i) {
        EXPECT_EQ(many.ifObject()->keys()[static_cast<std::size_t>(i)], "m" + std::to_string(i));
        EXPECT_EQ(many["m" + std::to_string(i)].asInt64(), i == 3 || i == 39 ? -i : i) << i;
    }
    // With 5 members before, m0 to m4 hold -1. The batch m0, m2, ... m28 then overwrites m0, m2
    // and m4 and appends twelve more, giving 17 members with m1 and m3 still at -1. The other two
    // starting sizes cover an empty object and a larger one.
    for (std::size_t before : {0u, 5u, 12u}) {
        JsonObject stepwise;
        for (std::size_t i = 0; i < before; ++i) stepwise.set("m" + std::to_string(i), -1);
        // The copy is taken before the batch is applied, so both objects start from the same
        // members and differ only in how the batch is set.
        JsonObject atOnce = stepwise;
        std::vector<JsonObject::Entry> members;
        for (int i = 0; i < 30; i += 2) members.emplace_back("m" + std::to_string(i), i);
        for (const auto& member : members) stepwise.set(member.first, member.second);
        atOnce.setAll(members);
        EXPECT_EQ(atOnce.keys(), stepwise.keys()) << before;
        // The range runs past m28 and includes odd keys that were never set, so absent keys are
        // compared as well as present ones.
        for (int i = 0; i < 32; ++i) {
            const std::string key = "m" + std::to_string(i);
            EXPECT_EQ(atOnce.find(key) != nullptr, stepwise.find(key) != nullptr) << before << key;
            if (stepwise.find(key) != nullptr) {
                EXPECT_EQ(atOnce[key], stepwise[key]) << before << key;
            }
        }
    }
}

TEST(JsonValueTest, WriterFormsAndOptions) {
    const JsonValue value =
        JsonObject{{"url", "https://a.example/x"},       {"b", 1.0}, {"A", -0.0}, {"c", 0.1}, {"big", 1e20},
                   {"text", "q\"\\\n\t\x01\u00e9\u2028"}};
    EXPECT_EQ(written(value),
              R"({"url":"https://a.example/x","b":1,"A":-0,"c":0.1,"big":1e+20,"text":"q\"\\\n\t\u0001é)"
              "\u2028\"}");
    // Keys sort by bytes, so "A" (0x41) comes before "b" (0x62), and "b" before the longer "big".
    EXPECT_EQ(written(value, {.sortedKeys = true, .escapeSlashes = true}),
              R"({"A":-0,"b":1,"big":1e+20,"c":0.1,"text":"q\"\\\n\t\u0001é)"
              "\u2028\","
              R"("url":"https:\/\/a.example\/x"})");
    // Empty containers stay on one line as {} and [] even when pretty-printed; only those with
    // contents are broken up and indented.
    EXPECT_EQ(written(JsonObject{{"a", JsonArray{1, JsonObject{}}}, {"b", JsonArray{}}}, {.prettyPrinted = true}),
              "{\n  \"a\" : [\n    1,\n    {}\n  ],\n  \"b\" : []\n}");
}

TEST(JsonValueTest, NonFiniteNumbersAreRefusedWhenWriting) {
    for (double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                       -std::numeric_limits<double>::infinity()}) {
        // The bad number sits in an array inside an object, after a valid member, so the error has
        // to travel out through both levels and replace the text already begun.
        const JsonValue value = JsonObject{{"ok", 1}, {"bad", JsonArray{bad}}};
        const auto text = value.write();
        ASSERT_FALSE(text.has_value());
        EXPECT_NE(text.error().find("Invalid number value"), std::string::npos);
    }
}

TEST(JsonValueTest, WrittenTextReadsBackEqual) {
    // Equality by value matters here. -0.0 is written as "-0", which parses as the integer 0, and
    // the two still compare equal; a check on kinds would fail.
    const JsonValue value =
        parsed(R"({"s":"\u00e9\ud83d\ude00 \/ \"","n":[0,-1,1.25,-0.0,1e-7,123456789012345678,9007199254740993.5],)"
               R"("o":{"t":true,"f":false,"z":null}})");
    // Sorting changes the order of the members in the text but not the result, since objects
    // compare as maps.
    for (bool sorted : {false, true}) {
        const std::string text = written(value, {.sortedKeys = sorted, .escapeSlashes = sorted});
        EXPECT_EQ(parsed(text), value) << text;
    }
    EXPECT_EQ(value["s"].asString(), "\u00e9\U0001F600 / \"");
}

TEST(JsonValueTest, IllFormedUtf8IsWrittenAsReplacementCharacter) {
    // The literal is split because b is a hexadecimal digit: in one piece, \xffb would be read as
    // a single, too large escape.
    EXPECT_EQ(written(JsonValue(std::string("a\xff"
                                            "b"))),
              "\"a\uFFFDb\"");
}

TEST(JsonValueTest, ParseRefusesMalformedDocuments) {
    // 600 levels, beyond the limit of 512. The string is named because the list below holds only a
    // view of it.
    const std::string deep(600, '[');
    for (std::string_view bad : std::initializer_list<std::string_view>{"",
                                                                        "{",
                                                                        "[1,]",
                                                                        "{\"a\":1,}",
                                                                        "01",
                                                                        "1.",
                                                                        ".5",
                                                                        "NaN",
                                                                        "Infinity",
                                                                        "'x'",
                                                                        "{\"a\" 1}",
                                                                        "[1] [2]",
                                                                        "// c\n1",
                                                                        "\"\xff\"",
                                                                        "\"\\ud800\"",
                                                                        "\"a\nb\"",
                                                                        "tru",
                                                                        "{1:2}",
                                                                        "\"\\udc00\"",
                                                                        "\"\\ud800\\u0041\"",
                                                                        "\"\xc0\x80\"",
                                                                        "\"\xed\xa0\x80\"",
                                                                        "\"\xf4\x90\x80\x80\"",
                                                                        "\"\\x\"",
                                                                        "-",
                                                                        "1e",
                                                                        "[1 2]",
                                                                        std::string_view(deep)}) {
        const auto value = JsonValue::parse(bad);
        EXPECT_FALSE(value.has_value()) << bad.substr(0, 20);
        if (!value) {
            EXPECT_FALSE(value.error().empty());
        }
    }
    // 500 closed levels stay under the limit of 512 and must parse.
    const std::string nested = std::string(500, '[') + std::string(500, ']');
    EXPECT_TRUE(JsonValue::parse(nested).has_value());
    EXPECT_TRUE(JsonValue::parse(" \n\t{} \r\n").has_value());
    EXPECT_EQ(JsonValue::parse("\"x\"")->asString(), "x");
}

// A number beyond the double range costs only the member that holds it, not the whole document.
TEST(JsonValueTest, NumbersBeyondTheDoubleRangeAreKeptAsOutOfRange) {
    // The values straddle the double range: 1e400 overflows to infinity, 1e-400 underflows to an
    // ordinary zero, and 1.7976931348623157e308 is the largest finite double.
    const JsonValue doc = parsed(R"({"code":0,"ttl":1e400,"low":-1e400,"tiny":1e-400,"ok":1.7976931348623157e308})");
    for (const char* key : {"ttl", "low"}) {
        SCOPED_TRACE(key);
        EXPECT_TRUE(doc[key].isNumber());
        EXPECT_TRUE(doc[key].isOutOfRangeNumber());
        EXPECT_EQ(doc[key].asDouble(), std::nullopt);
        EXPECT_EQ(doc[key].asInt64(), std::nullopt);
        EXPECT_EQ(doc[key].asDate(), std::nullopt);
    }
    // rawDouble() still shows the infinity that asDouble() hides, and with it the sign of the
    // number.
    EXPECT_EQ(doc["ttl"].rawDouble(), std::numeric_limits<double>::infinity());
    EXPECT_EQ(doc["low"].rawDouble(), -std::numeric_limits<double>::infinity());
    EXPECT_EQ(doc["tiny"].asDouble(), 0.0);
    EXPECT_FALSE(doc["tiny"].isOutOfRangeNumber());
    EXPECT_EQ(doc["ok"].asDouble(), 1.7976931348623157e308);
    EXPECT_EQ(doc["code"].asInt64(), 0);
    EXPECT_FALSE(doc.write().has_value());
}

TEST(JsonValueTest, StringEscapesAndUtf8) {
    // The length is given because building a string from a bare literal would stop at the embedded
    // null character.
    EXPECT_EQ(parsed(R"("a\u0000b")").asString(), std::string("a\0b", 3));
    // The surrogate pair combines as 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The next check
    // reaches the same character from its raw UTF-8 bytes.
    EXPECT_EQ(parsed(R"("\ud83d\ude00\u00e9\t\/")").asString(), "\U0001F600\u00e9\t/");
    EXPECT_EQ(parsed("\"\xf0\x9f\x98\x80\xe4\xb8\xad\"").asString(), "\U0001F600\u4e2d");
    EXPECT_EQ(parsed(R"({"k":1,"k":2})")["k"].asInt64(), 2);
}

TEST(JsonValueTest, DatesAreSecondsSince2001AndBytesBase64) {
    // 978307200 is the number of seconds from the start of 1970 to the start of 2001, so this date
    // must be stored as just 12.5.
    const Date date = Date::fromSecondsSince1970(978307200.0 + 12.5);
    const JsonValue value = JsonValue::fromDate(date);
    EXPECT_EQ(value.asDouble(), 12.5);
    EXPECT_EQ(written(value), "12.5");
    EXPECT_EQ(value.asDate(), date);
    EXPECT_EQ(JsonValue(736000000).asDate()->timeIntervalSince1970(), 736000000.0 + 978307200.0);
    EXPECT_FALSE(JsonValue("736000000").asDate());
    // The bits of FB FF split into 62, 63 and 60, which are "+", "/" and "8", plus one "=" of
    // padding. The same text without the padding is refused below.
    const JsonValue bytes = JsonValue::fromBytes(Bytes{0xfb, 0xff});
    EXPECT_EQ(bytes.asString(), "+/8=");
    EXPECT_EQ(bytes.asBytes(), (Bytes{0xfb, 0xff}));
    EXPECT_FALSE(JsonValue("+/8").asBytes());
}

TEST(JsonValueTest, BuildingOnAValueOfAnotherKindReplacesIt) {
    JsonValue value = 5;
    value["k"] = 1;
    EXPECT_TRUE(value.isObject());
    // The object becomes an empty array before "x" is added, so the member "k" is lost and the
    // size is 1.
    value.push_back("x");
    EXPECT_TRUE(value.isArray());
    EXPECT_EQ(value.size(), 1u);
}

// Has a const description() that gives a string, so JsonOpaque picks it up when it wraps the
// object. The text is made at the time of asking and follows later changes to id.
struct Described {
    int id = 0;
    std::string description() const { return "Described{" + std::to_string(id) + "}"; }
};
// Has no description(), so JsonOpaque falls back to its placeholder text.
struct Plain {};

TEST(JsonValueTest, OpaqueObjectsAreSharedEqualByIdentityAndNeverWritten) {
    auto object = std::make_shared<Described>(Described{7});
    const JsonValue held = JsonOpaque(object);
    EXPECT_EQ(held.kind(), JsonValue::Kind::opaque);
    EXPECT_STREQ(toString(held.kind()), "opaque");

    // The same object comes back, of its own type only.
    EXPECT_EQ(held.asOpaque<Described>(), object);
    EXPECT_EQ(held.asOpaque<Plain>(), nullptr);
    EXPECT_EQ(JsonValue(5).asOpaque<Described>(), nullptr);
    // Changed through the test's own pointer and seen through the value, because both share one
    // object.
    object->id = 8;
    EXPECT_EQ(held.asOpaque<Described>()->id, 8);

    // Copies hold the same object; an equal object elsewhere is another value.
    const JsonValue copy = held;
    EXPECT_EQ(copy, held);
    // This one also has id 8, so only identity can tell it from the held object.
    EXPECT_NE(held, JsonValue(JsonOpaque(std::make_shared<Described>(Described{8}))));
    EXPECT_NE(held, JsonValue());

    // Not a number, text or container.
    EXPECT_FALSE(held.asDouble());
    EXPECT_FALSE(held.asString());
    EXPECT_FALSE(held.asBool());
    EXPECT_EQ(held.size(), 0u);

    EXPECT_EQ(held.ifOpaque()->description(), "Described{8}");
    EXPECT_EQ(JsonOpaque(std::make_shared<Plain>()).description(), "<opaque object>");

    // Writing refuses it wherever it sits, and a map holding it compares by identity.
    const JsonValue map = JsonObject{{"ok", 1}, {"winner", held}};
    const auto text = map.write();
    ASSERT_FALSE(text.has_value());
    EXPECT_NE(text.error().find("opaque"), std::string::npos);
    EXPECT_EQ(map, (JsonValue(JsonObject{{"ok", 1}, {"winner", copy}})));
}

// Character by character, as JSON asks: the reference the writer must match wherever a character falls.
std::string jsonValueTestEscaped(std::string_view text, bool escapeSlashes) {
    std::string out = "\"";
    // Ill-formed bytes are repaired before escaping, so a lone FF arrives here as the three bytes
    // of U+FFFD and is copied through unchanged.
    for (const char c : text::repairedUtf8(text)) {
        // Where char is signed, a byte such as 0xC3 is negative and would pass the test for less
        // than 0x20, so the comparison needs the unsigned value.
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c == '/' && escapeSlashes) {
                    out += "\\/";
                } else if (byte < 0x20) {
                    static constexpr char kDigits[] = "0123456789abcdef";
                    out += "\\u00";
                    out.push_back(kDigits[byte >> 4]);
                    out.push_back(kDigits[byte & 0x0F]);
                } else {
                    out.push_back(c);
                }
        }
    }
    return out + "\"";
}

// Plain text is skipped in blocks of eight bytes: a character to escape or check must be found wherever it falls,
// at a block's edges, inside one, in the tail after the last whole block, or straddling two blocks.
TEST(JsonValueTest, StringEscapesWhereverTheyFallInTheText) {
    // The null character is built by count, since "\0" would convert to an empty string. The last
    // three entries are ill-formed: a byte that UTF-8 never uses, and two sequences cut short.
    const std::string specials[] = {
        "\"", "\\", "/",        "\n",           std::string(1, '\0'), "\x01", "\x1f", "\x7f",
        " ",  "~",  "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80",   "\xFF", "\xC3", "\xE2\x82"};
    for (const std::string& special : specials) {
        // Up to 17 plain bytes move the special through two whole blocks and into a third. With 7
        // before it, the two bytes of é fall at offsets 7 and 8, on either side of a block edge.
        for (std::size_t before = 0; before <= 17; ++before) {
            for (const std::size_t after : {0u, 1u, 7u, 8u, 9u}) {
                const std::string raw = std::string(before, 'a') + special + std::string(after, 'b');
                for (const bool escapeSlashes : {false, true}) {
                    const std::string expected = jsonValueTestEscaped(raw, escapeSlashes);
                    EXPECT_EQ(written(JsonValue(raw), {.escapeSlashes = escapeSlashes}), expected)
                        << "special byte " << static_cast<int>(static_cast<unsigned char>(special[0])) << " after "
                        << before << " plain bytes, " << after << " after it, slashes escaped: " << escapeSlashes;
                    // The direct writer, as key and as value.
                    JsonTextWriter out(escapeSlashes);
                    out.beginObject();
                    out.key(raw);
                    out.value(raw);
                    out.endObject();
                    // A failed finish() becomes "?", which can't equal the expected object, so it
                    // shows up as a mismatch.
                    EXPECT_EQ(out.finish().value_or("?"), "{" + expected + ":" + expected + "}")
                        << "special byte " << static_cast<int>(static_cast<unsigned char>(special[0])) << " after "
                        << before << " plain bytes, slashes escaped: " << escapeSlashes;
                }
            }
        }
    }
    // Long plain runs between specials, and every byte value once.
    std::string all;
    // The run before each byte has byte % 11 characters, from 0 to 10, so the bytes fall at
    // shifting offsets; 65 follows ten of them. Bytes from 0x80 up never form a valid sequence
    // here, so the writer must repair them just as the reference does.
    for (int byte = 0; byte < 256; ++byte) all += std::string(byte % 11, 'x') + static_cast<char>(byte);
    EXPECT_EQ(written(JsonValue(all)), jsonValueTestEscaped(all, false));
}

}  // namespace
}  // namespace qor::platform
