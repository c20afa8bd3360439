/*
 * Checks which bids become banners and what the resulting model carries. Most cases build a small
 * bid with Bid::make and send it through mapBid, which fixes the ids, request and refresh policy
 * so that only the bid and the decision vary. The video, image and tracking helpers are also
 * called directly, then checked again through a mapped banner, so both the rule and its use in the
 * mapper are covered.
 */
#include "qor/formats/banner/QORBannerDisplayModelMapper.h"

#include <gtest/gtest.h>

#include "qor/display/QORDisplayModelMapper.h"
#include "qor/strategy/QORAdLoadDecision.h"

namespace qor {
namespace {

// Layout aspectFit and a hidden close button are the opposite of the defaults in QORBannerAdData,
// so a mapper that forgot to copy them would be noticed. The refresh policy is left unset here
// because mapBid passes one separately.
const QORBannerAdLoadRequest kRequest{.mediaSiteId = "ms-banner",
                                      .tagId = "tag",
                                      .bannerSize = QORBannerSize{320, 50},
                                      .layoutMode = QORBannerLayoutMode::aspectFit,
                                      .imageCount = 1,
                                      .bidfloor = std::nullopt,
                                      .dplink = 0,
                                      .timeout = 3.0,
                                      .showCloseButton = false,
                                      .refreshPolicy = std::nullopt};

// Enters through the overload for plain bids, which runs through the shared overload and mapInto
// as well, so one call exercises the whole chain.
std::optional<QORBannerDisplayModel> mapBid(const Bid& bid,
                                            const std::optional<QORAdLoadDecision>& decision = std::nullopt) {
    return QORBannerDisplayModelMapper::map(bid, "req-1", "trace-1", kRequest, QORBannerRefreshPolicy(true, 7, 2, 1),
                                            decision);
}

TEST(QORBannerDisplayModelMapper, VideoURLNeedsHttpOrHttpsAndAHost) {
    struct Case {
        const char* url;
        bool usable;
    };
    // In order: padding and an uppercase scheme are accepted, plain http is accepted, then come a
    // wrong scheme, a missing host, a missing scheme and a blank string, all refused.
    for (const Case& c : std::vector<Case>{{"  HTTPS://cdn.example.com/v.mp4 \n", true},
                                           {"http://cdn.example.com/v.mp4", true},
                                           {"ftp://cdn.example.com/v.mp4", false},
                                           {"https:///v.mp4", false},
                                           {"cdn.example.com/v.mp4", false},
                                           {" \t\n", false}}) {
        const Bid bid = Bid::make({.id = "v", .video = VideoAsset{.url = c.url}});
        EXPECT_EQ(QORBannerDisplayModelMapper::videoURL(bid).has_value(), c.usable) << c.url;
        const auto model = mapBid(bid);
        // The video is the bid's only creative, so the banner maps exactly when the video URL is
        // usable.
        EXPECT_EQ(model.has_value(), c.usable) << "a bid with only this video: " << c.url;
        if (model) {
            EXPECT_EQ(model->bannerData.imageURL, "");
        }
    }
    // A bid with no video at all takes the first early return, before any text is parsed.
    EXPECT_FALSE(QORBannerDisplayModelMapper::videoURL(Bid::make({.id = "none"})));
}

TEST(QORBannerDisplayModelMapper, HtmlOnlyBidsPassOnlyWithSafeMarkup) {
    // The markup is the bid's only creative, so its refusal by the HTML check rejects the whole
    // bid.
    const Bid unsafe = Bid::make({.id = "h", .htmlMraid = "<script src=\"http://evil.example/x.js\"></script>"});
    EXPECT_FALSE(mapBid(unsafe));
    const Bid safe = Bid::make({.id = "h", .htmlMraid = "<div>banner</div>"});
    const auto model = mapBid(safe);
    ASSERT_TRUE(model);
    EXPECT_EQ(model->bannerData.imageURL, "");
    // A title is no creative: with no image, video or HTML the bid is turned away.
    EXPECT_FALSE(mapBid(Bid::make({.id = "nothing", .title = "text only"})));
    // Both fallbacks here would fail on their own, an ftp video and the refused markup. The bid
    // still maps because mapInto looks at them only when the image URL is empty.
    const Bid picture = Bid::make({.id = "p",
                                   .images = std::vector<std::string>{"https://c/1.jpg"},
                                   .video = VideoAsset{.url = "ftp://cdn.example.com/v.mp4"},
                                   .htmlMraid = unsafe.htmlMraid});
    EXPECT_TRUE(mapBid(picture)) << "a picture carries the banner whatever its HTML and video are";
}

TEST(QORBannerDisplayModelMapper, PrimaryImageTakesTheFirstNonBlankCandidateInOrder) {
    struct Case {
        const char* name;
        Bid bid;
        const char* want;
    };
    // Each case leaves out or blanks the candidates ahead of the expected one, so the expected URL
    // can only come from its place in the order.
    const std::vector<Case> cases = {
        {"images after a blank one",
         Bid::make({.id = "a", .images = std::vector<std::string>{"  ", "  https://c/2.jpg \n"}}), "https://c/2.jpg"},
        {"icon before logo", Bid::make({.id = "b", .logo = "https://c/logo.png", .icon = "https://c/icon.png"}),
         "https://c/icon.png"},
        {"logo last", Bid::make({.id = "c", .logo = " https://c/logo.png"}), "https://c/logo.png"},
        {"all blank", Bid::make({.id = "d", .logo = " ", .images = std::vector<std::string>{""}}), ""},
    };
    for (const Case& c : cases) {
        // The helper is called directly because the all-blank bid has nothing to show and would be
        // rejected by the full mapping, hiding the empty string it should give.
        const QORAdDisplayModel shared = QORDisplayModelMapper::map(c.bid, std::nullopt);
        EXPECT_EQ(QORBannerDisplayModelMapper::primaryImageURL(shared, c.bid), c.want) << c.name;
    }
    // The first case again, through the full mapping: the trimmed pick fills both the image and
    // the background.
    const auto model = mapBid(cases[0].bid);
    ASSERT_TRUE(model);
    EXPECT_EQ(model->bannerData.imageURL, "https://c/2.jpg");
    EXPECT_EQ(model->bannerData.backgroundImageURL, "https://c/2.jpg");
}

TEST(QORBannerDisplayModelMapper, TrackingListWinsOverTypedEntries) {
    // "SHOW" and "s_how" both count as "show", since case and underscores are ignored; "click"
    // sits between them to prove that other events are left out.
    const std::vector<TrackingEvent> typed = {
        {"SHOW", {" https://t/a "}}, {"click", {"https://t/c"}}, {"s_how", {"https://t/b", "", "https://t/a"}}};
    using M = std::optional<std::vector<std::string>>;
    // One non-blank entry in the bid's own list is enough to shut out the typed entries; the blank
    // beside it is dropped.
    EXPECT_EQ(QORBannerDisplayModelMapper::trackingURLs(M{{" ", " https://t/own "}}, typed, "show"),
              (std::vector<std::string>{"https://t/own"}));
    EXPECT_EQ(QORBannerDisplayModelMapper::trackingURLs(M{{" ", "\n"}}, typed, "show"),
              (std::vector<std::string>{"https://t/a", "https://t/b", "https://t/a"}));
    EXPECT_EQ(QORBannerDisplayModelMapper::trackingURLs(std::nullopt, std::nullopt, "show"),
              std::vector<std::string>{});
    // The mapped banner's lists follow the same rule for their own events.
    const auto model = mapBid(
        Bid::make({.id = "t",
                   .images = std::vector<std::string>{"https://c/1.jpg"},
                   .showMurls = M{{" ", "\n"}},
                   .closeMurls = M{{" https://t/own-close "}},
                   .tracking = std::vector<TrackingEvent>{typed[0], typed[1], typed[2], {"close", {"https://t/x"}}}}));
    ASSERT_TRUE(model);
    EXPECT_EQ(model->bannerData.showTrackingURLs,
              (std::vector<std::string>{"https://t/a", "https://t/b", "https://t/a"}));
    EXPECT_EQ(model->bannerData.clickTrackingURLs, (std::vector<std::string>{"https://t/c"}));
    EXPECT_EQ(model->bannerData.closeTrackingURLs, (std::vector<std::string>{"https://t/own-close"}));
}

TEST(QORBannerDisplayModelMapper, DisplayStyleNeedsItsImagesOnlyWithADecision) {
    const Bid oneImage = Bid::make({.id = "one", .images = std::vector<std::string>{"https://c/1.jpg"}});
    // The same one-image bid is tried three ways, so only the decision can change the outcome: a
    // double-image style rejects it, while no decision or a default-constructed one lets it
    // through.
    QORAdLoadDecision twoImages;
    twoImages.displayStyle = QORSDKDisplayStyle::doubleImage;
    EXPECT_FALSE(mapBid(oneImage, twoImages));
    EXPECT_TRUE(mapBid(oneImage));
    EXPECT_TRUE(mapBid(oneImage, QORAdLoadDecision{}));
}

TEST(QORBannerDisplayModelMapper, ModelCarriesTheArgumentsAndTheBidThrice) {
    // The id and the icon are padded on purpose, to show which of them the mapping trims.
    const Bid bid = Bid::make({.id = " b-9 ",
                               .title = "T",
                               .icon = "https://c/icon.png ",
                               .images = std::vector<std::string>{"https://c/1.jpg"},
                               .showMurls = std::vector<std::string>{"https://t/show"},
                               .closeMurls = std::vector<std::string>{"https://t/close"}});
    const auto model = mapBid(bid);
    ASSERT_TRUE(model);
    EXPECT_EQ(model->bannerData.bidId, "b-9");
    EXPECT_EQ(model->bannerData.requestId, "req-1");
    EXPECT_EQ(model->bannerData.traceId, "trace-1");
    // Compared with the display model's icon rather than a literal: the banner must repeat
    // whatever that model holds.
    EXPECT_EQ(model->bannerData.iconURL, model->displayModel.nativeData.iconURL) << "icon kept untrimmed";
    EXPECT_EQ(model->bannerData.showTrackingURLs, (std::vector<std::string>{"https://t/show"}));
    EXPECT_EQ(model->bannerData.closeTrackingURLs, (std::vector<std::string>{"https://t/close"}));
    EXPECT_FALSE(model->bannerData.showCloseButton);
    EXPECT_EQ(model->bannerData.layoutMode, QORBannerLayoutMode::aspectFit);
    EXPECT_EQ(model->refreshPolicy, QORBannerRefreshPolicy(true, 7, 2, 1));
    EXPECT_EQ(model->sourceRequest, kRequest);
    // The bid must be equal in all three places, since views may read it from the banner data, the
    // display model or the outer record.
    EXPECT_EQ(model->rawBid, bid);
    EXPECT_EQ(model->bannerData.rawBid, bid);
    EXPECT_EQ(model->displayModel.rawBid, bid);
    EXPECT_EQ(model->tracking(), bid.trackingURLGroup());
}

}  // namespace
}  // namespace qor
