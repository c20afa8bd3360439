#include "qor/platform/json/JsonTextWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "qor/platform/json/JsonValue.h"
#include "qor/platform/text/Text.h"

namespace qor::platform {
namespace {

// Writes `json` call by call, as a record writing itself would.
void writeByCalls(const JsonValue& json, JsonTextWriter& out) {
    switch (json.kind()) {
        case JsonValue::Kind::null: out.null(); return;
        case JsonValue::Kind::boolean: out.value(*json.asBool()); return;
        case JsonValue::Kind::integer: out.value(*json.asInt64()); return;
        case JsonValue::Kind::floating: out.value(*json.rawDouble()); return;
        case JsonValue::Kind::string: out.value(*json.ifString()); return;
        case JsonValue::Kind::array:
            out.beginArray();
            for (const JsonValue& element : *json.ifArray()) writeByCalls(element, out);
            out.endArray();
            return;
        case JsonValue::Kind::object:
            out.beginObject();
            for (const auto& [key, member] : *json.ifObject()) {
                out.key(key);
                writeByCalls(member, out);
            }
            out.endObject();
            return;
        case JsonValue::Kind::opaque: out.value(json); return;
    }
}

TEST(JsonTextWriterTest, WritesWhatTheTreeWriterWrites) {
    const char* documents[] = {
        R"({})",
        R"([])",
        R"({"a":[1,2,{"b":null,"c":[]}],"d":{"e":{}},"f":"x"})",
        R"([[[]],[{}],1.5,-0.0,1e-7,1e300,123456789012345678,"\u00e9\ud83d\ude00 / \" \\ \n\u0001"])",
        R"({"url":"https://a.example/x?y=1","t":true,"f":false})",
        R"("just text")",
        R"(42)",
    };
    // Nested past the levels the writer keeps in itself, with a member after each inner level, so each level's
    // comma is still right on the way out.
    std::string deep = "0";
    for (int depth = 1; depth <= 40; ++depth) {
        deep = depth % 2 == 1 ? R"({"k":)" + deep + R"(,"after":)" + std::to_string(depth) + "}"
                              : "[" + deep + "," + std::to_string(depth) + "]";
    }
    std::vector<std::string> texts(std::begin(documents), std::end(documents));
    texts.push_back(deep);
    for (const std::string& text : texts) {
        const JsonValue json = *JsonValue::parse(text);
        for (bool escapeSlashes : {false, true}) {
            JsonTextWriter out(escapeSlashes);
            writeByCalls(json, out);
            EXPECT_EQ(out.finish(), json.write({.escapeSlashes = escapeSlashes})) << text;
        }
    }
    // A member holding a whole value, and integers past the signed range.
    JsonTextWriter out;
    out.beginObject();
    out.key("tree");
    out.value(*JsonValue::parse(R"({"k":[1,"2"]})"));
    out.key("big");
    out.value(std::numeric_limits<std::uint64_t>::max());
    out.key("n");
    out.value(-7);
    out.endObject();
    const JsonValue same = JsonObject{
        {"tree", *JsonValue::parse(R"({"k":[1,"2"]})")}, {"big", std::numeric_limits<std::uint64_t>::max()}, {"n", -7}};
    EXPECT_EQ(out.finish(), same.write());
}

TEST(JsonTextWriterTest, AFailureSticksAndNamesItsCause) {
    for (double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
        JsonTextWriter out;
        out.beginArray();
        out.value(1);
        out.value(bad);
        out.value("after");
        out.endArray();
        const auto text = out.finish();
        ASSERT_FALSE(text.has_value());
        EXPECT_NE(text.error().find("Invalid number value"), std::string::npos) << text.error();
    }
    JsonTextWriter nested;
    nested.beginObject();
    nested.key("x");
    nested.value(JsonValue(JsonArray{JsonValue(std::nan(""))}));
    EXPECT_FALSE(nested.finish().has_value());
}

// The quoted text byte by byte, as JSON wants it: the reference the word-at-a-time scan must agree with. Valid
// UTF-8 only; bytes from 0x80 up stand as they are.
std::string quotedByBytes(std::string_view text, bool escapeSlashes) {
    std::string quoted = "\"";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
            case '"': quoted += "\\\""; break;
            case '\\': quoted += "\\\\"; break;
            case '\b': quoted += "\\b"; break;
            case '\f': quoted += "\\f"; break;
            case '\n': quoted += "\\n"; break;
            case '\r': quoted += "\\r"; break;
            case '\t': quoted += "\\t"; break;
            case '/': quoted += escapeSlashes ? "\\/" : "/"; break;
            default:
                if (byte < 0x20) {
                    static constexpr char kDigits[] = "0123456789abcdef";
                    quoted += "\\u00";
                    quoted += kDigits[byte >> 4];
                    quoted += kDigits[byte & 0x0F];
                } else {
                    quoted += c;
                }
        }
    }
    return quoted + "\"";
}

// Kept members go in with the commas their place needs: first, after members, before members, or not at all.
TEST(JsonTextWriterTest, RawMembersTakeTheirPlaceAmongTheObjectsMembers) {
    struct Case {
        const char* name;
        void (*write)(JsonTextWriter&);
        const char* expected;
    };
    const Case cases[] = {
        {"alone", [](JsonTextWriter& out) { out.rawMembers(R"("a":1,"b":{"c":[2]})"); }, R"({"a":1,"b":{"c":[2]}})"},
        {"after a member",
         [](JsonTextWriter& out) {
             out.key("id");
             out.value("x");
             out.rawMembers(R"("a":1)");
         },
         R"({"id":"x","a":1})"},
        {"before a member",
         [](JsonTextWriter& out) {
             out.rawMembers(R"("a":1)");
             out.key("id");
             out.value(2);
         },
         R"({"a":1,"id":2})"},
        {"empty, after a member",
         [](JsonTextWriter& out) {
             out.key("id");
             out.value(true);
             out.rawMembers("");
         },
         R"({"id":true})"},
        {"empty, alone, then a member",
         [](JsonTextWriter& out) {
             out.rawMembers("");
             out.key("id");
             out.null();
         },
         R"({"id":null})"},
    };
    for (const Case& c : cases) {
        JsonTextWriter out;
        out.beginArray();
        out.value(0);
        out.beginObject();
        c.write(out);
        out.endObject();
        out.endArray();
        EXPECT_EQ(out.finish().value_or("failed"), std::string("[0,") + c.expected + "]") << c.name;
    }
}

// One odd byte or sequence at every place of plain runs from empty to past two 16-byte blocks: in a word's first,
// middle or last byte, in the overlapping last word of a longer text, in the short forms under 4 and 8 bytes. Keys
// and values take the quick path for wholly plain text, the tree writer the escaping loop; all three must agree
// with the reference. Ill-formed UTF-8 is written repaired.
TEST(JsonTextWriterTest, EscapesAnOddByteWhereverItFallsInAWord) {
    std::vector<std::string> odd = {"",     "\"",   "\\",   "/",        "\x7f",     "\xc3\xa9",    "\xf0\x9f\x98\x80",
                                    "\x80", "\xff", "\xc3", "\xf0\x9f", "\xc0\x80", "\xed\xa0\x80"};
    for (int control = 0; control < 0x20; ++control) odd.emplace_back(1, static_cast<char>(control));
    for (const bool escapeSlashes : {false, true}) {
        for (const std::string& inserted : odd) {
            for (std::size_t length = 0; length <= 34; ++length) {
                for (std::size_t at = 0; at <= length; ++at) {
                    std::string text;
                    for (std::size_t i = 0; i < length; ++i) text += static_cast<char>(' ' + (i * 7) % 95);
                    // The filler itself holds quotes, slashes and backslashes at some places: keep it plain.
                    for (char& c : text) {
                        if (c == '"' || c == '\\' || c == '/') c = 'q';
                    }
                    text.insert(at, inserted);
                    const std::string expected = quotedByBytes(text::repairedUtf8(text), escapeSlashes);
                    JsonTextWriter out(escapeSlashes);
                    out.beginObject();
                    out.key(text);
                    out.value(text);
                    out.endObject();
                    const auto written = out.finish();
                    const auto tree = JsonValue(text).write({.escapeSlashes = escapeSlashes});
                    if (written != "{" + expected + ":" + expected + "}" || tree != expected) {
                        ADD_FAILURE() << "length " << length << ", odd bytes at " << at << ", escapeSlashes "
                                      << escapeSlashes << ": " << written.value_or("(failed)") << " / "
                                      << tree.value_or("(failed)") << " instead of " << expected;
                        return;
                    }
                }
            }
        }
    }
}

}  // namespace
}  // namespace qor::platform
