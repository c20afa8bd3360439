// Feeds arbitrary ad response bytes through the decoder into a splash load whose action answers at once. The first
// five bytes steer the rest: byte 0 whether a strategy decision comes with the answer, its skip switch and whether
// it switches video events off; bytes 1 and 2 the decision's countdown and show timeout, bytes 3 and 4 the
// request's (set after construction, so unbounded), each a value, NaN, an infinity, a huge value or absent. Checks
// that the load completes once, before it returns, with a result that keeps the contract: the status follows the
// answer, the winner is the first bid the mapper accepts in bid order, countdown and show timeout are at least 1
// (at most 5 with a video) and never NaN, the main asset is never clickable, tracking entries are trimmed and not
// blank. The call-to-action choice of the body's text is checked to be repeatable and never empty.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "fuzz/FuzzCheck.h"
#include "fuzz/FuzzLoad.h"
#include "qor/core/QORSdk.h"
#include "qor/core/QORSdkInternals.h"
#include "qor/formats/splash/QORSplashAdLoader.h"
#include "qor/formats/splash/QORSplashDisplayModelMapper.h"
#include "qor/platform/text/Text.h"
#include "qor/strategy/QORAdLoadDecision.h"

using qor::fuzz::check;

namespace {

// 0xFF absent, 0xFE NaN, 0xFD +inf, 0xFC -inf, 0xFB 1e300; otherwise (byte - 16) / 4 seconds.
std::optional<double> splashFuzzSeconds(std::uint8_t byte) {
    switch (byte) {
        case 0xFF: return std::nullopt;
        case 0xFE: return std::numeric_limits<double>::quiet_NaN();
        case 0xFD: return std::numeric_limits<double>::infinity();
        case 0xFC: return -std::numeric_limits<double>::infinity();
        case 0xFB: return 1e300;
        default: return (static_cast<double>(byte) - 16.0) / 4.0;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    qor::fuzz::silenceLogs();
    const qor::platform::ManualClock& clock = qor::fuzz::heldClock();
    if (size < 5) return 0;

    const std::uint8_t control = data[0];
    const qor::platform::Bytes body(data + 5, data + size);

    qor::QORSplashAdLoadRequest request{.mediaSiteId = "ms-fuzz",
                                        .tagId = "tag",
                                        .size = {1080, 1920},
                                        .dplink = 1,
                                        .timeout = 0,
                                        .countdownSeconds = 5,
                                        .showTimeout = 5.0};
    // Any countdown and show timeout: the loader bounds them.
    request.countdownSeconds = static_cast<std::int64_t>(static_cast<std::int8_t>(data[3]));
    request.showTimeout = splashFuzzSeconds(data[4]).value_or(0.0);
    std::optional<qor::QORAdLoadDecision> decision;
    if ((control & 0x01) != 0) {
        decision.emplace();
        decision->displayPolicy.countdownSeconds = splashFuzzSeconds(data[1]);
        decision->displayPolicy.showTimeoutSeconds = splashFuzzSeconds(data[2]);
        if ((control & 0x06) == 0x02) decision->displayPolicy.skipEnabled = true;
        if ((control & 0x06) == 0x04) decision->displayPolicy.skipEnabled = false;
        if ((control & 0x08) != 0) decision->reportPolicy.enableVideoEvents = false;
    }

    auto decoded = qor::AdResponse::decode(body);
    if (decoded) decoded->strategyDecision = decision;
    const qor::QORRequestContext context{qor::QORErrorModule::sdk, "loadSplashAd", "trace-fuzz", "req-fuzz",
                                         qor::platform::Date::now()};
    const qor::QORLoadAdAction action = qor::fuzz::answeringAtOnce(decoded);
    std::vector<qor::QORSplashAdLoadResult> results;
    qor::QORSplashAdLoader(context, action).load(request, [&results](const qor::QORSplashAdLoadResult& r) {
        results.push_back(r);
    });
    check(results.size() == 1);
    check(clock.pendingCount() == 0);
    const qor::QORSplashAdLoadResult& result = results.front();

    const std::string text(body.begin(), body.end());
    const qor::QORSplashCTAConfig cta = qor::selectSplashCTAStyle(text, "fuzz", text, "seed");
    check(cta == qor::selectSplashCTAStyle(text, "fuzz", text, "seed"));
    check(!cta.text.empty() && !cta.textID.empty());

    if (!decoded) {
        check(result.status == qor::QORSplashAdLoadStatus::failed && result.error && !result.response);
        return 0;
    }
    check(result.requestId == "req-fuzz" && result.traceId == "trace-fuzz");
    check(result.response.has_value());
    if (decoded->isNoFill()) {
        check(result.status == qor::QORSplashAdLoadStatus::noFill && !result.error && !result.splashData);
        return 0;
    }
    const std::vector<qor::Bid> sorted = qor::QORSdkInternals::sortedBids(*decoded);
    if (result.status != qor::QORSplashAdLoadStatus::success) {
        check(result.status == qor::QORSplashAdLoadStatus::invalidMaterial && result.error && !result.splashData);
        check((result.error->code == qor::QORErrorCode::invalidResponseFormat) == sorted.empty());
        return 0;
    }
    check(!result.error && result.splashData && result.isSuccess());
    const qor::QORSplashDisplayModel& model = *result.splashData;
    const qor::QORSplashAdData& splash = model.splashData;

    // The winner is the first bid the mapper accepts.
    bool found = false;
    for (const qor::Bid& bid : sorted) {
        if (!qor::QORSplashDisplayModelMapper::map(bid, "r", "t", 5, 5.0, false, decision)) continue;
        check(bid == model.rawBid);
        found = true;
        break;
    }
    check(found);
    check(!splash.bidId.empty());
    check(!splash.imageURL.empty() || splash.videoAsset.has_value());
    check(splash.countdownSeconds >= 1 && splash.showTimeout >= 1.0 && !std::isnan(splash.showTimeout));
    if (splash.videoAsset) check(splash.countdownSeconds <= 5 && splash.showTimeout <= 5.0);
    check(!splash.isMainAssetClickable && !splash.showDetailEntry);
    const bool skipOff = decision && decision->displayPolicy.skipEnabled == false;
    check(splash.skipEnabled == !skipOff);
    check(qor::fuzz::trimmedAndNotBlank(splash.showTrackingURLs) &&
          qor::fuzz::trimmedAndNotBlank(splash.clickTrackingURLs) &&
          qor::fuzz::trimmedAndNotBlank(splash.closeTrackingURLs) &&
          qor::fuzz::trimmedAndNotBlank(splash.skipTrackingURLs));
    return 0;
}
