/*
 * Checks the mapper by building bids and responses in memory and comparing the resulting models.
 * Tables of cases cover the sources of the display id, the call-to-action texts and the video
 * defaults, while one long test follows trimming and fallbacks through a whole model. The last two
 * tests look at sharing: the models of one response start with the same decision instance, and a
 * change through one holder must not reach the others.
 */
#include "qor/display/QORDisplayModelMapper.h"

#include <gtest/gtest.h>

#include "qor/strategy/QORAdLoadDecision.h"
#include "qor/util/StringHashUtils.h"

namespace qor {
namespace {

TEST(QORDisplayModelMapperTest, DisplayIdentityTakesTheFirstUsableSource) {
    // The expected digests come from the same hash helper, so the cases pin which text is hashed
    // and not the digest itself.
    const std::string clickMD5 = StringHashUtils::md5("https://l.example/a");
    const std::string deepMD5 = StringHashUtils::md5("app://x");
    struct Case {
        const char* name;
        Bid bid;
        std::string expected;
    };
    // Each case leaves a usable value in a later source where it can, so a wrong order shows up as
    // a wrong id. The two click cases differ only in padding and must give the same digest.
    const std::vector<Case> cases = {
        {"id", Bid{.id = " b1 ", .impid = "i1", .adid = "a1"}, "b1"},
        {"blank id", Bid{.id = " \n", .impid = " i1\t", .adid = "a1"}, "i1"},
        {"adid", Bid{.id = "", .impid = "  ", .adid = "a1"}, "a1"},
        {"click", Bid{.clickurl = "  https://l.example/a \n", .deeplink = "app://x"}, "click:" + clickMD5},
        {"click untrimmed equal", Bid{.clickurl = "https://l.example/a"}, "click:" + clickMD5},
        {"deep", Bid{.clickurl = " ", .deeplink = " app://x "}, "deep:" + deepMD5},
    };
    for (const Case& c : cases) EXPECT_EQ(QORDisplayModelMapper::displayBidId(c.bid), c.expected) << c.name;

    // An empty bid has no source at all, so each call makes a new random id.
    const std::string first = QORDisplayModelMapper::displayBidId(Bid{});
    const std::string second = QORDisplayModelMapper::displayBidId(Bid{});
    EXPECT_NE(first, second);
    // The prefix "generated:" takes 10 characters and the UUID text 36, which makes 46.
    ASSERT_EQ(first.size(), 46u);
    EXPECT_TRUE(first.starts_with("generated:"));
    // The search starts at index 10, past the lower-case prefix, so a lower-case hex digit in the
    // UUID would fail here.
    EXPECT_EQ(first.find_first_not_of("0123456789ABCDEF-", 10), std::string::npos) << first;
    // The first group of a UUID has 8 digits, so its first hyphen is at 10 + 8 = 18.
    EXPECT_EQ(first[18], '-');
}

TEST(QORDisplayModelMapperTest, TextsAreTrimmedAndFallBackInOrder) {
    Bid bid;
    bid.id = " bid-1 ";
    bid.impid = " imp-1 ";
    bid.title = "  Title\n";
    bid.desc = " ";
    // Blank but present, so the icon must come from the logo.
    bid.icon = "  ";
    bid.logo = " https://c.example/logo.png ";
    bid.images = std::vector<std::string>{" https://c.example/1.jpg ", ""};
    bid.w = 1080;
    bid.clickurl = " https://l.example ";
    // Neither 2 nor 3, so with no action text the default call to action is expected.
    bid.actionType = 5;
    // The blank url and developer force both app fallbacks: the download URL comes from installUrl
    // and the advertiser from the app's name.
    bid.app = RespApp{.url = " ", .installUrl = " https://d.example/app ", .name = " App ", .developer = "  "};
    bid.showMurls = std::vector<std::string>{" https://t.example/s "};

    QORAdLoadDecision decision;
    decision.mediaSiteId = "ms-9";
    decision.displayStyle = QORSDKDisplayStyle::doubleImage;
    const QORAdDisplayModel model = QORDisplayModelMapper::map(bid, decision);

    EXPECT_EQ(model.bidId, "bid-1");
    EXPECT_EQ(model.impId, "imp-1");
    EXPECT_EQ(model.adId, "");
    EXPECT_EQ(model.nativeData.title, "Title");
    EXPECT_EQ(model.nativeData.descriptionText, "");
    EXPECT_EQ(model.nativeData.iconURL, "https://c.example/logo.png");
    // Images exactly as received.
    ASSERT_EQ(model.nativeData.imageAssets.size(), 2u);
    // The padding around the URL stays, the width is the bid's 1080, and the height is absent
    // because the bid sets none.
    EXPECT_EQ(model.nativeData.imageAssets[0], (QORImageAssetModel{" https://c.example/1.jpg ", 1080, std::nullopt}));
    EXPECT_EQ(model.nativeData.imageAssets[1].url, "");
    EXPECT_EQ(model.nativeData.mainImageURL, " https://c.example/1.jpg ");
    EXPECT_EQ(model.nativeData.callToAction, "立即查看");
    EXPECT_EQ(model.nativeData.advertiserName, "App");
    EXPECT_EQ(model.nativeData.adLabel, "广告");
    ASSERT_TRUE(model.nativeData.appInfo.has_value());
    EXPECT_EQ(model.nativeData.appInfo->downloadURL, "https://d.example/app");
    EXPECT_EQ(model.nativeData.appInfo->appName, "App");
    // The app info keeps the blank developer as an empty text; the fallback to the name applies to
    // the advertiser alone.
    EXPECT_EQ(model.nativeData.appInfo->developer, "");
    EXPECT_EQ(model.action, (QORActionModel{"https://l.example", "", 5}));
    EXPECT_EQ(model.tracking->showTrackingUrls, std::vector<std::string>{"https://t.example/s"});
    EXPECT_EQ(model.nativeData.tracking, model.tracking);
    EXPECT_EQ(model.rawBid, bid);
    EXPECT_EQ(model.displayStyle(), QORSDKDisplayStyle::doubleImage);
    EXPECT_EQ(model.videoAsset, std::nullopt);
    // The shared form is the same model, its native data holding its own group.
    const SharedValue<QORAdDisplayModel> shared =
        QORDisplayModelMapper::mapShared(SharedValue<Bid>(bid), SharedOptional<QORAdLoadDecision>(decision));
    // Equality across two mappings works because the bid has an id; a bid with a generated id
    // would get a different one each time.
    EXPECT_EQ(*shared, model);
    // Equal contents would not be enough here: both handles must point at the same block.
    EXPECT_TRUE(shared->nativeData.tracking.sharesWith(shared->tracking));

    Bid bare;
    // A blank advertiser with no app leaves no source for the name, so the result is empty.
    bare.advertiser = " ";
    const QORAdDisplayModel empty = QORDisplayModelMapper::map(bare, std::nullopt);
    EXPECT_EQ(empty.nativeData.advertiserName, "");
    EXPECT_EQ(empty.nativeData.mainImageURL, "");
    EXPECT_EQ(empty.nativeData.iconURL, "");
    EXPECT_EQ(empty.nativeData.appInfo, std::nullopt);
    // Without a decision the model reports the default style.
    EXPECT_EQ(empty.displayStyle(), QORSDKDisplayStyle::defaultStyle);
}

TEST(QORDisplayModelMapperTest, CallToActionByActionType) {
    // The first row shows the bid's text winning over its type; in the others the text is blank or
    // absent and the type decides.
    const std::vector<std::tuple<std::optional<std::string>, std::optional<std::int64_t>, std::string>> cases = {
        {" Go ", 2, "Go"},
        {" ", 2, QORDisplayModelMapper::kDownloadCallToAction},
        {std::nullopt, 3, "立即安装"},
        {std::nullopt, 5, "立即查看"},
        {"\n", std::nullopt, "立即查看"},
    };
    for (const auto& [text, type, expected] : cases) {
        Bid bid;
        bid.actionText = text;
        bid.actionType = type;
        EXPECT_EQ(QORDisplayModelMapper::map(bid, std::nullopt).nativeData.callToAction, expected);
    }
    // Were the download text the same as the default, the row with type 2 could pass without the
    // type being looked at.
    EXPECT_NE(std::string(QORDisplayModelMapper::kDownloadCallToAction), "立即查看");
}

TEST(QORDisplayModelMapperTest, VideoAssetDefaultsAndContainerCodes) {
    struct Case {
        VideoAsset video;
        std::optional<QORVideoAssetModel> expected;
    };
    // Leaves the duration absent unless a case gives one, so the rows about size and container
    // stay short.
    const auto video = [](std::optional<std::string> url, std::optional<std::int64_t> w, std::optional<std::int64_t> h,
                          std::optional<std::string> type, std::optional<std::int64_t> duration = std::nullopt) {
        return VideoAsset{.url = std::move(url), .w = w, .h = h, .type = std::move(type), .duration = duration};
    };
    // The first row combines several rules: the URL is trimmed, a width of 0 becomes 720, a
    // missing height becomes 1280, and the upper-case type matches nothing. The rows with
    // durations 15, -15 and 0 differ only in that value, and just the positive one is kept. In the
    // last two rows the URL is blank or absent, so no asset results however good the other fields
    // are.
    const std::vector<Case> cases = {
        {video(" https://v.example/1.mp4 ", 0, std::nullopt, "VIDEO/MP4"),
         QORVideoAssetModel{.url = "https://v.example/1.mp4",
                            .width = 720,
                            .height = 1280,
                            .duration = std::nullopt,
                            .type = std::nullopt}},
        {video("u", 1920, 1080, "video/mp4", 15),
         QORVideoAssetModel{.url = "u", .width = 1920, .height = 1080, .duration = 15, .type = 1}},
        {video("u", 1920, 1080, "video/mp4", -15),
         QORVideoAssetModel{.url = "u", .width = 1920, .height = 1080, .duration = std::nullopt, .type = 1}},
        {video("u", 1920, 1080, "video/mp4", 0),
         QORVideoAssetModel{.url = "u", .width = 1920, .height = 1080, .duration = std::nullopt, .type = 1}},
        {video("u", -1, 10, "video/quicktime;mov"),
         QORVideoAssetModel{.url = "u", .width = 720, .height = 10, .duration = std::nullopt, .type = 2}},
        {video("u", 1, 1, "x-msvideo/avi"),
         QORVideoAssetModel{.url = "u", .width = 1, .height = 1, .duration = std::nullopt, .type = 3}},
        {video("u", 1, 1, "movie.mp4"),
         QORVideoAssetModel{.url = "u", .width = 1, .height = 1, .duration = std::nullopt, .type = 1}},
        {video("u", 1, 1, "webm"),
         QORVideoAssetModel{.url = "u", .width = 1, .height = 1, .duration = std::nullopt, .type = std::nullopt}},
        {video(" ", 1, 1, "mp4", 9), std::nullopt},
        {video(std::nullopt, 1, 1, "mp4"), std::nullopt},
    };
    // The video's text form is printed on failure to tell which row it was.
    for (const Case& c : cases) EXPECT_EQ(QORDisplayModelMapper::videoAsset(c.video), c.expected) << c.video.toString();
    EXPECT_EQ(QORDisplayModelMapper::videoAsset(std::nullopt), std::nullopt);
}

TEST(QORDisplayModelMapperTest, AResponseGivesOneModelPerBidInOrderWithItsDecision) {
    AdResponse response;
    QORAdLoadDecision decision;
    decision.mediaSiteId = "ms-1";
    response.strategyDecision = decision;
    // Seats with two bids, an empty list, no list and one bid: 2 + 0 + 0 + 1 gives three models,
    // with "c" at index 2.
    response.seatbid = std::vector<SeatBid>{
        SeatBid{std::vector<Bid>{Bid{.id = "a"}, Bid{.id = "b"}}},
        SeatBid{std::vector<Bid>{}},
        SeatBid{std::nullopt},
        SeatBid{std::vector<Bid>{Bid{.id = "c"}}},
    };
    const auto models = QORDisplayModelMapper::map(response);
    ASSERT_EQ(models.size(), 3u);
    EXPECT_EQ(models[0].bidId, "a");
    EXPECT_EQ(models[2].bidId, "c");
    for (const auto& model : models) EXPECT_EQ(model.strategyDecision, decision);
    // Compares addresses, since equal values alone would also pass if each model had its own copy.
    EXPECT_EQ(models[0].strategyDecision.get(), models[2].strategyDecision.get()) << "one instance for all bids";
    EXPECT_EQ(models[0].strategyDecision.get(), response.strategyDecision.get()) << "the response's own";
    EXPECT_EQ(*models[2].rawBid, (Bid{.id = "c"}));
    // A default response has no seat list, which gives an empty result.
    EXPECT_TRUE(QORDisplayModelMapper::map(AdResponse()).empty());
}

TEST(QORDisplayModelMapperTest, ASharedDecisionChangedThroughOneHolderStaysAsItWasForTheOthers) {
    AdResponse response;
    QORAdLoadDecision decision;
    decision.mediaSiteId = "ms-1";
    response.strategyDecision = decision;
    response.seatbid = std::vector<SeatBid>{SeatBid{std::vector<Bid>{Bid{.id = "a"}, Bid{.id = "b"}}}};
    auto models = QORDisplayModelMapper::map(response);
    ASSERT_EQ(models.size(), 2u);

    // The instance has three holders at this point: both models and the response. Changing it
    // through the first model must give that model its own copy and leave the other two on "ms-1".
    models[0].strategyDecision.mutate()->mediaSiteId = "model";
    EXPECT_EQ(models[0].strategyDecision->mediaSiteId, "model");
    EXPECT_EQ(models[1].strategyDecision->mediaSiteId, "ms-1");
    EXPECT_EQ(response.strategyDecision->mediaSiteId, "ms-1");

    // The response and the second model still share the old instance, so this write has to
    // separate them too, leaving three different values.
    response.strategyDecision.mutate()->mediaSiteId = "response";
    EXPECT_EQ(models[1].strategyDecision->mediaSiteId, "ms-1");
    EXPECT_EQ(models[0].strategyDecision->mediaSiteId, "model");
    EXPECT_FALSE(models[0] == models[1]) << "the changed model no longer equals its sibling";

    // Copying the response copies the handle, so both share the decision until the write below
    // separates them.
    AdResponse copy = response;
    copy.strategyDecision.mutate()->mediaSiteId = "copy";
    EXPECT_EQ(response.strategyDecision->mediaSiteId, "response") << "a copied answer does not write through";
}

}  // namespace
}  // namespace qor
