// Internal: the strategy service's answer around the document.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "qor/base/JsonCoding.h"
#include "qor/platform/json/JsonValue.h"
#include "qor/strategy/QORRawJSON.h"
#include "qor/strategy/QORStrategyData.h"

namespace qor {

// The strategy service's answer: business code and message around the strategy document.
struct QORStrategyEnvelope {
    std::optional<std::int64_t> code;
    std::optional<std::string> message;
    std::optional<QORStrategyData> data;
    // Every member of the answer object.
    std::optional<QORRawJSON> raw;

    bool operator==(const QORStrategyEnvelope&) const = default;

    // A "code" the answer carries (not null) that does not read as an integer ("abc", 1.5e30, true). Such an
    // answer is no success, although `code` is unset.
    bool hasUnreadableCode() const;

    // Reads an answer body: "code", "message"/"msg", and the document from a "data" object, else from the body
    // itself when that names placements or global policies. Fails only when the body is not a JSON object.
    // The raw maps of the result point into `body`, which they keep alive; nothing is copied.
    static std::expected<QORStrategyEnvelope, JsonDecodingError> decode(
        std::shared_ptr<const platform::JsonValue> body);
    // As above, on one shared copy of `body`.
    static std::expected<QORStrategyEnvelope, JsonDecodingError> decode(const platform::JsonValue& body);
    static std::expected<QORStrategyEnvelope, JsonDecodingError> decode(platform::JsonValue&& body);

    // "code", "message" and "data" when set.
    platform::JsonValue toJson() const;
};

}  // namespace qor
