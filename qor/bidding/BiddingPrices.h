// Internal: the winner among loaded ads and the price in a supplier's ad data.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "qor/platform/json/JsonValue.h"

namespace qor {

class AdInfo;

// The price rules the bidding layer shares: the winner among loaded ads and the price in a supplier's ad data.

// The ad with the highest effective price of its price record (none counts 0; the ad's own price is not
// consulted). Among equal prices the greatest adSource wins (absent counts as empty), among equal prices and
// sources the earliest. Null entries are skipped; no ad gives null. Filters nothing else.
std::shared_ptr<AdInfo> selectBiddingWinner(const std::vector<std::shared_ptr<AdInfo>>& ads);

// The "price" entry of a supplier's ad data as whole fen: an integer as it is, another number cut toward zero
// (NaN 0, beyond the 64-bit range clamped), a text trimmed and read as an optional sign and decimal digits only
// ("12.5" and "1e3" give 0). Anything else, and a result of 0 or below, gives 0.
std::int64_t parseAdDataPrice(const platform::JsonObject* adData);
inline std::int64_t parseAdDataPrice(const platform::JsonObject& adData) { return parseAdDataPrice(&adData); }

}  // namespace qor
