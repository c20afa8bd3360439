#include "qor/strategy/QORJSONValue.h"

#include <cmath>

#include "qor/platform/text/NumberText.h"
#include "qor/platform/text/Text.h"
#include "qor/strategy/QORLenientText.h"

namespace qor {

std::optional<std::string> lenientStringValue(const QORJSONValue& value) {
    switch (value.kind()) {
        case QORJSONValue::Kind::string: return *value.ifString();
        case QORJSONValue::Kind::integer: return std::to_string(*value.asInt64());
        case QORJSONValue::Kind::floating: return value.asDouble().and_then(platform::text::numberText);
        case QORJSONValue::Kind::boolean: return *value.asBool() ? "true" : "false";
        default: return std::nullopt;
    }
}

std::optional<double> lenientDoubleValue(const QORJSONValue& value) {
    switch (value.kind()) {
        case QORJSONValue::Kind::string: return lenient_text::finiteDouble(*value.ifString());
        case QORJSONValue::Kind::integer:
        case QORJSONValue::Kind::floating: return value.asDouble();
        case QORJSONValue::Kind::boolean: return *value.asBool() ? 1.0 : 0.0;
        default: return std::nullopt;
    }
}

std::optional<std::int64_t> lenientIntValue(const QORJSONValue& value) {
    switch (value.kind()) {
        case QORJSONValue::Kind::integer: return value.asInt64();
        case QORJSONValue::Kind::boolean: return *value.asBool() ? 1 : 0;
        default: break;
    }
    const auto number = lenientDoubleValue(value);
    if (!number) return std::nullopt;
    return platform::text::truncatedInt64(*number);
}

std::optional<bool> lenientBoolValue(const QORJSONValue& value) {
    switch (value.kind()) {
        case QORJSONValue::Kind::boolean: return value.asBool();
        case QORJSONValue::Kind::integer: return *value.asInt64() != 0;
        case QORJSONValue::Kind::floating: return value.asDouble().transform([](double number) { return number != 0.0; });
        case QORJSONValue::Kind::string: return lenient_text::flag(*value.ifString());
        default: return std::nullopt;
    }
}

}  // namespace qor
