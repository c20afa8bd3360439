// Internal: a record's members declared once for strict and tolerant JSON reading and writing.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <expected>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "qor/base/EnumNames.h"
#include "qor/base/JsonCoding.h"
#include "qor/base/JsonTolerant.h"
#include "qor/platform/json/JsonArrayStream.h"
#include "qor/platform/json/JsonTextWriter.h"
#include "qor/platform/json/JsonValue.h"

// A record's JSON coding from one list of its members: each member names its key and its field, and both the
// writing and the reading follow from that list. Included by the .cpp files that code records; a record's
// header only declares toJson / fromJson.
//
//     const JsonRecord<Item>& itemCoding() {
//         static const JsonRecord<Item> coding{
//             {"name", &Item::name},                                  // required: missing fails the record
//             {"price", &Item::price},                                // std::optional: left out when absent
//             {"count", &Item::count, json_tolerant::decodeLenientInt},  // read tolerantly ("12" gives 12)
//             {"kind", &Item::kind, JsonKeys{"kind", "type"}},        // tolerant reading tries both keys
//         };
//         return coding;
//     }
//     platform::JsonValue Item::toJson() const { return itemCoding().encode(*this); }
//     std::expected<Item, JsonDecodingError> Item::fromJson(const platform::JsonValue& json) {
//         return itemCoding().decode(json);
//     }
//
// Reading a record strictly: a member's key must hold a value of its JSON type (no conversion between numbers
// and texts); a std::optional member that is absent or null stays unset; a plain member is required unless its
// presence says otherwise. Reading tolerantly (per record through JsonDecodeContext, or per member by naming a
// tolerant reader): the member's keys are tried in order, each value read by the tolerant reader of the
// member's type (json_tolerant's decodeLenient* readers for flags, integers, numbers, texts and text lists; an
// enum by name, an unknown name counting as absent; a nested record read tolerantly too, an unreadable one
// counting as absent); nothing read leaves the member as it is.
// A failure names its coding path ("items[2].price").
//
// A member's options, in any order after the field:
//   JsonKeys{...}         the keys a tolerant reading tries, in order (the member's own key otherwise; none: the
//                         record's own rules fill the member when it is read tolerantly)
//   JsonPresence          how a plain member may be absent
//   JsonReading::strict   a nested record read strictly even when the record is read tolerantly
//   a tolerant reader     JsonTolerant<V> (*)(const JsonValue&): the member is always read tolerantly with it
//   a JsonValueCoding<V>  the value's own coding, instead of its type's
//   bool (*)(const R&)    the member is written only when this says so
// A member whose type can only be read (a record without toJson) is never written.
namespace qor {

// The keys a tolerant reading tries, in order.
class JsonKeys {
public:
    static constexpr std::size_t kMost = 4;

    JsonKeys() = default;
    JsonKeys(std::initializer_list<std::string_view> keys) {
        // More keys than fit is a mistake in a static member list; it shows at once.
        if (keys.size() > kMost) std::abort();
        for (std::string_view key : keys) keys_[size_++] = key;
    }

    const std::string_view* begin() const { return keys_.data(); }
    const std::string_view* end() const { return keys_.data() + size_; }
    bool empty() const { return size_ == 0; }

private:
    std::array<std::string_view, kMost> keys_{};
    std::size_t size_ = 0;
};

// How a member that is no std::optional may be absent.
enum class JsonPresence {
    required,   // missing fails a strict reading
    defaulted,  // absent or null reads as the member's default; always written
    omitEmpty,  // absent or null reads as the default; written only when not empty
};

// How one type of value is written and read.
template <class V>
struct JsonValueCoding {
    platform::JsonValue (*encode)(const V& value);
    // A present value that is not null, read strictly.
    std::expected<V, JsonDecodingError> (*decode)(const platform::JsonValue& json, const JsonDecodeContext& context);
    // A present value (null included), read tolerantly.
    JsonTolerant<V> (*tolerant)(const platform::JsonValue& json, const JsonDecodeContext& context);
};

namespace json_record {

template <class T>
struct Optional : std::false_type {
    using Value = T;
};
template <class T>
struct Optional<std::optional<T>> : std::true_type {
    using Value = T;
};

template <class T>
struct List : std::false_type {};
template <class T>
struct List<std::vector<T>> : std::true_type {
    using Element = T;
};

template <class V>
concept ContextDecodable = requires(const platform::JsonValue& json, const JsonDecodeContext& context) {
    { V::fromJson(json, context) } -> std::same_as<std::expected<V, JsonDecodingError>>;
};

template <class V>
concept PlainDecodable = requires(const platform::JsonValue& json) {
    { V::fromJson(json) } -> std::same_as<std::expected<V, JsonDecodingError>>;
};

template <class V>
constexpr bool encodable() {
    if constexpr (requires(const V& value) { value.toJson(); }) {
        return true;
    } else if constexpr (List<V>::value && !std::is_same_v<V, platform::Bytes>) {
        return encodable<typename List<V>::Element>();
    } else {
        return NamedEnum<V> || JsonEncodable<V>;
    }
}

// Types without a reader of their own: a tolerant reading takes a value as it is written (a nested record is
// read with the record's own reading) and an unreadable one as absent.
template <class V>
inline constexpr bool kReadAsWritten =
    !std::is_same_v<V, bool> && !std::is_same_v<V, std::int64_t> && !std::is_same_v<V, double> &&
    !std::is_same_v<V, std::string> && !std::is_same_v<V, std::vector<std::string>> && !NamedEnum<V>;

inline constexpr std::unexpected<JsonMiss> kNext{JsonMiss::next};

// What a parse leaves in the tree where a list it read element by element stood: the list, or why it did not read.
template <class V>
struct StreamedList {
    std::expected<V, JsonDecodingError> values;
};

// The coding of a type: its JsonCoding, or a record's toJson / fromJson (with the context when it takes one), a
// list element by element, an enum with a name table by name.
template <class V>
struct DefaultCoding {
    static platform::JsonValue encode(const V& value) {
        if constexpr (requires { value.toJson(); }) {
            return value.toJson();
        } else if constexpr (List<V>::value && !std::is_same_v<V, platform::Bytes>) {
            platform::JsonArray array;
            array.reserve(value.size());
            for (const auto& element : value)
                array.push_back(DefaultCoding<typename List<V>::Element>::encode(element));
            return array;
        } else if constexpr (NamedEnum<V>) {
            return platform::JsonValue(toString(value));
        } else {
            return JsonCoding<V>::encode(value);
        }
    }

    // The same text as writing encode(value), without building the value: a record that writes itself
    // (`writeJson`), lists, enums and plain values directly; anything else through its encoded value.
    static void write(const V& value, platform::JsonTextWriter& out) {
        if constexpr (requires { value.writeJson(out); }) {
            value.writeJson(out);
        } else if constexpr (requires { value.toJson(); }) {
            out.value(value.toJson());
        } else if constexpr (List<V>::value && !std::is_same_v<V, platform::Bytes>) {
            out.beginArray();
            for (const auto& element : value) DefaultCoding<typename List<V>::Element>::write(element, out);
            out.endArray();
        } else if constexpr (NamedEnum<V>) {
            out.value(std::string_view(toString(value)));
        } else if constexpr (std::is_arithmetic_v<V> || std::is_same_v<V, std::string>) {
            out.value(value);
        } else {
            out.value(JsonCoding<V>::encode(value));
        }
    }

    static std::expected<V, JsonDecodingError> decode(const platform::JsonValue& json,
                                                      const JsonDecodeContext& context) {
        if constexpr (ContextDecodable<V>) {
            return V::fromJson(json, context);
        } else if constexpr (PlainDecodable<V>) {
            return V::fromJson(json);
        } else if constexpr (std::is_same_v<V, std::string>) {
            if (context.takesTexts) {
                if (std::string* text = const_cast<platform::JsonValue&>(json).ifString()) return std::move(*text);
            }
            return JsonCoding<V>::decode(json);
        } else if constexpr (List<V>::value && !std::is_same_v<V, platform::Bytes>) {
            const platform::JsonArray* array = json.ifArray();
            if (array == nullptr) {
                // A list its parse already read (JsonListStream).
                if (const auto read = json.asOpaque<StreamedList<V>>()) {
                    if (context.takesTexts) return std::move(read->values);
                    return read->values;
                }
                return std::unexpected(jsonTypeMismatch("an array", json));
            }
            V values;
            values.reserve(array->size());
            for (std::size_t i = 0; i < array->size(); ++i) {
                if (auto read = readElement((*array)[i], values, context); !read) {
                    return std::unexpected(read.error().atIndex(i));
                }
                // A tree that is the decoding's own and shared with no value lets go of each element once read,
                // while it is still in the cache: a long list's tree is otherwise walked once more, cold, when it
                // is dropped.
                if (takesApart<V>() && context.takesTexts && context.document == nullptr) {
                    const_cast<platform::JsonValue&>((*array)[i]) = platform::JsonValue();
                }
            }
            return values;
        } else if constexpr (NamedEnum<V>) {
            const std::string* name = json.ifString();
            if (name == nullptr) return std::unexpected(jsonTypeMismatch("the name of a case", json));
            if (auto value = fromString<V>(*name)) return *value;
            return std::unexpected(JsonDecodingError{{}, "unknown name \"" + *name + "\""});
        } else {
            return JsonCoding<V>::decode(json);
        }
    }

    // Whether a list of V reads each element where it stays (a large record's fromJsonInto).
    template <class L>
    static constexpr bool takesApart() {
        using Element = typename List<L>::Element;
        return requires(const platform::JsonValue& json, Element& into, const JsonDecodeContext& context) {
            { Element::fromJsonInto(json, into, context) } -> std::same_as<std::expected<void, JsonDecodingError>>;
        };
    }

    // One element of a list read onto the end of `values`; the error is the element's own, without its index.
    template <class L = V>
    static std::expected<void, JsonDecodingError> readElement(const platform::JsonValue& json, L& values,
                                                              const JsonDecodeContext& context) {
        using Element = typename List<L>::Element;
        if constexpr (takesApart<L>()) {
            // A large element is read where it stays.
            return Element::fromJsonInto(json, values.emplace_back(), context);
        } else {
            auto element = DefaultCoding<Element>::decode(json, context);
            if (!element) return std::unexpected(std::move(element.error()));
            values.push_back(std::move(*element));
            return {};
        }
    }

    static JsonTolerant<V> tolerant(const platform::JsonValue& json, const JsonDecodeContext& context) {
        if constexpr (std::is_same_v<V, bool>) {
            return json_tolerant::decodeLenientBool(json);
        } else if constexpr (std::is_same_v<V, std::int64_t>) {
            return json_tolerant::decodeLenientInteger(json);
        } else if constexpr (std::is_same_v<V, double>) {
            return json_tolerant::decodeLenientDouble(json);
        } else if constexpr (std::is_same_v<V, std::string>) {
            return json_tolerant::decodeLenientText(json);
        } else if constexpr (std::is_same_v<V, std::vector<std::string>>) {
            return json_tolerant::decodeLenientTextArray(json);
        } else if constexpr (NamedEnum<V>) {
            // An unknown name is no value.
            const std::string* name = json.ifString();
            if (name == nullptr) return kNext;
            if (auto value = fromString<V>(*name)) return *value;
            return kNext;
        } else {
            static_assert(kReadAsWritten<V>);
            if (json.isNull()) return kNext;
            auto value = decode(json, context);
            if (!value) return kNext;
            return std::move(*value);
        }
    }
};

// The first of `keys` whose value `read` (JsonValue -> JsonTolerant<V>) reads.
template <class V, class Read>
std::optional<V> readFirst(const platform::JsonObject& object, const JsonKeys& keys, Read&& read) {
    for (std::string_view key : keys) {
        const platform::JsonValue* value = object.find(key);
        if (value == nullptr) continue;
        JsonTolerant<V> got = read(*value);
        if (got) return std::move(*got);
        if (got.error() == JsonMiss::none) break;
    }
    return std::nullopt;
}

}  // namespace json_record

// Reads the lists of type V (a std::vector) that a parse hands on (platform::parseStreamingArrays) with the list
// coding's own reading of an element, each element while it is fresh, and leaves each list read, or its first
// failing element's error, in the tree for the list coding to take: decoding that tree gives what decoding the
// whole tree would, with no more than one element's tree held at a time.
//
//     JsonListStream<std::vector<Item>> items(context);   // the context the list will be decoded with
//     auto tree = platform::parseStreamingArrays(text, path, items);
template <class V>
class JsonListStream final : public platform::JsonArrayStream {
public:
    explicit JsonListStream(const JsonDecodeContext& context) : context_(context) {}

    void begin(std::string_view rest) override {
        list_ = std::make_shared<json_record::StreamedList<V>>();
        next_ = 0;
        rest_ = rest.size();
    }
    void element(platform::JsonValue& element, std::string_view text) override {
        // After a failing element the rest are only parsed: the list's answer is that failure.
        if (!list_->values) return;
        if (next_ == 0) reserveLike(text.size());
        if (auto read = json_record::DefaultCoding<V>::readElement(element, *list_->values, context_); !read) {
            list_->values = std::unexpected(read.error().atIndex(next_));
        }
        ++next_;
    }
    platform::JsonValue end() override { return platform::JsonOpaque(std::move(list_)); }

private:
    // Room for as many elements as the rest of the text holds if they are like the first, so that a long list of
    // large records is not moved as it grows; never more than a few times the text's size, since a short first
    // element says little about the rest.
    void reserveLike(std::size_t firstBytes) {
        constexpr std::size_t kMostBytesPerTextByte = 4;
        const std::size_t like = rest_ / (firstBytes + 1);
        const std::size_t most = rest_ * kMostBytesPerTextByte / sizeof(typename V::value_type);
        list_->values->reserve(std::min(like, most));
    }

    JsonDecodeContext context_;
    std::shared_ptr<json_record::StreamedList<V>> list_;
    std::size_t next_ = 0;
    std::size_t rest_ = 0;
};

// One value of `object` read tolerantly under the first of `keys` that gives one, by the type's tolerant reader
// or by `reader`: for a record's hand-written rules.
template <class V>
std::optional<V> jsonReadTolerant(const platform::JsonObject& object, const JsonKeys& keys,
                                  const JsonDecodeContext& context = {}) {
    return json_record::readFirst<V>(object, keys, [&](const platform::JsonValue& value) {
        return json_record::DefaultCoding<V>::tolerant(value, context);
    });
}
template <class V>
std::optional<V> jsonReadTolerant(const platform::JsonObject& object, const JsonKeys& keys,
                                  JsonTolerantReader<V> reader) {
    return json_record::readFirst<V>(object, keys, reader);
}

template <class Record>
class JsonMember {
public:
    template <class T, class... Options>
    JsonMember(std::string_view key, T Record::*member, Options... options) : key_(key), keys_{key} {
        using V = typename json_record::Optional<T>::Value;
        static_assert(sizeof(member) == sizeof(member_), "unexpected size of a pointer to a data member");
        std::memcpy(member_, &member, sizeof(member));
        // A member of its type's own coding calls it directly; another coding goes through its pointers.
        constexpr bool custom = (std::is_same_v<Options, JsonValueCoding<V>> || ...);
        (apply<V>(options), ...);
        encode_ = &encodeAs<T, custom>;
        write_ = &writeAs<T, custom>;
        decode_ = &decodeAs<T, custom>;
    }

private:
    template <class R>
    friend class JsonRecord;
    using Erased = void (*)();
    using AnyMember = int Record::*;

    template <class V>
    void setCoding(const JsonValueCoding<V>& coding) {
        encodeValue_ = reinterpret_cast<Erased>(coding.encode);
        decodeValue_ = reinterpret_cast<Erased>(coding.decode);
        tolerantValue_ = reinterpret_cast<Erased>(coding.tolerant);
    }

    template <class V, class Option>
    void apply(const Option& option) {
        if constexpr (std::is_same_v<Option, JsonKeys>) {
            keys_ = option;
        } else if constexpr (std::is_same_v<Option, JsonPresence>) {
            presence_ = option;
        } else if constexpr (std::is_same_v<Option, JsonReading>) {
            nestedReading_ = option;
        } else if constexpr (std::is_same_v<Option, JsonTolerantReader<V>>) {
            reader_ = reinterpret_cast<Erased>(option);
        } else if constexpr (std::is_same_v<Option, JsonValueCoding<V>>) {
            setCoding(option);
        } else if constexpr (std::is_same_v<Option, bool (*)(const Record&)>) {
            writeWhen_ = option;
        } else {
            static_assert(sizeof(Option) == 0, "not an option of this member");
        }
    }

    template <class T>
    T Record::*pointer() const {
        T Record::*member;
        std::memcpy(&member, member_, sizeof(member));
        return member;
    }

    template <class V, bool Custom>
    JsonTolerant<V> tolerantValue(const platform::JsonValue& value, const JsonDecodeContext& context) const {
        if constexpr (Custom) {
            using Tolerant = JsonTolerant<V> (*)(const platform::JsonValue&, const JsonDecodeContext&);
            return reinterpret_cast<Tolerant>(tolerantValue_)(value, context);
        } else {
            return json_record::DefaultCoding<V>::tolerant(value, context);
        }
    }

    template <class V, bool Custom>
    std::expected<V, JsonDecodingError> decodeValue(const platform::JsonValue& value,
                                                    const JsonDecodeContext& context) const {
        if constexpr (Custom) {
            using Decode =
                std::expected<V, JsonDecodingError> (*)(const platform::JsonValue&, const JsonDecodeContext&);
            return reinterpret_cast<Decode>(decodeValue_)(value, context);
        } else {
            return json_record::DefaultCoding<V>::decode(value, context);
        }
    }

    // The member's value when it is to be written, else null: left out by its condition, absent, or empty under
    // omitEmpty.
    template <class T>
    static const typename json_record::Optional<T>::Value* writtenValue(const JsonMember& self, const Record& record) {
        const T& field = record.*(self.template pointer<T>());
        if (self.writeWhen_ != nullptr && !self.writeWhen_(record)) return nullptr;
        if constexpr (json_record::Optional<T>::value) {
            return field ? &*field : nullptr;
        } else {
            if constexpr (requires { field.empty(); }) {
                if (self.writeWhen_ == nullptr && self.presence_ == JsonPresence::omitEmpty && field.empty()) {
                    return nullptr;
                }
            }
            return &field;
        }
    }

    template <class T, bool Custom>
    static void encodeAs(const JsonMember& self, const Record& record, platform::JsonObject& object) {
        using V = typename json_record::Optional<T>::Value;
        const V* value = writtenValue<T>(self, record);
        if (value == nullptr) return;
        if constexpr (Custom) {
            using Encode = platform::JsonValue (*)(const V&);
            object.set(std::string(self.key_), reinterpret_cast<Encode>(self.encodeValue_)(*value));
        } else if constexpr (json_record::encodable<V>()) {
            object.set(std::string(self.key_), json_record::DefaultCoding<V>::encode(*value));
        }
    }

    // As encodeAs, writing the member's text instead of adding it to an object.
    template <class T, bool Custom>
    static void writeAs(const JsonMember& self, const Record& record, platform::JsonTextWriter& out) {
        using V = typename json_record::Optional<T>::Value;
        const V* value = writtenValue<T>(self, record);
        if (value == nullptr) return;
        if constexpr (Custom) {
            using Encode = platform::JsonValue (*)(const V&);
            out.key(self.key_);
            out.value(reinterpret_cast<Encode>(self.encodeValue_)(*value));
        } else if constexpr (json_record::encodable<V>()) {
            out.key(self.key_);
            json_record::DefaultCoding<V>::write(*value, out);
        }
    }

    // False, with `error` set, when the member fails a strict reading. `found` holds the values of the record's
    // slots (null for a key the object lacks).
    template <class T, bool Custom>
    static bool decodeAs(const JsonMember& self, Record& record, const platform::JsonValue* const* found,
                         const JsonDecodeContext& context, JsonDecodingError& error) {
        using V = typename json_record::Optional<T>::Value;
        T& field = record.*(self.template pointer<T>());
        if (self.keyShared_ && context.takesTexts) {
            // Another member reads the same value after this one: it must find the text still there.
            JsonDecodeContext keeping = context;
            keeping.takesTexts = false;
            return decodeAs<T, Custom>(self, record, found, keeping, error);
        }
        if (self.reader_ != nullptr || context.reading == JsonReading::tolerant) {
            const auto keys = static_cast<std::size_t>(self.keys_.end() - self.keys_.begin());
            for (std::size_t k = 0; k < keys; ++k) {
                const platform::JsonValue* value = found[self.tolerantSlots_[k]];
                if (value == nullptr) continue;
                JsonMiss miss = JsonMiss::next;
                if (self.reader_ != nullptr) {
                    auto read = reinterpret_cast<JsonTolerantReader<V>>(self.reader_)(*value);
                    if (read) {
                        field = std::move(*read);
                        return true;
                    }
                    miss = read.error();
                } else if constexpr (!Custom && json_record::kReadAsWritten<V>) {
                    if (value->isNull()) continue;
                    const bool strict = self.nestedReading_ == JsonReading::strict;
                    auto decoded = json_record::DefaultCoding<V>::decode(
                        *value, strict ? JsonDecodeContext{JsonReading::strict, context.document, context.takesTexts}
                                       : context);
                    if (decoded) {
                        field = std::move(*decoded);
                        return true;
                    }
                } else {
                    auto read = self.tolerantValue<V, Custom>(*value, context);
                    if (read) {
                        field = std::move(*read);
                        return true;
                    }
                    miss = read.error();
                }
                if (miss == JsonMiss::none) break;
            }
            return true;
        }
        const platform::JsonValue* value = found[self.slot_];
        if (value == nullptr || value->isNull()) {
            if (json_record::Optional<T>::value || self.presence_ != JsonPresence::required) return true;
            if (value == nullptr) {
                error = JsonDecodingError{std::string(self.key_), "missing"};
                return false;
            }
        }
        auto decoded = self.decodeValue<V, Custom>(*value, context);
        if (!decoded) {
            error = decoded.error().atKey(self.key_);
            return false;
        }
        field = std::move(*decoded);
        return true;
    }

    std::string_view key_;
    JsonKeys keys_;
    // Where the record's decoding puts the values of this member's keys: the own key's, then one per tolerant key
    // (the own key's slot again where a tolerant key is the own key).
    std::uint16_t slot_ = 0;
    std::array<std::uint16_t, JsonKeys::kMost> tolerantSlots_{};
    // Some other member reads one of this member's keys too.
    bool keyShared_ = false;
    JsonPresence presence_ = JsonPresence::required;
    std::optional<JsonReading> nestedReading_;
    bool (*writeWhen_)(const Record&) = nullptr;
    alignas(AnyMember) unsigned char member_[sizeof(AnyMember)]{};
    // The pointers of a coding the member names instead of its type's.
    Erased encodeValue_ = nullptr;
    Erased decodeValue_ = nullptr;
    Erased tolerantValue_ = nullptr;
    Erased reader_ = nullptr;
    void (*encode_)(const JsonMember&, const Record&, platform::JsonObject&) = nullptr;
    void (*write_)(const JsonMember&, const Record&, platform::JsonTextWriter&) = nullptr;
    bool (*decode_)(const JsonMember&, Record&, const platform::JsonValue* const*, const JsonDecodeContext&,
                    JsonDecodingError&) = nullptr;
};

template <class Record>
class JsonRecord {
public:
    JsonRecord(std::initializer_list<JsonMember<Record>> members) : members_(members) { index(); }

    platform::JsonValue encode(const Record& record) const {
        platform::JsonObject object;
        encodeInto(record, object);
        return object;
    }
    // The text of encode(record), written without building it; the members' keys must differ, as they do in a
    // member list.
    void write(const Record& record, platform::JsonTextWriter& out) const {
        out.beginObject();
        for (const auto& member : members_) member.write_(member, record, out);
        out.endObject();
    }
    // Adds the members to `object`, in the list's order.
    void encodeInto(const Record& record, platform::JsonObject& object) const {
        for (const auto& member : members_) member.encode_(member, record, object);
    }

    // A record from a JSON object; fails when the value is no object, and when read strictly, when a member
    // does not read.
    std::expected<Record, JsonDecodingError> decode(const platform::JsonValue& json,
                                                    const JsonDecodeContext& context = {}) const {
        const platform::JsonObject* object = json.ifObject();
        if (object == nullptr) return std::unexpected(jsonTypeMismatch("an object", json));
        Record record{};
        if (auto read = decodeInto(record, *object, context); !read) return std::unexpected(std::move(read.error()));
        return record;
    }
    // As decode, into `record` as it is (a record made with no fields set reads as decode's would).
    std::expected<void, JsonDecodingError> decodeOver(Record& record, const platform::JsonValue& json,
                                                      const JsonDecodeContext& context = {}) const {
        const platform::JsonObject* object = json.ifObject();
        if (object == nullptr) return std::unexpected(jsonTypeMismatch("an object", json));
        return decodeInto(record, *object, context);
    }
    // Reads the members into `record`; a member that is absent keeps its field as it is.
    std::expected<void, JsonDecodingError> decodeInto(Record& record, const platform::JsonObject& object,
                                                      const JsonDecodeContext& context = {}) const {
        // One pass over the object finds every key the members read; the members then read in their order.
        // NOLINTNEXTLINE(cppcoreguidelines-pro-type-member-init): only the first slots_ are read, all set below.
        std::array<const platform::JsonValue*, kSlotsOnStack> onStack;
        std::vector<const platform::JsonValue*> onHeap;
        const platform::JsonValue** found = onStack.data();
        if (slots_ > kSlotsOnStack) {
            onHeap.resize(slots_);
            found = onHeap.data();
        }
        std::fill_n(found, slots_, nullptr);
        for (const auto& [key, value] : object) {
            if (const Key* known = lookUp(key)) {
                for (std::uint16_t i = known->first; i < known->first + known->count; ++i) found[keySlots_[i]] = &value;
            }
        }
        JsonDecodingError error;
        for (const auto& member : members_) {
            if (!member.decode_(member, record, found, context, error)) return std::unexpected(std::move(error));
        }
        return {};
    }

private:
    static constexpr std::size_t kSlotsOnStack = 64;

    // A key some member reads, and the slots its value goes to: keySlots_[first, first + count).
    struct Key {
        std::string_view name;
        std::uint16_t first = 0;
        std::uint16_t count = 0;
    };

    // Cheap and good enough for the few dozen keys of a record; a hit is confirmed by comparing the key.
    static std::size_t hash(std::string_view key) {
        if (key.empty()) return 0;
        const auto byte = [&](std::size_t i) { return static_cast<std::size_t>(static_cast<unsigned char>(key[i])); };
        return ((key.size() * 131 + byte(0)) * 131 + byte(key.size() - 1)) * 131 + byte(key.size() / 2);
    }

    const Key* lookUp(std::string_view name) const {
        const std::size_t mask = table_.size() - 1;
        for (std::size_t i = hash(name) & mask;; i = (i + 1) & mask) {
            const Key& key = table_[i];
            if (key.count == 0) return nullptr;
            if (key.name == name) return &key;
        }
    }

    // Gives every distinct (member, key) pair a slot and files the slots under their keys.
    void index() {
        std::vector<std::pair<std::string_view, std::uint16_t>> pairs;
        for (auto& member : members_) {
            member.slot_ = static_cast<std::uint16_t>(slots_++);
            pairs.emplace_back(member.key_, member.slot_);
            std::size_t k = 0;
            for (std::string_view key : member.keys_) {
                if (key == member.key_) {
                    member.tolerantSlots_[k++] = member.slot_;
                    continue;
                }
                member.tolerantSlots_[k++] = static_cast<std::uint16_t>(slots_);
                pairs.emplace_back(key, static_cast<std::uint16_t>(slots_++));
            }
        }
        std::stable_sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        std::size_t size = 8;
        while (size < pairs.size() * 2) size *= 2;
        table_.assign(size, Key{});
        keySlots_.reserve(pairs.size());
        for (std::size_t i = 0; i < pairs.size();) {
            Key key{pairs[i].first, static_cast<std::uint16_t>(keySlots_.size()), 0};
            for (; i < pairs.size() && pairs[i].first == key.name; ++i, ++key.count)
                keySlots_.push_back(pairs[i].second);
            std::size_t at = hash(key.name) & (size - 1);
            while (table_[at].count != 0) at = (at + 1) & (size - 1);
            table_[at] = key;
        }
        // A key that fills more than one slot is read by more than one member (or twice by one).
        const auto shared = [this](std::string_view name) { return lookUp(name)->count > 1; };
        for (auto& member : members_) {
            member.keyShared_ = shared(member.key_) || std::any_of(member.keys_.begin(), member.keys_.end(), shared);
        }
    }

    std::vector<JsonMember<Record>> members_;
    std::size_t slots_ = 0;
    std::vector<Key> table_;
    std::vector<std::uint16_t> keySlots_;
};

}  // namespace qor
