/*
 * Checks the scenario names, the text of each kind of value, the compatibility fix and the
 * validation, mostly through tables of input and expected result. The fix runs as a parameterised
 * suite, so each of its rows is reported as a test of its own. The other tables are loops that
 * print the failing row. JSON inputs go through feedParsed, and feedValidatedSupplier wraps them
 * for the validation.
 */
#include "qor/formats/native/FeedAdDataValidator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "qor/strategy/SdkSupplier.h"
#include "testing/JsonValuePrinter.h"

namespace qor {
namespace {

using platform::JsonArray;
using platform::JsonObject;
using platform::JsonValue;

// Text that does not parse records a failure and yields an empty object, so the test goes on
// instead of dereferencing nothing. Valid JSON that is not an object also yields an empty one,
// without a failure. The object is returned as a copy because the parsed value ends with this
// function.
JsonObject feedParsed(const char* json) {
    auto value = JsonValue::parse(json);
    EXPECT_TRUE(value.has_value()) << json;
    return value && value->isObject() ? *value->ifObject() : JsonObject{};
}

TEST(FeedAdDataValidatorTest, ScenarioNames) {
    const std::vector<std::pair<std::optional<std::string_view>, bool>> cases{
        {" feed ", true},    {"FeEd", true},     {"NATIVE", true},       {"NativeExpress", true},
        {"\tnativ\n", true}, {" 信息流 ", true}, {"feeds", false},       {"native_express", false},
        {"express", false},  {"banner", false},  {"native feed", false}, {"信息流广告", false},
        {"", false},         {"  ", false},      {std::nullopt, false},  {"NAT\u0130VE", false},
    };
    for (const auto& [scenario, expected] : cases) {
        // An absent scenario is printed as a word of its own, to tell it from the empty one when a
        // row fails.
        EXPECT_EQ(FeedAdDataValidator::isFeedAdScenario(scenario), expected) << scenario.value_or("(absent)");
    }
}

TEST(FeedAdDataValidatorTest, ValueTextOfEveryKind) {
    // An opaque value that holds the number 3 is expected to read as empty, not as "3".
    const JsonValue opaque = platform::JsonOpaque(std::make_shared<int>(3));
    // The first row ends in an ideographic space (U+3000), so trimming has to cover more than
    // ASCII white space. The doubles fix the number format: 0.1 stays "0.1" without further binary
    // digits, and 1e20 takes an exponent. Infinity and NaN have no text, and neither have null,
    // lists and objects.
    const std::vector<std::pair<JsonValue, std::string>> cases{
        {JsonValue(" \n text\u3000"), "text"},
        {JsonValue(42), "42"},
        {JsonValue(-7), "-7"},
        {JsonValue(true), "1"},
        {JsonValue(false), "0"},
        {JsonValue(2.0), "2"},
        {JsonValue(12.5), "12.5"},
        {JsonValue(0.1), "0.1"},
        {JsonValue(1e20), "1e+20"},
        {JsonValue(std::numeric_limits<double>::infinity()), ""},
        {JsonValue(std::nan("")), ""},
        {JsonValue(), ""},
        {JsonValue(JsonArray{"a"}), ""},
        {JsonValue(JsonObject{{"a", 1}}), ""},
        {opaque, ""},
    };
    // Counted by index so that a failure can name its row; a value such as NaN or the opaque one
    // says little when printed.
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(FeedAdDataValidator::valueText(&cases[i].first), cases[i].second) << "case " << i;
    }
    // A null pointer stands for a key that is not in the map.
    EXPECT_EQ(FeedAdDataValidator::valueText(nullptr), "");
}

// One row of the fix table, with both objects written as JSON text. The name becomes part of the
// test's name, so it must be unique in the table and hold only letters, digits and underscores.
struct FeedFixCase {
    const char* name;
    const char* input;
    const char* expected;
};

// Holds no state; it only gives the table below a suite to attach to.
class FeedCompatibilityTableTest : public ::testing::TestWithParam<FeedFixCase> {};

TEST_P(FeedCompatibilityTableTest, FillsCanonicalKeys) {
    const FeedFixCase& c = GetParam();
    const JsonObject input = feedParsed(c.input);
    const auto fixed = FeedAdDataValidator::fixFeedAdDataCompatibility(input);
    // Fatal, unlike the checks after it, because they dereference the result.
    ASSERT_TRUE(fixed.has_value());
    EXPECT_EQ(JsonValue(*fixed), JsonValue(feedParsed(c.expected))) << *JsonValue(*fixed).write();
    // The caller's map is a value: unchanged. A second fix changes nothing more.
    EXPECT_EQ(JsonValue(input), JsonValue(feedParsed(c.input)));
    // The call copies the optional, so the second result is compared with an untouched first one.
    // This guards the rule that a filled key has text and is therefore skipped the next time.
    EXPECT_EQ(FeedAdDataValidator::fixFeedAdDataCompatibility(fixed), fixed);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FeedCompatibilityTableTest,
    ::testing::Values(
        FeedFixCase{"imgAndClickurl", R"({"img":"https://i/a.jpg","clickurl":" https://c "})",
                    R"({"img":"https://i/a.jpg","clickurl":" https://c ","materialType":"image",
                        "imageUrl":"https://i/a.jpg","jumpUrl":"https://c"})"},
        FeedFixCase{"nestedVideoUrl", R"({"video":{"url":"https://v/a.mp4"}})",
                    R"({"video":{"url":"https://v/a.mp4"},"materialType":"video","videoUrl":"https://v/a.mp4"})"},
        FeedFixCase{"nestedVideoOrder", R"({"video":{"video_url":"https://v/2","videoUrl":" ","url":""}})",
                    R"({"video":{"video_url":"https://v/2","videoUrl":" ","url":""},"materialType":"video",
                        "videoUrl":"https://v/2"})"},
        FeedFixCase{"directVideoBeforeNested", R"({"videourl":"https://v/d","video":{"url":"https://v/n"}})",
                    R"({"videourl":"https://v/d","video":{"url":"https://v/n"},"materialType":"video",
                        "videoUrl":"https://v/d"})"},
        FeedFixCase{"videoNotAMap", R"({"video":"https://v/a.mp4"})",
                    R"({"video":"https://v/a.mp4","materialType":"image"})"},
        FeedFixCase{"numericType", R"({"type":2})", R"({"type":2,"materialType":"2"})"},
        FeedFixCase{"fractionalType", R"({"type":2.5})", R"({"type":2.5,"materialType":"2.5"})"},
        FeedFixCase{"booleanType", R"({"type":true})", R"({"type":true,"materialType":"1"})"},
        FeedFixCase{"materialTypeBeforeType", R"({"material_type":" VIDEO ","type":"x"})",
                    R"({"material_type":" VIDEO ","type":"x","materialType":"VIDEO"})"},
        FeedFixCase{"imagesAsTextFallsToImgs", R"({"images":"https://i/one","imgs":["https://i/two"]})",
                    R"({"images":"https://i/one","imgs":["https://i/two"],"materialType":"image",
                        "imageUrl":"https://i/two"})"},
        FeedFixCase{"blankFirstImageYieldsNone", R"({"images":["  ","https://i/later"],"imgs":["https://i/x"]})",
                    R"({"images":["  ","https://i/later"],"imgs":["https://i/x"],"materialType":"image"})"},
        FeedFixCase{"emptyImagesDoesNotFallThrough", R"({"images":[],"imgs":["https://i/x"]})",
                    R"({"images":[],"imgs":["https://i/x"],"materialType":"image"})"},
        FeedFixCase{"mixedImagesFallsThrough", R"({"images":["https://i/a",1],"imgs":[" https://i/b "]})",
                    R"({"images":["https://i/a",1],"imgs":[" https://i/b "],"materialType":"image",
                        "imageUrl":"https://i/b"})"},
        FeedFixCase{"blankImageUrlRefilled", R"({"imageUrl":"   ","image_url":"https://i/u"})",
                    R"({"imageUrl":"https://i/u","image_url":"https://i/u","materialType":"image"})"},
        FeedFixCase{"numbersAreNeverOverwritten", R"({"materialType":0,"imageUrl":7,"videoUrl":false,"jumpUrl":1.5,
                        "img":"https://i","videourl":"https://v","jump_url":"https://j"})",
                    R"({"materialType":0,"imageUrl":7,"videoUrl":false,"jumpUrl":1.5,
                        "img":"https://i","videourl":"https://v","jump_url":"https://j"})"},
        FeedFixCase{"nullsAreRefilled", R"({"materialType":null,"imageUrl":null,"jumpUrl":[],"clickUrl":"https://c"})",
                    R"({"materialType":"image","imageUrl":null,"jumpUrl":"https://c","clickUrl":"https://c"})"},
        FeedFixCase{"empty", R"({})", R"({"materialType":"image"})"}),
    [](const ::testing::TestParamInfo<FeedFixCase>& info) { return std::string(info.param.name); });

// Absent data must not turn into an object holding just the default material type, which is what
// an empty object becomes.
TEST(FeedAdDataValidatorTest, AbsentDataStaysAbsent) {
    EXPECT_FALSE(FeedAdDataValidator::fixFeedAdDataCompatibility(std::nullopt).has_value());
}

// Sets nothing but the ad data, so the outcome of a validation depends on that alone; nullopt
// gives a supplier without data.
std::shared_ptr<SdkSupplier> feedValidatedSupplier(std::optional<JsonObject> data) {
    auto supplier = std::make_shared<SdkSupplier>();
    supplier->setAdvJsonData(std::move(data));
    return supplier;
}

TEST(FeedAdDataValidatorTest, ValidationTable) {
    // Each false row breaks one condition and meets the others, so it catches the loss of that
    // single check. The price rows tell numbers from texts: the number 15.9 is accepted and the
    // text "12.5" refused, while " 15\n" and "+3" are accepted as texts. The row with "images":["
    // "] has a list that is not empty but whose first element trims to nothing.
    const std::vector<std::pair<const char*, bool>> cases{
        {R"({"us":"u1","price":" 15\n","img":"https://i","jump_url":"https://j"})", true},
        {R"({"us":"u1","price":15,"video":{"url":"https://v"},"clickUrl":"https://c"})", true},
        {R"({"us":"u1","price":15.9,"images":["https://i"],"jumpUrl":"https://j"})", true},
        {R"({"us":7,"price":"+3","imgs":["https://i"],"clickurl":"https://c"})", true},
        {R"({"us":"u1","price":"0","img":"https://i","jump_url":"https://j"})", false},
        {R"({"us":"u1","price":0,"img":"https://i","jump_url":"https://j"})", false},
        {R"({"us":"u1","price":"abc","img":"https://i","jump_url":"https://j"})", false},
        {R"({"us":"u1","price":"12.5","img":"https://i","jump_url":"https://j"})", false},
        {R"({"us":"u1","img":"https://i","jump_url":"https://j"})", false},
        {R"({"price":15,"img":"https://i","jump_url":"https://j"})", false},
        {R"({"us":"  ","price":15,"img":"https://i","jump_url":"https://j"})", false},
        {R"({"us":"u1","price":15,"jump_url":"https://j"})", false},
        {R"({"us":"u1","price":15,"images":[" "],"jump_url":"https://j"})", false},
        {R"({"us":"u1","price":15,"imageUrl":"https://i","videoUrl":"https://v"})", false},
        {R"({"us":"u1","price":15,"imageUrl":"https://i","videoUrl":"https://v","jumpUrl":" "})", false},
    };
    for (const auto& [json, expected] : cases) {
        EXPECT_EQ(FeedAdDataValidator::validateFeedAPIAdData(feedValidatedSupplier(feedParsed(json))), expected)
            << json;
    }
    // The empty pointer is spelled out to reach the shared_ptr overload; a bare nullptr would
    // choose the raw pointer one.
    EXPECT_FALSE(FeedAdDataValidator::validateFeedAPIAdData(std::shared_ptr<SdkSupplier>()));
    EXPECT_FALSE(FeedAdDataValidator::validateFeedAPIAdData(feedValidatedSupplier(std::nullopt)));
    // The row's own price takes no part.
    auto priced = feedValidatedSupplier(feedParsed(R"({"us":"u1","img":"https://i","jump_url":"https://j"})"));
    // The data has an image and a jump URL but no "price", so 99 on the supplier would turn the
    // result true if it were read.
    priced->setPrice(99);
    EXPECT_FALSE(FeedAdDataValidator::validateFeedAPIAdData(priced));
}

}  // namespace
}  // namespace qor
