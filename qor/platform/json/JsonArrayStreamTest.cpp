#include "qor/platform/json/JsonArrayStream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qor::platform {
namespace {

// Writes down what it is handed; each array it took stands in the tree as {"took": <its number>}.
class Recorder final : public JsonArrayStream {
public:
    struct Array {
        std::size_t rest = 0;
        std::vector<JsonValue> elements;
        std::vector<std::string> texts;
    };
    std::vector<Array> arrays;

    void begin(std::string_view rest) override { arrays.push_back({rest.size(), {}, {}}); }
    void element(JsonValue& element, std::string_view text) override {
        arrays.back().elements.push_back(std::move(element));
        arrays.back().texts.emplace_back(text);
    }
    JsonValue end() override { return JsonObject{{"took", static_cast<std::int64_t>(arrays.size() - 1)}}; }
};

// Any element of the top array, then its member "b".
const JsonPathStep kPath[] = {{}, {"b"}};

TEST(JsonArrayStreamTest, HandsOnTheArraysAtThePathOnly) {
    const std::string text =
        R"([{"b":[1, {"c":[2],"b":[3]} ,"x"]},{"b":{"k":[4]}},{"c":{"b":[5]}},{"b":[ ]},7,[{"b":[6]}]])";
    Recorder recorder;
    const auto tree = parseStreamingArrays(text, kPath, recorder);
    ASSERT_TRUE(tree.has_value()) << tree.error();

    ASSERT_EQ(recorder.arrays.size(), 2u);
    const Recorder::Array& first = recorder.arrays[0];
    // The elements whole, nested arrays under the same key included, each with its own text.
    EXPECT_EQ(first.elements, (JsonArray{1, *JsonValue::parse(R"({"c":[2],"b":[3]})"), "x"}));
    EXPECT_EQ(first.texts, (std::vector<std::string>{"1", R"({"c":[2],"b":[3]})", R"("x")"}));
    EXPECT_EQ(first.rest, text.size() - text.find("1,"));
    EXPECT_TRUE(recorder.arrays[1].elements.empty());

    // Everything else as a plain parse reads it; a value at the path that is no array is kept.
    auto expected = JsonValue::parse(text);
    ASSERT_TRUE(expected.has_value());
    JsonArray& top = *expected->ifArray();
    top[0].set("b", JsonObject{{"took", 0}});
    top[3].set("b", JsonObject{{"took", 1}});
    EXPECT_EQ(*tree, *expected);
}

TEST(JsonArrayStreamTest, ARepeatedKeyKeepsItsLastValueAndEveryArrayIsHandedOn) {
    Recorder recorder;
    const auto tree = parseStreamingArrays(R"([{"b":[1],"b":[2,3]},{"b":[4],"b":null}])", kPath, recorder);
    ASSERT_TRUE(tree.has_value()) << tree.error();
    ASSERT_EQ(recorder.arrays.size(), 3u);
    EXPECT_EQ(recorder.arrays[1].elements, (JsonArray{2, 3}));
    EXPECT_EQ((*tree)[0]["b"], JsonValue(JsonObject{{"took", 1}}));
    EXPECT_TRUE((*tree)[1]["b"].isNull());
}

// The same text is refused with the same message, wherever the fault lies relative to the arrays handed on.
TEST(JsonArrayStreamTest, RefusesWhatAPlainParseRefusesWithItsMessage) {
    const std::string deep = std::string(600, '[') + std::string(600, ']');
    const std::string deepest = std::string(510, '[') + std::string(510, ']');
    const std::string cases[] = {
        R"([{"b":[1,2)",
        R"([{"b":[1,2],)",
        R"([{"b":[1,]}])",
        R"([{"b":[1 2]}])",
        R"([{"b":[{"x":tru}]}])",
        R"([{"b":[1]}] [])",
        R"([{"b":[1]}],)",
        R"([{"b":[")" + std::string("\xff") + R"("]}])",
        R"([{"b":[)" + deep + "]}]",
        R"([{"b":[)" + deepest + "]}]",
        R"([{"b":[)" + deepest.substr(0, 505) + "]}]",
        "",
    };
    for (const std::string& text : cases) {
        Recorder recorder;
        const auto streamed = parseStreamingArrays(text, kPath, recorder);
        const auto plain = JsonValue::parse(text);
        ASSERT_EQ(streamed.has_value(), plain.has_value()) << text.substr(0, 40);
        if (!plain) {
            EXPECT_EQ(streamed.error(), plain.error());
        }
    }
}

}  // namespace
}  // namespace qor::platform
