/*
 * Checks the mapping from a bid to a rewarded video model, from single fields up to how the nested
 * parts share memory. Most cases start from a fixture bid, change a few fields and map it through
 * mapBid with fixed settings; the rest call the list and poster helpers directly. The sharing
 * tests compare addresses as well as values, because a mapper that copied the bid into every part
 * would still pass a comparison by value. They also write through one holder and check that the
 * others keep what was mapped.
 */
#include "qor/formats/rewarded/QORRewardedVideoDisplayModelMapper.h"

#include <gtest/gtest.h>

#include <utility>

#include "qor/formats/rewarded/testdata/RewardedFixtures.h"
#include "qor/strategy/QORAdLoadDecision.h"

namespace qor {
namespace {

using rewarded_testing::videoBid;
namespace Mapper = QORRewardedVideoDisplayModelMapper;

// The policy's skip offset of 99 differs from the argument's 5, so a mapper that read the wrong
// one would show up. Likewise skipEnabled is false, against the record's default of true.
std::optional<QORRewardedVideoDisplayModel> mapBid(const Bid& bid, double showTimeout = 10, std::int64_t skip = 5) {
    return Mapper::map(bid, "req", "trace", showTimeout, skip,
                       QORVideoPlaybackConfig{.autoplayEnabled = false,
                                              .initialMuted = true,
                                              .resumeWhenVisible = false,
                                              .autoplayRequiresExposure = true},
                       QORRewardedVideoPolicy{.skipAfterSeconds = 99,
                                              .autoCloseAfterReward = true,
                                              .skipEnabled = false,
                                              .rewardOnVideoComplete = true,
                                              .maxRewardPerSession = 3},
                       std::nullopt);
}

TEST(QORRewardedVideoDisplayModelMapperTest, AMappedBidCarriesItsTextsSettingsAndReward) {
    Bid bid = videoBid("bid-1");
    // Blanks on both sides show that the reward id is trimmed: "ad-7" is expected below.
    bid.adid = "  ad-7 \n";
    // Both numbers lie below their limits: 0.5 must come out as 1 and -4 as 0.
    const auto model = mapBid(bid, 0.5, -4);
    ASSERT_TRUE(model);
    const QORRewardedVideoAdData& data = model->rewardedData;
    EXPECT_EQ(data.bidId, "bid-1");
    EXPECT_EQ(model->displayModel->bidId, "bid-1");
    EXPECT_EQ(data.requestId, "req");
    EXPECT_EQ(data.traceId, "trace");
    EXPECT_EQ(data.title, "Title");
    EXPECT_EQ(data.showTimeout, 1.0);
    EXPECT_EQ(data.skipAfterSeconds, 0) << "the policy's own skip offset is not read";
    EXPECT_FALSE(data.skipEnabled);
    EXPECT_TRUE(data.rewardOnVideoComplete);
    EXPECT_EQ(data.maxRewardPerSession, 3);
    EXPECT_EQ(data.rewardedInfo,
              (QORRewardedInfo{
                  .rewardId = "ad-7", .rewardName = "reward", .rewardAmount = 1, .rewardMetadata = std::nullopt}));
    EXPECT_EQ(model->videoData.videoAsset.url, "https://cdn.example.com/v.mp4");
    EXPECT_EQ(model->videoData.playbackConfig, (QORVideoPlaybackConfig{.autoplayEnabled = false,
                                                                       .initialMuted = true,
                                                                       .resumeWhenVisible = false,
                                                                       .autoplayRequiresExposure = true}));
    // The mapper leaves this flag at its default; it has to be set on the model afterwards.
    EXPECT_FALSE(model->usesSDKV2LocalRewardContract());
    EXPECT_EQ(model->rawBid, bid);
    EXPECT_EQ(data.rawBid, bid);
    // tracking() builds its group from the raw bid on each call, so this compares values and says
    // nothing about sharing.
    EXPECT_EQ(model->tracking(), bid.trackingURLGroup());
}

// Goes through the overload that takes a plain bid and decision, so it also covers the one copy
// made there before everything is shared.
TEST(QORRewardedVideoDisplayModelMapperTest, NestedModelsShareOneBidOneDecisionAndOneTrackingGroup) {
    Bid bid = videoBid("bid-1");
    bid.showMurls = std::vector<std::string>{"https://t.example/show"};
    bid.videoEndMurls = std::vector<std::string>{"https://t.example/end"};
    QORAdLoadDecision decision;
    decision.mediaSiteId = "ms-1";
    // Differs from the skip argument of 5 passed below, which tells the two sources apart: the
    // video data must end up with 4.
    decision.displayPolicy.skipAfterSeconds = 4;
    const auto model =
        Mapper::map(bid, "req", "trace", 10, 5, QORVideoPlaybackConfig{}, QORRewardedVideoPolicy{}, decision);
    ASSERT_TRUE(model);

    // The address of the one bid instance. The checks below compare against it, since equal but
    // separate copies would pass a plain EXPECT_EQ on the values.
    const Bid* shared = &*model->rawBid;
    for (const SharedValue<Bid>* nested : {&model->rewardedData.rawBid, &model->displayModel->rawBid,
                                           &model->videoData.rawBid, &model->videoData.displayModel->rawBid}) {
        EXPECT_EQ(&nested->get(), shared);
    }
    // The shared instance is a copy of the local bid, so here only the values can match.
    EXPECT_EQ(*model->rawBid, bid);
    ASSERT_TRUE(model->displayModel->strategyDecision);
    // Compares the pointers first; the next line then compares the value with the decision passed
    // in.
    EXPECT_EQ(model->displayModel->strategyDecision.get(), model->videoData.displayModel->strategyDecision.get());
    EXPECT_EQ(model->displayModel->strategyDecision, decision);
    EXPECT_EQ(model->videoData.skipAfterSeconds, 4) << "the video data reads the shared decision's policy";

    // One tracking group, the bid's, behind every nested model.
    const QORTrackingURLGroup* group = &model->displayModel->tracking.get();
    for (const SharedValue<QORTrackingURLGroup>* nested :
         {&model->displayModel->nativeData.tracking, &model->videoData.tracking,
          &model->videoData.displayModel->tracking, &model->videoData.displayModel->nativeData.tracking}) {
        EXPECT_EQ(&nested->get(), group);
    }
    EXPECT_EQ(*group, bid.trackingURLGroup());

    // A writer through one model leaves every other holder as mapped.
    QORRewardedVideoDisplayModel changed = *model;
    // Two writes in a row: the outer mutate gives this holder its own display model, the inner one
    // gives that display model its own bid. The title then changes only there, and rawBid beside
    // it keeps "Title".
    changed.displayModel.mutate().rawBid.mutate().title = "Other";
    EXPECT_EQ(changed.rawBid->title, "Title");
    EXPECT_EQ(model->displayModel->rawBid->title, "Title");
    EXPECT_NE(changed, *model);

    // Starts again from the mapped model, so the title written above does not affect the second
    // half.
    changed = *model;
    changed.videoData.tracking.mutate().showTrackingUrls = {"https://elsewhere/show"};
    // as_const makes both list entries pointers to const; with different pointer types the braced
    // list would not compile.
    for (const QORRewardedVideoDisplayModel* holder : {&std::as_const(changed), &*model}) {
        EXPECT_EQ(holder->displayModel->tracking->showTrackingUrls, bid.trackingURLGroup().showTrackingUrls);
        EXPECT_EQ(holder->videoData.displayModel->nativeData.tracking, bid.trackingURLGroup());
    }
    // In the untouched original even the field that was written in the copy keeps the bid's group.
    EXPECT_EQ(model->videoData.tracking, bid.trackingURLGroup());
    EXPECT_EQ(changed.videoData.tracking->showTrackingUrls, std::vector<std::string>{"https://elsewhere/show"});
}

// Sharing one display model saves a copy but must not be visible to a writer: a change through
// either holder has to detach that holder first.
TEST(QORRewardedVideoDisplayModelMapperTest, TheModelAndItsVideoHoldOneDisplayModelThatAWriterCopiesFirst) {
    Bid bid = videoBid("bid-1");
    bid.images = std::vector<std::string>{"https://cdn.example.com/poster.jpg"};
    const auto model = mapBid(bid);
    ASSERT_TRUE(model);
    EXPECT_TRUE(model->displayModel.sharesWith(model->videoData.displayModel));
    // A plain copy by value, taken before any write, to serve as the reference for all cases
    // below.
    const QORAdDisplayModel mapped = *model->displayModel;

    // Each way of writing one holder's display model: the other holders, in this copy and the original, keep
    // the mapped value.
    using Write = void (*)(QORRewardedVideoDisplayModel&);
    // The lambdas capture nothing, so they convert to the function pointer type and fit into one
    // table. Three cases write through mutate, two at the top level and one in a nested field; the
    // last replaces the holder's whole value.
    const std::pair<const char*, Write> writes[] = {
        {"the model's own", [](QORRewardedVideoDisplayModel& m) { m.displayModel.mutate().bidId = "other"; }},
        {"the video's", [](QORRewardedVideoDisplayModel& m) { m.videoData.displayModel.mutate().bidId = "other"; }},
        {"the model's texts",
         [](QORRewardedVideoDisplayModel& m) { m.displayModel.mutate().nativeData.title = "Other"; }},
        {"a replacement",
         [](QORRewardedVideoDisplayModel& m) {
             m.videoData.displayModel = QORAdDisplayModel("x", "", "", {}, {}, std::nullopt, {}, {}, {}, m.rawBid);
         }},
    };
    for (const auto& [name, write] : writes) {
        SCOPED_TRACE(name);
        // A fresh copy for each case, which begins by sharing its display model with the original.
        QORRewardedVideoDisplayModel changed = *model;
        write(changed);
        EXPECT_FALSE(changed.displayModel.sharesWith(changed.videoData.displayModel));
        EXPECT_NE(changed.displayModel, changed.videoData.displayModel);
        // Each case writes one of the two holders, so the other one must still equal the mapped
        // value. Which one that is depends on the case, hence the "or".
        EXPECT_TRUE(changed.displayModel == mapped || changed.videoData.displayModel == mapped);
        EXPECT_EQ(*model->displayModel, mapped);
        // The original's two holders must still share after the write, not merely hold equal
        // values.
        EXPECT_TRUE(model->displayModel.sharesWith(model->videoData.displayModel));
        EXPECT_NE(changed, *model);
    }

    // Equal values count as equal whether or not one instance is behind them.
    QORRewardedVideoDisplayModel separate = *model;
    // Builds a second instance with the same content, so sharing ends while equality must remain.
    separate.videoData.displayModel = QORAdDisplayModel(mapped);
    EXPECT_FALSE(separate.displayModel.sharesWith(separate.videoData.displayModel));
    EXPECT_EQ(separate, *model);
}

TEST(QORRewardedVideoDisplayModelMapperTest, BidsWithoutPlayableVideoMapToNothing) {
    EXPECT_FALSE(mapBid(videoBid("b", std::nullopt, "")));
    EXPECT_FALSE(mapBid(videoBid("b", std::nullopt, "   \n")));
    // The check looks at the trimmed URL, so only a URL made of nothing but blanks is refused.
    EXPECT_TRUE(mapBid(videoBid("b", std::nullopt, "  https://cdn.example.com/v.mp4 ")))
        << "blanks around the URL pass the emptiness check";
}

// Walks down the order of candidates by blanking one id after the other: first adid, then the
// bid's own id.
TEST(QORRewardedVideoDisplayModelMapperTest, RewardIdFallsBackFromAdIdToTheBidIds) {
    Bid bid = videoBid("bid-9");
    bid.adid = " ";
    EXPECT_EQ(mapBid(bid)->rewardedData.rewardedInfo.rewardId, "bid-9");
    // A bid without any id still gets the shared model's own id, which then names the reward.
    bid.id = " ";
    bid.clickurl = "https://landing.example.com/a";
    const auto model = mapBid(bid);
    ASSERT_TRUE(model);
    // This has to hold for the bid to map at all, since an empty id makes mapInto return false.
    EXPECT_FALSE(model->displayModel->bidId.empty());
    EXPECT_EQ(model->rewardedData.bidId, model->displayModel->bidId);
    EXPECT_EQ(model->rewardedData.rewardedInfo.rewardId, model->displayModel->bidId);
}

// Calls the list helper directly, so each rule can be tested without a whole bid.
TEST(QORRewardedVideoDisplayModelMapperTest, TrackingListsPreferTheBidsOwnListThenMatchingTrackingEntries) {
    struct Case {
        const char* name;
        std::optional<std::vector<std::string>> list;
        std::optional<std::vector<TrackingEvent>> tracking;
        const char* key;
        std::vector<std::string> expected;
    };
    // In the second case both own entries trim to nothing, so the tracking entries are used:
    // "SHOW" matches "show", its blank URL is dropped, and the "click" entry is passed over. In
    // the third, "Video_End" and "VIDEO_end" both match "videoend", and their URLs are joined in
    // the order of the entries.
    const std::vector<Case> cases{
        {"own list trimmed",
         std::vector<std::string>{" ", "https://t/show "},
         std::nullopt,
         "show",
         {"https://t/show"}},
        {"blank list falls to tracking",
         std::vector<std::string>{" ", ""},
         std::vector<TrackingEvent>{{"SHOW", {"https://t/a", "  "}}, {"click", {"https://t/c"}}},
         "show",
         {"https://t/a"}},
        {"underscores and case",
         std::nullopt,
         std::vector<TrackingEvent>{{"Video_End", {"https://t/e1"}}, {"VIDEO_end", {" https://t/e2"}}},
         "videoend",
         {"https://t/e1", "https://t/e2"}},
        {"nothing at all", std::nullopt, std::nullopt, "click", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(Mapper::trackingURLs(c.key, c.list, c.tracking), c.expected) << c.name;
}

// The choice depends on whether videoCloseMurls is present, not on whether it has usable URLs.
TEST(QORRewardedVideoDisplayModelMapperTest, CloseListUsesVideoCloseMurlsWhenPresentElseCloseMurls) {
    Bid bid = videoBid("b");
    bid.closeMurls = std::vector<std::string>{"https://t/close"};
    EXPECT_EQ(mapBid(bid)->rewardedData.closeTrackingURLs, std::vector<std::string>{"https://t/close"});
    // Present but blank. closeMurls is still set from the step above, so the expected tracking URL
    // proves that it is passed over.
    bid.videoCloseMurls = std::vector<std::string>{"  "};
    bid.tracking = std::vector<TrackingEvent>{{"close", {"https://t/tracking-close"}}};
    EXPECT_EQ(mapBid(bid)->rewardedData.closeTrackingURLs, std::vector<std::string>{"https://t/tracking-close"})
        << "a blank videoCloseMurls falls through to the tracking entries, not to closeMurls";
    // Gives the other five events one URL each, all different, so a mix-up between two fields
    // would fail.
    bid.videoStartMurls = std::vector<std::string>{"https://t/vs"};
    bid.videoSkipMurls = std::vector<std::string>{"https://t/sk"};
    bid.showMurls = std::vector<std::string>{"https://t/sh"};
    bid.clickMurls = std::vector<std::string>{"https://t/cl"};
    bid.videoEndMurls = std::vector<std::string>{"https://t/ve"};
    // Held by value, because the mapped optional is a temporary that ends with this statement.
    const auto data = mapBid(bid)->rewardedData;
    EXPECT_EQ(data.videoStartTrackingURLs, std::vector<std::string>{"https://t/vs"});
    EXPECT_EQ(data.videoSkipTrackingURLs, std::vector<std::string>{"https://t/sk"});
    EXPECT_EQ(data.videoEndTrackingURLs, std::vector<std::string>{"https://t/ve"});
    EXPECT_EQ(data.showTrackingURLs, std::vector<std::string>{"https://t/sh"});
    EXPECT_EQ(data.clickTrackingURLs, std::vector<std::string>{"https://t/cl"});
}

TEST(QORRewardedVideoDisplayModelMapperTest, EachListFollowsItsOwnEventFromOwnListsOrTypedEntries) {
    using URLs = std::vector<std::string>;
    // Ties an event key to the bid's own list and to the mapped field through member pointers, so
    // that one loop can check all six events.
    struct Case {
        const char* key;
        std::optional<URLs> Bid::*own;
        URLs QORRewardedVideoAdData::*field;
    };
    const std::vector<Case> cases{
        {"show", &Bid::showMurls, &QORRewardedVideoAdData::showTrackingURLs},
        {"click", &Bid::clickMurls, &QORRewardedVideoAdData::clickTrackingURLs},
        {"close", &Bid::closeMurls, &QORRewardedVideoAdData::closeTrackingURLs},
        {"videostart", &Bid::videoStartMurls, &QORRewardedVideoAdData::videoStartTrackingURLs},
        {"videoend", &Bid::videoEndMurls, &QORRewardedVideoAdData::videoEndTrackingURLs},
        {"videoskip", &Bid::videoSkipMurls, &QORRewardedVideoAdData::videoSkipTrackingURLs},
    };
    // Every event as a typed entry, beside look-alikes (video close, video complete) that must not stand in.
    Bid typedOnly = videoBid("b");
    // Each of the six events has exactly one usable URL here, and the URLs of the two look-alikes
    // differ from all of them. A look-alike that slipped in would change the size or the content
    // of a list.
    typedOnly.tracking =
        std::vector<TrackingEvent>{{"Show", {" https://t/show "}},      {"CLICK", {"https://t/click", " "}},
                                   {"close", {"https://t/close"}},      {"video_close", {"https://t/video-close"}},
                                   {"Video_Start", {"https://t/vs"}},   {"videoEnd", {"https://t/ve"}},
                                   {"video_complete", {"https://t/c"}}, {"VideoSkip", {"https://t/skip"}}};
    // Keeps the typed entries of the first bid, so the own lists have to win over entries that
    // would match as well.
    Bid ownLists = typedOnly;
    for (const Case& c : cases) ownLists.*c.own = URLs{" ", std::string(" https://own/") + c.key + " "};
    for (const Bid* bid : {&typedOnly, &ownLists}) {
        const auto model = mapBid(*bid);
        ASSERT_TRUE(model);
        for (const Case& c : cases) {
            const URLs& mapped = model->rewardedData.*c.field;
            // The next check compares the mapper with its own helper, which would let a mistake
            // common to both pass. The fixed size here and the written-out URLs after the loop do
            // not depend on that helper.
            EXPECT_EQ(mapped.size(), 1u) << c.key;
            EXPECT_EQ(mapped, Mapper::trackingURLs(c.key, bid->*c.own, bid->tracking)) << c.key;
        }
    }
    EXPECT_EQ(mapBid(typedOnly)->rewardedData.closeTrackingURLs, URLs{"https://t/close"});
    EXPECT_EQ(mapBid(ownLists)->rewardedData.videoEndTrackingURLs, URLs{"https://own/videoend"});
}

TEST(QORRewardedVideoDisplayModelMapperTest, PosterChainEndsWithTheTrimmedLogoOrNothing) {
    Bid bid = videoBid("b");
    // The images are present but blank, so the search has to go past them to reach the logo.
    bid.images = std::vector<std::string>{"", "  "};
    bid.logo = "  https://cdn/logo.png ";
    const auto model = mapBid(bid);
    ASSERT_TRUE(model);
    EXPECT_EQ(model->rewardedData.posterURL, "https://cdn/logo.png");
    // One poster text serves both parts, so the rewarded data must have received it before it was
    // moved into the video data.
    EXPECT_EQ(model->videoData.posterURL, model->rewardedData.posterURL);
    // Copies to edit, one for the video data and one for the display model; the mapped model stays
    // as it is for the later checks.
    QORVideoAdData video = model->videoData;
    video.posterURL = "";
    QORAdDisplayModel display = model->displayModel;
    display.nativeData.iconURL = "";  // the shared mapper takes the logo as icon
    EXPECT_EQ(Mapper::posterImageURL(display, bid, video), "https://cdn/logo.png");
    // With the logo gone too, no candidate is left, and the answer is an empty text.
    bid.logo.reset();
    EXPECT_EQ(Mapper::posterImageURL(display, bid, video), "");
    video.posterURL = " https://cdn/poster.jpg ";
    // Passes the mapped display model, whose icon was not cleared, and so shows that the video's
    // poster comes before it.
    EXPECT_EQ(Mapper::posterImageURL(model->displayModel, bid, video), "https://cdn/poster.jpg");
    bid.images = std::vector<std::string>{" ", " https://cdn/img.jpg"};
    video.posterURL = "";
    // The blank first image is skipped and the second is returned trimmed, ahead of the icon that
    // the mapped display model still has.
    EXPECT_EQ(Mapper::posterImageURL(model->displayModel, bid, video), "https://cdn/img.jpg");
}

}  // namespace
}  // namespace qor
