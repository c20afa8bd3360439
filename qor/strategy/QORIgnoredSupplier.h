// Public: a supplier the decision did not choose, and why.
#pragma once

#include <expected>
#include <string>

#include "qor/base/JsonCoding.h"
#include "qor/platform/json/JsonValue.h"
#include "qor/strategy/QORStrategySupplier.h"

namespace qor {

// A supplier of the matched placement that the decision did not choose, and why: "not_selected" for an API
// supplier that lost to an earlier one, "unsupported_iOS_sdk_supplier" for any other.
struct QORIgnoredSupplier {
    QORStrategySupplier supplier;
    std::string reason;

    bool operator==(const QORIgnoredSupplier&) const = default;

    // {"supplier": ..., "reason": ...}, both required.
    platform::JsonValue toJson() const;
    static std::expected<QORIgnoredSupplier, JsonDecodingError> fromJson(const platform::JsonValue& json);
};

}  // namespace qor
