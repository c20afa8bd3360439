// Reads arbitrary bytes as an error context in JSON. Checks the decoder against an independent reading of the same
// rules through the platform JSON value (a known module name and an operation text required, a whole 64-bit
// status code and texts for the rest when present and not null), both on acceptance and on every field, and that
// an accepted context is written to JSON that reads back equal.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz/FuzzCheck.h"
#include "qor/diagnostics/QORErrorContext.h"
#include "qor/platform/json/JsonValue.h"

using qor::fuzz::check;

namespace {

using qor::platform::JsonValue;

// The context the rules give for a parsed document, or nothing when they refuse it.
std::optional<qor::QORErrorContext> referenceReading(const JsonValue& json) {
    if (!json.isObject()) return std::nullopt;
    qor::QORErrorContext context;
    const auto module = json["module"].asString();
    if (!module) return std::nullopt;
    bool known = false;
    for (const auto candidate : qor::allCases<qor::QORErrorModule>()) {
        if (qor::toString(candidate) == *module) {
            context.module = candidate;
            known = true;
        }
    }
    if (!known) return std::nullopt;
    const auto operation = json["operation"].asString();
    if (!operation) return std::nullopt;
    context.operation = *operation;
    if (const JsonValue& status = json["statusCode"]; !status.isNull()) {
        const auto whole = status.asInt64();
        if (!whole) return std::nullopt;
        context.statusCode = *whole;
    }
    for (const auto& [key, field] : {std::pair{"requestId", &context.requestId}, std::pair{"traceId", &context.traceId},
                                     std::pair{"underlyingErrorDescription", &context.underlyingErrorDescription}}) {
        const JsonValue& value = json[key];
        if (value.isNull()) continue;
        if (!value.isString()) return std::nullopt;
        *field = *value.asString();
    }
    return context;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto context = qor::QORErrorContext::fromJSON(text);
    if (context) {
        const std::string written = context->toJSON();
        const auto reread = qor::QORErrorContext::fromJSON(written);
        check(reread.has_value() && *reread == *context);
        check(reread->toJSON() == written);
    } else {
        check(!context.error().empty());
    }

    // The decoder reads through the platform JSON value too: text it cannot parse is no context.
    const auto json = JsonValue::parse(text);
    if (!json) {
        check(!context);
        return 0;
    }
    const auto reference = referenceReading(*json);
    check(context.has_value() == reference.has_value());
    if (context) check(*context == *reference);
    return 0;
}
