// qor-demo: a host program of the SDK. It starts the embedded loopback ad service and the SDK object against it
// with the second-generation protocol on, loads a native ad through the typed load, reports its exposure and a
// click through the public report API, restarts the SDK on the JSON route (the second-generation protocol serves
// no posters), loads a poster ad and a banner ad, runs the bidding rounds and then every format's showcase (the
// demo/*Showcase.cpp files). It prints what happened: the stage reports and result of each load (for the banner its
// chosen bid, refresh policy and close button), the bidding, what each view measured, reported and opened, and every
// request the ad service received. Every snapshot goes into one output folder (demo/DemoOutput.h), with index.html
// showing them scene by scene beside the lines printed for each.
#include <algorithm>
#include <csignal>
#include <filesystem>
#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "demo/AdViewsShowcase.h"
#include "demo/AndroidStyleShowcase.h"
#include "demo/BannerShowcase.h"
#include "demo/BiddingRound.h"
#include "demo/DemoOutput.h"
#include "demo/FeedShowcase.h"
#include "demo/InstreamShowcase.h"
#include "demo/InterstitialShowcase.h"
#include "demo/NativeShowcase.h"
#include "demo/RewardedShowcase.h"
#include "demo/SelfRenderedPosterShowcase.h"
#include "demo/SplashShowcase.h"
#include "demo/SplashShowShowcase.h"
#include "demo/UnifiedShowcase.h"
#include "demo/VideoShowcase.h"
#include "qor/base/QORConfiguration.h"
#include "qor/core/InitPreflightRequest.h"
#include "qor/core/InitPreflightService.h"
#include "qor/core/QORSdk.h"
#include "qor/core/QORSdkInternals.h"
#include "qor/diagnostics/QORLogger.h"
#include "qor/formats/banner/QORBannerAdLoadResult.h"
#include "qor/formats/banner/QORBannerDisplayModelMapper.h"
#include "qor/formats/native/QORNativeAdLoadResult.h"
#include "qor/platform/device/OperatingSystem.h"
#include "qor/platform/files/CachesDirectory.h"
#include "qor/platform/runtime/MainLoop.h"
#include "qor/platform/runtime/Task.h"
#include "qor/platform/ui/Snapshot.h"
#include "qor/reporting/QORAdReportContext.h"
#include "qor/reporting/ReportBatchResult.h"
#include "qor/reporting/ReportEventType.h"
#include "testing/AdRequestFixtures.h"
#include "testing/EmbeddedAdService.h"
#include "testing/EmbeddedSDKV2Service.h"
#include "testing/SdkTestHost.h"
#include "testing/ScratchHome.h"

using qor::platform::MainLoop;
using qor::testkit::EmbeddedAdService;
using qor::testkit::EmbeddedSDKV2Service;
using qor::testkit::LoopbackServer;
using qordemo::say;

namespace {

// The SDK's log lines, as a host's log sink receives them; the demo reads the stage reports out of them.
class LogLines {
public:
    void install() {
        qor::QORLogger::shared().setSink([this](std::string_view line) {
            std::lock_guard lock(mutex_);
            lines_.emplace_back(line);
        });
    }

    // The stage reports handed to the report service since the last call, by their event names.
    std::vector<std::string> takeStageReports() {
        qor::QORLogger::shared().flush();
        static const std::string marker = "track skip reason=legacy_event_not_tracking legacyEvent=";
        std::vector<std::string> names;
        std::lock_guard lock(mutex_);
        for (; read_ < lines_.size(); ++read_) {
            const auto at = lines_[read_].find(marker);
            if (at == std::string::npos) continue;
            const std::string wire = lines_[read_].substr(at + marker.size());
            for (qor::ReportEventType type : qor::allCases<qor::ReportEventType>()) {
                if (qor::eventName(type) == wire) {
                    names.emplace_back(qor::toString(type));
                    break;
                }
            }
        }
        return names;
    }

    bool contains(const std::string& text) {
        qor::QORLogger::shared().flush();
        std::lock_guard lock(mutex_);
        return std::any_of(lines_.begin(), lines_.end(),
                           [&](const std::string& line) { return line.find(text) != std::string::npos; });
    }

    std::vector<std::string> errors() {
        qor::QORLogger::shared().flush();
        std::lock_guard lock(mutex_);
        std::vector<std::string> out;
        for (const auto& line : lines_) {
            if (line.find("][ERROR][") != std::string::npos) out.push_back(line);
        }
        return out;
    }

private:
    std::mutex mutex_;
    std::vector<std::string> lines_;
    std::size_t read_ = 0;
};

using qor::testkit::Received;

// The first value a completion received, waiting on the main loop for it to arrive from any thread.
template <class T>
std::optional<T> awaited(const Received<T>& received) {
    if (!received.waitFor(1)) return std::nullopt;
    return received.first();
}

std::string join(const std::vector<std::string>& parts) {
    std::string out;
    for (const auto& part : parts) out += (out.empty() ? "" : ", ") + part;
    return out.empty() ? "none" : out;
}

void printStageReports(LogLines& logs, std::size_t expected) {
    std::vector<std::string> names;
    MainLoop::shared().runUntil(
        [&] {
            for (auto& name : logs.takeStageReports()) names.push_back(std::move(name));
            return names.size() >= expected;
        },
        10.0);
    say("  stage reports: %s\n", join(names).c_str());
}

template <class Result>
void printResult(const Result& result, const std::optional<qor::QORAdDisplayModel>& model) {
    say("  result: %s, request %s\n", std::string(qor::toString(result.status)).c_str(), result.requestId.c_str());
    if (model) {
        say("    bid %s: \"%s\", image %s, click %s\n", model->bidId.c_str(), model->nativeData.title.c_str(),
            model->nativeData.mainImageURL.c_str(), model->action.clickURL.c_str());
    }
    if (result.error) {
        say("    error: %s (%s)\n", result.error->description().c_str(), result.error->debugDescription.c_str());
    }
}

std::string secondsText(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%g s", seconds);
    return text;
}

// The banner's status, the bid it chose, and the refresh policy and close button the load resolved for it.
void printBannerResult(const qor::QORBannerAdLoadResult& result) {
    say("  result: %s, request %s\n", std::string(qor::toString(result.status)).c_str(), result.requestId.c_str());
    if (result.bannerData) {
        const qor::QORBannerAdData& banner = result.bannerData->bannerData;
        const auto video = qor::QORBannerDisplayModelMapper::videoURL(banner.rawBid);
        say("    bid %s (price %lld): \"%s\", %s %s, %lld x %lld points\n", banner.bidId.c_str(),
            static_cast<long long>(banner.rawBid->price.value_or(0)), banner.title.c_str(), video ? "video" : "image",
            video ? video->absoluteString().c_str() : banner.imageURL.c_str(),
            static_cast<long long>(banner.bannerSize.width), static_cast<long long>(banner.bannerSize.height));
        const qor::QORBannerRefreshPolicy& refresh = result.bannerData->refreshPolicy;
        say("    refresh: %s, every %s, at least %s apart, %s\n", refresh.isEnabled ? "on" : "off",
            secondsText(refresh.interval).c_str(), secondsText(refresh.minInterval).c_str(),
            refresh.maxRefreshPerSession
                ? ("at most " + std::to_string(*refresh.maxRefreshPerSession) + " per display").c_str()
                : "no cap");
        say("    close button: %s\n", banner.showCloseButton ? "shown" : "hidden");
    }
    if (result.error) {
        say("    error: %s (%s)\n", result.error->description().c_str(), result.error->debugDescription.c_str());
    }
}

void printReport(const char* name, const std::optional<qor::ReportBatchResult>& result) {
    if (!result) {
        say("  %s: no answer\n", name);
        return;
    }
    say("  %s: %s, %lld of %lld URLs answered 2xx\n", name, std::string(qor::toString(result->status)).c_str(),
        static_cast<long long>(result->successCount), static_cast<long long>(result->total));
}

std::size_t receivedEvents(EmbeddedAdService& service) {
    std::size_t count = 0;
    for (const auto& batch : service.sdkV2().received(EmbeddedSDKV2Service::kEventsPath)) {
        count += batch.eventTypes.size();
    }
    return count;
}

// Every request the service received, grouped by route in a fixed order so that the listing does not depend on
// which of two concurrent requests came first.
void printReceived(EmbeddedAdService& service) {
    std::map<std::string, std::size_t> counts;
    for (const auto& request : service.server().received()) {
        if (request.path.rfind(EmbeddedAdService::kTrackingPathPrefix, 0) == 0) continue;
        ++counts[request.method + " " + request.path];
    }
    say("qor-demo: the ad service received\n");
    for (const auto& [route, count] : counts) {
        if (route.find(EmbeddedSDKV2Service::kEventsPath) != std::string::npos) {
            say("  %s: %zu events\n", route.c_str(), receivedEvents(service));
        } else {
            say("  %s: %zu\n", route.c_str(), count);
        }
    }
    // Tracking hits by path and query as well: hits fired together arrive in any order.
    auto hits = service.trackingHits();
    std::stable_sort(hits.begin(), hits.end(), [](const auto& a, const auto& b) {
        return a.path != b.path ? a.path < b.path : a.query < b.query;
    });
    for (const auto& hit : hits) {
        say("  %s %s%s%s -> %d\n", hit.method.c_str(), hit.path.c_str(), hit.query.empty() ? "" : "?",
            hit.query.c_str(), hit.status);
    }
}

// Frees the font caches that drawing the snapshots' text built up, last of all on every way out of main, so a
// leak checker run on the demo sees a clean exit.
struct FontCachesReleasedAtExit {
    FontCachesReleasedAtExit() = default;
    FontCachesReleasedAtExit(const FontCachesReleasedAtExit&) = delete;
    FontCachesReleasedAtExit& operator=(const FontCachesReleasedAtExit&) = delete;
    ~FontCachesReleasedAtExit() { qor::platform::ui::Snapshot::releaseFontCachesAtExit(); }
};

// The index page goes into the output folder on every way out of main, so a run that stops early still shows
// what it got to.
class IndexPageAtExit {
public:
    explicit IndexPageAtExit(qordemo::DemoOutput& output) : output_(output) {}
    IndexPageAtExit(const IndexPageAtExit&) = delete;
    IndexPageAtExit& operator=(const IndexPageAtExit&) = delete;
    ~IndexPageAtExit() {
        if (!written_) write();
    }
    bool write() {
        written_ = true;
        return output_.writeIndex("qor-demo: every scene and snapshot of a run");
    }

private:
    qordemo::DemoOutput& output_;
    bool written_ = false;
};

constexpr const char* kUsage =
    "usage: qor-demo [--out DIR]\n"
    "  --out DIR  the folder for the snapshots and index.html (default: demo-output); a folder of an earlier run\n"
    "             is emptied of what that run wrote, any other folder must be empty or missing\n";

}  // namespace

int main(int argc, char** argv) {
    // The browser engine keeps its data, caches and sandbox files in a home of this run, removed at exit.
    if (auto status = qor::testkit::runInScratchHome(argv)) return *status;
    // First, so that it runs last.
    const FontCachesReleasedAtExit fontCaches;
    std::filesystem::path outputFolder = "demo-output";
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--out" && i + 1 < argc) {
            outputFolder = argv[++i];
        } else if (argument == "--help" || argument == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        } else {
            std::fputs(kUsage, stderr);
            return 2;
        }
    }
    auto opened = qordemo::DemoOutput::open(outputFolder);
    if (!opened) {
        std::fprintf(stderr, "qor-demo: %s\n", opened.error().c_str());
        return 2;
    }
    qordemo::DemoOutput& output = **opened;
    qordemo::setCurrentOutput(&output);
    IndexPageAtExit index(output);
    // The demo's own report lines go to standard output too: like most hosts it prefers a failed write to being
    // ended by `qor-demo | head`. The SDK's log lines never raise the signal whatever the host chooses.
    std::signal(SIGPIPE, SIG_IGN);
    MainLoop::shared().adoptCurrentThread();

    EmbeddedAdService service;
    if (!service.start()) {
        std::fprintf(stderr, "qor-demo: could not start the loopback ad service\n");
        return 1;
    }
    // The ads show the advertisers' creatives, not the test patterns.
    service.serveCreatives(qor::testkit::Creatives{});
    // Both routes' answers carry tracking URLs that point back at the service, which writes down every hit.
    service.sdkV2().update([&](EmbeddedSDKV2Service::Settings& settings) {
        settings.trackingBase = service.trackingBaseUrl() + "/v2";
        const auto words = qor::testkit::Creatives::wordsFor("v2/1.jpg");
        settings.title = words.title;
        settings.description = words.description;
        settings.advertiser = words.advertiser;
        settings.action = words.action;
    });
    service.setAdAnswer(EmbeddedAdService::answer(EmbeddedAdService::Fixture::fill, EmbeddedAdService::Encoding::gzip,
                                                  service.trackingBaseUrl()));
    output.beginScene("Start-up: the SDK, its first loads and reports");
    say("qor-demo: snapshots and their index page go into %s\n", (outputFolder / "").c_str());
    say("qor-demo: loopback ad service at %s\n", service.baseUrl().c_str());

    // The SDK's caches (the video cache among them) go into the output folder, so each run starts empty.
    const auto caches = output.claim("caches");
    if (!caches) return 1;
    qor::platform::CachesDirectory::setOverride(*caches);

    LogLines logs;
    logs.install();
    qor::QORConfiguration configuration = qor::testkit::configurationFor(service.baseUrl());
    configuration.debugLogEnabled = true;
    configuration.sdkV2Enabled = true;
    configuration.sdkV2BaseURL = service.baseUrl();
    configuration.sdkV2TestMode = true;
    configuration.authToken = service.sdkV2().settings().authToken;

    qor::QORSdk& sdk = qor::QORSdk::shared();
    say("qor-demo: starting the SDK %s (second-generation protocol on)\n", sdk.getSDKVersion().c_str());
    Received<qor::Result<void>> started;
    sdk.initialize(configuration, started.callback());
    const auto bootstrap = awaited(started);
    if (!bootstrap || !*bootstrap) {
        std::fprintf(stderr, "qor-demo: start-up failed: %s\n",
                     bootstrap ? bootstrap->error().debugDescription.c_str() : "no answer");
        return 1;
    }
    say("  bootstrap: session and configuration received, status %lld\n",
        static_cast<long long>(sdk.getInitializationStatus()));

    // Start-up builds the init preflight service and leaves the call to the host.
    const qor::InitPreflightRequest preflightRequest{
        .appId = configuration.appId,
        .osVersion = qor::platform::OperatingSystem::current().versionString,
        .brand = "",
        .make = "",
        .model = "",
        .osType = configuration.osType,
        .token = configuration.authToken};
    auto preflight = qor::platform::Task<qor::Result<qor::InitPreflightResponse>>::run(
        [service = qor::QORSdkInternals::initPreflightService(sdk), preflightRequest] {
            return service->initialize(preflightRequest);
        });
    MainLoop::shared().runUntil([&] { return preflight.isFinished(); }, 20.0);
    if (!preflight.isFinished() || !preflight.value()) {
        std::fprintf(stderr, "qor-demo: the init preflight failed\n");
        return 1;
    }
    say("  init preflight: code %lld\n", static_cast<long long>(preflight.value()->code.value_or(0)));

    say("qor-demo: loading a native ad for placement ms-native-1\n");
    const qor::QORNativeAdLoadRequest nativeRequest{.mediaSiteId = "ms-native-1",
                                                    .tagId = "tag-1",
                                                    .width = 1080,
                                                    .height = 607,
                                                    .imageCount = 1,
                                                    .dplink = 1,
                                                    .renderMode = qor::QORNativeAdRenderMode::appNative};
    Received<qor::QORNativeAdLoadResult> native;
    sdk.loadNativeAd(nativeRequest, native.callback());
    const auto nativeResult = awaited(native);
    if (!nativeResult) return 1;
    printStageReports(logs, nativeResult->isSuccess() ? 4 : 2);
    printResult(*nativeResult, nativeResult->nativeData);

    if (!nativeResult->isSuccess()) return 1;
    say("qor-demo: reporting the native ad's exposure and a click at (120.6, 48.2)\n");
    const qor::QORAdDisplayModel& ad = *nativeResult->nativeData;
    const qor::QORAdReportContext context = ad.reportContext(qor::QORAdType::native);
    Received<qor::ReportBatchResult> show;
    qor::QORSdkInternals::reportExposure(sdk, ad.rawBid, context, show.callback());
    printReport("show", awaited(show));
    Received<qor::ReportBatchResult> click;
    qor::QORSdkInternals::reportClick(sdk, ad.rawBid, context, qor::platform::ui::Point{120.6, 48.2}, click.callback());
    printReport("click", awaited(click));
    // The load's stage reports and the two reports also go out as second-generation events, in batches; a restart
    // would drop what has not been sent.
    MainLoop::shared().runUntil([&] { return receivedEvents(service) >= 6; }, 10.0);

    say("qor-demo: restarting the SDK on the JSON route\n");
    configuration.sdkV2Enabled = false;
    sdk.initialize(configuration);
    say("  status %lld\n", static_cast<long long>(sdk.getInitializationStatus()));

    say("qor-demo: loading a poster ad for placement ms-poster-1\n");
    const qor::QORPosterAdLoadRequest posterRequest{
        .mediaSiteId = "ms-poster-1", .tagId = "tag-2", .width = 720, .height = 1280, .dplink = 1};
    Received<qor::QORPosterAdLoadResult> poster;
    sdk.loadPosterAd(posterRequest, poster.callback());
    const auto posterResult = awaited(poster);
    if (!posterResult) return 1;
    printStageReports(logs, posterResult->isSuccess() ? 4 : 2);
    printResult(*posterResult, posterResult->posterData);

    say("qor-demo: loading a banner ad for placement ms-banner-demo\n");
    const qor::QORBannerAdLoadRequest bannerRequest{.mediaSiteId = "ms-banner-demo",
                                                    .tagId = "tag-3",
                                                    .bannerSize = qor::QORBannerSize::banner320x50,
                                                    .layoutMode = qor::QORBannerLayoutMode::aspectFill,
                                                    .imageCount = 1,
                                                    .dplink = 1,
                                                    .timeout = 5.0,
                                                    .showCloseButton = true};
    Received<qor::QORBannerAdLoadResult> banner;
    sdk.loadBannerAd(bannerRequest, banner.callback());
    const auto bannerResult = awaited(banner);
    if (!bannerResult) return 1;
    printStageReports(logs, bannerResult->isSuccess() ? 4 : 2);
    printBannerResult(*bannerResult);

    output.beginScene("Bidding rounds and an outside supplier's winner");
    say("qor-demo: a bidding round over the loaded ads\n");
    std::vector<qordemo::BiddingCandidate> candidates{qordemo::candidateOf(ad, nativeRequest.mediaSiteId)};
    if (posterResult->posterData) {
        candidates.push_back(qordemo::candidateOf(*posterResult->posterData, posterRequest.mediaSiteId));
    }
    qordemo::runBiddingRound("demo-round-1", candidates);
    say("qor-demo: a bidding round over an outside supplier's ad data\n");
    if (!qordemo::runOutsideSupplierRound(service, sdk)) {
        std::fprintf(stderr, "qor-demo: the outside supplier's round did not show, track or bid as expected\n");
        return 1;
    }

    output.beginScene("The image-only view and the ad object card");
    // The poster ad has not been reported yet, so the views' exposure and click reach its tracking URLs; the SDK
    // object is their reporter, as in the SDK's own show path.
    if (posterResult->posterData &&
        !qordemo::showAdViews(service, std::shared_ptr<qor::QORAdReporter>(std::shared_ptr<void>{}, &sdk),
                              *posterResult->posterData)) {
        std::fprintf(stderr, "qor-demo: an ad view was not exposed or not clicked\n");
        return 1;
    }

    output.beginScene("Native ads in the SDK's native view");
    if (!qordemo::showNativeAds(service, sdk, ad)) {
        std::fprintf(stderr, "qor-demo: a native ad was not shown as expected\n");
        return 1;
    }

    output.beginScene("Banners: image, carousel, video, MRAID; refreshes");
    if (!qordemo::showBanners(service, sdk, [&](const std::string& text) { return logs.contains(text); })) {
        std::fprintf(stderr, "qor-demo: a banner was not shown, clicked or refreshed as expected\n");
        return 1;
    }

    output.beginScene("Video and full-screen video ads");
    if (!qordemo::showVideoAds(service, sdk)) {
        std::fprintf(stderr, "qor-demo: a video ad was not shown as expected\n");
        return 1;
    }

    output.beginScene("In-stream ads and the immersive pager");
    if (!qordemo::showInstreamAds(service, sdk)) {
        std::fprintf(stderr, "qor-demo: an in-stream ad was not shown as expected\n");
        return 1;
    }

    output.beginScene("A rewarded video");
    if (!qordemo::showRewardedAd(service, sdk)) {
        std::fprintf(stderr, "qor-demo: the rewarded video was not watched, rewarded and closed\n");
        return 1;
    }

    output.beginScene("Image and video interstitials");
    if (!qordemo::showInterstitialAds(service, sdk)) {
        std::fprintf(stderr, "qor-demo: an interstitial ad was not shown as expected\n");
        return 1;
    }

    output.beginScene("Splash ads: loads, launches and SplashViewLoader");
    if (!qordemo::loadSplashAds(service, sdk)) {
        std::fprintf(stderr, "qor-demo: a splash ad did not load as expected\n");
        return 1;
    }

    if (!qordemo::showSplashAds(service, sdk)) {
        std::fprintf(stderr, "qor-demo: a splash ad was not shown as expected\n");
        return 1;
    }

    output.beginScene("A self-rendered native ad and a poster");
    if (!qordemo::showSelfRenderedAndPosterAds(service, sdk)) {
        std::fprintf(stderr, "qor-demo: the self-rendered ad or the poster was not shown as expected\n");
        return 1;
    }
    output.beginScene("The feed layout");
    qordemo::showFeedLayout(service, ad);

    output.beginScene("A host of the unified API");
    if (!qordemo::showUnifiedHost(service, sdk)) {
        std::fprintf(stderr, "qor-demo: a spot of the unified host was not loaded, shown or destroyed as expected\n");
        return 1;
    }

    output.beginScene("An Android-style host");
    if (!qordemo::showAndroidStyleHost(service, sdk)) {
        std::fprintf(stderr, "qor-demo: a step of the Android-style host did not happen as expected\n");
        return 1;
    }

    output.beginScene("What the ad service received");
    printReceived(service);

    for (const auto& line : logs.errors()) std::fprintf(stderr, "qor-demo: SDK error: %s\n", line.c_str());
    sdk.shutdown();
    qor::QORLogger::shared().setSink({});
    service.stop();
    std::error_code ignored;
    std::filesystem::remove_all(*caches, ignored);
    if (!index.write()) {
        std::fprintf(stderr, "qor-demo: could not write %s\n",
                     (outputFolder / qordemo::DemoOutput::kIndexName).c_str());
        return 1;
    }
    say("qor-demo: done; %s shows every snapshot, scene by scene\n",
        (outputFolder / qordemo::DemoOutput::kIndexName).c_str());
    return 0;
}
