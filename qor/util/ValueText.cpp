/*
 * Picks a printing rule by the value's kind; the kind decides which accessor holds something, so
 * each is dereferenced without a check.
 */
#include "qor/util/ValueText.h"

#include "qor/platform/json/JsonValue.h"
#include "qor/platform/text/NumberText.h"

namespace qor {

namespace text = platform::text;

std::string describeValue(const platform::JsonValue& value) {
    using Kind = platform::JsonValue::Kind;
    switch (value.kind()) {
        case Kind::null: return "null";
        case Kind::boolean: return *value.asBool() ? "true" : "false";
        case Kind::integer: return std::to_string(*value.asInt64());
        case Kind::floating: {
            const double number = *value.rawDouble();
            // A number numberText gives no text for falls back to doubleDescription, so a floating
            // value still prints.
            return text::numberText(number).value_or(text::doubleDescription(number));
        }
        case Kind::string: return *value.ifString();
        case Kind::array:
        case Kind::object: return value.write().value_or("");
        case Kind::opaque: return value.ifOpaque()->description();
    }
    return {};
}

}  // namespace qor
