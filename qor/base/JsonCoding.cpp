/*
 * Builds the readable side of decoding failures: a path and a problem text. The error starts at
 * the failing value with an empty path, and each level on the way out puts its own key or index in
 * front while the problem stays unchanged.
 */
#include "qor/base/JsonCoding.h"

namespace qor {
namespace {

std::string kindName(const platform::JsonValue& json) {
    using Kind = platform::JsonValue::Kind;
    switch (json.kind()) {
        case Kind::null: return "null";
        case Kind::boolean: return "a boolean";
        case Kind::integer:
        case Kind::floating: return "a number";
        case Kind::string: return "text";
        case Kind::array: return "an array";
        case Kind::object: return "an object";
        case Kind::opaque: return "an opaque object";
    }
    return "a value";
}

}  // namespace

JsonDecodingError JsonDecodingError::atKey(std::string_view key) const {
    JsonDecodingError outer{std::string(key), problem};
    // An index joins without a dot: "lines" and "[1].price" give "lines[1].price", while "seller"
    // and "links" give "seller.links".
    if (!path.empty()) outer.path += (path.front() == '[' ? "" : ".") + path;
    return outer;
}

JsonDecodingError JsonDecodingError::atIndex(std::size_t index) const {
    JsonDecodingError outer{"[" + std::to_string(index) + "]", problem};
    if (!path.empty()) outer.path += (path.front() == '[' ? "" : ".") + path;
    return outer;
}

std::string JsonDecodingError::description() const { return path.empty() ? problem : path + ": " + problem; }

JsonDecodingError jsonTypeMismatch(std::string_view expected, const platform::JsonValue& found) {
    // Tested first, since its kind is a number too and the message would otherwise read "expected
    // a number, found a number".
    if (found.isOutOfRangeNumber()) return {{}, "number out of range"};
    return {{}, "expected " + std::string(expected) + ", found " + kindName(found)};
}

}  // namespace qor
