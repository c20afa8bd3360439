// Feeds arbitrary ad response bytes through the decoder into a rewarded load whose action answers at once. The
// first four bytes steer the rest: byte 0 whether a strategy decision comes with the answer, whether the
// second-generation transport is on, whether the request carries its own skip offset and the policy's reward
// switch; byte 1 the strategy's skip offset, byte 2 its show timeout (both doubles that may be NaN, infinite or
// huge), byte 3 the reward cap. Checks that the load completes once, before it returns, with a result that keeps
// the contract: the status follows the answer, the winner is the first bid in bid order that maps, and the model
// keeps its promises (ids, video URL, show timeout at least 1 s, skip offset at least 0, trimmed tracking lists,
// the reward description, the local reward contract only with the second-generation transport).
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
#include "qor/formats/rewarded/QORRewardedVideoDisplayModelMapper.h"
#include "qor/formats/rewarded/QORRewardedVideoLoader.h"
#include "qor/platform/text/Text.h"
#include "qor/strategy/QORAdLoadDecision.h"

using qor::fuzz::check;

namespace {

// A few bytes stand for the values that break naive conversions.
double steeredSeconds(std::uint8_t byte) {
    switch (byte) {
        case 0xFF: return std::numeric_limits<double>::quiet_NaN();
        case 0xFE: return std::numeric_limits<double>::infinity();
        case 0xFD: return -std::numeric_limits<double>::infinity();
        case 0xFC: return 1e30;
        case 0xFB: return -1e30;
        default: return (static_cast<double>(byte) - 32.0) / 4.0;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    qor::fuzz::silenceLogs();
    const qor::platform::ManualClock& clock = qor::fuzz::heldClock();
    if (size < 4) return 0;

    const std::uint8_t control = data[0];
    const bool v2 = (control & 0x02) != 0;
    const qor::platform::Bytes body(data + 4, data + size);
    std::optional<qor::QORAdLoadDecision> decision;
    if ((control & 0x01) != 0) {
        decision.emplace();
        decision->mediaSiteId = "ms-fuzz";
        decision->displayPolicy.skipAfterSeconds = steeredSeconds(data[1]);
        decision->displayPolicy.showTimeoutSeconds = steeredSeconds(data[2]);
        if ((control & 0x10) != 0) decision->displayPolicy.rewardOnVideoComplete = (control & 0x20) != 0;
        if (data[3] != 0xFF) {
            decision->frequencyPolicy =
                qor::QORFrequencyPolicy{.maxRewardPerSession = static_cast<std::int64_t>(data[3]) - 8};
        }
    }
    qor::QORRewardedVideoLoadRequest request{.mediaSiteId = "ms-fuzz",
                                             .tagId = "tag",
                                             .size = {1080, 1920},
                                             .timeout = 0,
                                             .showTimeout = steeredSeconds(data[2])};
    if ((control & 0x04) != 0) request.skipAfterSeconds = static_cast<std::int64_t>(data[1]) - 128;
    const qor::QORRewardedVideoPolicy policy{static_cast<std::int64_t>(data[3]) - 64, false, (control & 0x08) != 0,
                                             (control & 0x40) != 0, std::nullopt};

    auto decoded = qor::AdResponse::decode(body);
    if (decoded) decoded->strategyDecision = decision;
    const qor::QORRequestContext context{qor::QORErrorModule::sdk, "loadRewardedVideoAd", "trace-fuzz", "req-fuzz",
                                         qor::platform::Date::now()};
    const qor::QORLoadAdAction action = qor::fuzz::answeringAtOnce(decoded);
    std::vector<qor::QORRewardedVideoLoadResult> results;
    qor::QORRewardedVideoLoader(context, v2, action)
        .load(request, policy, [&results](const qor::QORRewardedVideoLoadResult& r) { results.push_back(r); });
    check(results.size() == 1);
    check(clock.pendingCount() == 0);
    const qor::QORRewardedVideoLoadResult& result = results.front();
    check(result.request == request || std::isnan(request.showTimeout));

    if (!decoded) {
        check(result.status == qor::QORRewardedVideoLoadStatus::failed && result.error && !result.response);
        return 0;
    }
    check(result.response.has_value());
    check(result.requestId == "req-fuzz" && result.traceId == "trace-fuzz");
    if (decoded->isNoFill()) {
        check(result.status == qor::QORRewardedVideoLoadStatus::noFill && !result.error && !result.rewardedData);
        return 0;
    }
    const std::vector<qor::Bid> sorted = qor::QORSdkInternals::sortedBids(*decoded);
    if (result.status != qor::QORRewardedVideoLoadStatus::success) {
        check(result.status == qor::QORRewardedVideoLoadStatus::invalidMaterial && result.error &&
              !result.rewardedData);
        return 0;
    }
    check(!result.error && result.rewardedData);
    const qor::QORRewardedVideoDisplayModel& model = *result.rewardedData;
    const qor::QORRewardedVideoAdData& ad = model.rewardedData;

    const auto settled = qor::QORRewardedVideoLoader::settle(request, policy, decision ? &*decision : nullptr, v2);
    check(settled.showTimeout >= 1.0 && settled.skipAfterSeconds >= 0);
    bool found = false;
    for (const qor::Bid& bid : sorted) {
        const qor::QORRewardedVideoPolicy settledPolicy{settled.skipAfterSeconds, false, settled.skipEnabled,
                                                        settled.rewardOnVideoComplete, settled.maxRewardPerSession};
        if (!qor::QORRewardedVideoDisplayModelMapper::map(bid, "r", "t", settled.showTimeout, settled.skipAfterSeconds,
                                                          settled.playbackConfig, settledPolicy, decision)) {
            continue;
        }
        check(bid == model.rawBid);
        found = true;
        break;
    }
    check(found);
    check(!ad.bidId.empty() && ad.bidId == model.displayModel->bidId);
    check(!qor::platform::text::trimmed(model.videoData.videoAsset.url).empty());
    check(ad.showTimeout >= 1.0 && ad.showTimeout == settled.showTimeout);
    check(ad.skipAfterSeconds >= 0 && ad.skipAfterSeconds == settled.skipAfterSeconds);
    check(qor::fuzz::trimmedAndNotBlank(ad.showTrackingURLs) && qor::fuzz::trimmedAndNotBlank(ad.clickTrackingURLs) &&
          qor::fuzz::trimmedAndNotBlank(ad.closeTrackingURLs) &&
          qor::fuzz::trimmedAndNotBlank(ad.videoStartTrackingURLs) &&
          qor::fuzz::trimmedAndNotBlank(ad.videoEndTrackingURLs) &&
          qor::fuzz::trimmedAndNotBlank(ad.videoSkipTrackingURLs));
    check(!ad.rewardedInfo.rewardId.empty() && ad.rewardedInfo.rewardName == "reward" &&
          ad.rewardedInfo.rewardAmount == 1 && !ad.rewardedInfo.rewardMetadata);
    check(model.usesSDKV2LocalRewardContract() == v2);
    if (v2) check(ad.rewardOnVideoComplete && !ad.maxRewardPerSession);
    return 0;
}
