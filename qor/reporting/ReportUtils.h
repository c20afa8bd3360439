// Internal: single values out of an Android-style ad dictionary.
#pragma once

#include <optional>
#include <string>

#include "qor/platform/json/JsonValue.h"
#include "qor/util/IgnoredContext.h"

namespace qor {

// Single values out of an Android-style ad dictionary, as text: a text value as it is, any other value in its
// printed form (12.5 gives "12.5"); the empty text when the key is absent or there is no dictionary.
class ReportUtils {
public:
    ReportUtils() = delete;

    // The SDK does not read the device's address: always empty.
    static std::string getDeviceIP(IgnoredContext context);
    // "ecpm", else "price".
    static std::string getEcpmValue(const std::optional<platform::JsonObject>& data);
    static std::string getOprValue(const std::optional<platform::JsonObject>& data);
    static std::string getMd5Value(const std::optional<platform::JsonObject>& data);
};

}  // namespace qor
