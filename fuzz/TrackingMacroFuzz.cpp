// Fills arbitrary tracking URLs through both macro tables. The input's first line is the URL; the lines after it
// are "name=value" facts of the tracking macro context ("eventTimestampMs=..." makes the context present; other
// names as the context's fields). Beyond memory safety it checks what the tables promise: a URL without a token
// character comes back unchanged; with every fact given as digits no token of either table is left in the URL
// (values are never searched again, so they cannot make new ones); filling a list equals filling each URL.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/FuzzCheck.h"
#include "qor/platform/text/NumberText.h"
#include "qor/reporting/DefaultMacroReplaceService.h"
#include "qor/reporting/QORTrackingURLResolver.h"

using qor::fuzz::check;

namespace {

// Every token of both tables except the three that stay in the URL when their fact is unknown.
constexpr std::array<std::string_view, 26> kTokens = {
    "_MTS_",
    "__MTS__",
    "_TS_",
    "__TS__",
    "[ERRORCODE]",
    "[CACHEBUSTING]",
    "[CACHEBUSTER]",
    "[RANDOM]",
    "_DOWNX_",
    "_DOWNY_",
    "_DP_UP_X_",
    "_DP_UP_Y_",
    "_C_UP_X_",
    "_C_UP_Y_",
    "_ABDOWNX_",
    "_ABDOWNY_",
    "_SLOTX_",
    "_SLOTY_",
    "_C_DOWN_TIME_",
    "_C_UP_TIME_",
    "_C_DOWN_OFFSET_X_",
    "_C_DOWN_OFFSET_Y_",
    "_C_UP_OFFSET_X_",
    "_C_UP_OFFSET_Y_",
    "_CLICKAREA_",
    "_DUR_",
};

// True when any token of either table is still in the text. It is meant for a URL filled with
// every fact known, because only then must the three tokens checked separately below be gone as
// well.
bool hasToken(std::string_view text) {
    for (std::string_view token : kTokens) {
        if (text.find(token) != std::string_view::npos) return true;
    }
    // These three may stay in the URL while their fact is unknown, so they are kept out of
    // kTokens. digitsEverywhere sets clickId, auctionPriceAES and auctionReason, which is why they
    // count as left over here.
    for (std::string_view token : {"_CLICK_ID_", "_AUCTION_PRICE_AES_", "__AUCTION_REASON__"}) {
        if (text.find(token) != std::string_view::npos) return true;
    }
    return false;
}

// Gives nothing both for a missing name and for text that parseInt64 rejects. So "downX=abc"
// leaves the legacy field empty, while the other context receives "abc" as it stands.
std::optional<std::int64_t> number(const std::map<std::string, std::string>& facts, const std::string& name) {
    const auto it = facts.find(name);
    if (it == facts.end()) return std::nullopt;
    return qor::platform::text::parseInt64(it->second);
}

// An empty value is still a fact: "clickId=" gives an empty string, and only a missing name gives
// nothing.
std::optional<std::string> text(const std::map<std::string, std::string>& facts, const std::string& name) {
    const auto it = facts.find(name);
    if (it == facts.end()) return std::nullopt;
    return it->second;
}

// Every value must be set and be made of digits only. No token contains a digit, so a filled-in
// value cannot complete a new token with the text around it. A field left out here could leave its
// token in the URL and fail the checks.
qor::MacroContext digitsEverywhere() {
    qor::MacroContext c;
    c.eventTimestampMillis = 1700000000123;
    c.eventTimestampSeconds = 1700000000;
    c.downTimeMillis = 1;
    c.upTimeMillis = 2;
    c.downX = c.downY = c.upX = c.upY = 3;
    c.absoluteDownX = c.absoluteDownY = c.absoluteUpX = c.absoluteUpY = 4;
    c.slotX = c.slotY = c.clickArea = c.duration = 5;
    c.clickId = "6";
    c.auctionPriceAES = "7";
    c.auctionReason = "8";
    return c;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t lineEnd = input.find('\n');
    // Without a line break lineEnd is npos: the whole input is the URL and the loop below does not
    // run.
    const std::string url(input.substr(0, lineEnd));
    std::map<std::string, std::string> facts;
    // `at` is the position of the line break before the line being read. For "u\na=1\nb=2" it
    // starts at 1, next is 5 and the line is the 3 characters from 2, "a=1"; then at is 5, next is
    // npos and the rest, "b=2", is the last line.
    for (std::size_t at = lineEnd; at != std::string_view::npos && at < input.size();) {
        const std::size_t next = input.find('\n', at + 1);
        const std::string_view line = input.substr(at + 1, next == std::string_view::npos ? next : next - at - 1);
        // Splits at the first '=', so a value may contain more of them. Lines without one are
        // skipped, and a repeated name keeps its last value.
        if (const std::size_t equals = line.find('='); equals != std::string_view::npos) {
            facts[std::string(line.substr(0, equals))] = std::string(line.substr(equals + 1));
        }
        at = next;
    }

    // Stays empty unless the input names eventTimestampMs; any value will do, even an empty one.
    std::optional<qor::QORTrackingMacroContext> context;
    if (const auto millis = text(facts, "eventTimestampMs")) {
        // Designated initializers must keep the order in which Fields declares its members. The
        // texts go in unparsed, so they may hold non-digits or even tokens.
        context.emplace(qor::QORTrackingMacroContext::Fields{
            .downX = text(facts, "downX"),
            .downY = text(facts, "downY"),
            .upX = text(facts, "upX"),
            .upY = text(facts, "upY"),
            .absoluteDownX = text(facts, "absoluteDownX"),
            .absoluteDownY = text(facts, "absoluteDownY"),
            .absoluteUpX = text(facts, "absoluteUpX"),
            .absoluteUpY = text(facts, "absoluteUpY"),
            .slotX = text(facts, "slotX"),
            .slotY = text(facts, "slotY"),
            .controlDownOffsetX = text(facts, "controlDownOffsetX"),
            .controlDownOffsetY = text(facts, "controlDownOffsetY"),
            .controlUpOffsetX = text(facts, "controlUpOffsetX"),
            .controlUpOffsetY = text(facts, "controlUpOffsetY"),
            .eventTimestampMs = *millis,
            .eventTimestampSeconds = text(facts, "eventTimestampSeconds"),
            .downTimeMs = text(facts, "downTimeMs"),
            .upTimeMs = text(facts, "upTimeMs"),
            .clickArea = text(facts, "clickArea"),
            .clickId = text(facts, "clickId"),
            .auctionPriceAES = text(facts, "auctionPriceAES"),
            .auctionReason = text(facts, "auctionReason"),
            .duration = text(facts, "duration"),
        });
    }
    // Made for every input, unlike the context above. A missing or unreadable timestamp becomes 0,
    // and other unreadable numbers stay unset.
    qor::MacroContext legacyContext;
    legacyContext.eventTimestampMillis = number(facts, "eventTimestampMs").value_or(0);
    legacyContext.eventTimestampSeconds = number(facts, "eventTimestampSeconds").value_or(0);
    legacyContext.downX = number(facts, "downX");
    legacyContext.upX = number(facts, "upX");
    legacyContext.absoluteUpX = number(facts, "absoluteUpX");
    legacyContext.downTimeMillis = number(facts, "downTimeMs");
    legacyContext.clickId = text(facts, "clickId");

    qor::QORTrackingURLResolver resolver;
    qor::DefaultMacroReplaceService legacy;
    const std::string resolved = resolver.resolve(url, context);
    const std::vector<std::string> legacyFilled = legacy.replace({url, url}, legacyContext);
    check(legacyFilled.size() == 2 && legacyFilled[0] == legacyFilled[1]);
    // `resolved` comes from an earlier call, so this also requires one context to give the same
    // text each time, even for tokens such as [RANDOM].
    if (context)
        check(resolver.resolve(std::vector<std::string>{url, url}, context) ==
              (std::vector<std::string>{resolved, resolved}));

    // Each token starts with '_' or '[', so a URL with neither has nothing to replace, whatever
    // the facts are.
    if (url.find_first_of("_[") == std::string::npos) {
        check(resolved == url);
        check(legacyFilled[0] == url);
    }

    const qor::MacroContext digits = digitsEverywhere();
    // Built from the same MacroContext the legacy service gets below, so both tables are filled
    // from equal facts, independent of the input's own.
    const std::string full = resolver.resolve(url, qor::QORTrackingMacroContext(digits));
    check(!hasToken(full));
    // With no token left, a second pass must change nothing.
    check(resolver.resolve(full, qor::QORTrackingMacroContext(digits)) == full);
    const std::string fullLegacy = legacy.replace({url}, digits).front();
    for (std::string_view token : kTokens) {
        // The legacy table has no cache-buster or error-code tokens.
        if (token.front() == '[') continue;
        check(fullLegacy.find(token) == std::string::npos);
    }
    return 0;
}
