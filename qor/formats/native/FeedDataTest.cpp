/*
 * Checks three parts of the feed API that a host uses when it draws its own feed: the conversion
 * of an item into native ad data, the initial values of a style, and the snapshot taken of an
 * item. The item tests fill a FeedData through chained setters and call toNativeData() again after
 * a change to see its effect. The snapshot test relies on value equality and varies one input at a
 * time, so a failure points at the field that was missed.
 */
#include "qor/formats/native/FeedData.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "qor/formats/native/FeedStyle.h"
#include "qor/formats/native/FeedViewFactory.h"

namespace qor {
namespace {

TEST(FeedDataTest, FreshItemAsNativeData) {
    const FeedData item;
    EXPECT_EQ(item.getAdType(), FeedData::TYPE_IMAGE);
    const QORNativeAdData native = item.toNativeData();
    EXPECT_EQ(native.title, "");
    EXPECT_EQ(native.descriptionText, "");
    EXPECT_EQ(native.iconURL, "");
    EXPECT_EQ(native.mainImageURL, "");
    // An empty image URL yields no asset at all, not an asset with an empty address.
    EXPECT_TRUE(native.imageAssets.empty());
    // No call to action was set, so the conversion supplies a default wording here and does not
    // pass on the empty string.
    EXPECT_EQ(native.callToAction, "立即查看");
    // tracking is dereferenced, so even a fresh item has to come with a tracking object, though an
    // empty one.
    EXPECT_TRUE(native.tracking->isEmpty());
    EXPECT_EQ(native.advertiserName, "");
    EXPECT_EQ(native.adLabel, "广告");
    EXPECT_FALSE(native.appInfo.has_value());
}

TEST(FeedDataTest, SettersChainAndFillTheNativeData) {
    FeedData item;
    FeedData& chained = item.setAdType(FeedData::TYPE_VIDEO)
                            .setImageUrl("https://img.example/a.jpg")
                            .setImageWidth(0)
                            .setImageHeight(640)
                            .setBrand("Brand")
                            .setTitle("Title")
                            .setDescription("Body")
                            .setCtaText("下载");
    // Comparing addresses proves that the setters return the item itself; a setter returning a
    // copy would leave the later values in a temporary.
    EXPECT_EQ(&chained, &item);
    const QORNativeAdData native = item.toNativeData();
    EXPECT_EQ(native.title, "Title");
    EXPECT_EQ(native.descriptionText, "Body");
    EXPECT_EQ(native.mainImageURL, "https://img.example/a.jpg");
    ASSERT_EQ(native.imageAssets.size(), 1u);
    // Each dimension is judged on its own: the width of 0 becomes absent while the height of 640
    // is kept.
    EXPECT_EQ(native.imageAssets[0], (QORImageAssetModel{"https://img.example/a.jpg", std::nullopt, 640}));
    EXPECT_EQ(native.callToAction, "下载");
    // Neither the ad type nor the brand is carried.
    EXPECT_EQ(native.advertiserName, "");

    // Negative and zero sizes both mean unknown. The asset itself stays, because only the URL
    // decides whether there is one.
    item.setImageWidth(-5).setImageHeight(0);
    EXPECT_EQ(item.toNativeData().imageAssets[0],
              (QORImageAssetModel{"https://img.example/a.jpg", std::nullopt, std::nullopt}));
    item.setImageWidth(300).setImageHeight(200);
    EXPECT_EQ(item.toNativeData().imageAssets[0], (QORImageAssetModel{"https://img.example/a.jpg", 300, 200}));
    // Emptiness counts characters: a blank call to action is kept, and so is a blank image URL.
    item.setCtaText(" ").setImageUrl(" ");
    EXPECT_EQ(item.toNativeData().callToAction, " ");
    EXPECT_EQ(item.toNativeData().imageAssets.size(), 1u);
}

TEST(FeedDataTest, AbsentTextsAreStoredEmpty) {
    FeedData item;
    // The fields are filled first so that the clearing below has something to overwrite; on a
    // fresh item the checks would pass even if the setters ignored an absent value.
    item.setTitle("t").setBrand("b").setDescription("d").setCtaText("c").setImageUrl("i");
    item.setTitle(std::nullopt)
        .setBrand(std::nullopt)
        .setDescription(std::nullopt)
        .setCtaText(std::nullopt)
        .setImageUrl(std::nullopt);
    EXPECT_EQ(item.getTitle(), "");
    EXPECT_EQ(item.getBrand(), "");
    EXPECT_EQ(item.getDescription(), "");
    EXPECT_EQ(item.getCtaText(), "");
    EXPECT_EQ(item.getImageUrl(), "");
    // Numbers are stored unchecked.
    EXPECT_EQ(item.setAdType(-9).getAdType(), -9);
}

TEST(FeedStyleTest, InitialValuesAndAssignment) {
    FeedStyle style;
    EXPECT_EQ(style.containerMarginDp(), 16);
    EXPECT_EQ(style.contentPaddingDp(), 12);
    EXPECT_EQ(style.cornerRadiusDp(), 8);
    EXPECT_EQ(style.borderWidthDp(), 1);
    EXPECT_EQ(style.adBadgeCornerDp(), 4);
    // Opaque white as a non-negative number, not -1.
    EXPECT_EQ(style.colorContainerBg(), 4294967295);
    // A literal such as 0xFFF0F0F0 does not fit a signed 32-bit int, so it is unsigned and widens
    // to a positive 64-bit number, matching what the getter returns.
    EXPECT_EQ(style.colorBorder(), 0xFFF0F0F0);
    EXPECT_EQ(style.colorAdBadgeBg(), 0xFFF5F5F5);
    EXPECT_EQ(style.colorAdBadgeText(), 0xFF666666);
    EXPECT_EQ(style.colorTextTitle(), 0xFF000000);
    EXPECT_EQ(style.colorTextBrand(), 0xFF333333);
    EXPECT_EQ(style.colorTextDesc(), 0xFF666666);
    EXPECT_EQ(style.colorCTA(), 0xFF1890FF);
    // Exact float comparison works because both sides come from the same literal with the f
    // suffix; 0.6 as a double would differ.
    EXPECT_EQ(style.maxHeightRatio(), 0.6f);
    EXPECT_EQ(style.minHeightPx(), 120);
    // The top bit of this colour is set, so the check below would fail if the setter passed it
    // through a signed 32-bit value.
    style.setColorCTA(0x80FF0000);
    style.setMaxHeightRatio(0.5f);
    style.setMinHeightPx(90);
    EXPECT_EQ(style.colorCTA(), 0x80FF0000);
    EXPECT_EQ(style.maxHeightRatio(), 0.5f);
    EXPECT_EQ(style.minHeightPx(), 90);
}

TEST(FeedViewFactoryTest, SnapshotCopiesTheItemAndComparesByValue) {
    FeedData item;
    const auto fresh = FeedViewFactory::createSnapshot(item, FeedAdStyle::doubleImg, 1080, 608);
    EXPECT_EQ(fresh.data,
              (FeedViewFactory::FeedDataSnapshot{
                  .adType = 1, .imageUrl = "", .brand = "", .title = "", .description = "", .ctaText = ""}));
    EXPECT_EQ(fresh.style, FeedAdStyle::doubleImg);
    EXPECT_EQ(fresh.containerWidth, 1080);
    EXPECT_EQ(fresh.containerHeight, 608);
    // A different but equally fresh item gives an equal snapshot, so the identity of the item
    // plays no part.
    EXPECT_EQ(fresh, FeedViewFactory::createSnapshot(FeedData(), FeedAdStyle::doubleImg, 1080, 608));
    // The style alone differs here, and the height alone on the next line (607 against 608);
    // either is enough to make two snapshots unequal.
    EXPECT_NE(fresh, FeedViewFactory::createSnapshot(item, FeedAdStyle::threeImg, 1080, 608));
    EXPECT_NE(fresh, FeedViewFactory::createSnapshot(item, FeedAdStyle::doubleImg, 1080, 607));

    item.setAdType(2).setImageUrl("u").setBrand("b").setTitle("t").setDescription("d").setCtaText("c");
    item.setImageWidth(10).setImageHeight(20);
    const auto filled = FeedViewFactory::createSnapshot(item, FeedAdStyle::singleImg, -1, 0);
    EXPECT_EQ(filled.data,
              (FeedViewFactory::FeedDataSnapshot{
                  .adType = 2, .imageUrl = "u", .brand = "b", .title = "t", .description = "d", .ctaText = "c"}));
    // fresh was taken before the item was filled, so it still shows the empty title.
    EXPECT_EQ(fresh.data.title, "");
    // The snapshot holds no reference to the item; the image size is not part of it.
    item.setTitle("changed").setImageWidth(99);
    EXPECT_EQ(filled.data.title, "t");
    item.setTitle("t");
    // With the title back to "t" the snapshots are equal again, although the image width went from
    // 10 to 99 in between.
    EXPECT_EQ(filled, FeedViewFactory::createSnapshot(item, FeedAdStyle::singleImg, -1, 0));
}

}  // namespace
}  // namespace qor
