/*
 * Pins down the style names and image counts, the resolution of a style for a request, and the
 * image address filter. The resolution tests build requests with a helper whose defaults allow SDK
 * styles, then change one condition at a time.
 */
#include "qor/network/QORSDKDisplayStyle.h"

#include <gtest/gtest.h>

#include "qor/network/AdLoadRequest.h"

namespace qor {
namespace {

// With the defaults, eligibility depends on adType alone: 1 and 3 qualify, 8 does not.
AdLoadRequest request(std::int64_t adType, QORAdRenderMode mode = QORAdRenderMode::sdkTemplate, bool allows = true) {
    AdLoadRequest r("m1", adType, "imp", "", 0, 0, 0, std::nullopt, 0, "", mode);
    r.allowsSDKDisplayStyle = allows;
    return r;
}

TEST(QORSDKDisplayStyleTest, RawValuesAndImageCounts) {
    EXPECT_EQ(toString(QORSDKDisplayStyle::defaultStyle), "DEFAULT");
    EXPECT_EQ(fromString<QORSDKDisplayStyle>("THREE_IMAGE"), QORSDKDisplayStyle::threeImage);
    // Lookup by name neither folds case nor trims; the trimming seen in the next test is done by
    // resolveSDKDisplayStyle.
    EXPECT_EQ(fromString<QORSDKDisplayStyle>("double_image"), std::nullopt);
    EXPECT_EQ(fromString<QORSDKDisplayStyle>(" DOUBLE_IMAGE"), std::nullopt);
    EXPECT_EQ(imageCount(QORSDKDisplayStyle::defaultStyle), std::nullopt);
    EXPECT_EQ(imageCount(QORSDKDisplayStyle::textLeftImageRight), 1);
    EXPECT_EQ(imageCount(QORSDKDisplayStyle::doubleImage), 2);
}

TEST(QORSDKDisplayStyleTest, ResolveOnlyForEligibleRequests) {
    EXPECT_EQ(resolveSDKDisplayStyle(" DOUBLE_IMAGE \n", request(3)), QORSDKDisplayStyle::doubleImage);
    EXPECT_EQ(resolveSDKDisplayStyle(std::nullopt, request(1)), QORSDKDisplayStyle::defaultStyle);
    EXPECT_EQ(resolveSDKDisplayStyle("   ", request(1)), QORSDKDisplayStyle::defaultStyle);
    // An unknown name is used on purpose: it would fail if it were looked up, so getting the
    // default shows that eligibility is checked first. The three cases break the ad type, the
    // render mode and the permission in turn.
    EXPECT_EQ(resolveSDKDisplayStyle("nonsense", request(8)), QORSDKDisplayStyle::defaultStyle);
    EXPECT_EQ(resolveSDKDisplayStyle("nonsense", request(1, QORAdRenderMode::appNative)),
              QORSDKDisplayStyle::defaultStyle);
    EXPECT_EQ(resolveSDKDisplayStyle("nonsense", request(1, QORAdRenderMode::sdkTemplate, false)),
              QORSDKDisplayStyle::defaultStyle);

    // The request is eligible and only the letter case is wrong, so this reaches the lookup and
    // fails there.
    const auto failed = resolveSDKDisplayStyle("double_image", request(3));
    // ASSERT ends the test here on a success, so error() is not read from a result that holds a
    // style.
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().code, QORErrorCode::configurationMissing);
    EXPECT_EQ(failed.error().debugDescription, "Unsupported SDK display style");
    EXPECT_EQ(failed.error().userDescription, "配置缺失");
    EXPECT_EQ(failed.error().context.module, QORErrorModule::strategy);
    EXPECT_EQ(failed.error().context.operation, "displayStyle");
    EXPECT_EQ(failed.error().errorDomain, QORErrorDomain::sdk);
}

TEST(QORSDKDisplayStyleTest, UsableImageURLsAreStaticWebImagesTakenOnce) {
    // Row order matters because all rows share one set. The svg row shows that a query does not
    // hide the extension, and "/gif" that a bare path segment is not taken for one.
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {" https://a.example/p.jpg ", "https://a.example/p.jpg"},
        {"HTTP://A.example/p.webp", "HTTP://A.example/p.webp"},
        {"https://a.example/p.jpg", std::nullopt},  // taken by the first row
        {"https://a.example/anim.APNG", std::nullopt},
        {"https://a.example/vector.svg?x=1", std::nullopt},
        {"https://a.example/a.gif", std::nullopt},
        {"https://a.example/gif", "https://a.example/gif"},
        {"data:image/png;base64,AAAA", std::nullopt},
        {"//a.example/p.jpg", std::nullopt},
        {"https://a.example/a b.jpg", std::nullopt},
    };
    std::set<std::string> taken;
    for (const auto& [entry, expected] : cases) EXPECT_EQ(usableImageURL(entry, taken), expected) << entry;
    // Only the first, second and seventh rows are accepted, so refused entries and the duplicate
    // added nothing.
    EXPECT_EQ(taken.size(), 3u);
}

}  // namespace
}  // namespace qor
