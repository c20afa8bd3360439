// Feeds JSON made from arbitrary bytes to the bidding layer's price readers: the ad-data price, the adapter's
// map readers, the price normaliser with its JD rule, and the compliance checks of a result priced from the data.
// A top-level value that is no object is read as the "price" entry; the last input byte also swaps the price for
// one JSON cannot carry (NaN, infinities, values beyond the 64-bit range). Checks that no reader stops the program
// and that every answer stays in its range.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>
#include <string>

#include "fuzz/FuzzCheck.h"
#include "qor/bidding/BiddingEnabledAdapter.h"
#include "qor/bidding/BiddingPrices.h"
#include "qor/bidding/BiddingResult.h"
#include "qor/bidding/PriceComplianceValidator.h"
#include "qor/bidding/PriceNormalizer.h"
#include "qor/platform/json/JsonValue.h"
#include "qor/platform/text/NumberText.h"
#include "qor/strategy/SdkSupplier.h"

using qor::fuzz::check;

namespace {

using qor::platform::JsonObject;
using qor::platform::JsonValue;

JsonValue special(std::uint8_t selector) {
    constexpr double kInf = std::numeric_limits<double>::infinity();
    const double values[] = {std::numeric_limits<double>::quiet_NaN(),
                             kInf,
                             -kInf,
                             1e300,
                             -1e300,
                             9223372036854775807.0,
                             -9223372036854775808.0,
                             -0.0,
                             92233720368547758.07,
                             std::numeric_limits<double>::denorm_min()};
    return values[selector % (sizeof values / sizeof values[0])];
}

void checkReaders(const JsonObject& map) {
    check(qor::parseAdDataPrice(map) >= 0);

    qor::BiddingEnabledAdapter adapter;
    const JsonValue* price = map.find("price");
    const double read = adapter.getDoubleFromMap(&map, "price", -1.5);
    if (price == nullptr) check(read == -1.5);
    if (price != nullptr && price->isNumber()) {
        const double number = *price->rawDouble().or_else([&] { return price->asDouble(); });
        check(std::isnan(number) ? std::isnan(read) : read == number);
    }
    const std::string text = adapter.getStringFromMap(&map, "price", "default");
    if (price != nullptr && price->isString()) check(text == *price->ifString());
    for (const auto& [key, value] : map) (void)adapter.getStringFromMap(&map, key, "");

    const qor::PriceNormalizer normalizer;
    const JsonValue& reported = price ? *price : JsonValue();
    for (const char* platform : {"JD", "GDT", "jd"}) {
        const std::int64_t fen = normalizer.normalizePriceToFen(platform, reported);
        if (normalizer.isValidPrice(platform, reported)) check(fen >= 0);
    }

    auto result =
        std::make_shared<qor::BiddingResult>(nullptr, std::nullopt, adapter.getDoubleFromMap(&map, "price", 0), 0);
    result->supplier = std::make_shared<qor::SdkSupplier>();
    result->supplier->setTag(adapter.getStringFromMap(&map, "tag", "KS"));
    if (const JsonValue* requestId = map.find("requestId"); requestId && requestId->isString()) {
        result->requestId = *requestId->ifString();
    }
    if (const JsonValue* platform = map.find("platform")) result->putExtraData("platform", *platform);
    const auto reports = qor::PriceComplianceValidator::validateBiddingResult(result);
    check(reports.size() <= 4);
    const std::int64_t expected =
        std::isfinite(result->winningPrice) ? qor::platform::text::saturatingInt64(result->winningPrice) : 0;
    for (const auto& report : reports) {
        check(std::isfinite(report.getPrice()));
        check(report.getPrice() == static_cast<double>(expected));
    }
    const bool outOfRange = !std::isfinite(result->winningPrice) || expected < 1 || expected > 100000;
    check(outOfRange == (!reports.empty() &&
                         reports.front().getType() == qor::PriceComplianceValidator::ViolationType::invalidRange));
    (void)qor::PriceComplianceValidator::generateComplianceReport({result});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto parsed = JsonValue::parse(qor::platform::Bytes(data, data + size));
    if (!parsed) return 0;
    JsonObject map;
    if (const JsonObject* object = parsed->ifObject()) {
        map = *object;
    } else {
        map.set("price", std::move(*parsed));
    }
    checkReaders(map);
    if (size > 0) {
        map.set("price", special(data[size - 1]));
        checkReaders(map);
    }
    return 0;
}
