// Public: how a placement's ad is requested.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "qor/base/JsonCoding.h"
#include "qor/base/QORAdType.h"
#include "qor/platform/json/JsonValue.h"
#include "qor/strategy/QORAdSize.h"
#include "qor/strategy/QORRawJSON.h"

namespace qor {

// How a placement's ad is requested. Every field is optional: unset means "no opinion at this level".
struct QORRequestPolicy {
    std::optional<double> requestTimeoutSeconds;
    std::optional<QORAdType> adType;
    std::optional<QORAdSize> size;
    // In the unit of the load request's floor price.
    std::optional<double> bidfloor;
    std::optional<std::int64_t> adCount;
    std::optional<bool> supportDeeplink;
    std::optional<bool> supportVideo;
    std::optional<bool> supportHtml;
    std::optional<std::vector<std::string>> materialTypes;
    std::optional<QORRawJSON> extra;

    bool operator==(const QORRequestPolicy&) const = default;

    // The nested form: one key per set field, named as the field.
    platform::JsonValue toJson() const;
    // The nested form, read strictly: a value of the wrong JSON type fails the record.
    static std::expected<QORRequestPolicy, JsonDecodingError> fromJson(const platform::JsonValue& json);
    // As above, with the context's reading; "extra" points into the context's document when it has one.
    static std::expected<QORRequestPolicy, JsonDecodingError> fromJson(const platform::JsonValue& json,
                                                                       const JsonDecodeContext& context);
    // The flat form on a placement object: "timeOut"/"timeout"/"timeoutMs" in milliseconds, "w"/"width" with
    // "h"/"height", "bidfloor"/"bidFloor", "adCount", "supportDeeplink"/"dplink", "supportVideo", "supportHtml",
    // "materialTypes", read leniently; the ad type is the placement's, `extra` every key of the placement.
    static QORRequestPolicy flat(const platform::JsonObject& placement, std::optional<QORAdType> adType,
                                 std::optional<QORRawJSON> extra);
};

}  // namespace qor
