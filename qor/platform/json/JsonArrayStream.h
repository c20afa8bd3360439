// Internal: hands on a document's arrays element by element while it is parsed.
#pragma once

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "qor/platform/json/JsonValue.h"

namespace qor::platform {

// One step of the way from the top of a document down to the arrays a parse hands on element by element: a
// member of an object under its name, or (no name) any element of an array.
struct JsonPathStep {
    std::optional<std::string_view> member;
};

// Takes the elements of the arrays found at a path while the document is parsed, each as soon as it is complete,
// so that the parsed tree never holds a long array whole. Arrays at the path do not nest (a path has one length),
// so one stream sees begin, its elements and end for one array after another.
class JsonArrayStream {
public:
    virtual ~JsonArrayStream() = default;
    // An array at the path opens; `rest` is the document's text from its first element on (a measure of what may
    // follow, not parsed yet).
    virtual void begin(std::string_view rest) = 0;
    // Its next element, complete, and the element's text; the stream may take the element apart. It is dropped
    // afterwards.
    virtual void element(JsonValue& element, std::string_view text) = 0;
    // The array closed: the value the tree holds in its place.
    virtual JsonValue end() = 0;
};

// JsonValue::parse, with every array at `path` handed to `stream` instead of kept: the same document is read by
// the same rules and refused with the same message, only those arrays are what the stream makes of them. A value
// at the path that is no array is kept as it is.
std::expected<JsonValue, std::string> parseStreamingArrays(std::string_view json, std::span<const JsonPathStep> path,
                                                           JsonArrayStream& stream);

}  // namespace qor::platform
