/*
 * Builds the error value and renders it as one line of text. The constructor settles every field
 * up front, taking each one left out from the row that enumRow finds for the code, so later
 * readers never consult the table for texts, domain, level or stage. Whether to retry is then
 * decided from the code alone, while description prints the stored fields, including overrides.
 */
#include "qor/diagnostics/QORError.h"

#include <string_view>
#include <utility>

namespace qor {

// Members initialise in declaration order, so userDescription must stay declared before
// debugDescription, which copies it when no debug text is given. That copy needs this->, because
// the parameter of the same name may already be moved from.
QORError::QORError(QORErrorCode code, QORErrorContext context, std::optional<std::string> userDescription,
                   std::optional<std::string> debugDescription, std::optional<QORErrorDomain> errorDomain,
                   std::optional<QORErrorLevel> errorLevel, std::optional<QORErrorStage> errorStage)
    : code(code),
      context(std::move(context)),
      userDescription(userDescription ? std::move(*userDescription) : defaultUserDescription(code)),
      debugDescription(debugDescription ? std::move(*debugDescription) : this->userDescription),
      errorDomain(errorDomain.value_or(defaultDomain(code))),
      errorLevel(errorLevel.value_or(defaultLevel(code))),
      errorStage(errorStage.value_or(defaultStage(code))) {}

std::string QORError::defaultUserDescription(QORErrorCode code) { return std::string(enumRow(code).userText); }
QORErrorDomain QORError::defaultDomain(QORErrorCode code) { return enumRow(code).domain; }
QORErrorLevel QORError::defaultLevel(QORErrorCode code) { return enumRow(code).level; }
QORErrorStage QORError::defaultStage(QORErrorCode code) { return enumRow(code).stage; }

// Level and HTTP status play no part, so a 404 and a 503 answer the same. A code not listed here
// is not retryable.
bool QORError::isRetryable() const {
    switch (code) {
        case QORErrorCode::requestTimeout:
        case QORErrorCode::requestCancelled:
        case QORErrorCode::networkUnavailable:
        case QORErrorCode::invalidHTTPStatus:
        case QORErrorCode::reportPartiallyFailed: return true;
        default: return false;
    }
}

std::string QORError::description() const {
    std::string text;
    // The reserve is only a size hint; a longer text still grows.
    text.reserve(104 + userDescription.size() + context.operation.size() + debugDescription.size());
    text += '[';
    text += toString(code);
    text += "] ";
    text += userDescription;
    text += " module=";
    text += toString(context.module);
    text += " op=";
    text += context.operation;
    text += " domain=";
    text += toString(errorDomain);
    text += " stage=";
    text += toString(errorStage);
    text += " level=";
    text += toString(errorLevel);
    // The user text is what a person may be shown; without the cause a host (and the log) never learns why.
    if (!debugDescription.empty() && debugDescription != userDescription) {
        text += " cause=";
        text += debugDescription;
    }
    return text;
}

}  // namespace qor
