/*
 * Checks the lenient accessors on single JSON values, then the equality of JSON values and the
 * capture of an object's members as raw JSON. The capture checks rely on that equality to compare
 * members.
 */
#include "qor/strategy/QORJSONValue.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "qor/strategy/QORRawJSON.h"

namespace qor {
namespace {

using platform::JsonArray;
using platform::JsonObject;
using platform::JsonValue;

TEST(QORJSONValueTest, AccessorsConvertOnDemand) {
    const JsonValue seven = *JsonValue::parse("7");
    EXPECT_EQ(lenientStringValue(seven), "7");
    EXPECT_EQ(lenientIntValue(seven), 7);
    EXPECT_EQ(lenientDoubleValue(seven), 7.0);
    EXPECT_EQ(lenientBoolValue(seven), true);

    const JsonValue text = *JsonValue::parse(R"("7.9")");
    EXPECT_TRUE(text.isString());
    EXPECT_EQ(lenientDoubleValue(text), 7.9);
    // Read as the double 7.9 first and then cut toward zero; rounding would give 8.
    EXPECT_EQ(lenientIntValue(text), 7);
    // Only a JSON number is judged as "not zero"; a text has to be one of the flag words.
    EXPECT_EQ(lenientBoolValue(text), std::nullopt);

    EXPECT_EQ(lenientBoolValue(JsonValue("no")), false);
    EXPECT_EQ(lenientBoolValue(JsonValue(" Yes\n")), true);
    EXPECT_EQ(lenientDoubleValue(JsonValue(true)), 1.0);
    EXPECT_EQ(lenientStringValue(JsonValue(true)), "true");
    EXPECT_EQ(lenientStringValue(JsonValue(12.5)), "12.5");
    EXPECT_EQ(lenientStringValue(JsonValue(12.0)), "12");
    // The value is a finite double, but far above the signed 64-bit limit of about 9.22e18.
    EXPECT_EQ(lenientIntValue(JsonValue(1e30)), std::nullopt);
    EXPECT_EQ(lenientIntValue(JsonValue("abc")), std::nullopt);
    EXPECT_EQ(lenientBoolValue(JsonValue(-0.0)), false);

    // The default-constructed value is null, so the three shapes are an object, an array and null.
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
    // The members stand in another order and 1 is written as 1.0, yet the objects are equal; in
    // arrays the order counts.
    EXPECT_EQ(*JsonValue::parse(R"({"a": 1, "b": [true, null]})"),
              *JsonValue::parse(R"({"b": [true, null], "a": 1.0})"));
    EXPECT_NE(*JsonValue::parse("[1, 2]"), *JsonValue::parse("[2, 1]"));
}

TEST(CaptureRawJSONTest, KeepsEveryMember) {
    const JsonValue document = *JsonValue::parse(R"({"a": 1, "b": [true, null], "c": {"d": "x"}})");
    // Refers into document, which therefore has to outlive its use.
    const JsonObject& object = *document.ifObject();
    const QORRawJSON raw = QORRawJSON::capture(object, {});
    ASSERT_EQ(raw.size(), 3U);
    EXPECT_EQ(*raw.find("a"), JsonValue(1.0));
    EXPECT_EQ(*raw.find("b"), JsonValue(JsonArray{true, nullptr}));
    EXPECT_EQ(*raw.find("c"), JsonValue(JsonObject{{"d", "x"}}));
    EXPECT_TRUE(QORRawJSON::capture(JsonObject(), {}).empty());
}

}  // namespace
}  // namespace qor
