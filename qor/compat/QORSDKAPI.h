// Internal: the older service interface's action sets and parameter sets.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "qor/network/QORSDKAPIAction.h"
#include "qor/platform/json/JsonValue.h"

namespace qor {

class APITouchInfo;

// The action sets of the older service interface and builders of its parameter sets. Pure functions.
namespace QORSDKAPI {

const std::set<QORSDKAPIAction>& getActions();
const std::set<QORSDKAPIAction>& jsonActions();
const std::set<QORSDKAPIAction>& postActions();
const std::set<QORSDKAPIAction>& cacheActions();

QORAPIRequestEncoding encoding(QORSDKAPIAction action);

// "appId" (empty when absent) and "osType" ("3" when absent).
std::map<std::string, std::string> initParameters(const std::optional<std::string>& appId,
                                                  const std::optional<std::string>& osType);

// Nine entries; "brand", "make", "model" and "scanPackages" are always empty whatever is passed.
std::map<std::string, std::string> strategyParameters(
    const std::optional<std::string>& token, const std::optional<std::string>& mediaSiteId,
    const std::optional<std::string>& appId, const std::optional<std::string>& osVersion,
    const std::optional<std::string>& brand, const std::optional<std::string>& make,
    const std::optional<std::string>& model, const std::optional<std::string>& osType,
    const std::optional<std::string>& scanPackages);

// The thirteen fixed entries of a report event, "mp" and "opr" when given, and the touch texts when there is a
// touch. The client's address, user agent and MD5 are never sent. A blank id is made from the time, the
// placement, the upstream site and the type.
std::map<std::string, platform::JsonValue> reportEventParameters(
    const std::optional<std::string>& id, const std::optional<std::string>& upstreamSiteId,
    const std::optional<std::string>& mediaSiteId, const std::optional<std::string>& ip,
    const std::optional<std::string>& ecpm, const std::optional<std::string>& opr, std::int64_t type,
    const std::optional<std::string>& md5, const APITouchInfo* touchInfo, const std::string& userAgent,
    std::int64_t nowMillis);

}  // namespace QORSDKAPI

}  // namespace qor
