// Public: the SDK's one loosely typed value, a JSON value.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <typeinfo>
#include <utility>
#include <variant>
#include <vector>

#include "qor/platform/Bytes.h"
#include "qor/platform/json/JsonObject.h"
#include "qor/platform/runtime/Date.h"

namespace qor::platform {

// A typed object kept among loosely typed values as it is (a record of the SDK's or an object of the host's):
// shared, never copied, equal only to itself, and never written as JSON. Reading it back asks for its type.
//
//     JsonValue held = JsonOpaque(std::make_shared<AdInfo>(...));
//     std::shared_ptr<AdInfo> ad = held.asOpaque<AdInfo>();   // null when it holds anything else
class JsonOpaque {
public:
    template <class T>
    explicit JsonOpaque(std::shared_ptr<T> object)
        : object_(std::move(object)), type_(&typeid(T)), describe_(describer<T>()) {}

    // The object when it is a T (exactly that type), else null.
    template <class T>
    std::shared_ptr<T> as() const {
        if (object_ == nullptr || *type_ != typeid(T)) return nullptr;
        return std::static_pointer_cast<T>(object_);
    }
    const std::type_info& type() const { return *type_; }
    // The object's own description() when it has one, else a placeholder naming no contents.
    std::string description() const;

    bool operator==(const JsonOpaque& other) const { return object_ == other.object_; }

private:
    using Describe = std::string (*)(const void* object);

    template <class T>
    static Describe describer() {
        if constexpr (requires(const T& object) { std::string(object.description()); }) {
            return [](const void* object) { return std::string(static_cast<const T*>(object)->description()); };
        } else {
            return nullptr;
        }
    }

    std::shared_ptr<void> object_;
    const std::type_info* type_;
    Describe describe_;
};

struct JsonWriteOptions {
    bool sortedKeys = false;     // members in ascending order of their keys (by UTF-8 bytes, i.e. code points)
    bool escapeSlashes = false;  // "/" written as "\/"
    bool prettyPrinted = false;  // two-space indentation and " : " after keys
};

// The one loosely typed value of the SDK: a JSON value that keeps integers and floating-point numbers apart and
// never treats a boolean as a number. Beside the JSON kinds it may hold an opaque object (JsonOpaque), which
// reads as no number, text or container and fails write().
//
//     JsonValue body = JsonObject{{"id", "a1"}, {"count", 3}, {"price", 1.5}, {"tags", JsonArray{"x", "y"}}};
//     std::optional<std::int64_t> count = body["count"].asInt64();
class JsonValue {
public:
    enum class Kind { null, boolean, integer, floating, string, array, object, opaque };

    JsonValue() noexcept = default;
    JsonValue(std::nullptr_t) noexcept {}
    // Copies and moves live in the implementation file: g++ 12 misreads inlined variant moves as uses of
    // uninitialised memory, and keeping them out of line keeps that false alarm out of every including file.
    JsonValue(const JsonValue& other);
    JsonValue(JsonValue&& other) noexcept;
    JsonValue& operator=(const JsonValue& other);
    JsonValue& operator=(JsonValue&& other) noexcept;
    ~JsonValue();
    JsonValue(bool value) : storage_(value) {}
    template <std::integral T>
        requires(!std::same_as<T, bool>)
    JsonValue(T value) {
        if constexpr (std::is_unsigned_v<T> && sizeof(T) >= sizeof(std::int64_t)) {
            // Beyond the signed range an unsigned value can only be a floating-point number.
            if (value > static_cast<T>(INT64_MAX)) {
                storage_ = static_cast<double>(value);
                return;
            }
        }
        storage_ = static_cast<std::int64_t>(value);
    }
    template <std::floating_point T>
    JsonValue(T value) : storage_(static_cast<double>(value)) {}
    JsonValue(const char* text) : storage_(std::string(text)) {}
    JsonValue(std::string text) : storage_(std::move(text)) {}
    JsonValue(std::string_view text) : storage_(std::string(text)) {}
    JsonValue(JsonArray array) : storage_(std::move(array)) {}
    JsonValue(JsonObject object) : storage_(std::move(object)) {}
    JsonValue(JsonOpaque object) : storage_(std::move(object)) {}

    // A date as the JSON coder writes it by default: seconds since 2001-01-01T00:00:00Z.
    static JsonValue fromDate(Date date);
    // Bytes as the JSON coder writes them by default: standard Base64 text.
    static JsonValue fromBytes(const Bytes& bytes);

    // Reads one JSON value (RFC 8259: any value at the top, white space around it, nothing else). Integers that
    // fit a signed 64-bit integer stay integers, every other number becomes floating-point; a number beyond the
    // double range is kept as an infinity of its sign (readers see no number there: isOutOfRangeNumber), one too
    // small as zero. Ill-formed UTF-8, lone surrogate escapes and nesting deeper than 512 are refused.
    static std::expected<JsonValue, std::string> parse(std::string_view json);
    static std::expected<JsonValue, std::string> parse(const Bytes& json);

    Kind kind() const { return static_cast<Kind>(storage_.index()); }
    bool isNull() const { return kind() == Kind::null; }
    bool isBool() const { return kind() == Kind::boolean; }
    bool isInteger() const { return kind() == Kind::integer; }
    bool isDouble() const { return kind() == Kind::floating; }
    bool isNumber() const { return isInteger() || isDouble(); }
    bool isString() const { return kind() == Kind::string; }
    bool isArray() const { return kind() == Kind::array; }
    bool isObject() const { return kind() == Kind::object; }
    bool isOpaque() const { return kind() == Kind::opaque; }

    // A boolean; numbers are not booleans.
    std::optional<bool> asBool() const;
    // A whole number within the signed 64-bit range: 1, 1.0 and -0.0 qualify; 1.5, 2^63 and true do not.
    std::optional<std::int64_t> asInt64() const;
    // Any finite number (an integer converted to double); booleans are not numbers.
    std::optional<double> asDouble() const;
    // A floating-point number that is NaN or infinite, which no JSON text carries: a parsed number beyond the
    // double range, or one built in code. Strict readers fail on it as "number out of range", tolerant readers
    // read it as absent, writers refuse it.
    bool isOutOfRangeNumber() const;
    // The stored double of a floating-point value, finite or not: for describing a value, not for reading one.
    std::optional<double> rawDouble() const;
    std::optional<std::string> asString() const;
    // A number of seconds since 2001-01-01T00:00:00Z.
    std::optional<Date> asDate() const;
    // Strict standard Base64 text.
    std::optional<Bytes> asBytes() const;

    const std::string* ifString() const { return std::get_if<std::string>(&storage_); }
    std::string* ifString() { return std::get_if<std::string>(&storage_); }
    const JsonArray* ifArray() const { return std::get_if<JsonArray>(&storage_); }
    JsonArray* ifArray() { return std::get_if<JsonArray>(&storage_); }
    const JsonObject* ifObject() const { return std::get_if<JsonObject>(&storage_); }
    JsonObject* ifObject() { return std::get_if<JsonObject>(&storage_); }
    const JsonOpaque* ifOpaque() const { return std::get_if<JsonOpaque>(&storage_); }
    // The opaque object when it is a T, else null.
    template <class T>
    std::shared_ptr<T> asOpaque() const {
        const JsonOpaque* opaque = ifOpaque();
        return opaque ? opaque->as<T>() : nullptr;
    }

    // Reading members and elements: a missing key or index, or a value that is no object or array, reads as null.
    const JsonValue& operator[](std::string_view key) const;
    const JsonValue& operator[](std::size_t index) const;
    const JsonValue* find(std::string_view key) const;
    bool contains(std::string_view key) const { return find(key) != nullptr; }
    // Elements of an array or members of an object; 0 for anything else.
    std::size_t size() const;

    // Building, on a non-const value: a missing member is added as null, and a value that is not an object (or
    // array, for push_back) becomes an empty one first. Read through a const value to leave it untouched.
    template <typename Key>
        requires(std::convertible_to<const Key&, std::string_view> && !std::integral<Key>)
    JsonValue& operator[](const Key& key) {
        return member(std::string_view(key));
    }
    JsonValue& member(std::string_view key);
    JsonValue& set(std::string key, JsonValue value);
    void push_back(JsonValue value);

    // Writes compact JSON. Fails on a non-finite number, an opaque object or nesting deeper than 512; ill-formed UTF-8 in
    // texts is written as U+FFFD. Floating-point numbers use their shortest round-trip form, without ".0" for
    // whole numbers; -0.0 is written "-0".
    std::expected<std::string, std::string> write(const JsonWriteOptions& options = {}) const;

    // Numbers are equal by value (1 equals 1.0, 0 equals -0.0); a number never equals a boolean or a text;
    // objects compare as maps, arrays element by element; opaque objects by identity.
    bool operator==(const JsonValue& other) const;

private:
    std::variant<std::monostate, bool, std::int64_t, double, std::string, JsonArray, JsonObject, JsonOpaque> storage_;
};

const char* toString(JsonValue::Kind kind);

// JsonObject members that need the complete JsonValue.
inline JsonObject::const_iterator JsonObject::begin() const { return entries_.begin(); }
inline JsonObject::const_iterator JsonObject::end() const { return entries_.end(); }
inline std::size_t JsonObject::size() const { return entries_.size(); }
inline bool JsonObject::empty() const { return entries_.empty(); }

}  // namespace qor::platform
