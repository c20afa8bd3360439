// Internal: the checks a configuration passes before start-up.
#pragma once

#include <optional>
#include <string_view>

#include "qor/base/QORConfiguration.h"
#include "qor/diagnostics/QORError.h"

// Checks a configuration before start-up builds anything. The first failing rule gives the one error; nothing is
// logged here.
namespace qor::SDKInitializationValidator {

// In order: app id, name, bundle and version not blank; the API base URL valid; with V2 on, its base URL valid
// and an auth token; a consent that allows ads; an AES key that is empty or 16, 24 or 32 bytes of UTF-8.
std::optional<QORError> validate(const QORConfiguration& configuration);

// An http or https URL with a non-empty host.
bool isValidBaseURL(std::string_view text);
// An https URL with a host; in test mode also http to 127.0.0.1 or localhost.
bool isValidSDKV2BaseURL(std::string_view text, bool testMode);

}  // namespace qor::SDKInitializationValidator
