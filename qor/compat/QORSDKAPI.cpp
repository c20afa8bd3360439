/*
 * Sorts service actions into sets and builds the key-value parameters of init, strategy and report
 * requests. The encoding is derived from the sets, so moving an action from one set to another
 * changes how it is encoded, while the parameter builders do not consult the sets. The builders
 * keep nothing between calls and take the time from the caller; only the operating system version
 * of a report event is read from outside.
 */
#include "qor/compat/QORSDKAPI.h"

#include "qor/platform/device/OperatingSystem.h"
#include "qor/platform/text/Text.h"
#include "qor/reporting/APITouchInfo.h"

namespace qor::QORSDKAPI {

const std::set<QORSDKAPIAction>& getActions() {
    // Built on first use, which C++ makes thread-safe for a local static, and handed out by
    // reference without copying.
    static const std::set<QORSDKAPIAction> actions = {QORSDKAPIAction::sdkInit, QORSDKAPIAction::getStrategy,
                                                      QORSDKAPIAction::adReport, QORSDKAPIAction::adStatistics};
    return actions;
}

const std::set<QORSDKAPIAction>& jsonActions() {
    static const std::set<QORSDKAPIAction> actions = {QORSDKAPIAction::getAd};
    return actions;
}

const std::set<QORSDKAPIAction>& postActions() {
    static const std::set<QORSDKAPIAction> actions;
    return actions;
}

const std::set<QORSDKAPIAction>& cacheActions() {
    static const std::set<QORSDKAPIAction> actions;
    return actions;
}

// The first matching set wins, so an action listed for both get and json would be encoded as get.
// For example, getAd is not in the first set but is in the second, which gives json; an action in
// no tested set gives none.
QORAPIRequestEncoding encoding(QORSDKAPIAction action) {
    if (getActions().contains(action)) return QORAPIRequestEncoding::get;
    if (jsonActions().contains(action)) return QORAPIRequestEncoding::json;
    if (postActions().contains(action)) return QORAPIRequestEncoding::get;
    return QORAPIRequestEncoding::none;
}

std::map<std::string, std::string> initParameters(const std::optional<std::string>& appId,
                                                  const std::optional<std::string>& osType) {
    // The default replaces only an absent osType; an empty text from the caller stays empty.
    return {{"appId", appId.value_or("")}, {"osType", osType.value_or("3")}};
}

std::map<std::string, std::string> strategyParameters(
    const std::optional<std::string>& token, const std::optional<std::string>& mediaSiteId,
    const std::optional<std::string>& appId, const std::optional<std::string>& osVersion,
    const std::optional<std::string>&, const std::optional<std::string>&, const std::optional<std::string>&,
    const std::optional<std::string>& osType, const std::optional<std::string>&) {
    return {{"token", token.value_or("")},
            {"mediaSiteId", mediaSiteId.value_or("")},
            {"appId", appId.value_or("")},
            {"osVersion", osVersion.value_or("")},
            {"brand", ""},
            {"make", ""},
            {"model", ""},
            {"osType", osType.value_or("3")},
            {"scanPackages", ""}};
}

std::map<std::string, platform::JsonValue> reportEventParameters(
    const std::optional<std::string>& id, const std::optional<std::string>& upstreamSiteId,
    const std::optional<std::string>& mediaSiteId, const std::optional<std::string>&,
    const std::optional<std::string>& ecpm, const std::optional<std::string>& opr, std::int64_t type,
    const std::optional<std::string>&, const APITouchInfo* touchInfo, const std::string&, std::int64_t nowMillis) {
    // Trimming comes before the test, so an id made of blanks counts as missing.
    std::string eventId = platform::text::trimmed(id.value_or(""));
    if (eventId.empty()) {
        // Time 1000, placement "m1", upstream site "u1" and type 2 give "1000_m1_u1_2"; with both
        // sites absent it is "1000___2". Equal inputs within one millisecond give equal ids.
        eventId = std::to_string(nowMillis) + "_" + mediaSiteId.value_or("") + "_" + upstreamSiteId.value_or("") + "_" +
                  std::to_string(type);
    }
    // tm holds milliseconds and tr the same instant in whole seconds, cut by integer division:
    // 1999 gives a tr of 1.
    std::map<std::string, platform::JsonValue> parameters = {
        {"id", eventId},
        {"s", ""},
        {"os", "3"},
        {"osv", platform::OperatingSystem::current().versionString},
        {"o", upstreamSiteId.value_or("")},
        {"ms", mediaSiteId.value_or("")},
        {"ip", ""},
        {"t", type},
        {"m5", ""},
        {"tm", nowMillis},
        {"ua", ""},
        {"tr", nowMillis / 1000},
        {"bt", "1"},
    };
    // An empty text is treated like an absent one, so neither optional key is ever added with an
    // empty value.
    if (ecpm && !ecpm->empty()) parameters["mp"] = *ecpm;
    if (opr && !opr->empty()) parameters["opr"] = *opr;
    // Null leaves all six touch keys out instead of sending them empty.
    if (touchInfo != nullptr) {
        parameters["dx"] = touchInfo->dx;
        parameters["dy"] = touchInfo->dy;
        parameters["dux"] = touchInfo->dux;
        parameters["duy"] = touchInfo->duy;
        parameters["cdox"] = touchInfo->cdox;
        parameters["cdoy"] = touchInfo->cdoy;
    }
    return parameters;
}

}  // namespace qor::QORSDKAPI
