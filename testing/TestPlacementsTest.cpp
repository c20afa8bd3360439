/*
 * Loads the named placements of the test ad service through a real SDK object, checks which answer
 * comes back, and shows some of them in a phone-sized window. PlacementHost starts the service,
 * gives it the table and initializes the SDK against its address. There await turns a load's
 * callback into a return value, and loadPlacement picks the load call from the table row and
 * reduces the result to a Loaded. The service has to run before the SDK is initialized, and a load
 * has to finish before its data is shown. The first tests need no service and check the table
 * itself.
 */
#include "testing/TestPlacements.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "qor/core/QORSdk.h"
#include "qor/formats/banner/QORBannerAdLoadResult.h"
#include "qor/formats/banner/QORBannerAdView.h"
#include "qor/formats/banner/QORBannerContentView.h"
#include "qor/formats/banner/QORBannerEventBridge.h"
#include "qor/formats/interstitial/QORInterstitialAdView.h"
#include "qor/formats/interstitial/QORInterstitialContainerViewController.h"
#include "qor/formats/interstitial/QORInterstitialAdLoadResult.h"
#include "qor/formats/native/QORNativeAdLoadResult.h"
#include "qor/formats/rewarded/QORRewardedVideoAdView.h"
#include "qor/formats/rewarded/QORRewardedVideoContainerViewController.h"
#include "qor/formats/rewarded/QORRewardedVideoLoadResult.h"
#include "qor/formats/splash/QORSplashAdLoadResult.h"
#include "qor/formats/splash/QORSplashAdView.h"
#include "qor/formats/splash/QORSplashContainerViewController.h"
#include "qor/platform/runtime/Clock.h"
#include "qor/platform/runtime/MainLoop.h"
#include "qor/platform/ui/Window.h"
#include "qor/video/QORVideoAdLoadResult.h"
#include "qor/views/QORFullScreenVideoContainerViewController.h"
#include "qor/views/QORVideoAdView.h"
#include "testing/AdRequestFixtures.h"
#include "testing/Creatives.h"
#include "testing/EmbeddedAdService.h"
#include "testing/EmbeddedMediaRoute.h"
#include "testing/SafeAreaParts.h"
#include "testing/SdkTestHost.h"
#include "testing/SettleClockJobs.h"
#include "testing/TestClips.h"

namespace qor::testkit {
namespace {

// The documented copy of the table is what host developers read: it has to be the one the service answers by.
TEST(TestPlacementsTest, ThePlacementsPageShowsTheTableTheServiceLists) {
    // Read from the source tree, so the checked-in page is what gets compared, whatever folder the
    // test runs in.
    std::ifstream in(std::filesystem::path(QOR_SOURCE_DIR) / "docs" / "PLACEMENTS.md");
    ASSERT_TRUE(in);
    // The extra parentheses around the first iterator keep this from being parsed as the
    // declaration of a function named `page`.
    const std::string page((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The start marker includes its line break, so the compared text begins with the table's first
    // character. The line break before the end marker still counts as part of the table.
    const std::string start = "<!-- test placements: qor-ad-service --list -->\n";
    const std::string end = "<!-- end of test placements -->";
    const auto from = page.find(start);
    ASSERT_NE(from, std::string::npos) << "docs/PLACEMENTS.md has no " << start;
    // The search begins at the start marker, so an end marker earlier on the page cannot match and
    // make the length below negative.
    const auto to = page.find(end, from);
    ASSERT_NE(to, std::string::npos) << "docs/PLACEMENTS.md has no " << end;
    // Compared byte for byte. The start marker is 48 characters long, so with `from` 100 and `to`
    // 500 the text begins at 148 and has 500 - 100 - 48 = 352 characters.
    EXPECT_EQ(page.substr(from + start.size(), to - from - start.size()), testPlacementsMarkdown())
        << "docs/PLACEMENTS.md's table differs from `qor-ad-service --list`";
}

TEST(TestPlacementsTest, IdsAreUniqueAndNamedByFormatAndVariant) {
    std::set<std::string> seen;
    for (const TestPlacement& placement : testPlacements()) {
        const std::string id = placement.id;
        // insert reports false in `second` when an earlier row already has the id.
        EXPECT_TRUE(seen.insert(id).second) << id;
        // The search from index 5 skips the hyphen of "test-" and asks for another one:
        // "test-banner-standard" has it at index 11, while "test-banner" would fail.
        EXPECT_TRUE(id.starts_with("test-") && id.find('-', 5) != std::string::npos) << id;
        // Addresses are compared, so the lookup has to return the row inside the span itself and
        // not an equal copy.
        EXPECT_EQ(findTestPlacement(id), &placement);
    }
    // This id is used further down for the answers by ad type, so it has to stay outside the
    // table.
    EXPECT_EQ(findTestPlacement("host-banner"), nullptr);
}

// The creatives are installed by file name pattern (clips and pages) from the media folder.
TEST(TestPlacementsTest, EveryCreativeIsAnInstalledFileOfTheMediaFolder) {
    for (const std::string_view name : testCreativeNames()) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(testClipBytes(name).empty());
        // A creative with another ending fails here even when its bytes load. A new kind of file
        // needs its ending added here as well as to the installation patterns.
        EXPECT_TRUE(name.ends_with(".mp4") || name.ends_with(".webm") || name.ends_with(".html"));
    }
}

// What a host gets back from one load: the winning bid and what tells the variant apart.
struct Loaded {
    // The defaults describe a load that gave no result: not successful, with no error text and no
    // bid id.
    bool success = false;
    std::string error;
    // Empty when the result has no data or its bid has no id.
    std::string bidId;
    // The meaning depends on the format: the content kind of a banner, the display style of a
    // native ad, the number of ads in a video's VAST data. It stays empty where the load has
    // nothing of the kind to report.
    std::string variant;
};

// Works for the result types of the different formats because it asks only for isSuccess, an
// optional error and data holding a raw bid. Success and bid id are read independently, so a
// result that claims success without data shows up as a success with an empty id. Data that is
// present must have its rawBid set, as it is dereferenced directly.
template <class R>
Loaded loaded(const R& result, const auto& data, std::string variant = {}) {
    Loaded out{.success = result.isSuccess(), .error = result.error ? result.error->debugDescription : ""};
    if (data) out.bidId = data->rawBid->id.value_or("");
    out.variant = std::move(variant);
    return out;
}

// Blocks until the load's callback has delivered, so a caller can read the result on its next line
// and loads written one after another run in that order. The caller names R; the request and the
// load function are deduced. Returns nothing when waitFor gives up, which callers have to check
// before they dereference the result.
template <class R, class Request, class Load>
std::optional<R> await(const Request& request, Load load) {
    Received<R> received;
    load(request, received.callback());
    if (!received.waitFor(1)) return std::nullopt;
    return received.first();
}

// Loads `placement` through the SDK object as the table says a host does.
Loaded loadPlacement(QORSdk& sdk, const TestPlacement& placement) {
    const std::string id = placement.id;
    // A string_view makes the comparisons below compare text; with the plain `const char*` of the
    // row they would compare addresses.
    const std::string_view call = placement.loadCall;
    // The branch is chosen by the row's loadCall, not by its answer, so a wrong call name in the
    // table is noticed here. The id goes into the request's media site field while the tag id
    // stays empty.
    if (call == "loadSplashAd") {
        const auto r = await<QORSplashAdLoadResult>(
            QORSplashAdLoadRequest(id, "", {390, 844}, 1, std::nullopt, 1, 5.0, 5, 8.0, std::nullopt),
            [&](const auto& q, auto done) { sdk.loadSplashAd(q, done); });
        // Without a result the default Loaded is returned, so a wait that gave up fails the
        // caller's success check with an empty error text.
        return r ? loaded(*r, r->splashData) : Loaded{};
    }
    if (call == "loadBannerAd") {
        const auto r = await<QORBannerAdLoadResult>(QORBannerAdLoadRequest{id, "", QORBannerSize::banner320x50},
                                                    [&](const auto& q, auto done) { sdk.loadBannerAd(q, done); });
        if (!r) return {};
        // The content kind is worked out from the loaded data by the view's own function, so it is
        // the kind the banner view would show. It takes a reference, hence the check for missing
        // data first; the carousel row gives "carousel".
        return loaded(*r, r->bannerData,
                      r->bannerData ? std::string(toString(QORBannerContentView::contentKind(*r->bannerData))) : "");
    }
    if (call == "loadInterstitialAd") {
        const auto r = await<QORInterstitialAdLoadResult>(
            QORInterstitialAdLoadRequest(id, "", {390, 844}, 1, std::nullopt, 1, 5, 30, {}),
            [&](const auto& q, auto done) { sdk.loadInterstitialAd(q, done); });
        return r ? loaded(*r, r->interstitialData) : Loaded{};
    }
    if (call == "loadRewardedVideoAd") {
        const auto r = await<QORRewardedVideoLoadResult>(
            QORRewardedVideoLoadRequest(id, "", {1080, 1920}, 1, std::nullopt, 1, 6, 30, 5, std::nullopt),
            [&](const auto& q, auto done) { sdk.loadRewardedVideoAd(q, done); });
        return r ? loaded(*r, r->rewardedData) : Loaded{};
    }
    if (call == "loadVideoAd") {
        // Rows answered as `video` ask for 1280 by 720. Other rows that use this call, such as the
        // instream pod, ask for 1080 by 1920.
        const bool landscape = placement.answer == TestPlacementAnswer::video;
        const auto r = await<QORVideoAdLoadResult>(QORVideoAdLoadRequest{.mediaSiteId = id,
                                                                         .tagId = "",
                                                                         .width = landscape ? 1280 : 1080,
                                                                         .height = landscape ? 720 : 1920,
                                                                         .imageCount = 1,
                                                                         .bidfloor = std::nullopt,
                                                                         .dplink = 1},
                                                   [&](const auto& q, auto done) { sdk.loadVideoAd(q, done); });
        if (!r) return {};
        // The conditional makes a temporary optional, and binding it to a const reference keeps it
        // alive to the end of the block. Missing video data and missing VAST data both end up as
        // an empty optional.
        const auto& vast = r->videoData ? r->videoData->vastMetadata : std::nullopt;
        // Two ads in the VAST data give "2 pod ads", which is what the instream row expects. A
        // video without VAST data gives the empty variant, as the standard row expects.
        return loaded(*r, r->videoData, vast ? std::to_string(vast->ads.size()) + " pod ads" : "");
    }
    if (call == "loadFullScreenVideoAd") {
        const auto r = await<QORFullScreenVideoAdLoadResult>(
            QORFullScreenVideoAdLoadRequest{.mediaSiteId = id,
                                            .tagId = "",
                                            .width = 1080,
                                            .height = 1920,
                                            .imageCount = 1,
                                            .bidfloor = std::nullopt,
                                            .dplink = 1},
            [&](const auto& q, auto done) { sdk.loadFullScreenVideoAd(q, done); });
        return r ? loaded(*r, r->fullScreenVideoData) : Loaded{};
    }
    if (call == "loadNativeAd") {
        // A self-rendered placement has to ask for the app's own rendering; the other native rows
        // ask for the SDK's template.
        const bool host = placement.answer == TestPlacementAnswer::nativeSelfRendered;
        // The feed row is recognized by its id rather than its answer and asks for three images,
        // where the other native rows ask for one.
        const std::int64_t images = id == "test-feed-native" ? 3 : 1;
        const auto r = await<QORNativeAdLoadResult>(
            QORNativeAdLoadRequest{
                .mediaSiteId = id,
                .tagId = "",
                .width = 1080,
                .height = 607,
                .imageCount = images,
                .bidfloor = std::nullopt,
                .dplink = 1,
                .renderMode = host ? QORNativeAdRenderMode::appNative : QORNativeAdRenderMode::sdkTemplate},
            [&](const auto& q, auto done) { sdk.loadNativeAd(q, done); });
        if (!r) return {};
        const auto& decision = r->nativeData ? r->nativeData->strategyDecision : std::nullopt;
        // The style is the one the SDK decided on for the bid, such as "DOUBLE_IMAGE" for the
        // styled row, and is empty when no decision came with the data.
        return loaded(*r, r->nativeData, decision ? std::string(toString(decision->displayStyle)) : "");
    }
    if (call == "loadPosterAd") {
        const auto r = await<QORPosterAdLoadResult>(
            QORPosterAdLoadRequest{
                .mediaSiteId = id, .tagId = "", .width = 720, .height = 1280, .bidfloor = std::nullopt, .dplink = 1},
            [&](const auto& q, auto done) { sdk.loadPosterAd(q, done); });
        return r ? loaded(*r, r->posterData) : Loaded{};
    }
    // Reached when a row names a call without a branch above. Success stays false and the error
    // carries the name, so a new kind of load call in the table fails the test until a branch is
    // added.
    return Loaded{.error = "no such load call: " + std::string(call)};
}

// The test service as qor-ad-service runs it, and an SDK object started against it the way a host's is.
struct PlacementHost {
    // The service is started first because the table's answers and the SDK configuration depend on
    // its address. With `sdkV2` the same service is also configured as the second-generation
    // route.
    explicit PlacementHost(bool sdkV2) {
        service.start();
        answerTestPlacements(service);
        QORConfiguration configuration = configurationFor(service.baseUrl());
        if (sdkV2) {
            configuration.sdkV2Enabled = true;
            configuration.sdkV2BaseURL = service.baseUrl();
            configuration.sdkV2TestMode = true;
            // Taken from the service's own settings, so that both sides hold the same token
            // without repeating it here.
            configuration.authToken = service.sdkV2().settings().authToken;
        }
        Received<Result<void>> started;
        sdk->initialize(configuration, started.callback());
        // Initialization reports through a callback. Waiting for it here lets a test load an ad as
        // soon as the host is constructed.
        started.waitFor(1);
    }
    // The SDK is shut down while the service still answers; in the other order, requests still
    // under way could lose their server.
    ~PlacementHost() {
        sdk->shutdown();
        service.stop();
    }
    EmbeddedAdService service;
    // Declared after the service, so it is created later and released earlier. It already exists
    // when the constructor's body runs.
    std::shared_ptr<QORSdk> sdk = QORSdk::make();
};

// Every named placement fills with the format and variant its row names, its pictures, clips and tracking on the
// service itself.
TEST(TestPlacementsTest, EveryPlacementFillsWithItsFormatAndVariant) {
    // The bid id tells which answer of the service arrived, and the variant tells how the SDK read
    // it.
    struct Expected {
        const char* bidId;
        const char* variant;
    };
    // Keyed by placement id. Several native rows share "bid-2", so the bid id alone does not tell
    // them apart: the styled row differs from the card row by "DOUBLE_IMAGE" against "DEFAULT".
    const std::map<std::string, Expected> expected = {
        {"test-splash-picture", {"a", ""}},
        {"test-splash-video", {"splash-video", ""}},
        {"test-banner-standard", {"banner-appImage", "singleImage"}},
        {"test-banner-carousel", {"banner-multiImage", "carousel"}},
        {"test-banner-video", {"banner-video", "video"}},
        {"test-banner-mraid", {"banner-mraid", "html"}},
        {"test-banner-medium", {"banner-appTallImage", "singleImage"}},
        {"test-interstitial-picture", {"interstitial-appImage", ""}},
        {"test-interstitial-video", {"interstitial-video", ""}},
        {"test-rewarded-video", {"rewarded-1", ""}},
        {"test-video-standard", {"bid-v", ""}},
        {"test-video-fullscreen", {"bid-v", ""}},
        {"test-native-card", {"bid-2", "DEFAULT"}},
        {"test-native-compact", {"bid-2", "DEFAULT"}},
        {"test-native-styled", {"bid-2", "DOUBLE_IMAGE"}},
        {"test-native-wrapper", {"bid-2", "DEFAULT"}},
        {"test-native-selfrendered", {"native-app-1", "DEFAULT"}},
        {"test-poster-portrait", {"poster-1", ""}},
        {"test-feed-native", {"bid-2", "DEFAULT"}},
        {"test-instream-pod", {"v2-video-1", "2 pod ads"}},
        {"test-immersive-pager", {"bid-v", ""}},
        {"test-bidding-winner", {"bid-2", "DEFAULT"}},
    };
    // The choice of route is part of the configuration given at initialization, so two hosts are
    // needed: one with the second-generation route for the instream pod and one without it for the
    // other rows.
    PlacementHost json(false);
    PlacementHost sdkV2(true);
    for (const TestPlacement& placement : testPlacements()) {
        SCOPED_TRACE(placement.id);
        const auto want = expected.find(placement.id);
        // Stops the test here because the lines below dereference `want`. A row added to the table
        // needs an entry in the map.
        ASSERT_NE(want, expected.end()) << "a row without an expectation";
        PlacementHost& host = placement.answer == TestPlacementAnswer::instreamPod ? sdkV2 : json;
        const Loaded got = loadPlacement(*host.sdk, placement);
        EXPECT_TRUE(got.success) << got.error;
        EXPECT_EQ(got.bidId, want->second.bidId);
        EXPECT_EQ(got.variant, want->second.variant);
    }
    // The loop proves that the rows have expectations. With unique ids, equal sizes also prove the
    // reverse: no expectation is left over for a row that is gone.
    EXPECT_EQ(expected.size(), testPlacements().size());
    // Every ad request was for a listed placement, and none was answered by ad type.
    for (const auto& request : json.service.adRequests()) EXPECT_NE(findTestPlacement(request.placement), nullptr);
}

// A video's clip as the media route serves it with the creatives on, and the creatives' file of that name.
std::string servedClip(const std::string& url) {
    // The URL has to contain the media route's prefix. What follows it, up to a question mark, is
    // the clip's path: "a.mp4?x=1" after the prefix becomes "a.mp4", and without a query the whole
    // rest is kept.
    const std::string_view prefix = EmbeddedMediaRoute::kPrefix;
    const auto path = url.substr(url.find(prefix) + prefix.size());
    // The clip is looked up in a fresh Creatives object in this process; nothing is fetched over
    // HTTP.
    const auto clip = Creatives{}.clip(path.substr(0, path.find('?')));
    return clip ? std::string(clip->begin(), clip->end()) : std::string{};
}
std::string creativeFile(const std::string& name) {
    // Binary mode keeps the bytes as they are on platforms that translate line ends in text files.
    std::ifstream in(Creatives::sourceFolder() / name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Full-screen shows get a portrait clip, not the video slot's landscape one cropped to its middle; the pod's words
// are those of the advertiser whose clip it plays.
TEST(TestPlacementsTest, FullScreenAndPodVideosAreTheirAdvertisersClipsInTheirShape) {
    PlacementHost json(false);
    const auto slot = await<QORVideoAdLoadResult>(QORVideoAdLoadRequest{.mediaSiteId = "test-video-standard",
                                                                        .tagId = "",
                                                                        .width = 1280,
                                                                        .height = 720,
                                                                        .imageCount = 1,
                                                                        .bidfloor = std::nullopt,
                                                                        .dplink = 1},
                                                  [&](const auto& q, auto done) { json.sdk->loadVideoAd(q, done); });
    const auto full = await<QORFullScreenVideoAdLoadResult>(
        QORFullScreenVideoAdLoadRequest{.mediaSiteId = "test-video-fullscreen",
                                        .tagId = "",
                                        .width = 1080,
                                        .height = 1920,
                                        .imageCount = 1,
                                        .bidfloor = std::nullopt,
                                        .dplink = 1},
        [&](const auto& q, auto done) { json.sdk->loadFullScreenVideoAd(q, done); });
    // Covers both the results and their data, which the lines below dereference without further
    // checks.
    ASSERT_TRUE(slot && slot->videoData && full && full->fullScreenVideoData);
    const auto& portrait = full->fullScreenVideoData->videoAsset;
    // An answer without sizes compares 0 with 0 and fails, so it cannot pass for a portrait clip.
    EXPECT_LT(portrait.width.value_or(0), portrait.height.value_or(0));
    EXPECT_EQ(servedClip(slot->videoData->videoAsset.url), creativeFile("ad-running-8s.mp4"));
    // The same advertiser's clip in its tall cut; the landscape slot above has to get the other
    // file.
    EXPECT_EQ(servedClip(portrait.url), creativeFile("ad-running-tall-8s.mp4"));

    // The pod is loaded with the second-generation route on, as in the test of the whole table.
    PlacementHost sdkV2(true);
    const auto pod = await<QORVideoAdLoadResult>(QORVideoAdLoadRequest{.mediaSiteId = "test-instream-pod",
                                                                       .tagId = "",
                                                                       .width = 1080,
                                                                       .height = 1920,
                                                                       .imageCount = 1,
                                                                       .bidfloor = std::nullopt,
                                                                       .dplink = 1},
                                                 [&](const auto& q, auto done) { sdkV2.sdk->loadVideoAd(q, done); });
    ASSERT_TRUE(pod && pod->videoData);
    // Kept in a named variable because the iterator found below points into it.
    const auto brands = creativeBrands();
    // The test does not fix which advertiser the pod plays. It finds the brand by the title that
    // arrived, then requires clip, company name and call to action to belong to that same brand.
    const auto brand =
        std::ranges::find_if(brands, [&](const CreativeBrand& b) { return pod->videoData->title == b.name; });
    ASSERT_NE(brand, brands.end()) << pod->videoData->title;
    // The file name is built from the brand's key: "running" would give "ad-running-8s.mp4".
    EXPECT_EQ(servedClip(pod->videoData->videoAsset.url), creativeFile("ad-" + std::string(brand->key) + "-8s.mp4"));
    // The advertiser is the brand's name followed by the Chinese suffix for a limited company.
    EXPECT_EQ(pod->videoData->rawBid->advertiser, std::string(brand->name) + "有限公司");
    EXPECT_EQ(pod->videoData->callToAction, brand->action);
}

// Ids outside the table keep the answers by ad type that hosts written before the table rely on.
TEST(TestPlacementsTest, OtherPlacementsAreAnsweredByAdType) {
    PlacementHost host(false);
    const auto banner =
        await<QORBannerAdLoadResult>(QORBannerAdLoadRequest{"host-banner", "", QORBannerSize::banner320x50},
                                     [&](const auto& q, auto done) { host.sdk->loadBannerAd(q, done); });
    ASSERT_TRUE(banner && banner->isSuccess());
    const auto interstitial = await<QORInterstitialAdLoadResult>(
        QORInterstitialAdLoadRequest("host-interstitial", "", {390, 844}, 1, std::nullopt, 1, 5, 30, {}),
        [&](const auto& q, auto done) { host.sdk->loadInterstitialAd(q, done); });
    ASSERT_TRUE(interstitial && interstitial->isSuccess());
    // The same bid id as the picture row of the table expects. An absent id compares unequal to
    // the text and fails too.
    EXPECT_EQ(interstitial->interstitialData->rawBid->id, "interstitial-appImage");
}

// The picture banners, shown in a phone-sized window on the manual clock, are exposed once, and their show URL
// reaches the service.
TEST(TestPlacementsTest, PictureBannersAreShownAndExposed) {
    // Counts instead of setting a flag, so that a second exposure of the same banner would be
    // noticed.
    struct Exposures final : QORBannerAdDelegate {
        void bannerAdDidExpose(const QORBannerDisplayModel&) override { ++count; }
        int count = 0;
    };
    PlacementHost host(false);
    // The manual clock starts at the present readings, so times taken while the host started do
    // not lie ahead of it. It is created after the host, whose initialization therefore runs on
    // the ordinary clock.
    auto clock = std::make_shared<platform::ManualClock>(platform::Clock::current()->now(),
                                                         platform::Clock::current()->uptimeNanos());
    // Declared after the host and so destroyed before it, which ends the manual clock's scope
    // before the SDK shuts down.
    platform::ScopedClock scoped(clock);
    for (const char* id : {"test-banner-standard", "test-banner-carousel"}) {
        SCOPED_TRACE(id);
        const auto loaded =
            await<QORBannerAdLoadResult>(QORBannerAdLoadRequest{id, "", QORBannerSize::banner320x50},
                                         [&](const auto& q, auto done) { host.sdk->loadBannerAd(q, done); });
        ASSERT_TRUE(loaded && loaded->bannerData);
        auto window = platform::ui::Window::make({0, 0, 390, 844});
        window->makeKeyAndVisible();
        // 35 points on either side of a width of 320 fill the window's 390, so the slot is centred
        // and wholly on screen.
        auto slot = platform::ui::View::make(platform::ui::Rect{35, 120, 320, 250});
        window->addSubview(slot);
        const auto delegate = std::make_shared<Exposures>();
        const auto view =
            host.sdk->showBannerAd(*loaded->bannerData, slot, delegate, QORBannerAdView::defaultExposureConfig);
        ASSERT_NE(view, nullptr);
        // Gives the banner its frame before its visibility is measured.
        window->layoutIfNeeded();
        // Pictures come over the loopback connection in real time; the exposure is measured on the clock.
        platform::MainLoop::shared().runUntil([&] { return view->mediaReadyForExposure(); }, 10);
        // At most 30 steps of 0.1 seconds, which is 3 seconds on the manual clock. Advancing in
        // small steps and settling the jobs after each lets timers that depend on one another run
        // in turn. The loop ends at the first exposure.
        for (int step = 0; step < 30 && delegate->count == 0; ++step) {
            clock->advance(0.1);
            settleClockJobs();
        }
        // Zero means the 3 seconds ran out.
        EXPECT_EQ(delegate->count, 1);
        // The banner is taken down and the main loop drained before the window goes out of scope,
        // so leftover jobs do not run into the next banner's turn.
        host.sdk->destroyBannerAd(view);
        platform::MainLoop::shared().drain();
    }
    // The show URLs travel over HTTP and may arrive after the delegate was told, so the main loop
    // keeps running until two have arrived, one for each banner, or the time limit ends the wait.
    platform::MainLoop::shared().runUntil(
        [&] {
            // Starts from zero at each poll because trackingHits gives the whole list again, not
            // just the new hits.
            std::size_t shows = 0;
            for (const auto& hit : host.service.trackingHits()) shows += hit.path == "/track/show" ? 1 : 0;
            return shows >= 2;
        },
        10);
    // Counted anew because the wait also ends on its time limit or with more than two hits; the
    // exact comparison catches both.
    std::size_t shows = 0;
    for (const auto& hit : host.service.trackingHits()) shows += hit.path == "/track/show" ? 1 : 0;
    EXPECT_EQ(shows, 2u);
}

// The full-screen shows of the examples in a window made as theirs is, the host setting no insets: the window has
// the safe area of the phone of its size, and every control and text of each ad keeps inside it.
TEST(TestPlacementsTest, FullScreenShowsInAHostsOwnWindowKeepTheirControlsInsideThePhonesSafeArea) {
    PlacementHost host(false);
    QORSdk& sdk = *host.sdk;
    const auto splash = [&](const char* id) {
        return await<QORSplashAdLoadResult>(
            QORSplashAdLoadRequest(id, "", {390, 844}, 1, std::nullopt, 1, 5.0, 5, 10.0, std::nullopt),
            [&](const auto& q, auto done) { sdk.loadSplashAd(q, done); });
    };
    const auto interstitial = [&](const char* id) {
        return await<QORInterstitialAdLoadResult>(
            QORInterstitialAdLoadRequest(id, "", {390, 844}, 1, std::nullopt, 1, 5, 30, {}),
            [&](const auto& q, auto done) { sdk.loadInterstitialAd(q, done); });
    };
    const auto rewarded =
        await<QORRewardedVideoLoadResult>(QORRewardedVideoLoadRequest("test-rewarded-video", "", {1080, 1920}, 1,
                                                                      std::nullopt, 1, 6, 60, 5, std::nullopt),
                                          [&](const auto& q, auto done) { sdk.loadRewardedVideoAd(q, done); });
    const auto fullScreen =
        await<QORFullScreenVideoAdLoadResult>(QORFullScreenVideoAdLoadRequest{.mediaSiteId = "test-video-fullscreen",
                                                                              .tagId = "",
                                                                              .width = 1080,
                                                                              .height = 1920,
                                                                              .imageCount = 1,
                                                                              .bidfloor = std::nullopt,
                                                                              .dplink = 1},
                                              [&](const auto& q, auto done) { sdk.loadFullScreenVideoAd(q, done); });
    // await blocks, so the six ads are loaded before the first window exists and the shows below
    // do not wait for the network.
    const auto pictureSplash = splash("test-splash-picture");
    const auto videoSplash = splash("test-splash-video");
    const auto pictureInterstitial = interstitial("test-interstitial-picture");
    const auto videoInterstitial = interstitial("test-interstitial-video");
    // The functions below dereference these results without checks of their own, so a failed load
    // has to end the test here.
    ASSERT_TRUE(rewarded && rewarded->rewardedData && fullScreen && fullScreen->fullScreenVideoData);
    ASSERT_TRUE(pictureSplash && pictureSplash->splashData && videoSplash && videoSplash->splashData);
    ASSERT_TRUE(pictureInterstitial && pictureInterstitial->interstitialData && videoInterstitial &&
                videoInterstitial->interstitialData);

    using Show = std::function<std::shared_ptr<platform::ui::ViewController>(platform::ui::ViewController&)>;
    // The functions capture the loaded results by reference and run within this test, while those
    // are alive. The empty braces pass no delegate.
    const std::vector<std::pair<const char*, Show>> shows{
        {"rewarded video",
         [&](platform::ui::ViewController& page) {
             return sdk.showRewardedVideoAd(*rewarded->rewardedData, page, {},
                                            QORRewardedVideoAdView::initialExposureConfig);
         }},
        {"full-screen video",
         [&](platform::ui::ViewController& page) {
             return sdk.showFullScreenVideoAd(*fullScreen->fullScreenVideoData, page, {},
                                              QORVideoAdView::initialExposureConfig);
         }},
        {"picture splash",
         [&](platform::ui::ViewController& page) {
             return sdk.showSplashAd(*pictureSplash->splashData, page, {}, QORSplashAdView::initialExposureConfig);
         }},
        {"video splash",
         [&](platform::ui::ViewController& page) {
             return sdk.showSplashAd(*videoSplash->splashData, page, {}, QORSplashAdView::initialExposureConfig);
         }},
        {"picture interstitial",
         [&](platform::ui::ViewController& page) {
             return sdk.showInterstitialAd(*pictureInterstitial->interstitialData, page, {},
                                           QORInterstitialAdView::initialExposureConfig);
         }},
        {"video interstitial",
         [&](platform::ui::ViewController& page) {
             return sdk.showInterstitialAd(*videoInterstitial->interstitialData, page, {},
                                           QORInterstitialAdView::initialExposureConfig);
         }},
    };
    // The insets are 47 points at the top and 34 at the bottom: the height is 844 - 47 - 34 = 763,
    // so the area reaches from y = 47 to y = 810 over the full width.
    const platform::ui::Rect safe{0, 47, 390, 844 - 47 - 34};
    for (const auto& [name, show] : shows) {
        SCOPED_TRACE(name);
        // A new window and page for each ad, so that nothing of the previous show can count as a
        // part of this one.
        auto window = platform::ui::Window::make({0, 0, 390, 844});
        auto page = std::make_shared<platform::ui::ViewController>();
        window->setRootViewController(page);
        window->makeKeyAndVisible();
        const auto shown = show(*page);
        ASSERT_NE(shown, nullptr);
        // Frames have to be final before the parts are measured against the safe area.
        window->layoutIfNeeded();
        // Compared with an empty list instead of asking for emptiness, so that a failure prints
        // the parts that lie outside.
        EXPECT_EQ(partsOutsideSafeArea(shown->view(), safe), std::vector<std::string>{});
        // Dismissed without animation and drained while the page and window still exist.
        shown->dismiss(false, nullptr);
        platform::MainLoop::shared().drain();
    }
}

}  // namespace
}  // namespace qor::testkit
