/*
 * Fills the macro tokens in a list of tracking URLs from one event's context. A table of token and
 * value pairs is built once per call and then applied to each URL in turn, so the URLs of a call
 * see the same values and keep their order. The table holds views and not copies of the texts, so
 * it must not outlive the context it was built from.
 */
#include "qor/reporting/DefaultMacroReplaceService.h"

#include <array>
#include <charconv>
#include <optional>
#include <string_view>

#include "qor/reporting/URLMacroUtils.h"

namespace qor {

namespace {

// The table's values, held while the URLs are filled. Every number's text lives in a slot of its own.
class LegacyMacroTable {
public:
    explicit LegacyMacroTable(const MacroContext& c) {
        add("_MTS_", c.eventTimestampMillis);
        add("__MTS__", c.eventTimestampMillis);
        add("_TS_", c.eventTimestampSeconds);
        add("__TS__", c.eventTimestampSeconds);
        add("_DOWNX_", c.downX);
        add("_DOWNY_", c.downY);
        add("_DP_UP_X_", c.upX);
        add("_DP_UP_Y_", c.upY);
        // The absolute release point wins and the relative one stands in for it; with neither
        // held, add leaves the token out of the table.
        add("_C_UP_X_", c.absoluteUpX ? c.absoluteUpX : c.upX);
        add("_C_UP_Y_", c.absoluteUpY ? c.absoluteUpY : c.upY);
        add("_ABDOWNX_", c.absoluteDownX);
        add("_ABDOWNY_", c.absoluteDownY);
        add("_SLOTX_", c.slotX);
        add("_SLOTY_", c.slotY);
        add("_C_DOWN_TIME_", c.downTimeMillis.value_or(c.eventTimestampMillis));
        add("_C_UP_TIME_", c.upTimeMillis.value_or(c.eventTimestampMillis));
        add("_C_DOWN_OFFSET_X_", c.downX);
        add("_C_DOWN_OFFSET_Y_", c.downY);
        add("_C_UP_OFFSET_X_", c.upX);
        add("_C_UP_OFFSET_Y_", c.upY);
        add("_CLICKAREA_", c.clickArea);
        add("_DUR_", c.duration);
        // These stay in the URL when unknown: the token maps to itself.
        addText("_CLICK_ID_", c.clickId);
        addText("_AUCTION_PRICE_AES_", c.auctionPriceAES);
        addText("__AUCTION_REASON__", c.auctionReason);
    }
    // The macros point into the table itself.
    LegacyMacroTable(const LegacyMacroTable&) = delete;
    LegacyMacroTable& operator=(const LegacyMacroTable&) = delete;

    std::span<const URLMacroUtils::Macro> macros() const { return {macros_.data(), count_}; }

private:
    // One entry for each add and addText call in the constructor, 22 numbers and 3 texts. Neither
    // method checks the bound, so a new token needs this raised with it.
    static constexpr std::size_t kTokens = 25;

    void add(std::string_view token, std::optional<std::int64_t> value) {
        if (!value) return;
        // The slot has the macro's own index, and a skipped value uses up neither. A 64-bit number
        // takes at most 20 characters, as -9223372036854775808 does, so 24 leave to_chars enough
        // room.
        auto& digits = numbers_[count_];
        const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), *value).ptr;
        macros_[count_++] = {token, std::string_view(digits.data(), static_cast<std::size_t>(end - digits.data()))};
    }
    void addText(std::string_view token, const std::optional<std::string>& value) {
        macros_[count_++] = {token, value ? std::string_view(*value) : token};
    }

    std::array<std::array<char, 24>, kTokens> numbers_{};
    std::array<URLMacroUtils::Macro, kTokens> macros_{};
    std::size_t count_ = 0;
};

}  // namespace

std::vector<std::string> DefaultMacroReplaceService::replace(const std::vector<std::string>& urls,
                                                             const MacroContext& context) {
    std::vector<std::string> out;
    if (urls.empty()) return out;
    const LegacyMacroTable table(context);
    out.reserve(urls.size());
    for (const std::string& url : urls) out.push_back(URLMacroUtils::replace(url, table.macros()));
    return out;
}

}  // namespace qor
