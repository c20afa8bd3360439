#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qor/platform/json/JsonValue.h"
#include "qor/strategy/QORRawJSON.h"

// The readers every strategy record uses: each looks under an ordered list of alternative keys and takes the
// first value it can read, converting between numbers, texts and flags. They never fail; an unreadable value is
// skipped like an absent one.
namespace qor {

using QORLenientKeys = std::initializer_list<std::string_view>;

// A text as it stands (untrimmed; an empty text counts), a number as its text ("3", "2.5", 4.0 gives "4"), a
// flag as "true" or "false".
std::optional<std::string> decodeLenientText(const platform::JsonObject& object, QORLenientKeys keys);
// A whole number; a fractional number ends the reading, truncated toward zero or absent when that does not fit
// (1e30: absent, no further key); a trimmed text of an optional sign and ASCII digits ("+15", " 15 "). Other
// texts and flags go on with the next key.
std::optional<std::int64_t> decodeLenientInteger(const platform::JsonObject& object, QORLenientKeys keys);
// A number; a trimmed text that is wholly a finite floating-point literal ("1e3", " 2.5 "; "2,5" is not).
std::optional<double> decodeLenientDouble(const platform::JsonObject& object, QORLenientKeys keys);
// A flag; a number as "not zero"; a trimmed text, case ignored: "1", "true", "yes", "y" or "0", "false", "no",
// "n" ("on" goes on with the next key).
std::optional<bool> decodeLenientBool(const platform::JsonObject& object, QORLenientKeys keys);

// A list whose every element `decodeElement` (JsonValue -> optional<T>) reads. A key holding null ends the
// reading with an empty list; a non-list, or a list with an unreadable element, goes on with the next key.
template <class T, class DecodeElement>
std::optional<std::vector<T>> decodeLenientArray(const platform::JsonObject& object, QORLenientKeys keys,
                                                 DecodeElement&& decodeElement) {
    for (std::string_view key : keys) {
        const platform::JsonValue* value = object.find(key);
        if (value == nullptr) continue;
        if (value->isNull()) return std::vector<T>();
        const platform::JsonArray* array = value->ifArray();
        if (array == nullptr) continue;
        std::vector<T> elements;
        elements.reserve(array->size());
        bool complete = true;
        for (const platform::JsonValue& element : *array) {
            std::optional<T> decoded = decodeElement(element);
            if (!decoded) {
                complete = false;
                break;
            }
            elements.push_back(std::move(*decoded));
        }
        if (complete) return elements;
    }
    return std::nullopt;
}

// A list of JSON texts, read as decodeLenientArray reads lists.
std::optional<std::vector<std::string>> decodeLenientTextArray(const platform::JsonObject& object,
                                                               QORLenientKeys keys);

// Every member of the object, the modelled ones included.
QORRawJSON captureRawJSON(const platform::JsonObject& object);

}  // namespace qor
