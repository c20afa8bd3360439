// Internal: the outcome of an ad parameter validation.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qor {

// The outcome of a parameter validation: every problem found, in the order found, in one message.
struct QORAdParameterValidationResult {
    bool valid = true;
    std::string errorMessage;      // entries "name=value(reason)" joined by "; "
    std::string firstErrorReason;  // empty while there is no problem

    // Marks the result invalid and appends "name=value(reason)"; an absent value is written as nothing.
    void addError(std::string_view paramName, const std::optional<std::string>& paramValue,
                  std::string_view errorReason);

    bool isValid() const { return valid; }
    const std::string& getErrorMessage() const { return errorMessage; }
    const std::string& getFirstErrorReason() const { return firstErrorReason; }

    bool operator==(const QORAdParameterValidationResult&) const = default;
};

}  // namespace qor
