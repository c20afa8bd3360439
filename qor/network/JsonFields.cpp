/*
 * Reads typed fields out of a parsed JSON object and reports what is wrong as a sentence that
 * names the key. The required readers first go through `required`, which tells a missing key from
 * a null one; the optional readers go through `presentValue`, which treats both as absent. The
 * value is then checked for its kind, and a wrong kind is an error in both families. A caller that
 * decodes an inner object passes its error through `nested`, so the key grows into a path. The
 * last functions go the other way and build JSON values from lists and maps.
 */
#include "qor/network/JsonFields.h"

namespace qor::wire {

namespace {

const char* kindName(const JsonValue& value) { return platform::toString(value.kind()); }

}  // namespace

// The error texts here share the part `(key "`, which `nested` searches for. Changing it in one of
// them would stop the path from growing there.
DecodeError keyNotFound(std::string_view key) {
    return "The data couldn't be read because it is missing. (key \"" + std::string(key) + "\" not found)";
}

DecodeError valueNotFound(std::string_view key) {
    return "The data couldn't be read because it is missing. (key \"" + std::string(key) + "\" is null)";
}

DecodeError typeMismatch(std::string_view key, std::string_view expected) {
    return "The data couldn't be read because it isn't in the correct format. (key \"" + std::string(key) +
           "\": expected " + std::string(expected) + ")";
}

DecodeError dataCorrupted(std::string_view key, std::string_view why) {
    return "The data couldn't be read because it isn't in the correct format. (key \"" + std::string(key) +
           "\": " + std::string(why) + ")";
}

// Errors are wrapped from the inside out: keyNotFound("id") under "imp" names "imp.id", and
// wrapping that under "req" gives "req.imp.id". A text without the marker comes back unchanged.
DecodeError nested(std::string_view key, const DecodeError& error) {
    // Keep the sentence, extend the key path inside the parentheses.
    const auto mark = error.find("(key \"");
    if (mark == std::string::npos) return error;
    std::string result = error;
    // The marker is six characters long, so mark + 6 is where the key starts. A closing quote
    // right there means an empty key, as objectOf leaves it; then the outer key goes in without a
    // dot, giving "imp" and not "imp.".
    const bool emptyPath = mark + 6 < error.size() && error[mark + 6] == '"';
    result.insert(mark + 6, emptyPath ? std::string(key) : std::string(key) + ".");
    return result;
}

// The value does not know its own key, so the error carries an empty one for `nested` to fill in.
// The result is a pointer, not a copy, so `value` has to stay alive while it is used.
Decoded<const JsonObject*> objectOf(const JsonValue& value, std::string_view what) {
    if (const auto* object = value.ifObject()) return object;
    return std::unexpected(typeMismatch("", std::string(what) + " as an object, found " + kindName(value)));
}

// {} and {"a":null} both give nullptr for "a", so callers need a single check.
const JsonValue* presentValue(const JsonObject& object, std::string_view key) {
    const JsonValue* value = object.find(key);
    if (value == nullptr || value->isNull()) return nullptr;
    return value;
}

namespace {

// A value returned from here is neither missing nor null, so the readers below have just the kind
// left to check.
Decoded<const JsonValue*> required(const JsonObject& object, std::string_view key) {
    const JsonValue* value = object.find(key);
    if (value == nullptr) return std::unexpected(keyNotFound(key));
    if (value->isNull()) return std::unexpected(valueNotFound(key));
    return value;
}

Decoded<std::string> stringValue(const JsonValue& value, std::string_view key) {
    if (const auto* text = value.ifString()) return *text;
    // The literal is wrapped in std::string because two char pointers cannot be joined with +.
    return std::unexpected(typeMismatch(key, std::string("a string, found ") + kindName(value)));
}

Decoded<std::int64_t> intValue(const JsonValue& value, std::string_view key) {
    // A number for which asInt64 gives nothing falls through to the same error as a wrong kind; it
    // is not rounded or clamped.
    if (value.isNumber()) {
        if (auto number = value.asInt64()) return *number;
    }
    return std::unexpected(typeMismatch(key, std::string("an integer, found ") + kindName(value)));
}

// All or nothing: one element that is not a string fails the whole list, and the error names the
// list's key without the element's position. An empty array gives an empty list.
Decoded<std::vector<std::string>> stringListValue(const JsonValue& value, std::string_view key) {
    const auto* array = value.ifArray();
    if (array == nullptr) {
        return std::unexpected(typeMismatch(key, std::string("an array of strings, found ") + kindName(value)));
    }
    std::vector<std::string> list;
    list.reserve(array->size());
    for (const auto& element : *array) {
        const auto* text = element.ifString();
        if (text == nullptr) {
            return std::unexpected(
                typeMismatch(key, std::string("an array of strings, found an element ") + kindName(element)));
        }
        list.push_back(*text);
    }
    return list;
}

}  // namespace

Decoded<std::string> requiredString(const JsonObject& object, std::string_view key) {
    auto value = required(object, key);
    if (!value) return std::unexpected(value.error());
    // The first star opens the expected, the second follows the pointer inside it.
    return stringValue(**value, key);
}

Decoded<std::int64_t> requiredInt(const JsonObject& object, std::string_view key) {
    auto value = required(object, key);
    if (!value) return std::unexpected(value.error());
    return intValue(**value, key);
}

Decoded<double> requiredDouble(const JsonObject& object, std::string_view key) {
    auto value = required(object, key);
    if (!value) return std::unexpected(value.error());
    // Unlike intValue there is no check of the kind beforehand; asDouble alone decides what counts
    // as a number.
    if (auto number = (*value)->asDouble()) return *number;
    return std::unexpected(typeMismatch(key, std::string("a number, found ") + kindName(**value)));
}

Decoded<bool> requiredBool(const JsonObject& object, std::string_view key) {
    auto value = required(object, key);
    if (!value) return std::unexpected(value.error());
    if (auto flag = (*value)->asBool()) return *flag;
    return std::unexpected(typeMismatch(key, std::string("a boolean, found ") + kindName(**value)));
}

Decoded<std::vector<std::string>> requiredStringList(const JsonObject& object, std::string_view key) {
    auto value = required(object, key);
    if (!value) return std::unexpected(value.error());
    return stringListValue(**value, key);
}

// Three outcomes: an empty optional for a missing or null key, the text, or an error for another
// kind. An empty optional is therefore a success, and callers have to test both layers.
Decoded<std::optional<std::string>> optionalString(const JsonObject& object, std::string_view key) {
    const JsonValue* value = presentValue(object, key);
    if (value == nullptr) return std::optional<std::string>();
    auto text = stringValue(*value, key);
    if (!text) return std::unexpected(text.error());
    return std::optional<std::string>(std::move(*text));
}

// {"n":null} gives an empty optional, while {"n":"5"} is an error, since a string is not converted
// to a number.
Decoded<std::optional<std::int64_t>> optionalInt(const JsonObject& object, std::string_view key) {
    const JsonValue* value = presentValue(object, key);
    if (value == nullptr) return std::optional<std::int64_t>();
    auto number = intValue(*value, key);
    if (!number) return std::unexpected(number.error());
    return std::optional<std::int64_t>(*number);
}

Decoded<std::optional<bool>> optionalBool(const JsonObject& object, std::string_view key) {
    const JsonValue* value = presentValue(object, key);
    if (value == nullptr) return std::optional<bool>();
    if (auto flag = value->asBool()) return std::optional<bool>(*flag);
    return std::unexpected(typeMismatch(key, std::string("a boolean, found ") + kindName(*value)));
}

Decoded<std::optional<std::vector<std::string>>> optionalStringList(const JsonObject& object,
                                                                    std::string_view key) {
    const JsonValue* value = presentValue(object, key);
    // Absent and empty stay apart: a missing key gives no list, [] gives a list without elements.
    if (value == nullptr) return std::optional<std::vector<std::string>>();
    auto list = stringListValue(*value, key);
    if (!list) return std::unexpected(list.error());
    return std::optional<std::vector<std::string>>(std::move(*list));
}

Decoded<std::optional<std::map<std::string, std::string>>> optionalStringMap(const JsonObject& object,
                                                                              std::string_view key) {
    using Map = std::map<std::string, std::string>;
    const JsonValue* value = presentValue(object, key);
    if (value == nullptr) return std::optional<Map>();
    const auto* members = value->ifObject();
    if (members == nullptr) {
        return std::unexpected(typeMismatch(key, std::string("an object of strings, found ") + kindName(*value)));
    }
    Map map;
    for (const auto& [name, member] : *members) {
        const auto* text = member.ifString();
        if (text == nullptr) {
            // The member's own name goes into the error first and the outer key in front of it:
            // {"ext":{"a":1}} read with key "ext" reports "ext.a".
            return std::unexpected(nested(key, typeMismatch(name, std::string("a string, found ") +
                                                                       kindName(member))));
        }
        // Should a name come up twice, its later value is kept.
        map.insert_or_assign(name, *text);
    }
    return std::optional<Map>(std::move(map));
}

JsonValue stringList(const std::vector<std::string>& list) {
    JsonArray array;
    array.reserve(list.size());
    for (const auto& text : list) array.emplace_back(text);
    return JsonValue(std::move(array));
}

// Without a value the object is left untouched: the key is not written, not even as null. A list
// that is present but empty is written as [], so optionalStringList reads back the same
// distinction.
void putOptional(JsonObject& object, std::string key, const std::optional<std::vector<std::string>>& value) {
    if (value) object.set(std::move(key), stringList(*value));
}

JsonValue stringMap(const std::map<std::string, std::string>& map) {
    JsonObject object;
    // std::map walks its names in sorted order, so equal maps set their members in the same order.
    for (const auto& [name, value] : map) object.set(name, JsonValue(value));
    return JsonValue(std::move(object));
}

}  // namespace qor::wire
