// The splash records: the request's bounds and conversion, the names of the statuses, finish reasons and styles,
// and the result as a load result of the unified surface.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <regex>

#include "qor/api/QORAdLoadResultProtocol.h"
#include "qor/formats/splash/QORSplashAdDelegate.h"
#include "qor/formats/splash/QORSplashAdLoadResult.h"
#include "qor/formats/splash/QORSplashDisplayModelMapper.h"

namespace qor {
namespace {

// Builds a request with fixed ids, a dplink of 1 and a load timeout of 3, so a test names only the
// values it checks. The floor is absent unless it is passed.
QORSplashAdLoadRequest splashRequest(platform::ui::Size size, std::int64_t countdown = 5, double showTimeout = 5,
                                     std::optional<std::int64_t> bidfloor = std::nullopt) {
    return {.mediaSiteId = "ms-s",
            .tagId = "tag-s",
            .size = size,
            .bidfloor = bidfloor,
            .dplink = 1,
            .timeout = 3.0,
            .countdownSeconds = countdown,
            .showTimeout = showTimeout};
}

TEST(QORSplashValuesTest, ARequestKeepsWhatItIsGivenAndItsFieldsTakeTheirPlaces) {
    // Bounds belong to the loader: a request holds the countdown and show timeout it was given.
    const QORSplashAdLoadRequest given = splashRequest({320, 480}, 0, 0.2);
    EXPECT_EQ(given.countdownSeconds, 0);
    EXPECT_EQ(given.showTimeout, 0.2);
    // NaN is unequal even to itself, so an EXPECT_EQ could not show that it was kept.
    EXPECT_TRUE(std::isnan(splashRequest({320, 480}, -3, std::nan("")).showTimeout));
    QORSplashAdLoadRequest request = splashRequest({320, 480});
    request.countdownSeconds = -1;
    request.showTimeout = 0.3;
    EXPECT_EQ(request.countdownSeconds, -1);
    EXPECT_EQ(request.showTimeout, 0.3);

    // Callers that fill the request by position keep their meaning: load timeout, countdown, then show timeout.
    const QORSplashAdLoadRequest byPosition{"ms", "tag", {1080, 1920}, 2, 7, 1, 4.0, 3, 9.0, true};
    // The same values given by name. A field moved within the struct would put a positional value
    // in another place, and the comparison below would then fail or the code would stop compiling.
    const QORSplashAdLoadRequest byName{.mediaSiteId = "ms",
                                        .tagId = "tag",
                                        .size = {1080, 1920},
                                        .imageCount = 2,
                                        .bidfloor = 7,
                                        .dplink = 1,
                                        .timeout = 4.0,
                                        .countdownSeconds = 3,
                                        .showTimeout = 9.0,
                                        .allowMainAssetClick = true};
    EXPECT_EQ(byPosition, byName);
    EXPECT_EQ(byName.timeout, 4.0);
    EXPECT_EQ(byName.countdownSeconds, 3);
    EXPECT_EQ(byName.showTimeout, 9.0);
}

TEST(QORSplashValuesTest, ConversionTruncatesSidesAndMakesANewImpressionIdEachTime) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        platform::ui::Size size;
        std::int64_t width;
        std::int64_t height;
    };
    // Finite sides lose their fraction and come out as at least 1: 320.9 gives 320, and 0 and -5.5
    // both give 1. An infinite side, NaN, or one as large as 1e30 gives 0 instead, and the two
    // sides are converted independently, as {inf, 480} shows.
    const Case cases[] = {
        {{0, 0}, 1, 1},       {{320.9, 480.2}, 320, 480},
        {{inf, 480}, 0, 480}, {{1e30, std::nan("")}, 0, 0},
        {{-5.5, 1.9}, 1, 1},  {{2, 2}, 2, 2},
    };
    for (const Case& c : cases) {
        const AdLoadRequest converted = splashRequest(c.size).toAdLoadRequest();
        EXPECT_EQ(converted.width, c.width) << c.size.width;
        EXPECT_EQ(converted.height, c.height) << c.size.height;
    }

    // One request converted twice: the id must come from the conversion and not from the request,
    // or both would carry the same one.
    const QORSplashAdLoadRequest request = splashRequest({320, 480});
    const AdLoadRequest first = request.toAdLoadRequest();
    const AdLoadRequest second = request.toAdLoadRequest();
    // regex_match tests the whole string, so upper-case digits, braces or stray characters around
    // the id would fail.
    const std::regex lowerUuid("[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}");
    EXPECT_TRUE(std::regex_match(first.impId, lowerUuid)) << first.impId;
    EXPECT_TRUE(std::regex_match(second.impId, lowerUuid)) << second.impId;
    EXPECT_NE(first.impId, second.impId);
    EXPECT_EQ(first.adType, 2);
    EXPECT_EQ(first.mediaSiteId, "ms-s");
    EXPECT_EQ(first.tagId, "tag-s");
    EXPECT_FALSE(first.bidfloor) << "an absent floor stays absent";
    // A floor that is given passes through unchanged, the counterpart of the absent one above.
    EXPECT_EQ(splashRequest({1, 1}, 5, 5, 120).toAdLoadRequest().bidfloor, 120);
    EXPECT_EQ(first.scanPackages, "");
    EXPECT_EQ(first.renderMode, QORAdRenderMode::automatic);
    EXPECT_EQ(first.displayStyle, QORSDKDisplayStyle::defaultStyle);
    EXPECT_TRUE(first.allowsSDKDisplayStyle);
}

TEST(QORSplashValuesTest, NamesAreExactAndCaseSensitive) {
    EXPECT_EQ(fromString<QORSplashAdLoadStatus>("invalidMaterial"), QORSplashAdLoadStatus::invalidMaterial);
    // One capital letter is enough to miss: an unknown name gives an empty optional and not some
    // default status.
    EXPECT_FALSE(fromString<QORSplashAdLoadStatus>("InvalidMaterial"));
    EXPECT_EQ(fromString<QORSplashFinishReason>("autoClosed"), QORSplashFinishReason::autoClosed);
    EXPECT_FALSE(fromString<QORSplashFinishReason>("autoclosed"));
    // A finish reason added or removed fails here, a reminder to look at the code that handles
    // them.
    EXPECT_EQ(allCases<QORSplashFinishReason>().size(), 5u);
    EXPECT_EQ(splashCTAStyleFromRawValue(2), QORSplashCTAStyleID::aurora);
    // 5 and -1 lie just outside the known raw values on either side, and both give an empty
    // optional.
    EXPECT_FALSE(splashCTAStyleFromRawValue(5));
    EXPECT_FALSE(splashCTAStyleFromRawValue(-1));
    EXPECT_EQ(enumRow(QORSplashCTAStyleID::neon).panelName, "CTA_STYLE_E_NEON");
}

TEST(QORSplashValuesTest, TheResultIsALoadResultWhoseAdIsTheSplashCase) {
    // The bid has one picture and no video, which is why hasVideoMaterial is expected to be false
    // further down.
    const auto model =
        QORSplashDisplayModelMapper::map(Bid::make({.id = "s1", .images = std::vector<std::string>{"https://c/1.jpg"}}),
                                         "req", "trace", 5, 5.0, false, std::nullopt);
    ASSERT_TRUE(model);
    const QORSplashAdLoadRequest request = splashRequest({320, 480});
    QORSplashAdLoadResult result{.status = QORSplashAdLoadStatus::success,
                                 .request = request,
                                 .splashData = model,
                                 .response = std::nullopt,
                                 .error = std::nullopt,
                                 .requestId = "req",
                                 .traceId = "trace",
                                 .duration = 0.3};
    // Success needs both the status and the data. The end of this test takes away one at a time to
    // show that neither is enough alone.
    EXPECT_TRUE(result.isSuccess());
    EXPECT_EQ(loadAdType(result), QORAdType::splash);
    EXPECT_EQ(loadState(result), QORAdLoadState::success);
    // The ad is read back through the unified surface, so the ids checked below must have
    // travelled from the bid and the mapper's arguments into the model.
    const auto loaded = loadedAd(result);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->adType(), QORAdType::splash);
    EXPECT_EQ(loaded->bidId(), "s1");
    EXPECT_EQ(loaded->requestId(), "req");
    EXPECT_EQ(loaded->traceId(), "trace");
    EXPECT_EQ(loaded->rawBid().id, "s1");
    EXPECT_FALSE(loaded->hasVideoMaterial());

    // Only the status changes here; the model is still in place.
    result.status = QORSplashAdLoadStatus::noFill;
    EXPECT_FALSE(result.isSuccess()) << "data without success";
    EXPECT_EQ(loadState(result), QORAdLoadState::noFill);
    // The status is put back before the data is dropped, so the missing data is the one reason
    // left for the failure.
    result.status = QORSplashAdLoadStatus::success;
    result.splashData.reset();
    EXPECT_FALSE(result.isSuccess()) << "success without data";
    EXPECT_FALSE(loadedAd(result));
}

}  // namespace
}  // namespace qor
