// Internal: the named placements of the test ad service.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace qor::testkit {

class EmbeddedAdService;

// What the test ad service answers a named placement with.
enum class TestPlacementAnswer {
    splashPicture,
    splashVideo,
    bannerImage,
    bannerMediumImage,
    bannerCarousel,
    bannerVideo,
    bannerMraid,
    interstitialPicture,
    interstitialVideo,
    rewardedVideo,
    video,
    fullScreenVideo,
    nativeTemplate,
    nativeStyled,
    nativeSelfRendered,
    poster,
    instreamPod,
    immersiveVideo,
    biddingWinner,
};

// One named placement of the test ad service (qor-ad-service): a format and variant the SDK shows, and how a host
// asks for it. The ids are what hosts and examples are written against: rows are added, never renamed.
struct TestPlacement {
    const char* id;
    const char* format;
    const char* shows;
    // The SDK call that loads it; the placement id goes into the request's `idField`.
    const char* loadCall;
    const char* idField;
    // What else the request, the configuration or the view needs for this variant; "-" for nothing.
    const char* settings;
    TestPlacementAnswer answer;
};

std::span<const TestPlacement> testPlacements();
// Nothing when `id` names no row.
const TestPlacement* findTestPlacement(std::string_view id);
// The table as Markdown, one row per placement, as `qor-ad-service --list` prints it and docs/PLACEMENTS.md shows it.
std::string testPlacementsMarkdown();
// Makes `service` (started) answer every placement of the table, over the JSON route and, for the formats that use
// it, the second-generation route, with its pictures, clips and tracking on the service itself.
void answerTestPlacements(EmbeddedAdService& service);

}  // namespace qor::testkit
