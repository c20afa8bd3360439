/*
 * Collects problems into one message: a first entry gives "a=1(bad)", a second with no value
 * extends it to "a=1(bad); b=(missing)".
 */
#include "qor/diagnostics/QORAdParameterValidationResult.h"

namespace qor {

void QORAdParameterValidationResult::addError(std::string_view paramName, const std::optional<std::string>& paramValue,
                                              std::string_view errorReason) {
    valid = false;
    // Later problems leave this alone, so call order decides which reason is reported.
    if (firstErrorReason.empty()) firstErrorReason = errorReason;
    if (!errorMessage.empty()) errorMessage += "; ";
    errorMessage += paramName;
    errorMessage += '=';
    if (paramValue) errorMessage += *paramValue;
    errorMessage += '(';
    errorMessage += errorReason;
    errorMessage += ')';
}

}  // namespace qor
