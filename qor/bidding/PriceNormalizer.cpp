/*
 * Reads a reported price as a number and converts it between yuan and fen according to the
 * platform code. Both conversions and the validity check ask the same two helpers, so a platform's
 * unit is decided in one place.
 */
#include "qor/bidding/PriceNormalizer.h"

#include <cmath>
#include <optional>
#include <string>

#include "qor/bidding/BiddingValues.h"
#include "qor/platform/text/NumberText.h"

namespace qor {

namespace text = platform::text;

namespace {

bool reportsYuan(std::string_view platform) { return platform == "JD"; }

std::optional<double> reading(const platform::JsonValue& price) {
    if (const std::string* raw = price.ifString()) return text::parseDouble(*raw);
    return bidding_values::numberReading(price);
}

}  // namespace

std::int64_t PriceNormalizer::normalizePriceToFen(std::string_view platform, const platform::JsonValue& price) const {
    const std::optional<double> value = reading(price);
    if (!value) return 0;
    if (reportsYuan(platform)) return convertToFen(*value);
    return text::saturatingInt64(*value);
}

platform::JsonValue PriceNormalizer::denormalizePriceForPlatform(std::string_view platform, std::int64_t fen) const {
    if (reportsYuan(platform)) return convertToYuan(fen);
    return fen;
}

double PriceNormalizer::convertToYuan(std::int64_t fen) const {
    // Rounding before the last division removes what dividing and multiplying may have added: 1234
    // goes through 12.34 and back to 1234, then gives 12.34.
    return std::round(static_cast<double>(fen) / 100 * 100) / 100;
}

std::int64_t PriceNormalizer::convertToFen(double yuan) const { return text::saturatingInt64(std::round(yuan * 100)); }

bool PriceNormalizer::isValidPrice(std::string_view platform, const platform::JsonValue& price) const {
    const std::optional<double> value = reading(price);
    if (!value || !(*value > 0) || !std::isfinite(*value)) return false;
    if (!reportsYuan(platform)) return true;
    // Counts decimals in the text: "12.345" has 6 characters with the point at index 2, so 6 - 2 -
    // 1 = 3 and it is refused. A text without a point, such as "1e-05", passes.
    const std::string shortest = text::doubleDescription(*value);
    const std::size_t point = shortest.find('.');
    return point == std::string::npos || shortest.size() - point - 1 <= 2;
}

double PriceNormalizer::normalizePrice(std::int64_t price, std::string_view) { return static_cast<double>(price); }

}  // namespace qor
