/*
 * Exercises selectImageURLs on small hand-built bids: filtering and counting first, then URL
 * forms, then the video and HTML markup that rule images out.
 */
#include "qor/response/DisplayStyleImages.h"

#include <gtest/gtest.h>

#include "qor/response/AdResponse.h"

namespace qor {
namespace {

Bid imageBid(std::vector<std::string> images) {
    Bid bid;
    bid.images = std::move(images);
    return bid;
}

TEST(DisplayStyleImagesTest, SelectImagesSkipsDuplicatesAnimatedAndUnsafeImages) {
    const Bid bid = imageBid({"https://a.example/1.jpg", "  https://a.example/1.jpg ", "https://a.example/2.GIF",
                              "https://a.example/3.png"});
    // The padded second entry trims to the first URL and the .GIF is dropped, so four entries
    // leave two: enough for doubleImage, one short for threeImage.
    EXPECT_EQ(selectImageURLs(QORSDKDisplayStyle::doubleImage, bid),
              (std::vector<std::string>{"https://a.example/1.jpg", "https://a.example/3.png"}));
    EXPECT_EQ(selectImageURLs(QORSDKDisplayStyle::threeImage, bid), std::nullopt);
    EXPECT_EQ(selectImageURLs(QORSDKDisplayStyle::imageLeftTextRight, bid),
              std::vector<std::string>{"https://a.example/1.jpg"});
    EXPECT_EQ(selectImageURLs(QORSDKDisplayStyle::defaultStyle, Bid{}), std::vector<std::string>{});

    // Each entry fails on its own: a scheme other than https, an empty host, and a bare file name
    // with no scheme.
    EXPECT_EQ(selectImageURLs(QORSDKDisplayStyle::imageLeftTextRight,
                              imageBid({"ftp://a.example/1.jpg", "https:///1.jpg", "x.svg"})),
              std::nullopt);
    // The scheme matches in any case, and the URL comes back as written, not lower-cased.
    EXPECT_EQ(selectImageURLs(QORSDKDisplayStyle::imageLeftTextRight, imageBid({"HTTPS://A.example/1.jpg"})),
              std::vector<std::string>{"HTTPS://A.example/1.jpg"});

    Bid video = imageBid({"https://a.example/1.jpg"});
    video.video = VideoAsset::make(" https://v/1.mp4 ", {}, {}, {}, nullptr, {});
    EXPECT_EQ(selectImageURLs(QORSDKDisplayStyle::imageLeftTextRight, video), std::nullopt);
    Bid html = imageBid({"https://a.example/1.jpg"});
    html.htmlMraid = "<div/>";
    EXPECT_EQ(selectImageURLs(QORSDKDisplayStyle::imageLeftTextRight, html), std::nullopt);
    // Blank markup counts as no HTML creative, so the image is selected again.
    html.htmlMraid = " \n";
    EXPECT_TRUE(selectImageURLs(QORSDKDisplayStyle::imageLeftTextRight, html).has_value());
}

}  // namespace
}  // namespace qor
