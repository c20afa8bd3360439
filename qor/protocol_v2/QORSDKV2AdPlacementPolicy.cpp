/*
 * Turns a load request and the placement's configured capabilities into one template style, render
 * mode and MIME type, or into a configurationMissing error. resolvePlacementPolicy finds the
 * placement, checks the ad format and settles the display style, then resolveMaterialPolicy picks
 * between an image-style, a static and a video rule. Those rules list candidate codes in order of
 * preference, and firstAllowed keeps the first one the placement accepts; an empty list in the
 * configuration means no restriction, while an empty candidate list means refusal. The runtime's
 * snapshot is the only shared state read, and only by the one-argument overload.
 */
#include <algorithm>

#include "qor/network/AdLoadRequest.h"
#include "qor/platform/text/Text.h"
#include "qor/protocol_v2/QORSDKV2AdCodec.h"
#include "qor/protocol_v2/QORSDKV2ConfigMessages.h"
#include "qor/protocol_v2/QORSDKV2Runtime.h"

namespace qor::QORSDKV2AdCodec {

namespace {

using Mode = QORAdRenderMode;
using Candidates = std::vector<std::int64_t>;

// Covers a missing template, a missing render mode and a missing MIME type alike, so the text does
// not tell which of the three failed.
constexpr std::string_view kImageStyleRefusal = "Display style requires compatible static image capabilities";
constexpr std::string_view kNoIntersection = "placement has no compatible template/render mode intersection";

// `message` ends up as the debug description, while the user always sees the same fixed text. The
// request id is optional because the image-style rule passes none; the other refusals pass the
// request's impId.
QORError policyError(std::string_view message, std::optional<std::string> requestId) {
    QORErrorContext context;
    context.module = QORErrorModule::ad;
    context.operation = "sdkV2PlacementPolicy";
    context.requestId = std::move(requestId);
    return QORError(QORErrorCode::configurationMissing, std::move(context), std::string("配置缺失"),
                    std::string(message), QORErrorDomain::sdk, QORErrorLevel::error, QORErrorStage::request);
}

// Tests against the default instead of listing styles, so an enumerator added later takes the
// image-style route without a change here.
bool isImageStyle(QORSDKDisplayStyle style) { return style != QORSDKDisplayStyle::defaultStyle; }

// MIME types are matched without regard to case by lowering the placement's side; the literals
// they are compared with must therefore stay lowercase. Where a rule returns an entry of this
// list, the policy carries the lowered spelling.
std::vector<std::string> lowercasedAll(const std::vector<std::string>& texts) {
    std::vector<std::string> lower;
    lower.reserve(texts.size());
    for (const auto& text : texts) lower.push_back(platform::text::lowercased(text));
    return lower;
}

bool contains(const std::vector<std::string>& texts, std::string_view text) {
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

// The rule for every style but the default one. It does not read imageCount: a three-image style
// on an unrestricted placement still gets template 1, the head of the list. There is no fallback
// to video.
Result<MaterialPolicy> imageStyleMaterial(const AdLoadRequest& request, QORAdType adType,
                                          const QORSDKV2PlacementSummary& summary) {
    // The order is the preference. A placement that lists 2 and 4 gives a banner 2, because 4
    // comes last there, but gives a native ad 4, because 4 precedes 2 in the other list.
    const Candidates templates =
        adType == QORAdType::banner ? Candidates{18, 1, 7, 2, 3, 4} : Candidates{1, 3, 4, 7, 2, 8, 9, 10, 11, 12};
    Candidates modes;
    // Modes outside these four leave the candidates empty, and firstAllowed then refuses even on
    // an unrestricted placement.
    switch (request.renderMode) {
        case Mode::automatic: modes = {1, 8, 6}; break;
        case Mode::sdkTemplate:
        case Mode::nativeAssets:
        // The enumerator's raw value is the candidate itself, so renumbering QORAdRenderMode would
        // change what is matched here, whereas the static and video rules spell their codes out.
        case Mode::directImage: modes = {rawValue(request.renderMode)}; break;
        default: break;
    }
    const auto templateStyle = firstAllowed(templates, summary.templateStyles);
    const auto renderMode = firstAllowed(modes, summary.renderModes);
    if (!templateStyle || !renderMode) return std::unexpected(policyError(kImageStyleRefusal, std::nullopt));

    std::optional<std::string> mime;
    if (summary.mimeTypes.empty()) {
        mime = "image/jpeg";
    } else {
        // The fixed order below decides, not the placement's: webp followed by png yields png. A
        // placement with only image/gif is refused here, although staticImageMimeType would accept
        // it.
        const auto accepted = lowercasedAll(summary.mimeTypes);
        for (std::string_view candidate : {"image/jpeg", "image/png", "image/webp"}) {
            if (contains(accepted, candidate)) {
                mime = std::string(candidate);
                break;
            }
        }
    }
    if (!mime) return std::unexpected(policyError(kImageStyleRefusal, std::nullopt));
    return MaterialPolicy{
        .templateStyle = *templateStyle, .renderMode = *renderMode, .isVideo = false, .mimeType = std::move(*mime)};
}

}  // namespace

std::int64_t adFormatCode(QORAdType type) {
    switch (type) {
        case QORAdType::splash: return 1;
        case QORAdType::banner: return 2;
        case QORAdType::native: return 3;
        case QORAdType::interstitial: return 4;
        case QORAdType::rewardedVideo: return 5;
        case QORAdType::fullScreenVideo: return 6;
        case QORAdType::draw: return 7;
        case QORAdType::video: return 9;
        case QORAdType::poster:
        case QORAdType::custom: return 3;
    }
    // Reached only by a value outside the enumerators. Having no default label in the switch lets
    // compilers warn when a new ad type is not handled.
    return 3;
}

std::optional<std::int64_t> firstAllowed(std::span<const std::int64_t> candidates,
                                         const std::vector<std::int64_t>& allowed) {
    // Must come before the unrestricted case: front() on an empty span is undefined, and an empty
    // list is how the rules say that a render mode does not fit.
    if (candidates.empty()) return std::nullopt;
    if (allowed.empty()) return candidates.front();
    // Walks the candidates, not the allowed list, so the caller's preference wins: candidates 3, 1
    // against allowed 1, 2, 3 give 3.
    for (std::int64_t candidate : candidates) {
        if (std::find(allowed.begin(), allowed.end(), candidate) != allowed.end()) return candidate;
    }
    return std::nullopt;
}

// Lets callers pass a braced list. The span only views the list's array, which lives until the
// call is over.
std::optional<std::int64_t> firstAllowed(std::initializer_list<std::int64_t> candidates,
                                         const std::vector<std::int64_t>& allowed) {
    return firstAllowed(std::span<const std::int64_t>(candidates.begin(), candidates.size()), allowed);
}

std::string staticImageMimeType(QORAdRenderMode renderMode, const QORSDKV2PlacementSummary& summary) {
    const bool web = renderMode == Mode::html || renderMode == Mode::mraid;
    if (summary.mimeTypes.empty()) return web ? "text/html" : "image/jpeg";
    const auto accepted = lowercasedAll(summary.mimeTypes);
    if (web) return contains(accepted, "text/html") ? "text/html" : "";
    // Points into the local list, so the result is copied out on return. JPEG wins at any
    // position; otherwise the first image type in the placement's order is taken.
    const std::string* firstImage = nullptr;
    for (const auto& type : accepted) {
        if (!type.starts_with("image/")) continue;
        if (type == "image/jpeg") return type;
        if (firstImage == nullptr) firstImage = &type;
    }
    return firstImage ? *firstImage : "";
}

std::optional<std::string> videoMimeType(const QORSDKV2PlacementSummary& summary) {
    if (summary.mimeTypes.empty()) return "video/mp4";
    const auto accepted = lowercasedAll(summary.mimeTypes);
    const std::string* firstVideo = nullptr;
    for (const auto& type : accepted) {
        // The two mpegurl types name HLS playlists and lack the video/ prefix, so a prefix test
        // alone would drop them.
        if (!type.starts_with("video/") && type != "application/vnd.apple.mpegurl" && type != "application/x-mpegurl") {
            continue;
        }
        if (type == "video/mp4") return type;
        if (firstVideo == nullptr) firstVideo = &type;
    }
    if (firstVideo == nullptr) return std::nullopt;
    return *firstVideo;
}

// Returns nothing when the ad type, the MIME types, the templates or the render modes rule static
// material out; the caller decides whether video may take its place.
std::optional<MaterialPolicy> staticMaterialPolicy(const AdLoadRequest& request, QORAdType adType,
                                                   const QORSDKV2PlacementSummary& summary) {
    if (adType != QORAdType::splash && adType != QORAdType::interstitial && adType != QORAdType::banner &&
        adType != QORAdType::native) {
        return std::nullopt;
    }
    std::string mime = staticImageMimeType(request.renderMode, summary);
    if (mime.empty()) return std::nullopt;

    Candidates templates;
    // Two or more images override the ad type's own list and leave a single candidate. With three
    // images, a placement that allows only template 1 has no static policy. Counts of zero or
    // below are treated as one image.
    if (request.imageCount >= 3) {
        templates = {2};
    } else if (request.imageCount == 2) {
        templates = {7};
    } else {
        switch (adType) {
            case QORAdType::splash: templates = {1, 14, 3}; break;
            case QORAdType::interstitial: templates = {1, 16, 17, 14, 3}; break;
            case QORAdType::banner: templates = {18, 1}; break;
            default: templates = {1, 3, 4, 8, 9, 10, 11, 12}; break;
        }
    }
    Candidates modes;
    const bool native = adType == QORAdType::native;
    const bool banner = adType == QORAdType::banner;
    // A mode that does not suit the ad type, such as html for a native ad, leaves the list empty,
    // which ends in refusal below.
    switch (request.renderMode) {
        case Mode::automatic: modes = {1, 8}; break;
        case Mode::sdkTemplate: modes = {1}; break;
        case Mode::directImage: modes = {8}; break;
        case Mode::appNative:
            if (native) modes = {2};
            break;
        case Mode::nativeAssets:
            if (native) modes = {6};
            break;
        case Mode::html:
            if (banner) modes = {3};
            break;
        case Mode::mraid:
            if (banner) modes = {4};
            break;
        default: break;
    }
    const auto templateStyle = firstAllowed(templates, summary.templateStyles);
    const auto renderMode = firstAllowed(modes, summary.renderModes);
    if (!templateStyle || !renderMode) return std::nullopt;
    return MaterialPolicy{
        .templateStyle = *templateStyle, .renderMode = *renderMode, .isVideo = false, .mimeType = std::move(mime)};
}

// Ignores the image count. Poster and custom requests never get video; the other ad types differ
// only in which template they prefer.
std::optional<MaterialPolicy> videoMaterialPolicy(const AdLoadRequest& request, QORAdType adType,
                                                  const QORSDKV2PlacementSummary& summary) {
    if (adType == QORAdType::poster || adType == QORAdType::custom) return std::nullopt;
    auto mime = videoMimeType(summary);
    if (!mime) return std::nullopt;

    Candidates templates;
    switch (adType) {
        case QORAdType::splash:
        case QORAdType::interstitial:
        case QORAdType::rewardedVideo:
        case QORAdType::fullScreenVideo: templates = {15, 5}; break;
        case QORAdType::draw: templates = {13, 5, 15}; break;
        default: templates = {5, 13, 15}; break;  // banner, native, video
    }
    // Static modes such as html or directImage stay empty here and so never produce video.
    Candidates modes;
    switch (request.renderMode) {
        case Mode::automatic: modes = {7, 1, 5}; break;
        case Mode::sdkTemplate: modes = {1}; break;
        case Mode::vast: modes = {5}; break;
        case Mode::directVideo: modes = {7}; break;
        default: break;
    }
    const auto templateStyle = firstAllowed(templates, summary.templateStyles);
    const auto renderMode = firstAllowed(modes, summary.renderModes);
    if (!templateStyle || !renderMode) return std::nullopt;
    return MaterialPolicy{
        .templateStyle = *templateStyle, .renderMode = *renderMode, .isVideo = true, .mimeType = std::move(*mime)};
}

// Expects the display style to be settled already, which resolvePlacementPolicy does on its
// working copy of the request.
Result<MaterialPolicy> resolveMaterialPolicy(const AdLoadRequest& request, QORAdType adType,
                                             const QORSDKV2PlacementSummary& summary) {
    if (isImageStyle(request.displayStyle)) return imageStyleMaterial(request, adType, summary);

    // Both policies are worked out first because the automatic mode can fall back in either
    // direction.
    auto staticPolicy = staticMaterialPolicy(request, adType, summary);
    auto videoPolicy = videoMaterialPolicy(request, adType, summary);
    std::optional<MaterialPolicy> chosen;
    // These types take video or nothing; an html rewarded video request is refused.
    if (adType == QORAdType::rewardedVideo || adType == QORAdType::video || adType == QORAdType::fullScreenVideo ||
        adType == QORAdType::draw) {
        chosen = std::move(videoPolicy);
    } else {
        switch (request.renderMode) {
            case Mode::vast:
            case Mode::directVideo: chosen = std::move(videoPolicy); break;
            case Mode::automatic:
                // Fewer than one image asks for video first, one or more for static material
                // first, and each falls back to the other. A splash with no images gets template
                // 15 and mode 7, but template 1 and mode 1 if the placement accepts only
                // image/png.
                if (request.imageCount < 1 && videoPolicy) {
                    chosen = std::move(videoPolicy);
                } else {
                    chosen = staticPolicy ? std::move(staticPolicy) : std::move(videoPolicy);
                }
                break;
            case Mode::sdkTemplate: chosen = staticPolicy ? std::move(staticPolicy) : std::move(videoPolicy); break;
            // The remaining modes name static material, so a mismatch is refused and not replaced
            // by video.
            default: chosen = std::move(staticPolicy); break;
        }
    }
    if (!chosen) return std::unexpected(policyError(kNoIntersection, request.impId));
    return std::move(*chosen);
}

Result<QORSDKV2ResolvedPlacementPolicy> resolvePlacementPolicy(const AdLoadRequest& request) {
    // The snapshot is fetched once and passed on, so all checks of one call judge the same
    // configuration.
    return resolvePlacementPolicy(request, QORSDKV2Runtime::shared().currentConfigSnapshot());
}

// The checks run in a fixed order and the first failure is the one reported: snapshot, placement,
// ad format, display style, material, deep link. The result holds its own copy of the placement
// and does not depend on the snapshot afterwards.
Result<QORSDKV2ResolvedPlacementPolicy> resolvePlacementPolicy(const AdLoadRequest& request,
                                                               const std::optional<QORSDKV2ConfigSnapshot>& snapshot) {
    if (!snapshot) return std::unexpected(policyError("SDK V2 config snapshot is not ready", request.impId));
    const QORSDKV2PlacementSummary* summary = placementSummary(request.mediaSiteId, snapshot->placements);
    if (summary == nullptr)
        return std::unexpected(policyError("placement is absent from SDK V2 config", request.impId));
    const QORAdType adType = qorAdTypeFromApiAdType(request.adType);
    const std::int64_t adFormat = adFormatCode(adType);
    // A configured format of 0 matches every request. Native, poster and custom requests all carry
    // code 3, so this check cannot tell them apart.
    if (summary->adFormat != 0 && summary->adFormat != adFormat) {
        return std::unexpected(policyError("placement ad format does not match request", request.impId));
    }
    auto style = resolveSDKDisplayStyle(summary->displayStyle, request);
    if (!style) return std::unexpected(style.error());

    // The material rules read the style and image count from the request, so the settled values go
    // into a copy and the caller's request stays as it was.
    AdLoadRequest working = request;
    working.displayStyle = *style;
    // A style with its own image count overrides the requested one; otherwise the request's count
    // stands.
    if (auto count = imageCount(*style)) working.imageCount = *count;

    auto material = resolveMaterialPolicy(working, adType, *summary);
    if (!material) return std::unexpected(material.error());
    // Applies only to a placement with a stated format and a request whose dplink is exactly 1.
    if (summary->adFormat != 0 && request.dplink == 1 && !summary->deepLinkAllowed) {
        return std::unexpected(policyError("placement does not allow deep link", request.impId));
    }
    return QORSDKV2ResolvedPlacementPolicy{.placement = *summary,
                                           .adFormat = adFormat,
                                           .templateStyle = material->templateStyle,
                                           .renderMode = material->renderMode,
                                           .isVideo = material->isVideo,
                                           .mimeType = std::move(material->mimeType),
                                           .displayStyle = *style};
}

}  // namespace qor::QORSDKV2AdCodec
