// Public: a loaded splash ad, its material and its call-to-action styles.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "qor/base/EnumNames.h"
#include "qor/display/QORAdDisplayModel.h"
#include "qor/response/AdResponse.h"

namespace qor {

// The splash material of one bid, flat, as the splash views read it. Every value the SDK makes has a countdown
// of at least 1, a show timeout of at least 1.0 s and both clickable flags off.
struct QORSplashAdData {
    std::string bidId;
    std::string requestId;
    std::string traceId;
    std::string title;
    std::string descriptionText;
    std::string iconURL;
    // May be empty for a video ad.
    std::string imageURL;
    std::optional<QORVideoAssetModel> videoAsset;
    // The server's text, trimmed; empty when it gave none.
    std::string callToAction;
    QORActionModel action;
    std::vector<std::string> showTrackingURLs;
    std::vector<std::string> clickTrackingURLs;
    std::vector<std::string> closeTrackingURLs;
    std::vector<std::string> skipTrackingURLs;
    std::int64_t countdownSeconds = 5;
    double showTimeout = 5;
    bool skipEnabled = true;
    bool isMainAssetClickable = false;
    bool showDetailEntry = false;
    SharedValue<Bid> rawBid;

    bool operator==(const QORSplashAdData&) const = default;
};

// A loaded splash ad as the host holds it between load and show: its material, the shared model of the same bid
// and the bid.
struct QORSplashDisplayModel {
    QORSplashAdData splashData;
    QORAdDisplayModel displayModel;
    SharedValue<Bid> rawBid;

    // Built from the raw bid on every call.
    QORTrackingURLGroup tracking() const { return rawBid->trackingURLGroup(); }

    bool operator==(const QORSplashDisplayModel&) const = default;
};

// The five call-to-action looks. The row's weight is its share out of 100 in the seeded choice; its panel name is
// what a painted panel announces as its accessibility value.
enum class QORSplashCTAStyleID { glass, gradient, aurora, outline, neon };

struct QORSplashCTAStyleRow {
    QORSplashCTAStyleID value;
    std::string_view name;
    std::uint64_t weight;
    std::string_view panelName;
};

template <>
struct EnumNames<QORSplashCTAStyleID> {
    static constexpr std::array<QORSplashCTAStyleRow, 5> table{{
        {QORSplashCTAStyleID::glass, "glass", 25, "CTA_STYLE_A_GLASS"},
        {QORSplashCTAStyleID::gradient, "gradient", 25, "CTA_STYLE_B_GRADIENT"},
        {QORSplashCTAStyleID::aurora, "aurora", 15, "CTA_STYLE_C_AURORA"},
        {QORSplashCTAStyleID::outline, "outline", 20, "CTA_STYLE_D_OUTLINE"},
        {QORSplashCTAStyleID::neon, "neon", 15, "CTA_STYLE_E_NEON"},
    }};
};

// The style of a raw value 0...4; nothing for any other.
std::optional<QORSplashCTAStyleID> splashCTAStyleFromRawValue(std::int64_t rawValue);

// One call-to-action choice: the look, the text and where the text came from ("server" or a built-in text's id),
// the seed it was made from and the fixed hand animation.
struct QORSplashCTAConfig {
    QORSplashCTAStyleID styleID = QORSplashCTAStyleID::glass;
    std::string textID;
    std::string text;
    std::string randomSeed;
    std::string animationID = "hand_ripple_v1";
    std::int64_t handAnimationCount = 3;
    double handAnimationDelay = 0.25;

    bool operator==(const QORSplashCTAConfig&) const = default;
};

struct QORSplashCTAStyleSelection {
    QORSplashCTAConfig config;

    bool operator==(const QORSplashCTAStyleSelection&) const = default;
};

}  // namespace qor
