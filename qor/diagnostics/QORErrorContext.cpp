#include "qor/diagnostics/QORErrorContext.h"

#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

namespace qor {
namespace {

using Json = nlohmann::ordered_json;

std::expected<std::optional<std::string>, std::string> optionalString(const Json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return std::optional<std::string>{};
    if (!it->is_string()) return std::unexpected(std::string(key) + " is not a string");
    return std::optional<std::string>{it->get<std::string>()};
}

std::expected<std::optional<std::int64_t>, std::string> optionalInt64(const Json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return std::optional<std::int64_t>{};
    if (it->is_number_integer()) {
        if (it->is_number_unsigned()) {
            const auto value = it->get<std::uint64_t>();
            if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
                return std::unexpected(std::string(key) + " is out of range");
            }
            return std::optional<std::int64_t>{static_cast<std::int64_t>(value)};
        }
        return std::optional<std::int64_t>{it->get<std::int64_t>()};
    }
    if (it->is_number_float()) {
        // A whole number written with a fraction part (404.0) is still that integer.
        const double value = it->get<double>();
        if (std::isfinite(value) && std::trunc(value) == value && value >= -9223372036854775808.0 &&
            value < 9223372036854775808.0) {
            return std::optional<std::int64_t>{static_cast<std::int64_t>(value)};
        }
        return std::unexpected(std::string(key) + " is not a whole number within 64 bits");
    }
    return std::unexpected(std::string(key) + " is not a number");
}

}  // namespace

std::string QORErrorContext::toJSON() const {
    Json object = Json::object();
    object["module"] = std::string(toString(module));
    object["operation"] = operation;
    if (statusCode) object["statusCode"] = *statusCode;
    if (requestId) object["requestId"] = *requestId;
    if (traceId) object["traceId"] = *traceId;
    if (underlyingErrorDescription) object["underlyingErrorDescription"] = *underlyingErrorDescription;
    return object.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::expected<QORErrorContext, std::string> QORErrorContext::fromJSON(std::string_view json) {
    Json object = Json::parse(json, nullptr, /*allow_exceptions=*/false);
    if (object.is_discarded()) return std::unexpected(std::string("not valid JSON"));
    if (!object.is_object()) return std::unexpected(std::string("not a JSON object"));

    QORErrorContext context;
    const auto module = object.find("module");
    if (module == object.end() || !module->is_string()) return std::unexpected(std::string("module is missing"));
    const auto parsedModule = fromString<QORErrorModule>(module->get_ref<const std::string&>());
    if (!parsedModule) return std::unexpected("unknown module " + module->get<std::string>());
    context.module = *parsedModule;

    const auto operation = object.find("operation");
    if (operation == object.end() || !operation->is_string()) {
        return std::unexpected(std::string("operation is missing"));
    }
    context.operation = operation->get<std::string>();

    auto statusCode = optionalInt64(object, "statusCode");
    if (!statusCode) return std::unexpected(statusCode.error());
    context.statusCode = *statusCode;
    for (auto [key, field] : {std::pair{"requestId", &context.requestId}, std::pair{"traceId", &context.traceId},
                              std::pair{"underlyingErrorDescription", &context.underlyingErrorDescription}}) {
        auto value = optionalString(object, key);
        if (!value) return std::unexpected(value.error());
        *field = std::move(*value);
    }
    return context;
}

}  // namespace qor
