// Internal: converts outside platforms' prices into fen and back.
#pragma once

#include <cstdint>
#include <string_view>

#include "qor/platform/json/JsonValue.h"

namespace qor {

// Converts the prices outside platforms report into fen and back. "JD" reports yuan; every other platform code
// (compared exactly: "jd" is another platform) reports fen. A reported price reads as a number when it is a
// number, a flag (1 or 0) or a text that is wholly a floating-point literal without surrounding blanks; anything
// else has no reading. Stateless.
class PriceNormalizer {
public:
    // Fen: a JD reading times 100 rounded half away from zero, any other reading cut toward zero; 0 without a
    // reading. NaN gives 0 and values beyond the 64-bit range are clamped.
    std::int64_t normalizePriceToFen(std::string_view platform, const platform::JsonValue& price) const;
    // Yuan as a float for JD, the fen unchanged as an integer for every other platform.
    platform::JsonValue denormalizePriceForPlatform(std::string_view platform, std::int64_t fen) const;
    // fen / 100, kept to two decimals.
    double convertToYuan(std::int64_t fen) const;
    // yuan * 100 rounded half away from zero (NaN 0, clamped to the 64-bit range).
    std::int64_t convertToFen(double yuan) const;
    // A finite reading above zero, and for JD at most two decimals in its shortest text.
    bool isValidPrice(std::string_view platform, const platform::JsonValue& price) const;

    static double normalizePrice(std::int64_t price, std::string_view platform);
};

}  // namespace qor
