/*
 * Checks that a loaded ad reports the format, ids and video material of the case it holds, and
 * that load results hand out an ad according to the data they carry, whatever their status says.
 * The ads are built from small bids passed through the real mappers, so the tests cover the mapped
 * fields as well. The second test also covers the state names that can be parsed.
 */
#include "qor/api/QORLoadedAd.h"

#include <gtest/gtest.h>

#include "qor/api/QORAdLoadResultProtocol.h"
#include "qor/display/QORDisplayModelMapper.h"
#include "qor/video/QORVideoDisplayModelMapper.h"

namespace qor {
namespace {

// The bid id is fixed at "b1"; the impression id is the part that varies, and leaving it out gives
// the empty media site id.
QORAdDisplayModel model(std::optional<std::string> impid) {
    return QORDisplayModelMapper::map(Bid::make({.id = "b1", .impid = std::move(impid)}), std::nullopt);
}

// Maps a bid with a good URL first and swaps in the wanted one afterwards, so a blank URL can be
// tested without depending on whether the mapper accepts it. The result is dereferenced unchecked,
// so the bid must stay one the mapper takes.
QORVideoAdData videoData(const std::string& url) {
    auto data = QORVideoDisplayModelMapper::map(
        Bid::make({.id = "v1", .impid = "imp-v", .video = VideoAsset{.url = "https://c/v.mp4"}}),
        QORVideoPlaybackConfig{}, std::nullopt);
    data->videoAsset.url = url;
    return *data;
}

TEST(QORLoadedAd, EachCaseTellsItsFormatIdsAndVideoMaterial) {
    struct Case {
        QORLoadedAd ad;
        QORAdType type;
        std::string bidId;
        std::string mediaSiteId;
        bool video;
    };
    // The poster row has no impression id and expects "". The full-screen row has a URL of spaces
    // and a line break, which counts as blank, so it expects no video material.
    const std::vector<Case> cases = {
        {QORLoadedAd(QORLoadedAd::Native{model("imp-1")}), QORAdType::native, "b1", "imp-1", false},
        {QORLoadedAd(QORLoadedAd::Poster{model(std::nullopt)}), QORAdType::poster, "b1", "", false},
        {QORLoadedAd(QORLoadedAd::Video{videoData("https://c/v.mp4")}), QORAdType::video, "v1", "imp-v", true},
        {QORLoadedAd(QORLoadedAd::FullScreenVideo{videoData(" \n ")}), QORAdType::fullScreenVideo, "v1", "imp-v",
         false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.ad.adType(), c.type);
        EXPECT_EQ(c.ad.bidId(), c.bidId);
        EXPECT_EQ(c.ad.mediaSiteId(), c.mediaSiteId);
        EXPECT_EQ(c.ad.hasVideoMaterial(), c.video) << toString(c.type);
        // Native, poster and the video cases carry no ids of their own.
        const QORAdObject& object = c.ad;
        EXPECT_FALSE(object.requestId().has_value());
        EXPECT_FALSE(object.traceId().has_value());
        EXPECT_EQ(c.ad.rawBid().id, c.bidId);
    }
}

// Having an ad and being a success are separate questions: the ad needs just the data, while
// isSuccess needs the status and the data together.
TEST(QORAdLoadResultProtocol, TheLoadedAdFollowsTheDataNotTheStatus) {
    QORPosterAdLoadResult poster;
    poster.status = QORPosterAdLoadStatus::success;
    EXPECT_EQ(loadState(poster), QORAdLoadState::success);
    EXPECT_FALSE(poster.isSuccess());
    EXPECT_FALSE(loadedAd(poster).has_value());

    // The reverse mismatch: a failed status with data present still yields the ad, though the
    // result is no success.
    poster.status = QORPosterAdLoadStatus::failed;
    poster.posterData = model("imp-1");
    EXPECT_FALSE(poster.isSuccess());
    ASSERT_TRUE(loadedAd(poster).has_value());
    EXPECT_EQ(loadedAd(poster)->adType(), QORAdType::poster);

    QORFullScreenVideoAdLoadResult full;
    full.status = QORVideoAdLoadStatus::sdkNotInitialized;
    EXPECT_EQ(loadAdType(full), QORAdType::fullScreenVideo);
    EXPECT_EQ(loadState(full), QORAdLoadState::sdkNotInitialized);
    EXPECT_FALSE(loadedAd(full).has_value());
    // The status stays sdkNotInitialized here, and the ad appears all the same once data is set.
    full.fullScreenVideoData = videoData("https://c/v.mp4");
    EXPECT_EQ(loadedAd(full)->adType(), QORAdType::fullScreenVideo);

    QORUnifiedLoadResult unified{.state = QORAdLoadState::success,
                                 .adType = QORAdType::native,
                                 .requestId = "req",
                                 .traceId = "trace",
                                 .error = std::nullopt,
                                 .loadedAd = std::nullopt,
                                 .duration = 0};
    EXPECT_FALSE(unified.isSuccess());
    // The unified result follows the same rule: success without an ad was refused above, and an ad
    // under noFill is refused here.
    unified.state = QORAdLoadState::noFill;
    unified.loadedAd = QORLoadedAd(QORLoadedAd::Native{model("imp-1")});
    EXPECT_FALSE(unified.isSuccess());
    EXPECT_EQ(loadedAd(unified), unified.loadedAd);

    // Parsing is case-sensitive: the capitalised "Success" is not a known state.
    EXPECT_EQ(fromString<QORAdLoadState>("Success"), std::nullopt);
    EXPECT_EQ(fromString<QORAdLoadState>("sdkNotInitialized"), QORAdLoadState::sdkNotInitialized);
}

}  // namespace
}  // namespace qor
