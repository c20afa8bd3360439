/*
 * Turns a tracking URL into its final text by pairing tokens with values and handing that table to
 * URLMacroUtils::replace. The event times come first, from the context or the clock, because the
 * cache buster and two touch-time fallbacks are built from them. The table holds string views, not
 * copies, so the time strings and the context's fields must stay alive and unchanged until the
 * replacement returns. The list overload runs the single-URL one for each entry.
 */
#include "qor/reporting/QORTrackingURLResolver.h"

#include <array>

#include "qor/platform/runtime/Date.h"
#include "qor/platform/text/NumberText.h"
#include "qor/reporting/URLMacroUtils.h"

namespace qor {

namespace {

constexpr std::size_t kCacheBusterLength = 8;

// The last eight characters of the millisecond time, or all of it after leading zeros up to eight.
std::string cacheBuster(std::string_view millis) {
    // Walks back from the end, counting characters rather than bytes, so the cut never splits a
    // multi-byte character.
    std::size_t characters = 0;
    std::size_t start = millis.size();
    while (start > 0 && characters < kCacheBusterLength) {
        --start;
        // A UTF-8 continuation byte belongs to the character that starts before it.
        if ((static_cast<unsigned char>(millis[start]) & 0xC0) != 0x80) ++characters;
    }
    // The loop stops at eight characters, so this subtraction cannot wrap; "123" gives 8 - 3 = 5
    // zeros and "00000123".
    std::string out(kCacheBusterLength - characters, '0');
    out.append(millis.substr(start));
    return out;
}

std::string_view orEmpty(const std::optional<std::string>& value) {
    return value ? std::string_view(*value) : std::string_view();
}

// Passing the token as its own fallback leaves the URL text unchanged when the value is absent. A
// present but empty value still wins and removes the token.
std::string_view orToken(const std::optional<std::string>& value, std::string_view token) {
    return value ? std::string_view(*value) : token;
}

std::string_view firstOf(const std::optional<std::string>& first, const std::optional<std::string>& second) {
    return first ? std::string_view(*first) : orEmpty(second);
}

}  // namespace

std::string QORTrackingURLResolver::resolve(std::string_view url,
                                            const std::optional<QORTrackingMacroContext>& macroContext) {
    std::string millis;
    std::string seconds;
    if (macroContext) {
        millis = macroContext->eventTimestampMs();
        seconds = macroContext->eventTimestampSeconds();
    } else {
        // One clock reading feeds both texts, so they describe the same instant: 1234.5678 gives
        // "1234567" and "1234".
        const double now = platform::Date::now().secondsSince1970;
        millis = std::to_string(platform::text::saturatingInt64(now * 1000.0));
        seconds = std::to_string(platform::text::saturatingInt64(now));
    }
    const std::string buster = cacheBuster(millis);
    static const QORTrackingMacroContext::Fields kAbsent;
    const QORTrackingMacroContext::Fields& c = macroContext ? macroContext->fields() : kAbsent;

    using Macro = URLMacroUtils::Macro;
    // The release coordinates prefer the absolute position: with absoluteUpX 210 and upX 10,
    // _C_UP_X_ becomes 210, while a missing absoluteUpY lets upY through. Missing touch times take
    // the event's milliseconds instead of an empty text.
    const std::array<Macro, 29> macros{{
        {"_MTS_", millis},
        {"__MTS__", millis},
        {"_TS_", seconds},
        {"__TS__", seconds},
        {"_CLICK_ID_", orToken(c.clickId, "_CLICK_ID_")},
        {"_AUCTION_PRICE_AES_", orToken(c.auctionPriceAES, "_AUCTION_PRICE_AES_")},
        {"__AUCTION_REASON__", orToken(c.auctionReason, "__AUCTION_REASON__")},
        {"[ERRORCODE]", "400"},
        {"[CACHEBUSTING]", buster},
        {"[CACHEBUSTER]", buster},
        {"[RANDOM]", buster},
        {"_DOWNX_", orEmpty(c.downX)},
        {"_DOWNY_", orEmpty(c.downY)},
        {"_DP_UP_X_", orEmpty(c.upX)},
        {"_DP_UP_Y_", orEmpty(c.upY)},
        {"_C_UP_X_", firstOf(c.absoluteUpX, c.upX)},
        {"_C_UP_Y_", firstOf(c.absoluteUpY, c.upY)},
        {"_ABDOWNX_", orEmpty(c.absoluteDownX)},
        {"_ABDOWNY_", orEmpty(c.absoluteDownY)},
        {"_SLOTX_", orEmpty(c.slotX)},
        {"_SLOTY_", orEmpty(c.slotY)},
        {"_C_DOWN_TIME_", c.downTimeMs ? std::string_view(*c.downTimeMs) : std::string_view(millis)},
        {"_C_UP_TIME_", c.upTimeMs ? std::string_view(*c.upTimeMs) : std::string_view(millis)},
        {"_C_DOWN_OFFSET_X_", orEmpty(c.controlDownOffsetX)},
        {"_C_DOWN_OFFSET_Y_", orEmpty(c.controlDownOffsetY)},
        {"_C_UP_OFFSET_X_", orEmpty(c.controlUpOffsetX)},
        {"_C_UP_OFFSET_Y_", orEmpty(c.controlUpOffsetY)},
        {"_CLICKAREA_", orEmpty(c.clickArea)},
        {"_DUR_", orEmpty(c.duration)},
    }};
    return URLMacroUtils::replace(url, macros);
}

std::vector<std::string> QORTrackingURLResolver::resolve(const std::vector<std::string>& urls,
                                                         const std::optional<QORTrackingMacroContext>& macroContext) {
    std::vector<std::string> out;
    out.reserve(urls.size());
    for (const std::string& url : urls) out.push_back(resolve(url, macroContext));
    return out;
}

}  // namespace qor
