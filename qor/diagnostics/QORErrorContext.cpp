/*
 * Converts an error context to JSON text and back through one shared field table, so both
 * directions use the same keys.
 */
#include "qor/diagnostics/QORErrorContext.h"

#include "qor/base/JsonRecord.h"
#include "qor/platform/json/JsonValue.h"

namespace qor {
namespace {

const JsonRecord<QORErrorContext>& errorContextCoding() {
    using C = QORErrorContext;
    // Built once on first use; C++ makes that initialisation thread-safe.
    static const JsonRecord<C> coding{
        {"module", &C::module},         {"operation", &C::operation},
        {"statusCode", &C::statusCode}, {"requestId", &C::requestId},
        {"traceId", &C::traceId},       {"underlyingErrorDescription", &C::underlyingErrorDescription},
    };
    return coding;
}

}  // namespace

// If writing fails the result is "{}", which fromJSON rejects because module and operation are
// missing.
std::string QORErrorContext::toJSON() const { return errorContextCoding().encode(*this).write().value_or("{}"); }

std::expected<QORErrorContext, std::string> QORErrorContext::fromJSON(std::string_view json) {
    auto parsed = platform::JsonValue::parse(json);
    // The prefix separates malformed text from well-formed JSON with wrong fields.
    if (!parsed) return std::unexpected("not valid JSON: " + parsed.error());
    auto context = errorContextCoding().decode(*parsed);
    if (!context) return std::unexpected(context.error().description());
    return std::move(*context);
}

}  // namespace qor
