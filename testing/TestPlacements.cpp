/*
 * Holds one constant table of test placements and derives from it both a Markdown reference table
 * and the answers of the embedded ad service, so a new row reaches both. answerTestPlacements()
 * walks the table twice: first it sets an ad answer for each placement, chosen by answerOf() from
 * the row's answer kind, and a strategy for the kinds that need one; then it fills the settings of
 * the second-generation service for the in-stream pod. The rows have static storage, so the spans
 * and pointers handed out stay valid for the whole run.
 */
#include "testing/TestPlacements.h"

#include <algorithm>
#include <iterator>

#include "testing/Creatives.h"
#include "testing/EmbeddedAdService.h"

namespace qor::testkit {

namespace {

using enum TestPlacementAnswer;

// Each row gives the id, the format, what it shows, the load call, the field the id goes in,
// further settings and the answer kind. The texts go into a Markdown table as they are, so they
// must not contain a vertical bar. The id must be unique, because lookups stop at the first match
// and answers are set by id. Row order is the order of the printed table.
constexpr TestPlacement kPlacements[] = {
    {"test-splash-picture", "splash", "a full-screen picture with a skip countdown", "loadSplashAd", "mediaSiteId",
     "size 390 x 844", splashPicture},
    {"test-splash-video", "splash", "a video over its cover picture", "loadSplashAd", "mediaSiteId", "size 390 x 844",
     splashVideo},
    {"test-banner-standard", "banner", "a picture with the advertised app", "loadBannerAd", "mediaSiteId",
     "size `banner320x50`; any surface appearance", bannerImage},
    {"test-banner-carousel", "banner", "three pictures in turn", "loadBannerAd", "mediaSiteId", "size `banner320x50`",
     bannerCarousel},
    {"test-banner-video", "banner", "a video over its cover picture", "loadBannerAd", "mediaSiteId",
     "size `banner320x50`", bannerVideo},
    {"test-banner-mraid", "banner", "an MRAID page in the banner's web view", "loadBannerAd", "mediaSiteId",
     "size `banner320x50`", bannerMraid},
    {"test-banner-medium", "banner", "the picture banner at 300 x 250", "loadBannerAd", "mediaSiteId",
     "size `banner320x50`; a 300-point slot, view: `setPresentationHeight(250)`", bannerMediumImage},
    {"test-interstitial-picture", "interstitial", "a picture with the advertised app and its icon",
     "loadInterstitialAd", "mediaSiteId", "size 390 x 844", interstitialPicture},
    {"test-interstitial-video", "interstitial", "a video with a poster and quartile tracking", "loadInterstitialAd",
     "mediaSiteId", "size 390 x 844", interstitialVideo},
    {"test-rewarded-video", "rewarded video", "a video that rewards on completion, skippable after 5 s",
     "loadRewardedVideoAd", "mediaSiteId", "size 1080 x 1920", rewardedVideo},
    {"test-video-standard", "video", "a video in the host's slot", "loadVideoAd", "mediaSiteId", "size 1280 x 720",
     video},
    {"test-video-fullscreen", "full-screen video", "a video over the whole screen", "loadFullScreenVideoAd",
     "mediaSiteId", "size 1080 x 1920", fullScreenVideo},
    {"test-native-card", "native", "the SDK's standard card: pictures, title, call to action", "loadNativeAd",
     "mediaSiteId", "size 1080 x 607, 1 image, render mode `sdkTemplate`", nativeTemplate},
    {"test-native-compact", "native", "the standard card kept within 200 points", "loadNativeAd", "mediaSiteId",
     "as test-native-card; view: `setMaximumHeight(200)`", nativeTemplate},
    {"test-native-styled", "native", "the styled layout of two pictures", "loadNativeAd", "mediaSiteId",
     "as test-native-card; the strategy gives it display style `DOUBLE_IMAGE`", nativeStyled},
    {"test-native-wrapper", "native", "the standard card in the declarative wrapper", "loadNativeAd", "mediaSiteId",
     "as test-native-card; shown through `QORNativeAdSwiftUIView`", nativeTemplate},
    {"test-native-selfrendered", "native", "advertiser, icon, cover and call to action for the host to draw",
     "loadNativeAd", "mediaSiteId", "size 1080 x 607, render mode `appNative`", nativeSelfRendered},
    {"test-poster-portrait", "poster", "one portrait picture with a landing page", "loadPosterAd", "mediaSiteId",
     "size 720 x 1280", poster},
    {"test-feed-native", "feed", "a native ad of three pictures for the feed layout", "loadNativeAd", "mediaSiteId",
     "size 1080 x 607, 3 images; laid out with `FeedStyleMatcher`", nativeTemplate},
    {"test-instream-pod", "in-stream", "a pod of two videos, each with a 300 x 250 companion", "loadVideoAd",
     "mediaSiteId",
     "size 1080 x 1920; second-generation protocol on (`sdkV2Enabled`, `sdkV2BaseURL` the service, "
     "`sdkV2TestMode`, `authToken` \"embedded-auth-token\")",
     instreamPod},
    {"test-immersive-pager", "immersive", "a portrait video for one page of the pager", "loadVideoAd", "mediaSiteId",
     "size 1080 x 1920; one load per page", immersiveVideo},
    {"test-bidding-winner", "bidding", "two priced bids; the SDK takes the higher one", "loadNativeAd", "mediaSiteId",
     "size 1080 x 607, 1 image, render mode `sdkTemplate`", biddingWinner},
};

}  // namespace

std::span<const TestPlacement> testPlacements() { return kPlacements; }

// Compares the text, not the pointers, since id is a string_view. The match is exact and
// case-sensitive; an unknown or empty id gives null, which the caller must check.
const TestPlacement* findTestPlacement(std::string_view id) {
    const auto found = std::ranges::find_if(kPlacements, [&](const TestPlacement& p) { return id == p.id; });
    return found == std::end(kPlacements) ? nullptr : &*found;
}

// Builds a header and one line per row. The first row gives test-splash-picture, splash, its
// description, loadSplashAd, .mediaSiteId and size 390 x 844; the dot before the id field is added
// here, not stored in the table.
std::string testPlacementsMarkdown() {
    std::string table =
        "| Placement | Format | Shows | Load call | Id in | Also needs |\n"
        "|---|---|---|---|---|---|\n";
    for (const TestPlacement& p : kPlacements) {
        table += std::string("| `") + p.id + "` | " + p.format + " | " + p.shows + " | `" + p.loadCall + "` | `." +
                 p.idField + "` | " + p.settings + " |\n";
    }
    return table;
}

namespace {

using Fixture = EmbeddedAdService::Fixture;
using Banner = EmbeddedAdService::BannerFixture;
using Interstitial = EmbeddedAdService::InterstitialFixture;

// The in-stream pod's clip on the media route; its words are its advertiser's.
constexpr const char* kPodClip = "instream/pod.mp4";

// A portrait video placement of the second-generation configuration.
constexpr std::int64_t kVideoAdFormat = 9;

// Maps a row's answer kind to the service's fixture. There is no default label, so a compiler that
// checks switches over enums can point out a new kind without a case; the return after the switch
// covers a value outside the enum.
EmbeddedAdService::Answer answerOf(EmbeddedAdService& service, const TestPlacement& placement) {
    switch (placement.answer) {
        case splashPicture: return service.splashAnswerHere();
        case splashVideo: return service.splashVideoAnswerHere();
        case bannerImage: return service.bannerAnswerHere(Banner::appImage);
        case bannerMediumImage: return service.bannerAnswerHere(Banner::appTallImage);
        case bannerCarousel: return service.bannerAnswerHere(Banner::multiImage);
        case bannerVideo: return service.bannerAnswerHere(Banner::video);
        case bannerMraid: return service.bannerAnswerHere(Banner::mraid);
        case interstitialPicture: return service.interstitialAnswerHere(Interstitial::appImage);
        case interstitialVideo: return service.interstitialAnswerHere(Interstitial::video);
        case rewardedVideo: return service.rewardedFillHere();
        case fullScreenVideo: return service.fullScreenVideoFillHere();
        case nativeSelfRendered: return service.appNativeAnswerHere();
        case poster: return service.posterAnswerHere();
        // Over the JSON route, the pod's placement gets a single video.
        case video:
        case immersiveVideo:
        case instreamPod: return service.videoFillHere();
        // Two image bids of one seat, priced apart.
        case nativeTemplate:
        // The styled placement gets the same bids as the template ones; its difference is the
        // strategy set in answerTestPlacements().
        case nativeStyled:
        case biddingWinner: return service.servedHere(EmbeddedAdService::answer(Fixture::fill));
    }
    return service.servedHere(EmbeddedAdService::answer(Fixture::fill));
}

}  // namespace

void answerTestPlacements(EmbeddedAdService& service) {
    // The answer set without a placement id is the same fill that the template placements get.
    service.setAdAnswer(service.servedHere(EmbeddedAdService::answer(Fixture::fill)));
    for (const TestPlacement& placement : kPlacements) {
        service.setPlacementAnswer(placement.id, answerOf(service, placement));
        // Chosen by answer kind rather than by id, so another row of the same kind gets its
        // strategy too. Other kinds are given no strategy of their own here.
        if (placement.answer == rewardedVideo) {
            service.setStrategyAnswer(placement.id, EmbeddedAdService::rewardedStrategyAnswer(placement.id));
        } else if (placement.answer == nativeStyled) {
            service.setStrategyAnswer(placement.id,
                                      EmbeddedAdService::nativeStrategyAnswer(placement.id, "DOUBLE_IMAGE"));
        }
    }
    service.sdkV2().update([&](EmbeddedSDKV2Service::Settings& settings) {
        settings.trackingBase = service.trackingBaseUrl() + "/v2";
        settings.videoURL = service.mediaUrl(kPodClip);
        // Looked up with the same constant as the video URL above, so the title, advertiser and
        // action belong to the clip that is served.
        const CreativeWords words = Creatives::wordsFor(kPodClip);
        settings.videoTitle = words.title;
        settings.videoDescription = words.description;
        settings.videoAdvertiser = words.advertiser;
        settings.videoAction = words.action;
        for (const TestPlacement& placement : kPlacements) {
            // Only the pod is set up on this protocol. Together with the loop above,
            // test-instream-pod has two answers: a single video through setPlacementAnswer() and
            // the videoPod fixture here.
            if (placement.answer != instreamPod) continue;
            QORSDKV2PlacementSummary summary;
            summary.placementId = placement.id;
            summary.adFormat = kVideoAdFormat;
            summary.deepLinkAllowed = true;
            // summary is moved from here, so the next line takes the id from the table row. This
            // line appends to the list, while the next one sets the entry under its id.
            settings.placements.push_back(std::move(summary));
            settings.adsByPlacement[placement.id] = EmbeddedSDKV2Service::AdsFixture::videoPod;
        }
    });
}

}  // namespace qor::testkit
