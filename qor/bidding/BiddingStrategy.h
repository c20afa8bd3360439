// Internal: how a bidding decision weighs its candidates.
#pragma once

#include "qor/base/EnumNames.h"

namespace qor {

// How a bidding decision weighs its candidates; built from its raw text exactly (fromString).
enum class BiddingStrategy { priceFirst, comprehensive, platformPriority, timeSensitive, userTargeting };

template <>
struct EnumNames<BiddingStrategy> {
    static constexpr std::array<EnumName<BiddingStrategy>, 5> table{{
        {BiddingStrategy::priceFirst, "PRICE_FIRST"},
        {BiddingStrategy::comprehensive, "COMPREHENSIVE"},
        {BiddingStrategy::platformPriority, "PLATFORM_PRIORITY"},
        {BiddingStrategy::timeSensitive, "TIME_SENSITIVE"},
        {BiddingStrategy::userTargeting, "USER_TARGETING"},
    }};
};

}  // namespace qor
