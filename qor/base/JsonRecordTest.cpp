/*
 * Checks how lists of record members turn C++ structs into JSON and back, with GoogleTest. Small
 * structs each get a JsonRecord that ties keys to fields; the tests encode samples, decode parsed
 * or hand-built trees, and compare the result or the error text. A context passed to the decoding
 * picks the strict reading, which fails with a path, or the tolerant one, which tries alternative
 * keys and leaves unreadable members at their defaults. Later tests call the single-value readers
 * directly on an object, and the last one compares lists read during parsing with the same lists
 * read from a finished tree.
 */
#include "qor/base/JsonRecord.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace qor {

enum class Shade { light, dark };

// The texts here are the ones read and written for the enum. A text outside the table fails a
// strict reading with "unknown name" and leaves the field as it was in a tolerant one.
template <>
struct EnumNames<Shade> {
    static constexpr std::array<EnumName<Shade>, 2> table{{{Shade::light, "light"}, {Shade::dark, "dark"}}};
};

namespace {

using platform::Bytes;
using platform::Date;
using platform::JsonArray;
using platform::JsonObject;
using platform::JsonValue;

// Uses EXPECT rather than ASSERT because the function returns a value, and ASSERT needs a void
// function. After a failed parse the test goes on with a default value, with the offending text
// already reported.
JsonValue parse(const std::string& json) {
    auto value = JsonValue::parse(json);
    EXPECT_TRUE(value.has_value()) << json;
    return value.value_or(JsonValue());
}

// Returns a copy because the parsed value is local to this function. Anything that is not an
// object gives an empty object.
JsonObject objectOf(const std::string& json) {
    const JsonValue value = parse(json);
    return value.isObject() ? *value.ifObject() : JsonObject();
}

// JSON text has no literal for infinity, so the tests put this value straight into a tree instead
// of parsing it.
const double kInfinity = std::numeric_limits<double>::infinity();

// A nested record that keeps the document it came from, to show what the context carries down.
struct Part {
    std::string sku;
    std::optional<double> price;
    std::optional<std::int64_t> count;
    // Whether the reading shared the outer document.
    bool sawDocument = false;

    // Leaves out sawDocument, so parts compare equal whether or not the reading had a document.
    // Order's defaulted comparison goes through this operator for its parts and its gift.
    bool operator==(const Part& other) const {
        return sku == other.sku && price == other.price && count == other.count;
    }

    // The coding is built on the first call and shared afterwards, so the returned reference stays
    // valid for later calls.
    static const JsonRecord<Part>& coding() {
        // A strict reading looks for the member's own name; the JsonKeys list serves the tolerant
        // reading, where "code" is tried after "sku".
        static const JsonRecord<Part> coding{
            {"sku", &Part::sku, JsonKeys{"sku", "code"}},
            {"price", &Part::price},
            {"count", &Part::count},
        };
        return coding;
    }
    JsonValue toJson() const { return coding().encode(*this); }
    // Reading a Part inside an Order comes through here, which is how the outer context reaches
    // the nested record. The flag is set only after a successful decode, since a failed one holds
    // no Part to mark.
    static std::expected<Part, JsonDecodingError> fromJson(const JsonValue& json, const JsonDecodeContext& context) {
        auto part = coding().decode(json, context);
        if (part) part->sawDocument = context.document != nullptr;
        return part;
    }
};

struct Order {
    std::string id;
    std::optional<std::string> note;
    Date created;
    Bytes signature;
    std::vector<Part> parts;
    std::optional<Part> gift;
    std::map<std::string, std::string> tags;
    // This default shows through when a tolerant reading meets an unknown name: "purple" leaves
    // the field at light.
    Shade shade = Shade::light;
    std::optional<std::vector<std::string>> labels;

    bool operator==(const Order&) const = default;
};

// The order of the entries is the order of the written keys. The gift entry fixes its own reading
// to strict, whatever the context asks for. An empty tags map is not written, and its missing key
// reads back as an empty map rather than as an error.
const JsonRecord<Order>& orderCoding() {
    static const JsonRecord<Order> coding{
        {"id", &Order::id},
        {"note", &Order::note},
        {"created", &Order::created},
        {"signature", &Order::signature},
        {"parts", &Order::parts},
        {"gift", &Order::gift, JsonReading::strict},
        {"tags", &Order::tags, JsonPresence::omitEmpty},
        {"shade", &Order::shade},
        {"labels", &Order::labels, JsonKeys{"labels", "tagsList"}},
    };
    return coding;
}

// The values are picked for their edge cases. The bytes FB FF split into the six-bit groups 62, 63
// and 60, giving "+/8=" in standard Base64, with both symbols that differ in the URL-safe
// alphabet. The gift's price of 0 must be written while the unset prices and the unset note must
// not. Designated initializers have to follow the order in which Order declares its fields.
Order sampleOrder() {
    return Order{.id = "o-1",
                 .note = std::nullopt,
                 .created = Date::fromReferenceSeconds(1.5),
                 .signature = Bytes{0xFB, 0xFF},
                 .parts = {Part{"a", 2.5, 3}, Part{"b", std::nullopt, std::nullopt}},
                 .gift = Part{"g", 0, std::nullopt},
                 .tags = {},
                 .shade = Shade::dark,
                 .labels = std::vector<std::string>{"x"}};
}

TEST(JsonRecordTest, WritesTheListedMembersInOrderAndReadsThemBack) {
    const JsonValue written = orderCoding().encode(sampleOrder());
    EXPECT_EQ(*written.write(),
              R"({"id":"o-1","created":1.5,"signature":"+/8=","parts":[{"sku":"a","price":2.5,"count":3},)"
              R"({"sku":"b"}],"gift":{"sku":"g","price":0},"shade":"dark","labels":["x"]})");
    // An expected compared with a plain value is equal only if it holds that value, so a failed
    // decode fails this check too.
    EXPECT_EQ(orderCoding().decode(written), sampleOrder());
    // Unknown keys are ignored; null reads as absent for optional members.
    JsonValue extra = written;
    extra.set("more", JsonArray{1, 2});
    extra.set("note", nullptr);
    EXPECT_EQ(orderCoding().decode(extra), sampleOrder());
}

// The description is the path to the failing member, a colon and the reason. A failure of the root
// value itself has no path, as in "expected an object, found an array".
struct FailureCase {
    const char* name;
    std::string json;
    std::string description;
};

class JsonRecordStrictTest : public ::testing::TestWithParam<FailureCase> {};

TEST_P(JsonRecordStrictTest, AMemberThatDoesNotReadFailsTheRecordWithItsPath) {
    // Decoding without a context reads strictly.
    const auto decoded = orderCoding().decode(parse(GetParam().json));
    // Must stop the test here, because calling error() on a result that holds a value is
    // undefined.
    ASSERT_FALSE(decoded.has_value());
    EXPECT_EQ(decoded.error().description(), GetParam().description);
}

// The inside of an object without its braces, so that a case can append further members. Several
// cases repeat a key already present here, such as "parts" or "shade", and count on the later
// occurrence replacing the earlier one.
const std::string kValid = R"("id":"o","created":0,"signature":"","parts":[],"shade":"light")";

// Indexes in paths start at zero, so the third part's text price is reported as parts[2].price.
// The closing lambda turns the case name into part of the test name, so names must be unique and
// made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, JsonRecordStrictTest,
    ::testing::Values(
        FailureCase{"missing", R"({"created":0,"signature":"","parts":[],"shade":"light"})", "id: missing"},
        FailureCase{"nullRequired", R"({"id":null,"created":0,"signature":"","parts":[],"shade":"light"})",
                    "id: expected text, found null"},
        FailureCase{"noConversion", "{" + kValid + R"(,"note":5})", "note: expected text, found a number"},
        FailureCase{"nestedPath", "{" + kValid + R"(,"parts":[{"sku":"a"},{"sku":"b"},{"sku":"c","price":"1"}]})",
                    "parts[2].price: expected a number, found text"},
        FailureCase{"nestedOptional", "{" + kValid + R"(,"gift":{"price":1}})", "gift.sku: missing"},
        FailureCase{"fraction", "{" + kValid + R"(,"parts":[{"sku":"a","count":1.5}]})",
                    "parts[0].count: number does not fit the integer type"},
        FailureCase{"unknownCase", "{" + kValid + R"(,"shade":"grey"})", "shade: unknown name \"grey\""},
        FailureCase{"notAnObject", "[1]", "expected an object, found an array"},
        FailureCase{"listElement", "{" + kValid + R"(,"labels":["a",2]})", "labels[1]: expected text, found a number"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(JsonRecordTest, ANumberBeyondTheDoubleRangeFailsAStrictReadingAsOutOfRange) {
    // One member is a double and the other an integer. Both must report the range, so for the
    // integer an infinite number is told apart from a fraction such as 1.5, which is said not to
    // fit the integer type.
    for (const char* member : {"price", "count"}) {
        JsonValue json = parse("{" + kValid + "}");
        // Appends to the empty "parts" array that comes with kValid, so the bad element has index
        // 0.
        json.member("parts").push_back(JsonObject{{"sku", "a"}, {member, kInfinity}});
        const auto decoded = orderCoding().decode(json);
        ASSERT_FALSE(decoded.has_value()) << member;
        EXPECT_EQ(decoded.error().description(), std::string("parts[0].") + member + ": number out of range");
    }
    JsonValue created = parse("{" + kValid + "}");
    created.set("created", -kInfinity);
    EXPECT_EQ(orderCoding().decode(created).error().description(), "created: number out of range");
}

TEST(JsonRecordTest, ATolerantReadingTriesTheKeysInOrderAndLeavesWhatItCannotReadUnset) {
    // The null second field means that no outer document is handed down.
    const JsonDecodeContext tolerant{JsonReading::tolerant, nullptr};
    // Alternative keys, numbers from texts, a list under its second key; an unreadable nested record is absent.
    const auto read = orderCoding().decode(
        parse(R"({"id":7,"note":true,"parts":[{"code":"a","price":" 2.5 ","count":"4"},{"sku":5}],)"
              R"("gift":{"sku":"g","price":"3"},"shade":"purple","labels":[1],"tagsList":["t"],"created":"x"})"),
        tolerant);
    ASSERT_TRUE(read.has_value()) << read.error().description();
    EXPECT_EQ(read->id, "7");
    EXPECT_EQ(read->note, "true");
    // The second part is kept, because the number 5 is readable as the text "5".
    EXPECT_EQ(read->parts, (std::vector<Part>{Part{"a", 2.5, 4}, Part{"5", std::nullopt, std::nullopt}}));
    // The gift is read strictly even here: its price is text, so it counts as absent.
    EXPECT_EQ(read->gift, std::nullopt);
    EXPECT_EQ(read->shade, Shade::light);
    EXPECT_EQ(read->labels, std::vector<std::string>{"t"});
    // The text "x" is no date, so the field keeps its default value.
    EXPECT_EQ(read->created, Date());
    // Only a value that is no object fails.
    EXPECT_FALSE(orderCoding().decode(JsonValue("x"), tolerant).has_value());
}

TEST(JsonRecordTest, ANumberSettlesANumericMemberButNotATextOne) {
    struct Pair {
        std::optional<std::int64_t> whole;
        std::optional<std::string> name;
    };
    const JsonRecord<Pair> coding{{"whole", &Pair::whole, JsonKeys{"a", "b"}},
                                  {"name", &Pair::name, JsonKeys{"a", "b"}}};
    const JsonDecodeContext tolerant{JsonReading::tolerant, nullptr};
    // For the integer member the number under "a" is the answer even though 1e30 does not fit, so
    // the 7 under "b" is not used. The text member takes the same number in its shortest form.
    JsonValue json = JsonObject{{"a", 1e30}, {"b", 7}};
    auto read = coding.decode(json, tolerant);
    EXPECT_EQ(read->whole, std::nullopt);
    EXPECT_EQ(read->name, "1e+30");
    // Infinity has no text form, so the text member moves on to "b". The integer member still
    // stops at the number under "a", although "7" would be readable.
    json = JsonObject{{"a", kInfinity}, {"b", "7"}};
    read = coding.decode(json, tolerant);
    EXPECT_EQ(read->whole, std::nullopt);
    EXPECT_EQ(read->name, "7");
}

struct Reading {
    std::optional<std::int64_t> price;
    std::optional<std::string> title;
    std::string kind;
    bool flag = false;
    std::string hash;
    std::string algorithm;

    bool operator==(const Reading&) const = default;
};

// Wraps the trimming integer reader and turns zero and negative numbers into a miss. When the
// inner reader fails, its own miss is passed on unchanged.
JsonTolerant<std::int64_t> positive(const JsonValue& value) {
    auto number = json_tolerant::decodeTrimmedLenientInt(value);
    if (number && *number <= 0) return std::unexpected(JsonMiss::none);
    return number;
}

// The members differ in how they treat absence. The flag may be missing or null and is written
// even when false. The hash is written only when not empty, and the algorithm only when there is a
// hash. The unary plus turns the lambda into a plain function pointer.
const JsonRecord<Reading>& readingCoding() {
    static const JsonRecord<Reading> coding{
        {"price", &Reading::price, positive},
        {"title", &Reading::title},
        {"kind", &Reading::kind, JsonKeys{}},
        {"flag", &Reading::flag, JsonPresence::defaulted},
        {"hash", &Reading::hash, JsonPresence::omitEmpty},
        {"algorithm", &Reading::algorithm, JsonPresence::defaulted,
         +[](const Reading& reading) { return !reading.hash.empty(); }},
    };
    return coding;
}

TEST(JsonRecordTest, AMemberWithItsOwnReaderIsTolerantInAStrictRecord) {
    struct Case {
        const char* price;
        std::optional<std::int64_t> expected;
    };
    // The price is pasted into the JSON as it stands, so text cases bring their own quotes. The
    // text " 120\n" is trimmed to 120, "12a" is not all digits, -3 is rejected by positive(), and
    // the twenty-digit number exceeds the 64-bit range.
    for (const Case& c : {Case{R"(" 120\n")", 120}, Case{R"("12a")", std::nullopt}, Case{"-3", std::nullopt},
                          Case{"[1]", std::nullopt}, Case{"99999999999999999999", std::nullopt}}) {
        const auto read = readingCoding().decode(parse(std::string(R"({"kind":"k","price":)") + c.price + "}"));
        ASSERT_TRUE(read.has_value()) << c.price << ": " << read.error().description();
        EXPECT_EQ(read->price, c.expected) << c.price;
    }
    // The other members stay strict.
    EXPECT_FALSE(readingCoding().decode(parse(R"({"kind":"k","title":1})")).has_value());
    // A member with no tolerant keys is still required when read strictly...
    EXPECT_EQ(readingCoding().decode(parse("{}")).error().description(), "kind: missing");
    // ...and left alone when read tolerantly.
    EXPECT_EQ(readingCoding().decode(parse(R"({"kind":"k"})"), {JsonReading::tolerant, nullptr})->kind, "");
}

// More keys than the decoding keeps on its stack, one key read by two members, and the empty key.
struct Wide {
    // Seventeen keys of their own plus "x1", "x2" and the empty key make twenty distinct keys for
    // one decoding.
    std::optional<std::int64_t> a, b, c, d, e, f, g, h, i, j, k, l, m, n, o, p, q;
    std::optional<std::string> shared;
};

TEST(JsonRecordTest, ManyKeysSharedKeysAndTheEmptyKey) {
    using W = Wide;
    // The keys are views onto string literals, which live for the whole program, so the lambda may
    // return them.
    const auto keys = [](std::string_view own) { return JsonKeys{own, "x1", "x2", ""}; };
    const JsonRecord<W> coding{
        {"a", &W::a, keys("a")}, {"b", &W::b, keys("b")}, {"c", &W::c, keys("c")},
        {"d", &W::d, keys("d")}, {"e", &W::e, keys("e")}, {"f", &W::f, keys("f")},
        {"g", &W::g, keys("g")}, {"h", &W::h, keys("h")}, {"i", &W::i, keys("i")},
        {"j", &W::j, keys("j")}, {"k", &W::k, keys("k")}, {"l", &W::l, keys("l")},
        {"m", &W::m, keys("m")}, {"n", &W::n, keys("n")}, {"o", &W::o, keys("o")},
        {"p", &W::p, keys("p")}, {"q", &W::q, keys("q")}, {"shared", &W::shared, JsonKeys{"", "a"}},
    };
    const JsonDecodeContext tolerant{JsonReading::tolerant, nullptr};
    // Members a and q are settled by their own keys. Member b finds neither "b" nor "x1" and takes
    // 5 from "x2". The shared member asks for the empty key first and so gets "empty" before
    // reaching "a".
    const auto read = coding.decode(parse(R"({"a": 1, "q": "17", "x2": 5, "": "empty"})"), tolerant);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->a, 1);
    EXPECT_EQ(read->q, 17);
    EXPECT_EQ(read->b, 5);
    EXPECT_EQ(read->shared, "empty");
    // Read strictly, the text "17" is not converted to an integer, and the missing integer members
    // cause no failure because they are optional.
    const auto strict = coding.decode(parse(R"({"a": 1, "shared": "s", "q": "17"})"));
    ASSERT_FALSE(strict.has_value());
    EXPECT_EQ(strict.error().description(), "q: expected an integer, found text");
}

TEST(JsonRecordTest, PresenceAndWriteConditions) {
    // With an empty hash both the hash and the algorithm disappear, while the default flag is
    // still written.
    EXPECT_EQ(readingCoding().encode(Reading{.kind = "k"}), parse(R"({"kind":"k","flag":false})"));
    // Once there is a hash, the algorithm is written even though it is empty.
    EXPECT_EQ(readingCoding().encode(Reading{.kind = "k", .hash = "h"}),
              parse(R"({"kind":"k","flag":false,"hash":"h","algorithm":""})"));
    // The write condition does not govern reading: the algorithm is taken although there is no
    // hash. The null flag falls back to false, whereas the number 1 below is rejected.
    const auto read = readingCoding().decode(parse(R"({"kind":"k","flag":null,"algorithm":"MD5"})"));
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(*read, (Reading{.kind = "k", .algorithm = "MD5"}));
    EXPECT_FALSE(readingCoding().decode(parse(R"({"kind":"k","flag":1})")).has_value());
}

TEST(JsonRecordTest, TheContextCarriesTheDocumentToNestedRecords) {
    const auto document = std::make_shared<const JsonValue>(parse(R"({"parts":[{"sku":"a"}]})"));
    // Members that a coding does not list are not required, so this object without an id still
    // decodes into an Order.
    const JsonRecord<Order> partsOnly{{"parts", &Order::parts}};
    // The context holds the address of the shared pointer, so that pointer has to outlive the
    // decoding.
    const auto shared = partsOnly.decode(*document, {JsonReading::strict, &document});
    ASSERT_TRUE(shared.has_value());
    EXPECT_TRUE(shared->parts.at(0).sawDocument);
    EXPECT_FALSE(partsOnly.decode(*document)->parts.at(0).sawDocument);
}

// One reading of the keys ["a", "b"] from a JSON object, and what it must give.
struct LenientReaderCase {
    // Selects the type to read: "bool", "integer" or "double"; other names are read as text.
    std::string reader;
    std::string json;
    // The empty alternative means that neither key gives a value. Otherwise the alternative must
    // match the reader exactly, because std::get throws on a different one.
    std::variant<std::monostate, bool, std::int64_t, double, std::string> expected;
};

// Lets GoogleTest print a failing case as its reader and JSON.
std::ostream& operator<<(std::ostream& out, const LenientReaderCase& c) { return out << c.reader << " " << c.json; }

class LenientReaderTable : public ::testing::TestWithParam<LenientReaderCase> {};

TEST_P(LenientReaderTable, ReadsTheFirstUsableKey) {
    const LenientReaderCase& c = GetParam();
    const JsonObject object = objectOf(c.json);
    if (c.reader == "bool") {
        const auto value = jsonReadTolerant<bool>(object, {"a", "b"});
        if (std::holds_alternative<std::monostate>(c.expected)) {
            // The comparison is with the optional itself, so a flag read as false is not mistaken
            // for no value.
            EXPECT_EQ(value, std::nullopt);
        } else {
            EXPECT_EQ(value, std::get<bool>(c.expected));
        }
    } else if (c.reader == "integer") {
        const auto value = jsonReadTolerant<std::int64_t>(object, {"a", "b"});
        if (std::holds_alternative<std::monostate>(c.expected)) {
            EXPECT_EQ(value, std::nullopt);
        } else {
            EXPECT_EQ(value, std::get<std::int64_t>(c.expected));
        }
    } else if (c.reader == "double") {
        const auto value = jsonReadTolerant<double>(object, {"a", "b"});
        if (std::holds_alternative<std::monostate>(c.expected)) {
            EXPECT_EQ(value, std::nullopt);
        } else {
            EXPECT_EQ(value, std::get<double>(c.expected));
        }
    } else {
        const auto value = jsonReadTolerant<std::string>(object, {"a", "b"});
        if (std::holds_alternative<std::monostate>(c.expected)) {
            EXPECT_EQ(value, std::nullopt);
        } else {
            EXPECT_EQ(value, std::get<std::string>(c.expected));
        }
    }
}

using None = std::monostate;
INSTANTIATE_TEST_SUITE_P(
    EdgeCases, LenientReaderTable,
    ::testing::Values(
        // Flags: words trimmed and case-folded, numbers as "not zero"; other words go on to the next key.
        LenientReaderCase{"bool", R"({"a": " YES ", "b": false})", true},
        LenientReaderCase{"bool", R"({"a": "N", "b": true})", false}, LenientReaderCase{"bool", R"({"a": 2})", true},
        LenientReaderCase{"bool", R"({"a": 0.0, "b": true})", false},
        LenientReaderCase{"bool", R"({"a": -0.0, "b": true})", false},
        LenientReaderCase{"bool", R"({"a": "on", "b": "y"})", true},
        LenientReaderCase{"bool", R"({"a": "2", "b": "no"})", false},
        LenientReaderCase{"bool", R"({"a": "", "b": 1})", true}, LenientReaderCase{"bool", R"({"a": "on"})", None{}},
        // Integers: signed digit texts after trimming; a fractional number is the answer, truncated.
        LenientReaderCase{"integer", R"({"a": "+15", "b": 1})", std::int64_t{15}},
        LenientReaderCase{"integer", R"({"a": " 15 ", "b": 1})", std::int64_t{15}},
        LenientReaderCase{"integer", R"({"a": 15.9, "b": 1})", std::int64_t{15}},
        LenientReaderCase{"integer", R"({"a": -15.9, "b": 1})", std::int64_t{-15}},
        LenientReaderCase{"integer", R"({"a": 1e30, "b": 1})", None{}},
        LenientReaderCase{"integer", R"({"a": "15.0", "b": 2})", std::int64_t{2}},
        LenientReaderCase{"integer", R"({"a": "abc", "b": 3})", std::int64_t{3}},
        LenientReaderCase{"integer", R"({"a": "", "b": 4})", std::int64_t{4}},
        LenientReaderCase{"integer", R"({"a": true, "b": 5})", std::int64_t{5}},
        LenientReaderCase{"integer", R"({"a": "1e3"})", None{}},
        LenientReaderCase{"integer", R"({"a": "99999999999999999999", "b": 6})", std::int64_t{6}},
        // Texts: untrimmed, numbers in their shortest form, flags as words; an empty text is a value.
        LenientReaderCase{"text", R"({"a": 3})", std::string("3")},
        LenientReaderCase{"text", R"({"a": 2.5})", std::string("2.5")},
        LenientReaderCase{"text", R"({"a": 4.0})", std::string("4")},
        LenientReaderCase{"text", R"({"a": true})", std::string("true")},
        LenientReaderCase{"text", R"({"a": "", "b": "y"})", std::string("")},
        LenientReaderCase{"text", R"({"a": " x ", "b": "y"})", std::string(" x ")},
        LenientReaderCase{"text", R"({"a": [1], "b": "y"})", std::string("y")},
        // Doubles: whole finite literals after trimming.
        LenientReaderCase{"double", R"({"a": "1e3"})", 1000.0}, LenientReaderCase{"double", R"({"a": " 2.5 "})", 2.5},
        LenientReaderCase{"double", R"({"a": 7})", 7.0}, LenientReaderCase{"double", R"({"a": "2,5", "b": 3})", 3.0},
        LenientReaderCase{"double", R"({"a": "nan", "b": 4})", 4.0},
        LenientReaderCase{"double", R"({"a": "1e999", "b": 5})", 5.0},
        LenientReaderCase{"double", R"({"a": true, "b": 6})", 6.0},
        // Null counts as absent; the first key that gives a value wins.
        LenientReaderCase{"text", R"({"a": null, "b": "x"})", std::string("x")},
        LenientReaderCase{"text", R"({"a": "x", "b": "y"})", std::string("x")},
        LenientReaderCase{"text", R"({})", None{}},
        LenientReaderCase{"integer", R"({"a": null, "b": "7"})", std::int64_t{7}},
        LenientReaderCase{"bool", R"({"a": null})", None{}}));

TEST(LenientArrayTest, NullIsEmptyAndAnUnreadableElementMovesOn) {
    const auto texts = [](const std::string& json) {
        return jsonReadTolerant<std::vector<std::string>>(objectOf(json), {"a", "b"});
    };
    // Unlike for single values, null under the first key is an answer here, the empty list, so "b"
    // is not consulted.
    EXPECT_EQ(texts(R"({"a": null, "b": ["x"]})"), std::vector<std::string>());
    // One bad element rejects the whole list instead of being dropped. Elements are not converted
    // either: the number 1 would pass as "1" for a single text, but not inside a list.
    EXPECT_EQ(texts(R"({"a": ["x", 1], "b": ["y"]})"), std::vector<std::string>{"y"});
    EXPECT_EQ(texts(R"({"a": "x", "b": ["y", "z"]})"), (std::vector<std::string>{"y", "z"}));
    EXPECT_EQ(texts(R"({"a": ["x", 1]})"), std::nullopt);
    EXPECT_EQ(texts(R"({"b": []})"), std::vector<std::string>());
}

TEST(JsonRecordTest, ReadingOneValueForHandWrittenRules) {
    const JsonObject object{{"a", "x"}, {"b", " 15 "}, {"c", nullptr}};
    EXPECT_EQ(jsonReadTolerant<std::int64_t>(object, {"a", "b"}), 15);
    // The default integer reader trims " 15 " to 15 in the check above; this reader does not trim,
    // so neither key gives a value.
    EXPECT_EQ(jsonReadTolerant<std::int64_t>(object, {"a", "b"}, json_tolerant::decodeLenientInt), std::nullopt);
    EXPECT_EQ(jsonReadTolerant<std::vector<std::string>>(object, {"c", "a"}), std::vector<std::string>());
    // Reading a single value has no field default to fall back on, so an unknown name gives
    // nothing rather than light.
    EXPECT_EQ(jsonReadTolerant<Shade>(object, {"a"}), std::nullopt);
}

// A record with a list of texts and a list of records, both read while the text is parsed.
struct Shelf {
    // Being optional, either list may be missing from the text, which several of the streamed
    // cases rely on.
    std::optional<std::vector<std::string>> tags;
    std::optional<std::vector<Part>> parts;

    bool operator==(const Shelf&) const = default;
    static const JsonRecord<Shelf>& coding() {
        static const JsonRecord<Shelf> coding{{"tags", &Shelf::tags}, {"parts", &Shelf::parts}};
        return coding;
    }
};

// A list read element by element while its text is parsed reads as the list coding reads the whole tree, whether
// the reading takes texts out of the tree or copies them, and a failing element is named by its place.
TEST(JsonListStreamTest, ReadsAsTheListCodingReadsTheWholeTree) {
    const platform::JsonPathStep tags[] = {{"tags"}};
    const platform::JsonPathStep parts[] = {{"parts"}};
    // The texts cover empty lists, values that are no list, and failing elements. In the one with
    // two "tags" keys the second list must replace the first, so the null at index 1 is what
    // fails. The last text has a bad part and a bad tag, and both ways of reading must report the
    // same one.
    const char* const texts[] = {
        R"({"tags":["a","b","c"],"parts":[{"sku":"x","price":1.5},{"sku":"y","count":2}]})",
        R"({"tags":[],"parts":[]})",
        R"({"tags":["a",1,"c"]})",
        R"({"tags":["a"],"tags":["b",null]})",
        R"({"tags":"a"})",
        R"({"parts":[{"sku":"x"},{"price":2}]})",
        R"({"parts":[{"sku":"x"},"y"]})",
        R"({"parts":[{"sku":"x","price":"1"}],"tags":[2]})",
    };
    for (const bool takesTexts : {false, true}) {
        const JsonDecodeContext context{JsonReading::strict, nullptr, takesTexts};
        for (const char* text : texts) {
            SCOPED_TRACE(std::string(text) + (takesTexts ? " taking texts" : " copying texts"));
            // Parses its own tree, separate from the streamed ones, because a reading that takes
            // texts changes the tree it reads.
            const auto whole = Shelf::coding().decode(parse(text), context);
            // New streams are made for each text with the same context as the decoding, so nothing
            // read from one text carries over to the next.
            JsonListStream<std::vector<std::string>> tagStream(context);
            JsonListStream<std::vector<Part>> partStream(context);
            // Each pass streams one of the two lists and leaves the other as an ordinary array in
            // the tree. The second pair gets its type from the first, which is why only the first
            // spells it out.
            for (const auto& [path, stream] :
                 {std::pair<std::span<const platform::JsonPathStep>, platform::JsonArrayStream*>{tags, &tagStream},
                  {parts, &partStream}}) {
                const auto tree = platform::parseStreamingArrays(text, path, *stream);
                ASSERT_TRUE(tree.has_value()) << tree.error();
                const auto streamed = Shelf::coding().decode(*tree, context);
                // Stops on a mismatch, since the branches below read the value or the error of
                // both results.
                ASSERT_EQ(streamed.has_value(), whole.has_value());
                if (whole) {
                    EXPECT_EQ(*streamed, *whole);
                    // Read again, a tree whose texts were copied still holds them.
                    if (!takesTexts) {
                        EXPECT_EQ(Shelf::coding().decode(*tree, context), whole);
                    }
                } else {
                    EXPECT_EQ(streamed.error(), whole.error());
                }
            }
        }
    }
    // The loop compares only the two ways of reading with each other, so the exact wording and
    // index are pinned down here once.
    const auto failed = Shelf::coding().decode(parse(R"({"tags":["a",1,"c"]})"));
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().description(), "tags[1]: expected text, found a number");
}

}  // namespace
}  // namespace qor
