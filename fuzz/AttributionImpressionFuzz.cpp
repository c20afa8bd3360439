// Decodes arbitrary JSON text as the host's attribution impressions, a SKAdNetwork impression and an
// AdAttributionKit one, on a clock standing where the seeds' timestamps are fresh. Whatever the text, decoding
// never crashes; a SKAdNetwork impression that decodes holds only values that pass every rule, is what the factory
// makes of its fields, survives its JSON form unchanged and never shows its signature in a description; an
// AdAttributionKit impression that decodes carries exactly the token the JSON gave, with the token's shape.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/FuzzCheck.h"
#include "qor/display/QORAdAttributionKitImpression.h"
#include "qor/display/QORSKAdNetworkImpression.h"
#include "qor/platform/json/JsonValue.h"
#include "qor/platform/text/Text.h"
#include "testing/ManualClockAt.h"

using qor::fuzz::check;

namespace {

constexpr std::int64_t kDayMillis = 24 * 60 * 60 * 1000;
constexpr std::int64_t kAheadMillis = 5 * 60 * 1000;
constexpr std::uint64_t kItemLimit = std::uint64_t{1} << 63;

bool isLowerAlphanumeric(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

void checkOptionalText(const std::optional<std::string>& text, std::size_t limit) {
    if (!text) return;
    check(!text->empty() && text->size() <= limit);
    check(qor::platform::text::trimmed(*text) == *text);
}

void checkSKAdNetwork(const qor::platform::JsonValue& json) {
    using qor::QORSKAdNetworkImpression;
    const auto decoded = QORSKAdNetworkImpression::fromJson(json);
    if (!decoded) return;
    const QORSKAdNetworkImpression::Fields& f = decoded->fields();

    check(f.version == "2.2" || f.version == "3.0" || f.version == "4.0");
    check(f.sourceIdentifier.has_value() == (f.version == "4.0"));
    if (f.sourceIdentifier) check(*f.sourceIdentifier >= 0 && *f.sourceIdentifier <= 9999);
    check(f.sourceAppStoreItemIdentifier < kItemLimit);
    check(f.advertisedAppStoreItemIdentifier != 0 && f.advertisedAppStoreItemIdentifier < kItemLimit);
    check(f.campaignIdentifier >= 1 && f.campaignIdentifier <= 100);
    const std::string_view network = f.adNetworkIdentifier;
    check(network.size() == 22 && network.ends_with(".skadnetwork"));
    for (const char c : network.substr(0, 10)) check(isLowerAlphanumeric(c));
    check(f.impressionIdentifier.size() == 36);
    const std::int64_t now = qor::testkit::ManualClockAt::kStartMillis;
    check(f.timestampMilliseconds > 0 && f.timestampMilliseconds >= now - kDayMillis &&
          f.timestampMilliseconds <= now + kAheadMillis);
    check(f.signature.size() >= 32 && f.signature.size() <= 2048);
    checkOptionalText(f.adType, 64);
    checkOptionalText(f.adDescription, 512);
    checkOptionalText(f.adPurchaserName, 128);

    const auto made = QORSKAdNetworkImpression::make(f);
    check(made && *made == *decoded);
    const auto again = QORSKAdNetworkImpression::fromJson(decoded->toJson());
    check(again && *again == *decoded);
    check(decoded->description().find(f.signature) == std::string::npos);
}

void checkAdAttributionKit(const qor::platform::JsonValue& json) {
    using qor::QORAdAttributionKitImpression;
    const auto decoded = QORAdAttributionKitImpression::fromJson(json);
    if (!decoded) return;
    const std::string* token = json["compactJWS"].ifString();
    check(token != nullptr && *token == decoded->compactJWS());
    check(QORAdAttributionKitImpression::hasCompactJWSShape(*token));
    const auto again = QORAdAttributionKitImpression::fromJson(decoded->toJson());
    check(again && *again == *decoded);
    check(decoded->description().find(*token) == std::string::npos);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static qor::testkit::ManualClockAt clock;
    const auto json = qor::platform::JsonValue::parse(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!json) return 0;
    checkSKAdNetwork(*json);
    checkAdAttributionKit(*json);
    return 0;
}
