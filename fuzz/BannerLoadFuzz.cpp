// Feeds arbitrary ad response bytes through the decoder into a banner load whose action answers at once. The first
// four bytes steer the rest of the load: byte 0 the close button, whether the request has its own refresh policy,
// whether a strategy decision comes with the answer, its close switch and its display style; bytes 1 to 3 the
// interval, minimum and cap (the decision's when there is one, else the request's). Checks that the load completes
// once, before it returns, with a result that keeps the contract: the status follows the answer, the winner is the
// first usable bid in bid order, the policy and close button resolve within their bounds, every video URL is an
// http or https URL with a host.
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
#include "qor/display/QORCreativeSafety.h"
#include "qor/formats/banner/QORBannerAdLoader.h"
#include "qor/formats/banner/QORBannerDisplayModelMapper.h"
#include "qor/platform/text/Text.h"
#include "qor/strategy/QORAdLoadDecision.h"

using qor::fuzz::check;

namespace {

// 0xFF is NaN; otherwise quarter seconds.
double seconds(std::uint8_t byte) {
    return byte == 0xFF ? std::numeric_limits<double>::quiet_NaN() : static_cast<double>(byte) / 4.0;
}

// 0xFF is no cap; otherwise a count that may be negative.
std::optional<std::int64_t> cap(std::uint8_t byte) {
    if (byte == 0xFF) return std::nullopt;
    return static_cast<std::int64_t>(byte) - 8;
}

bool ranksBefore(const qor::Bid& a, const qor::Bid& b) {
    const std::int64_t pa = a.price.value_or(std::numeric_limits<std::int64_t>::min());
    const std::int64_t pb = b.price.value_or(std::numeric_limits<std::int64_t>::min());
    if (pa != pb) return pa > pb;
    return a.id.value_or("") < b.id.value_or("");
}

bool sameSeconds(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

// Equality that counts two NaN durations as the same (a request may carry them unclamped).
bool samePolicy(const std::optional<qor::QORBannerRefreshPolicy>& a,
                const std::optional<qor::QORBannerRefreshPolicy>& b) {
    if (!a || !b) return !a && !b;
    return a->isEnabled == b->isEnabled && sameSeconds(a->interval, b->interval) &&
           sameSeconds(a->minInterval, b->minInterval) && a->maxRefreshPerSession == b->maxRefreshPerSession;
}

bool sameRequest(qor::QORBannerAdLoadRequest a, qor::QORBannerAdLoadRequest b) {
    if (!samePolicy(a.refreshPolicy, b.refreshPolicy)) return false;
    a.refreshPolicy.reset();
    b.refreshPolicy.reset();
    return a == b;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    qor::fuzz::silenceLogs();
    const qor::platform::ManualClock& clock = qor::fuzz::heldClock();
    if (size < 4) return 0;

    const std::uint8_t control = data[0];
    const double interval = seconds(data[1]);
    const double minimum = seconds(data[2]);
    const std::optional<std::int64_t> maxRefresh = cap(data[3]);
    const qor::platform::Bytes body(data + 4, data + size);

    qor::QORBannerAdLoadRequest request{"ms-fuzz",
                                        "tag",
                                        qor::QORBannerSize{320, 50},
                                        qor::QORBannerLayoutMode::aspectFit,
                                        1,
                                        std::nullopt,
                                        1,
                                        0,
                                        (control & 0x01) != 0,
                                        std::nullopt};
    const qor::QORBannerRefreshPolicy argument(true, 30, 5, std::nullopt);
    std::optional<qor::QORAdLoadDecision> decision;
    if ((control & 0x04) != 0) {
        decision.emplace();
        decision->displayPolicy.refreshIntervalSeconds = interval;
        if ((control & 0x18) == 0x08) decision->displayPolicy.closeEnabled = true;
        if ((control & 0x18) == 0x10) decision->displayPolicy.closeEnabled = false;
        decision->frequencyPolicy =
            qor::QORFrequencyPolicy{.maxRefreshPerSession = maxRefresh, .minRefreshIntervalSeconds = minimum};
        const auto& styles = qor::allCases<qor::QORSDKDisplayStyle>();
        decision->displayStyle = styles[(control >> 5) % styles.size()];
    }
    if ((control & 0x02) != 0) {
        qor::QORBannerRefreshPolicy own(false, 1, 1, std::nullopt);
        // Setters store as given, so the request may carry what the constructor would clamp.
        own.interval = interval;
        own.minInterval = minimum;
        own.maxRefreshPerSession = maxRefresh;
        request.refreshPolicy = own;
    }

    auto decoded = qor::AdResponse::decode(body);
    if (decoded) decoded->strategyDecision = decision;
    const qor::QORRequestContext context{qor::QORErrorModule::sdk, "loadBannerAd", "trace-fuzz", "req-fuzz",
                                         qor::platform::Date::now()};
    const qor::QORLoadAdAction action = qor::fuzz::answeringAtOnce(decoded);
    std::vector<qor::QORBannerAdLoadResult> results;
    qor::QORBannerAdLoader(context, action).load(request, argument, [&results](const qor::QORBannerAdLoadResult& r) {
        results.push_back(r);
    });
    check(results.size() == 1);
    check(clock.pendingCount() == 0);
    const qor::QORBannerAdLoadResult& result = results.front();
    check(sameRequest(result.request, request));
    check(result.requestId == "req-fuzz" || !decoded);

    if (!decoded) {
        check(result.status == qor::QORBannerAdLoadStatus::failed && result.error && !result.response);
        return 0;
    }
    check(result.response.has_value());
    if (decoded->isNoFill()) {
        check(result.status == qor::QORBannerAdLoadStatus::noFill && !result.error && !result.bannerData);
        return 0;
    }

    const std::vector<qor::Bid> sorted = qor::QORSdkInternals::sortedBids(*decoded);
    for (std::size_t i = 1; i < sorted.size(); ++i) check(!ranksBefore(sorted[i], sorted[i - 1]));
    for (const qor::Bid& bid : sorted) {
        if (auto url = qor::QORBannerDisplayModelMapper::videoURL(bid)) {
            const std::string scheme = qor::platform::text::lowercased(url->scheme().value_or(""));
            check(scheme == "http" || scheme == "https");
            check(!url->host().value_or("").empty());
        }
    }
    if (result.status != qor::QORBannerAdLoadStatus::success) {
        check(result.status == qor::QORBannerAdLoadStatus::invalidMaterial && result.error && !result.bannerData);
        return 0;
    }
    check(!result.error && result.bannerData);
    const qor::QORBannerDisplayModel& model = *result.bannerData;

    // The winner is the first bid the mapper accepts.
    bool found = false;
    for (const qor::Bid& bid : sorted) {
        const bool usable =
            qor::QORBannerDisplayModelMapper::map(bid, "r", "t", model.sourceRequest, model.refreshPolicy, decision)
                .has_value();
        if (!usable) continue;
        check(bid == model.rawBid);
        found = true;
        break;
    }
    check(found);
    check(!model.bannerData.imageURL.empty() || qor::QORBannerDisplayModelMapper::videoURL(model.rawBid) ||
          qor::isSafeCreativeHTML(model.rawBid->htmlMraid.value_or("")));

    const qor::QORBannerRefreshPolicy& policy = model.refreshPolicy;
    const qor::QORBannerRefreshPolicy& base = request.refreshPolicy ? *request.refreshPolicy : argument;
    check(samePolicy(model.sourceRequest.refreshPolicy, policy));
    check(policy.isEnabled == base.isEnabled);
    if (decision) {
        check(policy.minInterval >= 1.0 && policy.interval >= policy.minInterval);
        check(policy.maxRefreshPerSession == (maxRefresh ? maxRefresh : base.maxRefreshPerSession));
    } else {
        check(policy.maxRefreshPerSession == base.maxRefreshPerSession);
    }
    const bool closeSwitchedOff = decision && decision->displayPolicy.closeEnabled == false;
    check(model.bannerData.showCloseButton == (request.showCloseButton && !closeSwitchedOff));
    return 0;
}
