/*
 * Implements the rules of a supplier row that go beyond plain field access: choosing a price and
 * request id, tracking bidding state, testing the cache period, describing the row and ordering
 * rows. The price and the request id both prefer the bidding fields, so resetBiddingState sends
 * them back to their fallbacks. The request id may read the clock; the other results depend on the
 * row's fields and the arguments.
 */
#include "qor/strategy/SdkSupplier.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "qor/platform/runtime/Date.h"
#include "qor/platform/text/NumberText.h"
#include "qor/platform/text/Text.h"

namespace qor {

namespace {

// The shortest text that reads back as the same float, written as the platform describes numbers: a whole
// value keeps ".0" ("3.0"), and infinities and NaN read "inf", "-inf" and "nan".
std::string floatDescription(float value) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    char buffer[64];
    // The output is not null-terminated, so the text is cut at the returned end pointer.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string text(buffer, result.ptr);
    // "3" becomes "3.0", while "3.7" and an exponent form such as "1e+10" stay as they are.
    if (text.find_first_of(".en") == std::string::npos) text += ".0";
    return text;
}

// Higher values first; a value that is not a number after every number. Answers whether `a` goes before `b`,
// or nothing when they tie.
template <class T>
std::optional<bool> higherFirst(T a, T b) {
    const bool aNaN = std::isnan(a);
    const bool bNaN = std::isnan(b);
    if (aNaN || bNaN) {
        if (aNaN && bNaN) return std::nullopt;
        // Exactly one side is NaN here, so `a` goes first precisely when `b` is the NaN.
        return bNaN;
    }
    if (a == b) return std::nullopt;
    return a > b;
}

}  // namespace

// The price is read before the data is moved away. Absent data, or a price that gives no number,
// leaves the previous price in place.
void SdkSupplier::setAdvJsonData(std::optional<platform::JsonObject> data) {
    if (data) {
        if (const platform::JsonValue* price = data->find("price")) {
            if (const auto number = price->asDouble()) price_ = *number;
        }
    }
    advJsonData_ = std::move(data);
}

// The clock fallback is not stored, so two calls on a row without bidding id or time stamp can
// return different ids.
std::string SdkSupplier::getRequestId() const {
    if (!biddingRequestId_.empty()) return biddingRequestId_;
    if (time_ >= 1) return std::to_string(time_);
    const double millis = std::floor(platform::Date::now().timeIntervalSince1970() * 1000.0);
    return std::to_string(platform::text::saturatingInt64(millis));
}

// The ecpm is the last resort and has no sign check, so a negative one comes through: -4.5 gives
// -4. A NaN price fails the comparison with 0 and falls through to the ecpm.
std::int64_t SdkSupplier::getUnifiedPrice() const {
    if (biddingPrice_ > 0) return biddingPrice_;
    if (price_ > 0) return platform::text::saturatingInt64(price_);
    return platform::text::saturatingInt64(static_cast<double>(ecpm_));
}

bool SdkSupplier::supportsBidding() const {
    if (adBusiness_ != 2) return false;
    const std::string tag = platform::text::lowercased(tag_);
    return tag == "csj" || tag == "gdt" || tag == "ks" || tag == "ylh" || tag == "jd";
}

bool SdkSupplier::hasBiddingInfo() const { return biddingPrice_ > 0 && biddingTimestamp_ > 0; }

// Clears the four bidding fields together; the row's own price and time stay.
void SdkSupplier::resetBiddingState() {
    biddingWinner_ = false;
    biddingPrice_ = 0;
    biddingRequestId_.clear();
    biddingTimestamp_ = 0;
}

bool SdkSupplier::isDue(std::int64_t now) const {
    std::int64_t elapsed = 0;
    if (__builtin_sub_overflow(now, time_, &elapsed)) {
        // Only the sign of an overflowing difference matters here.
        elapsed = time_ < 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    }
    // Strictly greater: with time 1000 and cache period 500 the row is not due at 1500 but is at
    // 1501.
    return cacheTime_ < elapsed;
}

std::string SdkSupplier::description() const {
    std::string out = "SdkSupplier{id=" + std::to_string(id_);
    out += ", upstreamId=" + std::to_string(upstreamId_);
    // The closing quote of each text field is written by the append that follows it, so these
    // lines must keep their order.
    out += ", adSpotId='" + adSpotId_;
    out += "', tag='" + tag_;
    out += "', adType=" + std::to_string(adType_);
    out += ", exposureTime=" + std::to_string(exposureTime_);
    out += ", parallelType=" + std::to_string(parallelType_);
    out += ", adBusiness=" + std::to_string(adBusiness_);
    out += ", ecpm=" + floatDescription(ecpm_);
    out += ", priority=" + std::to_string(priority_);
    out += ", cacheTime=" + std::to_string(cacheTime_);
    out += ", timeOut=" + std::to_string(timeOut_);
    out += ", distributionRatio=" + std::to_string(distributionRatio_);
    out += ", time=" + std::to_string(time_);
    out += ", biddingPrice=" + std::to_string(biddingPrice_);
    out += ", isBiddingWinner=" + std::string(biddingWinner_ ? "true" : "false");
    out += ", biddingRequestId='" + biddingRequestId_;
    out += "', biddingTimestamp=" + std::to_string(biddingTimestamp_);
    out += "}";
    return out;
}

// Each key decides only when the ones before it tie. Equality uses the placement id instead, so
// two equal rows can still order one before the other.
bool operator<(const SdkSupplier& a, const SdkSupplier& b) {
    if (a.priority_ != b.priority_) return a.priority_ < b.priority_;
    if (const auto byPrice = higherFirst(a.price_, b.price_)) return *byPrice;
    // A tie on every key must answer false, otherwise a row would sort before itself and std::sort
    // would be undefined.
    return higherFirst(a.ecpm_, b.ecpm_).value_or(false);
}

}  // namespace qor
