/*
 * Checks which style text wins, which requests are held to the default style, and what goes into
 * the strategy fetch. Two helpers build a one-placement document and a banner request that match
 * each other by default, so each case changes only the part it is about. A last test covers the
 * JSON form of an ignored supplier.
 */
#include "qor/strategy/QORDisplayStyleResolution.h"

#include <gtest/gtest.h>

#include "qor/platform/device/FactStore.h"
#include "qor/platform/device/OperatingSystem.h"
#include "qor/strategy/QORIgnoredSupplier.h"

namespace qor {
namespace {

using platform::JsonValue;

QORStrategyData documentWithStyle(std::optional<std::string> style, std::string id = "m1") {
    QORStrategyData data;
    QORPlacementStrategy placement;
    placement.mediaSiteId = std::move(id);
    placement.adType = QORAdType::banner;
    placement.displayStyle = std::move(style);
    data.placements.push_back(placement);
    return data;
}

// The site id equals the default id in documentWithStyle, and the ad type is the API number that
// resolve converts before matching.
AdLoadRequest bannerRequest() {
    AdLoadRequest request;
    request.mediaSiteId = "m1";
    request.adType = 3;
    return request;
}

TEST(QORDisplayStyleResolutionTest, PlacementStyleWinsThenTheAnswersOwn) {
    const AdLoadRequest request = bannerRequest();
    // The surrounding spaces must not stop the style from being recognised.
    const auto spaced = documentWithStyle(" THREE_IMAGE ");
    EXPECT_EQ(QORDisplayStyleResolution::resolve(request, &spaced, "DOUBLE_IMAGE"), QORSDKDisplayStyle::threeImage);

    // Style names are case-sensitive, so the lower-case text is an error and does not quietly
    // become the default style.
    const auto lower = documentWithStyle("three_image");
    const auto failed = QORDisplayStyleResolution::resolve(request, &lower, std::nullopt);
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().code, QORErrorCode::configurationMissing);
    EXPECT_EQ(failed.error().debugDescription, "Unsupported SDK display style");

    const auto unstyled = documentWithStyle(std::nullopt);
    EXPECT_EQ(QORDisplayStyleResolution::resolve(request, &unstyled, "DOUBLE_IMAGE"), QORSDKDisplayStyle::doubleImage);
    // The placement belongs to another site id, so its style is passed over and the response's
    // style is used.
    const auto elsewhere = documentWithStyle("THREE_IMAGE", "other");
    EXPECT_EQ(QORDisplayStyleResolution::resolve(request, &elsewhere, "IMAGE_LEFT_TEXT_RIGHT"),
              QORSDKDisplayStyle::imageLeftTextRight);
    EXPECT_EQ(QORDisplayStyleResolution::resolve(request, nullptr, std::nullopt), QORSDKDisplayStyle::defaultStyle);
}

TEST(QORDisplayStyleResolutionTest, IneligibleRequestsTakeTheDefaultStyle) {
    // Neither this text nor the response's THREE_IMAGE would yield the default style if it were
    // read, so a default result shows that the request's eligibility decided.
    const auto styled = documentWithStyle("nonsense");
    AdLoadRequest splash = bannerRequest();
    splash.adType = 2;
    AdLoadRequest refused = bannerRequest();
    refused.allowsSDKDisplayStyle = false;
    AdLoadRequest appRendered = bannerRequest();
    appRendered.renderMode = QORAdRenderMode::appNative;
    for (const AdLoadRequest& request : {splash, refused, appRendered}) {
        EXPECT_EQ(QORDisplayStyleResolution::resolve(request, &styled, "THREE_IMAGE"),
                  QORSDKDisplayStyle::defaultStyle);
    }
}

TEST(QORDisplayStyleResolutionTest, StrategyRequestCarriesOnlyWhatTheFetchSends) {
    platform::OperatingSystem system = platform::OperatingSystem::current();
    system.versionString = "Version 17.4 (Build 21E213)";
    // The replacement system facts must stay in scope until strategyRequest has run, because it
    // reads the current operating system when called.
    const platform::ScopedFact<platform::OperatingSystem> scoped(system);
    QORConfiguration config;
    config.appId = "app";
    config.osType = "3";
    config.authToken = "token";
    const StrategyRequest fetch = QORDisplayStyleResolution::strategyRequest(bannerRequest(), config);
    EXPECT_EQ(fetch.mediaSiteId, "m1");
    EXPECT_EQ(fetch.appId, "app");
    EXPECT_EQ(fetch.osVersion, "Version 17.4 (Build 21E213)");
    EXPECT_EQ(fetch.osType, "3");
    EXPECT_EQ(fetch.token, "token");
    // strategyRequest never assigns these four fields, so they keep their empty initial values.
    EXPECT_EQ(fetch.brand, "");
    EXPECT_EQ(fetch.make, "");
    EXPECT_EQ(fetch.model, "");
    EXPECT_EQ(fetch.scanPackages, "");
}

TEST(QORIgnoredSupplierTest, BothKeysAreRequired) {
    const QORIgnoredSupplier ignored{QORStrategySupplier::make({.supplierId = "A", .channelCode = "sdk"}),
                                     "unsupported_iOS_sdk_supplier"};
    // A full record must survive encoding and decoding unchanged. The first input below has no
    // reason and the second has no supplier, and both must fail to decode.
    EXPECT_EQ(QORIgnoredSupplier::fromJson(ignored.toJson()), ignored);
    EXPECT_FALSE(QORIgnoredSupplier::fromJson(*JsonValue::parse(R"({"supplier": {}})")).has_value());
    EXPECT_FALSE(QORIgnoredSupplier::fromJson(*JsonValue::parse(R"({"reason": "x"})")).has_value());
}

}  // namespace
}  // namespace qor
