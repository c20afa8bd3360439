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

// Reads each element where it lies, as a record reader does, and leaves it to the parser; also parses each
// element's text anew from inside the callback, while the outer parse is still running.
class Reader final : public JsonArrayStream {
public:
    std::vector<JsonValue> elements;
    std::vector<JsonValue> reparsed;

    void begin(std::string_view) override {}
    void element(JsonValue& element, std::string_view text) override {
        elements.push_back(element);
        reparsed.push_back(JsonValue::parse(text).value_or(JsonValue("unparsed")));
    }
    JsonValue end() override { return nullptr; }
};

// The elements of a list are mostly alike, so each element's object may be built in the room of the one before:
// whatever the sizes, keys and repeats, each must read exactly as a plain parse of its text, by any key (objects
// of more than eight members are looked up through an index), and the parses that follow on this thread too.
TEST(JsonArrayStreamTest, EachElementReadsAsItsOwnTextWhateverCameBefore) {
    const auto members = [](char first, int count) {
        std::string text = "{";
        for (int i = 0; i < count; ++i) {
            text += std::string(i == 0 ? "" : ",") + "\"" + std::string(1, static_cast<char>(first + i)) +
                    "\":" + std::to_string(i);
        }
        return text;
    };
    const std::string elements[] = {
        members('a', 12) + "}",
        members('m', 9) + R"(,"m":"again"})",
        members('a', 2) + "}",
        members('A', 12) + R"(,"in":)" + members('a', 10) + "}}",
        "{}",
        "[1]",
        members('b', 11) + "}",
    };
    std::string text = R"({"b":[)";
    for (const std::string& element : elements) text += (&element == elements ? "" : ",") + element;
    text += "]}";
    const JsonPathStep path[] = {{"b"}};
    for (int round = 0; round < 3; ++round) {
        Reader reader;
        ASSERT_TRUE(parseStreamingArrays(text, path, reader).has_value());
        ASSERT_EQ(reader.elements.size(), std::size(elements));
        for (std::size_t i = 0; i < std::size(elements); ++i) {
            const JsonValue expected = *JsonValue::parse(elements[i]);
            EXPECT_EQ(reader.elements[i], expected) << elements[i];
            EXPECT_EQ(reader.reparsed[i], expected) << elements[i];
            EXPECT_EQ(reader.elements[i].size(), expected.size()) << elements[i];
            if (const JsonObject* object = expected.ifObject()) {
                for (const auto& [key, value] : *object) EXPECT_EQ(reader.elements[i][key], value) << key;
                // No key of an element before it is left behind.
                for (const char* stale : {"a", "l", "A", "in"}) {
                    EXPECT_EQ(reader.elements[i].find(stale) != nullptr, object->contains(stale)) << stale;
                }
            }
        }
        EXPECT_EQ(reader.elements[1]["m"], JsonValue("again"));
    }
}

}  // namespace
}  // namespace qor::platform
