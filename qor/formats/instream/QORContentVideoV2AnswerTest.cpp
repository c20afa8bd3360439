// The embedded service's second-generation video answer end to end: its inline VAST pod becomes a validated
// break whose pod ads carry their companions, and a companion binds and renders from the TLS media host.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qor/formats/instream/QORContentVideoAdScheduler.h"
#include "qor/formats/instream/QORContentVideoCompanionAdView.h"
#include "qor/formats/instream/QORContentVideoSchedule.h"
#include "qor/network/URLSessionHTTPClient.h"
#include "qor/platform/http/HttpSession.h"
#include "qor/platform/runtime/MainLoop.h"
#include "qor/platform/ui/Window.h"
#include "qor/protocol_v2/QORSDKV2AdCodec.h"
#include "qor/reporting/QORTrackingContext.h"
#include "qor/reporting/QORTrackingDispatcher.h"
#include "qor/video/QORVideoDisplayModelMapper.h"
#include "qor/views/QORAdImageView.h"
#include "testing/EmbeddedSDKV2Service.h"
#include "testing/TlsMediaHost.h"

namespace qor {
namespace {

TEST(ContentVideoV2AnswerTest, AVASTPodBecomesABreakWithCompanionsThatRender) {
    testkit::TlsMediaHost media;
    testkit::EmbeddedSDKV2Service service;
    // The answer's companion URLs are built on this base, so it has to be set before adsAnswerBody
    // is called. Otherwise the image and tracking requests would not reach this test's media host.
    service.update([&](testkit::EmbeddedSDKV2Service::Settings& s) { s.companionBase = media.baseUrl(); });
    const std::string body = service.adsAnswerBody(testkit::EmbeddedSDKV2Service::AdsFixture::videoPod);
    const auto response = QORSDKV2AdCodec::decodeAdsResponse(
        std::span(reinterpret_cast<const std::uint8_t*>(body.data()), body.size()), "ms-video-1");
    ASSERT_TRUE(response.has_value());
    const Bid& bid = (*(*response->seatbid)[0].bid)[0];
    ASSERT_TRUE(bid.vastMetadata.has_value());
    ASSERT_TRUE(bid.vastMetadata->isAdPod());

    const auto video = QORVideoDisplayModelMapper::map(bid, QORVideoPlaybackConfig{}, std::nullopt);
    ASSERT_TRUE(video.has_value());
    std::vector<QORContentVideoPodAd> pod;
    for (const auto& ad : bid.vastMetadata->ads) {
        QORVideoAdData data = *video;
        // One bid answers for the whole pod, but make refuses a pod whose ads share a bidId. The
        // sequence is appended to keep them apart, giving endings such as #1 and #2.
        data.bidId = video->bidId + "#" + std::to_string(*ad.sequence);
        pod.emplace_back(ad.adId, *ad.sequence, data);
    }
    const auto adBreak = QORContentVideoAdBreak::make("mid-1", QORContentVideoAdBreakPosition::midRoll(30), pod);
    ASSERT_TRUE(adBreak.has_value()) << adBreak.error().description();
    // A break that make accepts still has to pass the schedule's own rules, such as those on the
    // URL and the mid-roll time.
    ASSERT_TRUE(QORContentVideoAdScheduler::make({*adBreak}).has_value());
    ASSERT_EQ(adBreak->podAds().size(), 2u);
    EXPECT_EQ(adBreak->podAds()[1].id, "pod-2");
    // No companions were passed in above. The pod ad picked this one from the video's VAST
    // document by its sequence.
    ASSERT_EQ(adBreak->podAds()[1].companions.size(), 1u);
    const QORVASTCompanionAd companion = adBreak->podAds()[1].companions[0];
    EXPECT_EQ(companion.imageURL, media.url("/companion/pod-2.png"));

    // An image cached earlier could render without any request, so the cache is emptied first. It
    // is emptied again at the end to leave nothing for other tests.
    QORAdImageView::removeCachedImages();
    auto window = platform::ui::Window::make(platform::ui::Rect{0, 0, 390, 844});
    auto view = std::make_shared<QORContentVideoCompanionAdView>(platform::ui::Rect{0, 0, 300, 250});
    window->addSubview(view);
    bool rendered = false;
    // Set before bind, so a render that follows at once is not missed.
    view->onRendered = [&](const QORVASTCompanionAd&) { rendered = true; };
    platform::HttpSession session;
    view->bind(companion, QORTrackingContext{.requestId = video->bidId, .traceId = "t", .adType = "video"},
               std::make_shared<QORTrackingDispatcher>(std::make_shared<URLSessionHTTPClient>(session)),
               QORDeepLinkHandler(nullptr));
    // Loading needs the main loop to run, so the test pumps it until the flag is set or the limit
    // is reached. A failure here ends the test, whereas the tracking check below lets the cleanup
    // go on.
    ASSERT_TRUE(platform::MainLoop::shared().runUntil([&] { return rendered; }, 20));
    EXPECT_TRUE(platform::MainLoop::shared().runUntil([&] { return media.count("/track/cv/pod-2") == 1; }, 20));
    // Resetting the view and draining the loop lets queued work finish while the session, the view
    // and the media host still exist.
    view->prepareForReuse();
    platform::MainLoop::shared().drain();
    QORAdImageView::removeCachedImages();
}

}  // namespace
}  // namespace qor
