// The interstitial's size arithmetic over arbitrary numbers: the ad request's sides from a requested size, the
// media aspect ratio from a bid's or a picture's width and height, the media heights of a card and the card
// height on a screen. Checks that every result is finite, whole where the rules round, within its bounds, and
// that rounding up never goes below the exact value.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

#include "fuzz/FuzzCheck.h"
#include "qor/formats/interstitial/QORInterstitialAdLoadRequest.h"
#include "qor/formats/interstitial/QORInterstitialAdView.h"
#include "qor/formats/interstitial/QORInterstitialContentView.h"

using qor::fuzz::check;

namespace {

double interstitialReadDouble(const std::uint8_t* data) {
    double value = 0;
    std::memcpy(&value, data, sizeof value);
    return value;
}

bool interstitialWhole(double value) { return std::isfinite(value) && std::floor(value) == value; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 6 * sizeof(double)) return 0;
    const double width = interstitialReadDouble(data);
    const double height = interstitialReadDouble(data + 8);
    const double cardWidth = interstitialReadDouble(data + 16);
    const double cardHeight = interstitialReadDouble(data + 24);
    const double panel = interstitialReadDouble(data + 32) > 0 ? 112 : 66;
    const double screen = interstitialReadDouble(data + 40);

    // The ad request's sides: the whole part, at least 1, or 0 when it cannot be one.
    const qor::QORInterstitialAdLoadRequest request{.mediaSiteId = "ms", .tagId = "tag", .size = {width, height}};
    const qor::AdLoadRequest converted = request.toAdLoadRequest();
    for (const auto& [side, given] : {std::pair{converted.width, width}, std::pair{converted.height, height}}) {
        check(side >= 0);
        if (side == 0) {
            check(!std::isfinite(given) || std::fabs(given) >= 9.2e18);
        } else {
            check(side == 1 ? given < 2 : static_cast<double>(side) == std::trunc(given));
        }
    }

    const auto ratio = qor::QORInterstitialContentView::mediaAspectRatio(width, height);
    if (ratio) check(std::isfinite(*ratio) && *ratio > 0);
    const double usedRatio = ratio.value_or(1.0);
    const auto layout = qor::QORInterstitialContentView::mediaLayout(usedRatio, {cardWidth, cardHeight}, panel);
    check(layout.has_value());
    check(interstitialWhole(layout->shownHeight) && layout->shownHeight >= 0);
    check(interstitialWhole(layout->preferredHeight) && layout->preferredHeight >= panel);
    const double effectiveWidth = cardWidth > 0 ? cardWidth : 343;
    const double media = effectiveWidth / usedRatio;
    if (std::isfinite(media) && media + panel < 1e7) check(layout->preferredHeight >= media + panel);
    check(!qor::QORInterstitialContentView::mediaLayout(0, {cardWidth, cardHeight}, panel));
    check(!qor::QORInterstitialContentView::mediaLayout(std::nan(""), {cardWidth, cardHeight}, panel));

    const double card = qor::QORInterstitialAdView::cardHeight(layout->preferredHeight, screen);
    check(card >= 400 && card <= 560);
    const double anyCard = qor::QORInterstitialAdView::cardHeight(width, screen);
    check(anyCard >= 400 && anyCard <= 560);
    return 0;
}
