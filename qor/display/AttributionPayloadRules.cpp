/*
 * Holds the time window, identifier and Base64 checks for attribution payloads. Each is a plain
 * function of its arguments except `nowMilliseconds`, which reads the installed clock, so a caller
 * can take the time once and pass it to the window check.
 */
#include "qor/display/AttributionPayloadRules.h"

#include <string>

#include "qor/platform/runtime/Clock.h"
#include "qor/platform/text/Base64.h"
#include "qor/platform/text/NumberText.h"
#include "qor/platform/text/Text.h"
#include "qor/platform/text/Uuid.h"

namespace qor::attribution_rules {
namespace {

constexpr std::int64_t kLookBack = 86'400'000;
constexpr std::int64_t kLookAhead = 300'000;

}  // namespace

std::int64_t nowMilliseconds() {
    const double seconds = platform::Clock::current()->now().secondsSince1970;
    return platform::text::saturatingInt64(seconds * 1000.0);
}

// With `now` at 1'000'000'000, timestamps from 913'600'000 to 1'000'300'000 pass.
bool isInTimeWindow(std::int64_t timestampMilliseconds, std::int64_t now) {
    if (timestampMilliseconds <= 0) return false;
    // Compared as differences so that no bound overflows near the ends of the range.
    if (timestampMilliseconds < now && now - timestampMilliseconds > kLookBack) return false;
    if (timestampMilliseconds > now && timestampMilliseconds - now > kLookAhead) return false;
    return true;
}

bool isImpressionIdentifier(std::string_view text) {
    if (text.size() != 36) return false;
    const auto uuid = platform::Uuid::parse(text);
    // Comparing with the text written back from the parsed value rejects any other spelling the
    // parser might accept; lowering the input first lets upper case through.
    return uuid && platform::text::lowercased(text) == uuid->lowerString();
}

std::optional<platform::Bytes> decodeLooseBase64(std::string_view text) {
    // Works on a copy because characters are replaced and padding is added: six characters get two
    // "=", and a length already divisible by four gets none.
    std::string standard(text);
    for (char& c : standard) {
        if (c == '-') c = '+';
        if (c == '_') c = '/';
    }
    while (standard.size() % 4 != 0) standard += '=';
    return platform::base64Decode(standard);
}

}  // namespace qor::attribution_rules
