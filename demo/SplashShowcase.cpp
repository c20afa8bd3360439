/*
 * Runs two splash loads through the same blocking helper and prints what came back, without
 * showing any view. The first uses the service's standing answer; the second gets a one-time
 * answer delayed beyond the request's timeout. The verdict needs the first result to be a success
 * and the second to carry the timeout status, so a second load that succeeds fails the section.
 */
#include "demo/SplashShowcase.h"

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "demo/DemoOutput.h"
#include "qor/core/QORSdk.h"
#include "qor/formats/splash/QORSplashAdLoadResult.h"
#include "qor/platform/runtime/MainLoop.h"
#include "testing/EmbeddedAdService.h"
#include "testing/SdkTestHost.h"

namespace qordemo {

namespace {

using qor::testkit::EmbeddedAdService;

// Puts the separator before every entry but the first, so \"a\" and \"b\" give \"a, b\"; an empty
// list reads \"none\".
std::string splashList(const std::vector<std::string>& urls) {
    std::string out;
    for (const auto& url : urls) out += (out.empty() ? "" : ", ") + url;
    return out.empty() ? "none" : out;
}

std::optional<qor::QORSplashAdLoadResult> loadSplash(qor::QORSdk& sdk, const qor::QORSplashAdLoadRequest& request) {
    qor::testkit::Received<qor::QORSplashAdLoadResult> received;
    sdk.loadSplashAd(request, received.callback());
    // An empty return means that the callback did not come at all; a load that failed or timed out
    // still returns a result with its status.
    if (!received.waitFor(1)) return std::nullopt;
    return received.first();
}

void printSplashResult(const qor::QORSplashAdLoadResult& result) {
    say("  result: %s, request %s, trace %s, %s\n", std::string(qor::toString(result.status)).c_str(),
        result.requestId.c_str(), result.traceId.c_str(), result.isSuccess() ? "ad ready" : "no ad");
    if (result.splashData) {
        const qor::QORSplashAdData& splash = result.splashData->splashData;
        // A bid without a price is printed as 0.
        say("    bid %s (price %lld): \"%s\", %s %s, call to action \"%s\"\n", splash.bidId.c_str(),
            static_cast<long long>(splash.rawBid->price.value_or(0)), splash.title.c_str(),
            splash.videoAsset ? "video" : "image",
            splash.videoAsset ? splash.videoAsset->url.c_str() : splash.imageURL.c_str(), splash.callToAction.c_str());
        say("    countdown %lld s, show timeout %g s, skip %s\n", static_cast<long long>(splash.countdownSeconds),
            splash.showTimeout, splash.skipEnabled ? "offered" : "off");
        say("    show tracking: %s\n", splashList(splash.showTrackingURLs).c_str());
        say("    click tracking: %s\n", splashList(splash.clickTrackingURLs).c_str());
        say("    skip tracking: %s\n", splashList(splash.skipTrackingURLs).c_str());
        // Compares the ids copied into the splash data with those of the load result, so a mix-up
        // between two loads would show here.
        say("    ids: %s\n", splash.requestId == result.requestId && splash.traceId == result.traceId
                                 ? "the load's"
                                 : "differ from the load's");
    }
    if (result.error) {
        say("    error: %s (%s)\n", std::string(qor::toString(result.error->code)).c_str(),
            result.error->debugDescription.c_str());
    }
}

}  // namespace

bool loadSplashAds(EmbeddedAdService& service, qor::QORSdk& sdk) {
    service.setAdAnswer(EmbeddedAdService::kSplashAdType, EmbeddedAdService::splashAnswer());
    say("qor-demo: loading a splash ad for placement ms-splash-demo\n");
    qor::QORSplashAdLoadRequest request{.mediaSiteId = "ms-splash-demo",
                                        .tagId = "tag-s",
                                        .size = {1080, 1920},
                                        .dplink = 1,
                                        .timeout = 5.0,
                                        .countdownSeconds = 5,
                                        .showTimeout = 4.0};
    const auto loaded = loadSplash(sdk, request);
    if (!loaded) return false;
    printSplashResult(*loaded);

    say("qor-demo: loading a splash ad whose answer comes after its 0.5 s timeout\n");
    EmbeddedAdService::Answer late = EmbeddedAdService::splashAnswer();
    late.delaySeconds = 1.5;
    // The scripted answer serves just the next request and must be in place before the load
    // starts.
    service.scriptNextAd(std::move(late));
    // Only the timeout changes; the answer, due at 1.5 s, then comes about 1 s after the load has
    // given up.
    request.timeout = 0.5;
    const auto timedOut = loadSplash(sdk, request);
    if (!timedOut) return false;
    printSplashResult(*timedOut);
    // Let the late answer arrive and be dropped, so the service's tally below includes it.
    qor::platform::MainLoop::shared().runUntil([] { return false; }, 1.5);
    // The wait above began about 0.5 s into the load and ran 1.5 s more, so it ended near 2.0 s,
    // after the answer's 1.5 s.
    return loaded->isSuccess() && timedOut->status == qor::QORSplashAdLoadStatus::timeout;
}

}  // namespace qordemo
