/*
 * Looks up single keys of an optional ad dictionary and returns their values as text.
 */
#include "qor/reporting/ReportUtils.h"

#include <string_view>

#include "qor/util/ValueText.h"

namespace qor {
namespace {

std::string valueText(const std::optional<platform::JsonObject>& data, std::string_view key) {
    if (!data) return {};
    const platform::JsonValue* value = data->find(key);
    return value != nullptr ? describeValue(*value) : std::string();
}

}  // namespace

std::string ReportUtils::getDeviceIP(IgnoredContext) { return {}; }

std::string ReportUtils::getEcpmValue(const std::optional<platform::JsonObject>& data) {
    // Presence alone decides: an "ecpm" holding an empty text still wins, so {"ecpm": "", "price":
    // "9"} gives the empty text.
    if (data && data->contains("ecpm")) return valueText(data, "ecpm");
    return valueText(data, "price");
}

std::string ReportUtils::getOprValue(const std::optional<platform::JsonObject>& data) { return valueText(data, "opr"); }

std::string ReportUtils::getMd5Value(const std::optional<platform::JsonObject>& data) { return valueText(data, "md5"); }

}  // namespace qor
