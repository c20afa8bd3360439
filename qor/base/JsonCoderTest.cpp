/*
 * Checks the coder from end to end: small records are encoded and compared byte for byte, decoded
 * back, and fed documents that must fail with an exact path and reason. Line nests in ShopOrder to
 * exercise the plain coding, and Seller nests in Listing to exercise the reading that moves texts
 * out of the parsed tree. Each record keeps one member list in a function-local static, which its
 * writing and its reading share. The tests change no common state, so their order does not matter.
 */
#include "qor/base/JsonCoder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "qor/base/JsonRecord.h"

namespace qor {
namespace {

using platform::Bytes;
using platform::Date;
using platform::JsonObject;
using platform::JsonValue;

struct Line {
    std::string sku;
    double price = 0;
    // Being optional, it stays unset when its key is missing or null, while sku and price are
    // required.
    std::optional<std::int32_t> quantity;

    static const JsonRecord<Line>& coding() {
        // Built on first use and kept for the whole run. The members hold views of their key
        // texts, which are literals and so outlive the list.
        static const JsonRecord<Line> coding{
            {"sku", &Line::sku},
            {"price", &Line::price},
            {"quantity", &Line::quantity},
        };
        return coding;
    }
    JsonValue toJson() const { return coding().encode(*this); }
    static std::expected<Line, JsonDecodingError> fromJson(const JsonValue& json) { return coding().decode(json); }
    bool operator==(const Line&) const = default;
};

struct ShopOrder {
    std::string url;
    Date created;
    Bytes signature;
    std::vector<Line> lines;
    // A std::map iterates in key order, so "a" is written before "z" however the entries were put
    // in.
    std::map<std::string, std::string> tags;

    static const JsonRecord<ShopOrder>& coding() {
        static const JsonRecord<ShopOrder> coding{
            {"url", &ShopOrder::url},     {"created", &ShopOrder::created}, {"signature", &ShopOrder::signature},
            {"lines", &ShopOrder::lines}, {"tags", &ShopOrder::tags},
        };
        return coding;
    }
    JsonValue toJson() const { return coding().encode(*this); }
    static std::expected<ShopOrder, JsonDecodingError> fromJson(const JsonValue& json) { return coding().decode(json); }
    bool operator==(const ShopOrder&) const = default;
};

// Read through a context, so a reading that takes texts moves them out of the parsed tree.
struct Seller {
    std::string name;
    std::vector<std::string> links;

    static const JsonRecord<Seller>& coding() {
        static const JsonRecord<Seller> coding{{"name", &Seller::name}, {"links", &Seller::links}};
        return coding;
    }
    // This form makes the record satisfy JsonDecodable. It goes with the default context, so texts
    // are copied.
    static std::expected<Seller, JsonDecodingError> fromJson(const JsonValue& json) { return coding().decode(json); }
    // Nested reading prefers this form when a record has both, which is how the taking of texts
    // reaches a Seller inside a Listing.
    static std::expected<Seller, JsonDecodingError> fromJson(const JsonValue& json, const JsonDecodeContext& context) {
        // Only the takesTexts flag is passed on, so the record reads strictly whatever reading the
        // caller's context asks for.
        return coding().decode(json, context.strictTakingTexts());
    }
    JsonValue toJson() const { return coding().encode(*this); }
    bool operator==(const Seller&) const = default;
};

// "label" falls back to the value under "title", which "title" itself reads first.
struct Listing {
    std::string title;
    std::optional<std::string> label;
    std::optional<std::vector<std::string>> tags;
    std::optional<Seller> seller;
    std::optional<std::vector<Seller>> resellers;

    static const JsonRecord<Listing>& coding() {
        // Two members read the key "title", so the record marks it as shared and the title member
        // copies its text even in a reading that takes texts. Were it moved, label would find an
        // emptied text when its turn came.
        static const JsonRecord<Listing> coding{
            {"title", &Listing::title},
            {"label", &Listing::label, JsonKeys{"label", "title"}, json_tolerant::decodeLenientString},
            {"tags", &Listing::tags},
            {"seller", &Listing::seller},
            {"resellers", &Listing::resellers},
        };
        return coding;
    }
    static std::expected<Listing, JsonDecodingError> fromJson(const JsonValue& json) { return coding().decode(json); }
    static std::expected<Listing, JsonDecodingError> fromJson(const JsonValue& json, const JsonDecodeContext& context) {
        return coding().decode(json, context.strictTakingTexts());
    }
    JsonValue toJson() const { return coding().encode(*this); }
    bool operator==(const Listing&) const = default;
};

std::string text(const Bytes& bytes) { return {bytes.begin(), bytes.end()}; }
// The result is often passed straight into a decode call, which only takes a span. The temporary
// lives until the end of the full expression, so the span stays valid for the whole call.
Bytes bytes(std::string_view text) { return {text.begin(), text.end()}; }

const ShopOrder& sampleShopOrder() {
    // The signature bytes FB FF 00 split into the 6-bit groups 62, 63, 60 and 0, giving "+/8A".
    // That uses both characters in which standard Base64 differs from the URL-safe form, and its
    // "/" has to be escaped as well.
    static const ShopOrder order{.url = "https://shop.example/o/1",
                                 .created = Date::fromReferenceSeconds(1.5),
                                 .signature = Bytes{0xFB, 0xFF, 0x00},
                                 .lines = {Line{"a", 2.5, 3}, Line{"b", 10, std::nullopt}},
                                 .tags = {{"z", "last"}, {"a", "first"}}};
    return order;
}

TEST(JsonCoderTest, EncodesWithTheDefaultSettings) {
    const auto encoded = JsonCoder::encode(sampleShopOrder());
    ASSERT_TRUE(encoded.has_value()) << encoded.error().description();
    // Members in declared order, compact, "/" escaped, dates in seconds since 2001, bytes in Base64, absent
    // optionals left out.
    EXPECT_EQ(text(*encoded), R"({"url":"https:\/\/shop.example\/o\/1","created":1.5,"signature":"+\/8A",)"
                              R"("lines":[{"sku":"a","price":2.5,"quantity":3},{"sku":"b","price":10}],)"
                              R"("tags":{"a":"first","z":"last"}})");
}

TEST(JsonCoderTest, RoundTripsAndIgnoresUnknownKeys) {
    const auto encoded = JsonCoder::encode(sampleShopOrder());
    ASSERT_TRUE(encoded.has_value());
    // An expected equals a plain value only when it holds one, so a failed decode fails this line
    // too. The sample's numbers are exact in binary, so plain equality is enough.
    EXPECT_EQ(JsonCoder::decode<ShopOrder>(*encoded), sampleShopOrder());

    // The keys come in another order than the member list, and the price is written as an integer;
    // neither matters to the decoding.
    const auto decoded = JsonCoder::decode<Line>(bytes(R"({"extra":[1,2],"price":1,"sku":"x","quantity":null})"));
    ASSERT_TRUE(decoded.has_value()) << decoded.error().description();
    EXPECT_EQ(*decoded, (Line{"x", 1.0, std::nullopt}));
}

TEST(JsonCoderTest, DecodingFailuresNameTheirPath) {
    struct Case {
        const char* json;
        const char* description;
    };
    // Each document has one fault, so the message can only come from it. 2.5 has no whole value,
    // and 3000000000 is whole but above 2147483647, the largest std::int32_t. The last one fails
    // at the top, where there is no path to name.
    const std::vector<Case> cases = {
        {R"({"price":1})", R"(jsonDecode("sku: missing"))"},
        {R"({"sku":1,"price":1})", R"(jsonDecode("sku: expected text, found a number"))"},
        {R"({"sku":"x","price":"1"})", R"(jsonDecode("price: expected a number, found text"))"},
        {R"({"sku":"x","price":1,"quantity":2.5})", R"(jsonDecode("quantity: number does not fit the integer type"))"},
        {R"({"sku":"x","price":1,"quantity":3000000000})",
         R"(jsonDecode("quantity: number does not fit the integer type"))"},
        {R"([1])", R"(jsonDecode("expected an object, found an array"))"},
    };
    for (const Case& c : cases) {
        const auto decoded = JsonCoder::decode<Line>(bytes(c.json));
        ASSERT_FALSE(decoded.has_value()) << c.json;
        EXPECT_EQ(decoded.error().kind, NetworkError::Kind::jsonDecode);
        EXPECT_EQ(decoded.error().description(), c.description) << c.json;
    }

    // The path grows from the inside out: "price" becomes "[1].price" in the list and
    // "lines[1].price" in the order. The first line is good, which shows that the index counts
    // from zero.
    const auto nested = JsonCoder::decode<ShopOrder>(
        bytes(R"({"url":"u","created":0,"signature":"","lines":[{"sku":"a","price":1},{"sku":"b","price":true}],)"
              R"("tags":{}})"));
    ASSERT_FALSE(nested.has_value());
    EXPECT_EQ(nested.error().text, "lines[1].price: expected a number, found a boolean");

    // "-" and "_" belong to the URL-safe alphabet, not the standard one. The number under "tags"
    // is wrong too, but members read in declared order and the first failure ends the reading, so
    // signature is the one reported.
    const auto badBase64 =
        JsonCoder::decode<ShopOrder>(bytes(R"({"url":"u","created":0,"signature":"-_8A","lines":[],"tags":{"k":1}})"));
    ASSERT_FALSE(badBase64.has_value());
    EXPECT_EQ(badBase64.error().text, "signature: text is not valid Base64");
}

TEST(JsonCoderTest, MalformedJsonIsADecodeError) {
    // In turn: no value at all, an unclosed object, a trailing comma, a byte that cannot occur in
    // UTF-8, and a second value after the first.
    for (const char* json : {"", "{", R"({"sku":"x",})", "\xFF", "{} {}"}) {
        const auto decoded = JsonCoder::decode<Line>(bytes(json));
        ASSERT_FALSE(decoded.has_value()) << json;
        EXPECT_EQ(decoded.error().kind, NetworkError::Kind::jsonDecode);
        // The wording is the parser's own, so only its presence is checked.
        EXPECT_FALSE(decoded.error().text.empty());
    }
}

TEST(JsonCoderTest, NonFiniteNumbersAreAnEncodeError) {
    // JSON has no spelling for these. Building the tree reports no error; the refusal comes when
    // the tree is written as text.
    for (const double bad : {std::numeric_limits<double>::infinity(), std::nan("")}) {
        const auto encoded = JsonCoder::encode(Line{"x", bad, 1});
        ASSERT_FALSE(encoded.has_value());
        EXPECT_EQ(encoded.error().kind, NetworkError::Kind::jsonEncode);
        EXPECT_FALSE(encoded.error().text.empty());
    }
}

TEST(JsonCoderTest, TopLevelValuesOfBuiltInTypes) {
    EXPECT_EQ(text(*JsonCoder::encode(std::vector<std::string>{"a/b", "c"})), R"(["a\/b","c"])");
    // At the top there is no key to leave out, so an absent value has to be written as null.
    EXPECT_EQ(text(*JsonCoder::encode(std::optional<int>())), "null");
    EXPECT_EQ(text(*JsonCoder::encode(std::uint8_t{200})), "200");
    // This is 2^63, one more than the largest std::int64_t, so it takes the floating-point branch
    // of the integer coding. A power of two is exact there.
    EXPECT_EQ(JsonCoder::decode<std::uint64_t>(bytes("9223372036854775808")), 9223372036854775808u);
    EXPECT_FALSE(JsonCoder::decode<std::uint8_t>(bytes("256")).has_value());
    EXPECT_FALSE(JsonCoder::decode<std::uint64_t>(bytes("-1")).has_value());
    // A number with a fraction part of zero still counts as whole.
    EXPECT_EQ(JsonCoder::decode<std::int64_t>(bytes("2.0")), 2);
    EXPECT_FALSE(JsonCoder::decode<bool>(bytes("1")).has_value());
    // 1e300 fits a double but not a float, so the narrower type's own range check must catch it.
    EXPECT_FALSE(JsonCoder::decode<float>(bytes("1e300")).has_value());
    EXPECT_EQ(JsonCoder::decode<JsonValue>(bytes(R"({"a":[true]})")),
              (JsonValue(JsonObject{{"a", platform::JsonArray{true}}})));
}

TEST(JsonCoderTest, ReadingThatTakesTextsGivesWhatTheCopyingReadingGives) {
    // Texts past the short-text room, so a text taken twice or not at all shows.
    const std::string title = "A title long enough to live on the heap";
    const std::string name = "A seller name long enough to live on the heap";
    // The first five documents vary where label, tags and nested sellers get their texts. The last
    // three fail the strict reading: a number at tags[1], text where seller.links needs an array,
    // and a missing title. In the tags case the first text may already have been moved when the
    // second fails, and the error must still be the same.
    const std::vector<std::string> documents{
        R"({"title":")" + title + R"(","tags":["first tag of the listing","second tag of the listing"]})",
        R"({"title":")" + title + R"(","label":"its own label, not the title's text"})",
        R"({"title":")" + title + R"(","seller":{"name":")" + name + R"(","links":["https://seller.example/a"]}})",
        R"({"title":")" + title + R"(","resellers":[{"name":")" + name +
            R"(","links":[]},{"name":"short","links":["https://seller.example/b"]}]})",
        R"({"title":")" + title + R"(","label":42})",
        R"({"title":")" + title + R"(","tags":["a text",7]})",
        R"({"title":")" + title + R"(","seller":{"name":")" + name + R"(","links":"no list"}})",
        R"({"label":")" + title + R"("})",
    };
    for (const std::string& document : documents) {
        SCOPED_TRACE(document);
        // The yardstick: this reading copies its texts, so the result owns them after the
        // temporary tree is gone at the end of the statement.
        const auto copied = Listing::fromJson(*JsonValue::parse(document));
        const auto taken = JsonCoder::decodeTakingTexts<Listing>(bytes(document));
        if (copied) {
            ASSERT_TRUE(taken.has_value()) << taken.error().description();
            EXPECT_EQ(*taken, *copied);
        } else {
            ASSERT_FALSE(taken.has_value());
            // decodeTakingTexts wraps the description in the same way, so whole errors can be
            // compared, path included.
            EXPECT_EQ(taken.error(), NetworkError::jsonDecode(copied.error().description()));
        }
    }
    // The member that falls back to another's key still finds its text.
    const auto listing = JsonCoder::decodeTakingTexts<Listing>(bytes(documents[0]));
    ASSERT_TRUE(listing.has_value());
    EXPECT_EQ(listing->title, title);
    EXPECT_EQ(listing->label, title);
}

}  // namespace
}  // namespace qor
