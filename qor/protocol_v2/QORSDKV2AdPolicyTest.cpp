/*
 * Checks the placement policy without the runtime, by passing hand-made snapshots to the
 * two-argument resolvePlacementPolicy. A table covers the paths through format, style, material
 * and deep-link checks; a second test looks at what the refusals carry, and a third calls the
 * selection helpers directly. The small builders share the placement id "p1", so a request finds
 * its placement unless a test changes the id.
 */
#include <gtest/gtest.h>

#include "qor/protocol_v2/QORSDKV2AdCodec.h"

namespace qor {
namespace {

using Mode = QORAdRenderMode;
using Style = QORSDKDisplayStyle;
namespace Codec = QORSDKV2AdCodec;

// API ad types: 1 native, 2 splash, 3 banner, 4 rewarded video, 5 interstitial, 6 video, 9 draw.
AdLoadRequest request(std::int64_t apiType, Mode mode, std::int64_t imageCount = 1, std::int64_t dplink = 0) {
    // "p1" must equal the id set in summary(), and "imp-9" is the request id the refusal test
    // looks for. The image count defaults to 1, so an automatic request prefers static material
    // unless a case passes 0.
    return AdLoadRequest("p1", apiType, "imp-9", "", 640, 100, imageCount, std::nullopt, dplink, "", mode);
}

// A list left out is empty and means no restriction, so a case names only the limits it is about.
// deepLinkAllowed keeps its default, and the deep-link refusal case relies on that default being
// false.
QORSDKV2PlacementSummary summary(std::int64_t adFormat, std::vector<std::int64_t> templates = {},
                                 std::vector<std::int64_t> modes = {}, std::vector<std::string> mimes = {},
                                 std::string displayStyle = "") {
    QORSDKV2PlacementSummary s;
    s.placementId = "p1";
    s.adFormat = adFormat;
    s.templateStyles = std::move(templates);
    s.renderModes = std::move(modes);
    s.mimeTypes = std::move(mimes);
    s.displayStyle = std::move(displayStyle);
    return s;
}

// The expiry of 0 does not matter here, because the policy reads only the placements.
QORSDKV2ConfigSnapshot snapshotOf(std::vector<QORSDKV2PlacementSummary> placements) {
    return QORSDKV2ConfigSnapshot{
        .version = "v1", .cacheTTLSeconds = 60, .placements = std::move(placements), .expiresAtMilliseconds = 0};
}

// Holds the derived values only; the placement in the result is compared with the case's own
// summary instead.
struct Expected {
    std::int64_t adFormat;
    std::int64_t templateStyle;
    std::int64_t renderMode;
    bool isVideo;
    std::string mimeType;
    Style style = Style::defaultStyle;
};

// A case is either a success or a refusal: `refusal` is read only when `expected` is absent.
struct PolicyCase {
    const char* name;
    AdLoadRequest request;
    QORSDKV2PlacementSummary summary;
    std::optional<Expected> expected;  // absent: refused with `refusal`
    std::string refusal;
};

// Each row runs the whole resolution, so an expected value shows the combined effect of the style,
// MIME, template and mode choices.
TEST(QORSDKV2AdPolicyTest, ResolutionTable) {
    // Leaves the style permission at its default, which the image-style rows need; noStyle below
    // switches it off to show that the same placement text then has no effect.
    AdLoadRequest allowsStyle = request(1, Mode::automatic, 1);
    AdLoadRequest appNativeStyle = request(1, Mode::appNative, 1);
    AdLoadRequest noStyle = request(1, Mode::automatic, 1);
    noStyle.allowsSDKDisplayStyle = false;
    // Expected codes follow the order of the candidates, not that of the placement's lists. For
    // draw with vast the templates tried are 13, 5, 15; the placement allows 5 and 13, so 13 wins,
    // and the only vast mode is 5. For banner html the templates 18, 1 meet 1 and 4, which leaves
    // 1. Two images on an interstitial leave template 7 alone, and directImage gives mode 8.
    const std::vector<PolicyCase> cases = {
        {"format 0 takes a banner request on any placement and skips the deep-link check",
         request(3, Mode::automatic, 1, 1), summary(0), Expected{2, 18, 1, false, "image/jpeg"}, ""},
        {"splash, automatic, no images: video is preferred", request(2, Mode::automatic, 0), summary(1),
         Expected{1, 15, 7, true, "video/mp4"}, ""},
        {"splash, automatic, one image: static", request(2, Mode::automatic, 1), summary(1),
         Expected{1, 1, 1, false, "image/jpeg"}, ""},
        {"splash, no images, but the placement takes no video: static", request(2, Mode::automatic, 0),
         summary(1, {}, {}, {"image/png"}), Expected{1, 1, 1, false, "image/png"}, ""},
        {"rewarded video with html", request(4, Mode::html), summary(5), std::nullopt,
         "placement has no compatible template/render mode intersection"},
        {"rewarded video, automatic", request(4, Mode::automatic), summary(5, {}, {}, {"APPLICATION/X-MPEGURL"}),
         Expected{5, 15, 7, true, "application/x-mpegurl"}, ""},
        {"draw, vast", request(9, Mode::vast), summary(7, {5, 13}), Expected{7, 13, 5, true, "video/mp4"}, ""},
        {"banner mraid, capital text/html", request(3, Mode::mraid), summary(2, {}, {}, {"TEXT/HTML"}),
         Expected{2, 18, 4, false, "text/html"}, ""},
        {"banner mraid, image only", request(3, Mode::mraid), summary(2, {}, {}, {"image/png"}), std::nullopt,
         "placement has no compatible template/render mode intersection"},
        {"banner html with templates", request(3, Mode::html), summary(2, {1, 4}, {3}),
         Expected{2, 1, 3, false, "text/html"}, ""},
        {"native, three images", request(1, Mode::sdkTemplate, 3), summary(3, {}, {}, {"image/webp", "image/gif"}),
         Expected{3, 2, 1, false, "image/webp"}, ""},
        {"interstitial, two images, directImage", request(5, Mode::directImage, 2), summary(4, {7}),
         Expected{4, 7, 8, false, "image/jpeg"}, ""},
        {"native, app-rendered", request(1, Mode::appNative), summary(3, {4, 9}, {2, 6}),
         Expected{3, 4, 2, false, "image/jpeg"}, ""},
        {"splash, sdkTemplate, no image type: video", request(2, Mode::sdkTemplate), summary(1, {}, {}, {"video/webm"}),
         Expected{1, 15, 1, true, "video/webm"}, ""},
        {"native, image style, placement app-rendered only", allowsStyle, summary(3, {}, {2}, {}, "DOUBLE_IMAGE"),
         std::nullopt, "Display style requires compatible static image capabilities"},
        {"native, image style", allowsStyle, summary(3, {}, {}, {}, "DOUBLE_IMAGE"),
         Expected{3, 1, 1, false, "image/jpeg", Style::doubleImage}, ""},
        {"native, image style, fixed MIME order", allowsStyle,
         summary(3, {}, {}, {"image/webp", "image/png"}, "THREE_IMAGE"),
         Expected{3, 1, 1, false, "image/png", Style::threeImage}, ""},
        {"native, image style, no image type", allowsStyle, summary(3, {}, {}, {"image/gif"}, "THREE_IMAGE"),
         std::nullopt, "Display style requires compatible static image capabilities"},
        {"app-rendered request keeps the default style", appNativeStyle, summary(3, {}, {}, {}, "DOUBLE_IMAGE"),
         Expected{3, 1, 2, false, "image/jpeg"}, ""},
        {"request that does not allow styles", noStyle, summary(3, {}, {}, {}, "DOUBLE_IMAGE"),
         Expected{3, 1, 1, false, "image/jpeg"}, ""},
        {"format mismatch", request(3, Mode::automatic), summary(1), std::nullopt,
         "placement ad format does not match request"},
        {"deep link not allowed", request(2, Mode::automatic, 1, 1), summary(1), std::nullopt,
         "placement does not allow deep link"},
        {"poster has no material", request(8, Mode::automatic), summary(0), std::nullopt,
         "placement has no compatible template/render mode intersection"},
    };
    for (const auto& c : cases) {
        // Each case gets a snapshot with just its own placement, so no row can match the placement
        // of another.
        auto policy = Codec::resolvePlacementPolicy(c.request, snapshotOf({c.summary}));
        if (!c.expected) {
            // Must be an ASSERT, since reading error() from a successful result is not valid. It
            // ends the whole test, so later rows do not run after such a failure.
            ASSERT_FALSE(policy) << c.name;
            EXPECT_EQ(policy.error().debugDescription, c.refusal) << c.name;
            EXPECT_EQ(policy.error().code, QORErrorCode::configurationMissing) << c.name;
            EXPECT_EQ(policy.error().context.module, QORErrorModule::ad) << c.name;
            EXPECT_EQ(policy.error().context.operation, "sdkV2PlacementPolicy") << c.name;
            EXPECT_EQ(policy.error().userDescription, "配置缺失") << c.name;
            // A refused result has no value, so the value checks below must be skipped.
            continue;
        }
        // The error text is evaluated only when the assertion fails, which is when an error exists
        // to be read.
        ASSERT_TRUE(policy) << c.name << ": " << policy.error().debugDescription;
        const Expected& e = *c.expected;
        // Compares the whole placement, which shows that resolution hands it on unchanged: with
        // "TEXT/HTML" configured, the summary keeps its capitals while the chosen mimeType is
        // lowered.
        EXPECT_EQ(policy->placement, c.summary) << c.name;
        EXPECT_EQ(policy->adFormat, e.adFormat) << c.name;
        EXPECT_EQ(policy->templateStyle, e.templateStyle) << c.name;
        EXPECT_EQ(policy->renderMode, e.renderMode) << c.name;
        EXPECT_EQ(policy->isVideo, e.isVideo) << c.name;
        EXPECT_EQ(policy->mimeType, e.mimeType) << c.name;
        EXPECT_EQ(policy->displayStyle, e.style) << c.name;
    }
}

// Looks at the error context, which the table leaves out: which refusals carry the request's id
// and which do not.
TEST(QORSDKV2AdPolicyTest, RefusalsNameTheRequest) {
    const AdLoadRequest splash = request(2, Mode::automatic);
    // Passing nullopt explicitly selects the overload that takes a snapshot, so the runtime's
    // current state cannot influence the result.
    auto noSnapshot = Codec::resolvePlacementPolicy(splash, std::nullopt);
    ASSERT_FALSE(noSnapshot);
    EXPECT_EQ(noSnapshot.error().debugDescription, "SDK V2 config snapshot is not ready");
    EXPECT_EQ(noSnapshot.error().context.requestId, "imp-9");
    // policyError fills in module, operation and request id only, so the trace id stays empty.
    EXPECT_EQ(noSnapshot.error().context.traceId, std::nullopt);
    EXPECT_EQ(noSnapshot.error().errorDomain, QORErrorDomain::sdk);
    EXPECT_EQ(noSnapshot.error().errorStage, QORErrorStage::request);

    // A control: this snapshot does resolve for "p1", so the failure below comes from the changed
    // id alone.
    auto absent = Codec::resolvePlacementPolicy(splash, snapshotOf({summary(1)}));
    ASSERT_TRUE(absent);
    AdLoadRequest other = splash;
    other.mediaSiteId = "p2";
    auto missing = Codec::resolvePlacementPolicy(other, snapshotOf({summary(1)}));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().debugDescription, "placement is absent from SDK V2 config");

    // The image-style refusal names no request.
    auto style = Codec::resolvePlacementPolicy(request(1, Mode::automatic),
                                               snapshotOf({summary(3, {}, {2}, {}, "DOUBLE_IMAGE")}));
    // The placement allows only render mode 2, while an automatic image-style request tries 1, 8
    // and 6, so nothing matches.
    ASSERT_FALSE(style);
    EXPECT_EQ(style.error().context.requestId, std::nullopt);

    // An unknown style text fails inside the display style resolver.
    auto unknown =
        Codec::resolvePlacementPolicy(request(1, Mode::automatic), snapshotOf({summary(3, {}, {}, {}, "ZIGZAG")}));
    ASSERT_FALSE(unknown);
    // Only the code is checked, because the message is written by the resolver and not by the
    // policy.
    EXPECT_EQ(unknown.error().code, QORErrorCode::configurationMissing);

    // The deep-link check passes when the placement allows it.
    QORSDKV2PlacementSummary allowing = summary(1);
    // The placement's format is 1, not 0, so the deep-link check really runs and this flag is what
    // lets the request with dplink 1 through.
    allowing.deepLinkAllowed = true;
    EXPECT_TRUE(Codec::resolvePlacementPolicy(request(2, Mode::automatic, 1, 1), snapshotOf({allowing})));
}

// Calls the helpers directly to pin down tie-breaks and empty inputs that the table reaches only
// indirectly.
TEST(QORSDKV2AdPolicyTest, MaterialHelpers) {
    // An empty allowed list restricts nothing, so the first candidate is returned as it is.
    EXPECT_EQ(Codec::firstAllowed({3, 1}, {}), 3);
    // The allowed list starts with 1, yet 3 is expected, because the candidates set the
    // preference.
    EXPECT_EQ(Codec::firstAllowed({3, 1}, {1, 2, 3}), 3);
    EXPECT_EQ(Codec::firstAllowed({5, 1}, {1, 2, 3}), 1);
    EXPECT_EQ(Codec::firstAllowed({5}, {1}), std::nullopt);
    // No candidates means no result, even without restrictions. The typed span selects the span
    // overload directly.
    EXPECT_EQ(Codec::firstAllowed(std::span<const std::int64_t>{}, {}), std::nullopt);

    // With no MIME types configured, the render mode alone decides between the web and the image
    // default.
    EXPECT_EQ(Codec::staticImageMimeType(Mode::html, summary(2)), "text/html");
    EXPECT_EQ(Codec::staticImageMimeType(Mode::automatic, summary(2)), "image/jpeg");
    // JPEG comes last in the list and still beats the GIF listed before it.
    EXPECT_EQ(Codec::staticImageMimeType(Mode::automatic, summary(2, {}, {}, {"text/html", "IMAGE/GIF", "image/jpeg"})),
              "image/jpeg");
    // Without JPEG the first image type wins; text/html is skipped, and the result is in lower
    // case.
    EXPECT_EQ(Codec::staticImageMimeType(Mode::automatic, summary(2, {}, {}, {"text/html", "IMAGE/GIF"})), "image/gif");
    // For static material an empty string is the refusal, while videoMimeType below returns an
    // absent optional.
    EXPECT_EQ(Codec::staticImageMimeType(Mode::mraid, summary(2, {}, {}, {"image/png"})), "");
    EXPECT_EQ(Codec::videoMimeType(summary(1, {}, {}, {"image/png"})), std::nullopt);
    // The playlist type is acceptable and comes first, but MP4 is preferred at any position and in
    // any letter case.
    EXPECT_EQ(Codec::videoMimeType(summary(1, {}, {}, {"application/vnd.apple.mpegurl", "VIDEO/MP4"})), "video/mp4");

    // Lists every type that adFormatCode names in its switch, including poster and custom, which
    // share code 3 with native. A new ad type needs a row here as well.
    for (auto [type, code] : std::vector<std::pair<QORAdType, std::int64_t>>{{QORAdType::splash, 1},
                                                                             {QORAdType::banner, 2},
                                                                             {QORAdType::native, 3},
                                                                             {QORAdType::interstitial, 4},
                                                                             {QORAdType::rewardedVideo, 5},
                                                                             {QORAdType::fullScreenVideo, 6},
                                                                             {QORAdType::draw, 7},
                                                                             {QORAdType::video, 9},
                                                                             {QORAdType::poster, 3},
                                                                             {QORAdType::custom, 3}}) {
        // An EXPECT lets the loop go on, so one run reports every wrong code, each with the name
        // of its type.
        EXPECT_EQ(Codec::adFormatCode(type), code) << toString(type);
    }
}

}  // namespace
}  // namespace qor
