/*
 * Holds one property-list value as a variant that can nest, since arrays and dictionaries contain
 * further values of the same type. Readers ask for a kind and get a pointer, or null when another
 * kind is stored.
 */
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

#include "qor/platform/Bytes.h"
#include "qor/platform/runtime/Date.h"

namespace qor::platform {

// A value of a bundle's information dictionary: the property-list kinds (text, integer, real, boolean, date,
// data, array, dictionary), which is more than JSON holds (dates and data).
struct InfoValue {
    using Array = std::vector<InfoValue>;
    using Dictionary = std::map<std::string, InfoValue>;
    using Storage = std::variant<std::string, std::int64_t, double, bool, Date, Bytes, Array, Dictionary>;

    Storage value;

    InfoValue() : value(std::string()) {}
    InfoValue(std::string text) : value(std::move(text)) {}
    // Without this overload a string literal would pick the bool constructor, because pointer to
    // bool is a built-in conversion.
    InfoValue(const char* text) : value(std::string(text)) {}
    InfoValue(std::int64_t number) : value(number) {}
    // Keeps a plain int from being ambiguous between the 64-bit, double and bool constructors.
    InfoValue(int number) : value(static_cast<std::int64_t>(number)) {}
    InfoValue(double number) : value(number) {}
    InfoValue(bool flag) : value(flag) {}
    InfoValue(Date date) : value(date) {}
    InfoValue(Bytes data) : value(std::move(data)) {}
    InfoValue(Array array) : value(std::move(array)) {}
    InfoValue(Dictionary dictionary) : value(std::move(dictionary)) {}

    template <class T>
    const T* get() const {
        return std::get_if<T>(&value);
    }
    const std::string* asString() const { return get<std::string>(); }
    const Array* asArray() const { return get<Array>(); }
    const Dictionary* asDictionary() const { return get<Dictionary>(); }

    // Kinds are compared first, so integer 1 and real 1.0 are unequal.
    bool operator==(const InfoValue& other) const { return value == other.value; }
};

}  // namespace qor::platform
