// Internal: checks a host can run on an ad call's parameters.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "qor/base/QORConfiguration.h"
#include "qor/diagnostics/QORAdParameterValidationResult.h"

namespace qor {

// Stateless checks a host can run on the parameters of an ad API call, and two log lines to write around it.
class QORAdParameterValidator {
public:
    QORAdParameterValidator() = delete;

    // The ad spot id (the argument, else the process-wide stored one), the configuration's app id and token.
    // Logs the outcome.
    static QORAdParameterValidationResult validateRequiredParams(const std::optional<std::string>& adSpotId,
                                                                 const std::optional<QORConfiguration>& configuration,
                                                                 std::string_view operation);

    // The required checks, then, when they pass, the 1-to-5-digit form of the id when asked for, and a warning
    // when the id differs from the stored one.
    static QORAdParameterValidationResult validateAdSpotParameters(const std::optional<std::string>& adSpotId,
                                                                   std::string_view operation,
                                                                   const std::optional<QORConfiguration>& configuration,
                                                                   bool enforceNumericAdSpotId);

    // Warning lines, so they are written whether or not debug logging is on.
    static void logBeforeApiCall(std::string_view interfaceName, const std::optional<std::string>& adSpotId,
                                 const std::optional<std::string>& appId);
    static void logAfterApiResponse(std::string_view interfaceName, std::string_view responseInfo);

    // The whole text is one or more decimal digits; one to five of them.
    static bool isDecimalDigits(std::string_view text);
    static bool isOneToFiveDecimalDigits(std::string_view text);
};

}  // namespace qor
