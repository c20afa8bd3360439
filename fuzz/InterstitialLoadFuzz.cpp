// Feeds arbitrary ad response bytes through the decoder into an interstitial load whose action answers at once.
// The first four bytes steer the rest: byte 0 whether a strategy decision comes with the answer and which of its
// show timeout, autoplay, mute and resume settings it sets (and their values); byte 1 the request's show timeout,
// byte 2 the decision's (0xFF is NaN, else quarter seconds); byte 3 the request's playback flags. Checks that the
// load completes once, before it returns, with a result that keeps the contract: the status follows the answer,
// the winner is the first usable bid in bid order, the show timeout is at least one second and what the policy
// or the request says, the playback settings come from the policy where it sets them and otherwise from the
// request, and every model has a picture or a video.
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
#include "qor/formats/interstitial/QORInterstitialAdLoader.h"
#include "qor/formats/interstitial/QORInterstitialDisplayModelMapper.h"
#include "qor/platform/text/Text.h"
#include "qor/strategy/QORAdLoadDecision.h"

using qor::fuzz::check;

namespace {

double interstitialSeconds(std::uint8_t byte) {
    return byte == 0xFF ? std::numeric_limits<double>::quiet_NaN() : static_cast<double>(byte) / 4.0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    qor::fuzz::silenceLogs();
    const qor::platform::ManualClock& clock = qor::fuzz::heldClock();
    if (size < 4) return 0;

    const std::uint8_t control = data[0];
    const std::uint8_t flags = data[3];
    const qor::platform::Bytes body(data + 4, data + size);
    const qor::QORVideoPlaybackConfig own{(flags & 1) != 0, (flags & 2) != 0, (flags & 4) != 0, (flags & 8) != 0};
    // The request may carry a show timeout below a second, or NaN: the loader bounds it.
    const qor::QORInterstitialAdLoadRequest request{.mediaSiteId = "ms-fuzz",
                                                    .tagId = "tag",
                                                    .size = {375, 667},
                                                    .dplink = 1,
                                                    .timeout = 0,
                                                    .showTimeout = interstitialSeconds(data[1]),
                                                    .videoPlaybackConfig = own};

    std::optional<qor::QORAdLoadDecision> decision;
    if ((control & 0x01) != 0) {
        decision.emplace();
        if ((control & 0x02) != 0) decision->displayPolicy.showTimeoutSeconds = interstitialSeconds(data[2]);
        if ((control & 0x04) != 0) decision->displayPolicy.autoPlay = (control & 0x20) != 0;
        if ((control & 0x08) != 0) decision->displayPolicy.muted = (control & 0x40) != 0;
        if ((control & 0x10) != 0) decision->displayPolicy.resumeWhenVisible = (control & 0x80) != 0;
    }

    auto decoded = qor::AdResponse::decode(body);
    if (decoded) decoded->strategyDecision = decision;
    const qor::QORRequestContext context{qor::QORErrorModule::sdk, "loadInterstitialAd", "trace-fuzz", "req-fuzz",
                                         qor::platform::Date::now()};
    const qor::QORLoadAdAction action = qor::fuzz::answeringAtOnce(decoded);
    std::vector<qor::QORInterstitialAdLoadResult> results;
    qor::QORInterstitialAdLoader(context, action).load(request, [&results](const qor::QORInterstitialAdLoadResult& r) {
        results.push_back(r);
    });
    check(results.size() == 1);
    check(clock.pendingCount() == 0);
    const qor::QORInterstitialAdLoadResult& result = results.front();

    if (!decoded) {
        check(result.status == qor::QORInterstitialAdLoadStatus::failed && result.error && !result.response);
        return 0;
    }
    check(result.response.has_value() && result.requestId == "req-fuzz");
    if (decoded->isNoFill()) {
        check(result.status == qor::QORInterstitialAdLoadStatus::noFill && !result.error && !result.interstitialData);
        return 0;
    }
    if (result.status != qor::QORInterstitialAdLoadStatus::success) {
        check(result.status == qor::QORInterstitialAdLoadStatus::invalidMaterial && result.error &&
              !result.interstitialData);
        return 0;
    }
    check(!result.error && result.isSuccess());
    const qor::QORInterstitialDisplayModel& model = *result.interstitialData;

    const double showTimeout = model.interstitialData.showTimeout;
    check(showTimeout >= 1.0 && !std::isnan(showTimeout));
    const std::optional<double> policyTimeout = decision ? decision->displayPolicy.showTimeoutSeconds : std::nullopt;
    const double expected = policyTimeout ? *policyTimeout : request.showTimeout;
    check(expected >= 1.0 ? showTimeout == expected : showTimeout == 1.0);

    // The winner is the first bid the mapper accepts, in bid order.
    for (const qor::Bid& bid : qor::QORSdkInternals::sortedBids(*decoded)) {
        if (!qor::QORInterstitialDisplayModelMapper::map(bid, "r", "t", 1, own, decision)) continue;
        check(bid == model.rawBid);
        break;
    }
    check(!model.interstitialData.imageURL.empty() || model.videoData.has_value());
    check(model.interstitialData.imageURL == qor::platform::text::trimmed(model.interstitialData.imageURL));
    if (model.videoData) {
        check(!qor::platform::text::trimmed(model.videoData->videoAsset.url).empty());
        const qor::QORVideoPlaybackConfig& playback = model.videoData->playbackConfig;
        const auto& display = decision ? decision->displayPolicy : qor::QORDisplayPolicy{};
        check(playback.autoplayEnabled == display.autoPlay.value_or(own.autoplayEnabled));
        check(playback.initialMuted == display.muted.value_or(own.initialMuted));
        check(playback.resumeWhenVisible == display.resumeWhenVisible.value_or(own.resumeWhenVisible));
        check(playback.autoplayRequiresExposure == own.autoplayRequiresExposure);
    }
    return 0;
}
