/*
 * Answers host questions from the app's own bundle, reads loose integers out of JSON values and
 * passes deep links to the main thread. The bundle is fetched anew on each call, so nothing is
 * cached here. checkInt and checkCoopId share one reader and differ only in their fallback, and
 * both openDeepLink overloads end in the one that takes parameters.
 */
#include "qor/util/SDKUtils.h"

#include "qor/base/JsonTolerant.h"
#include "qor/platform/app/URLOpenService.h"
#include "qor/platform/device/Bundle.h"
#include "qor/platform/runtime/MainLoop.h"
#include "qor/platform/text/NumberText.h"
#include "qor/platform/text/Text.h"
#include "qor/util/LinkSafety.h"
#include "qor/util/MD5.h"

namespace qor {
namespace {

namespace text = platform::text;

// The text a value describes itself with, for the loose integer reading; nothing for an absent value and for
// kinds that can never read as an integer.
std::optional<std::string> descriptionForIntegerReading(const platform::JsonValue& value) {
    using Kind = platform::JsonValue::Kind;
    // Each accessor is dereferenced only under its matching kind. Null, booleans, arrays and
    // objects fall to the default.
    switch (value.kind()) {
        case Kind::string: return *value.ifString();
        case Kind::integer: return std::to_string(*value.asInt64());
        case Kind::floating: return text::doubleDescription(*value.rawDouble());
        default: return std::nullopt;
    }
}

// Only the outer blanks go before parsing: " 42 " reads as 42, while "4 2" and a number beyond 64
// bits yield nothing, which leaves the fallback to the caller.
std::optional<std::int64_t> readInteger(const platform::JsonValue& value) {
    const auto description = descriptionForIntegerReading(value);
    if (!description) return std::nullopt;
    return text::parseInt64(text::trimmedView(*description));
}

}  // namespace

std::string SDKUtils::getAppKey(IgnoredContext) {
    const platform::Bundle bundle = platform::Bundle::main();
    const platform::JsonValue* value = bundle.infoValue("APPKey");
    if (value == nullptr) return {};
    return json_tolerant::decodeLenientString(*value).value_or("");
}

std::optional<std::string> SDKUtils::getPackageName(IgnoredContext) { return platform::Bundle::main().identifier; }

std::optional<std::string> SDKUtils::getVersionCode(IgnoredContext) { return platform::Bundle::main().shortVersion(); }

bool SDKUtils::checkApkExist(IgnoredContext, const std::optional<std::string>& packageName) {
    if (!packageName || text::isBlank(*packageName)) return false;
    const auto identifier = platform::Bundle::main().identifier;
    // A bundle without an identifier matches no name.
    return identifier && *identifier == *packageName;
}

std::string SDKUtils::packageProcessor(IgnoredContext, const std::optional<std::string>& packages) {
    if (!packages) return {};
    const auto identifier = platform::Bundle::main().identifier;
    if (!identifier) return {};
    std::string kept;
    std::string_view rest = *packages;
    // Takes one entry per round, and the last one runs to the end of the text. For "com.other,
    // com.host,,com.host" the blank and foreign entries drop out and both matches stay, giving
    // "com.host,com.host".
    while (!rest.empty()) {
        const std::size_t comma = rest.find(',');
        const std::string_view piece = text::trimmedView(rest.substr(0, comma));
        if (!piece.empty() && piece == *identifier) {
            if (!kept.empty()) kept += ',';
            kept += piece;
        }
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
    return kept;
}

bool SDKUtils::isCanOpenDeeplink(IgnoredContext, const std::optional<std::string>& url) {
    if (!url) return false;
    const auto parsed = platform::URL::parse(*url);
    if (!parsed) return false;
    return platform::runOnMainSync([&] { return platform::URLOpenService::shared().canOpen(*parsed); });
}

bool SDKUtils::openDeepLink(IgnoredContext context, const std::optional<std::string>& url) {
    return openDeepLink(context, url, std::nullopt);
}

bool SDKUtils::openDeepLink(IgnoredContext, const std::optional<std::string>& url,
                            const std::optional<platform::JsonObject>&) {
    if (!url) return false;
    auto parsed = platform::URL::parse(*url);
    if (!parsed || !isOpenableDeepLink(*parsed)) return false;
    // The task owns the URL because this function can return before the task runs.
    platform::runOnMainAsync(
        [target = std::move(*parsed)] { platform::URLOpenService::shared().open(target, [](bool) {}); });
    return true;
}

std::string SDKUtils::intIP2StringIP(std::int64_t ip) {
    // Narrowing through unsigned types keeps the low 32 bits, so -1 becomes 255.255.255.255.
    const auto address = static_cast<std::uint32_t>(static_cast<std::uint64_t>(ip));
    std::string out;
    for (int octet = 0; octet < 4; ++octet) {
        if (octet > 0) out += '.';
        out += std::to_string((address >> (8 * octet)) & 0xFFu);
    }
    return out;
}

std::int64_t SDKUtils::checkInt(const platform::JsonValue& value) { return readInteger(value).value_or(0); }

// A value that reads as 0 stays 0, since only a failed reading becomes 1.
std::int64_t SDKUtils::checkCoopId(const platform::JsonValue& value) { return readInteger(value).value_or(1); }

platform::Bytes SDKUtils::getBytes(const std::optional<platform::Bytes>& data) {
    // Absent and empty data look the same to the caller.
    return data ? *data : platform::Bytes();
}

std::string SDKUtils::getMD5(std::string_view text) { return MD5::digest(text); }

}  // namespace qor
