// Internal: a phone window with a banner slot, for the banner view tests.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "qor/formats/banner/QORBannerAdView.h"
#include "qor/formats/banner/QORBannerDisplayModelMapper.h"
#include "qor/formats/banner/QORBannerEventBridge.h"
#include "qor/platform/media/MediaScriptRegistry.h"
#include "qor/platform/url/URL.h"
#include "qor/strategy/QORAdLoadDecision.h"
#include "testing/AdViewFixture.h"
#include "testing/ImageFixtures.h"

namespace qor::testkit {

// What a banner's host hears, one line per call.
class BannerViewRecordingDelegate final : public QORBannerAdDelegate {
public:
    // Each line is an event word, a space and the bid id, in the order the calls came; failure
    // lines add a detail. Tests match on this text, so a changed word breaks them.
    std::vector<std::string> calls;
    void bannerAdDidShow(const QORBannerDisplayModel& m) override { calls.push_back("show " + m.bannerData.bidId); }
    void bannerAdDidAttach(const QORBannerDisplayModel& m) override { calls.push_back("attach " + m.bannerData.bidId); }
    void bannerAdDidExpose(const QORBannerDisplayModel& m) override { calls.push_back("expose " + m.bannerData.bidId); }
    // The click point is dropped, so a test can't check it through these lines.
    void bannerAdDidClick(const QORBannerDisplayModel& m, std::optional<platform::ui::Point>) override {
        calls.push_back("click " + m.bannerData.bidId);
    }
    void bannerAdDidClose(const QORBannerDisplayModel& m) override { calls.push_back("close " + m.bannerData.bidId); }
    void bannerAdDidRefresh(const QORBannerDisplayModel& m) override {
        calls.push_back("refresh " + m.bannerData.bidId);
    }
    void bannerAdDidDetach(const QORBannerDisplayModel& m) override { calls.push_back("detach " + m.bannerData.bidId); }
    void bannerAdDidDestroy(const QORBannerDisplayModel& m) override {
        calls.push_back("destroy " + m.bannerData.bidId);
    }
    void bannerAdDidFailAction(const QORBannerDisplayModel& m, const QORError& error) override {
        // An action failure is recorded with its user-facing text, while a refresh failure below
        // is recorded with the name of its code.
        calls.push_back("failAction " + m.bannerData.bidId + " " + error.userDescription);
    }
    void bannerAdDidFailRefresh(const QORBannerDisplayModel& m, const QORError& error) override {
        calls.push_back("failRefresh " + m.bannerData.bidId + " " + std::string(toString(error.code)));
    }
    // Matches from the start of a line: "refresh" counts refreshes of any ad but not
    // "failRefresh", and "refresh a" counts only ads whose id begins with a. An id that begins
    // with another's id is counted too, so ids in one test should differ early.
    std::size_t count(const std::string& prefix) const {
        std::size_t n = 0;
        for (const auto& call : calls) n += call.starts_with(prefix) ? 1 : 0;
        return n;
    }
};

// A phone window with a banner slot, pictures and scripted videos, and banners made from bids.
class BannerViewFixture : public AdViewFixture {
protected:
    // The scripted video is registered under this address and videoBid() uses it too. A bid with
    // another address would not find the script.
    static constexpr const char* kVideoURL = "https://v.example.com/banner/clip.mp4";

    BannerViewFixture() {
        // The script registry is shared by the process, so scripts from an earlier test are
        // cleared before this fixture adds its own.
        platform::media::MediaScriptRegistry::shared().reset();
        platform::media::MediaScript script;
        // Short times keep tests quick: the clip is ready after 0.2 seconds and lasts 2.
        script.readyAfterSeconds = 0.2;
        script.durationSeconds = 2;
        script.firstFrameAfterSeconds = 0.1;
        script.stillImage = platform::ui::Image::fromBitmap(ImageFixtures::photoLike(64, 36));
        platform::media::MediaScriptRegistry::shared().setScript(*platform::URL::parse(kVideoURL), script);
        slot_->setFrame(platform::ui::Rect{0, 100, 375, 300});
        window_->addSubview(slot_);
    }
    ~BannerViewFixture() override {
        // The order matters: the view is destroyed first, the work it left on the main loop then
        // runs with the scripts still in place, and only after that are they cleared.
        if (view_) view_->destroy();
        platform::MainLoop::shared().drain();
        platform::media::MediaScriptRegistry::shared().reset();
    }

    // The refresh policy stays empty here because model() hands its policy to the mapper as a
    // separate argument.
    static QORBannerAdLoadRequest request(QORBannerSize size = QORBannerSize::banner320x50, bool showClose = true) {
        return QORBannerAdLoadRequest{.mediaSiteId = "ms-banner-view",
                                      .tagId = "tag",
                                      .bannerSize = size,
                                      .layoutMode = QORBannerLayoutMode::aspectFill,
                                      .imageCount = 1,
                                      .bidfloor = std::nullopt,
                                      .dplink = 0,
                                      .timeout = 5,
                                      .showCloseButton = showClose,
                                      .refreshPolicy = std::nullopt};
    }
    // Maps a bid with the fixed ids req-1 and trace-1. Refresh is off by default, so a test about
    // something else isn't disturbed by a new ad; a test of refreshing passes its own policy.
    static QORBannerDisplayModel model(const Bid& bid, QORBannerSize size = QORBannerSize::banner320x50,
                                       std::optional<QORAdLoadDecision> decision = std::nullopt,
                                       QORBannerRefreshPolicy policy = QORBannerRefreshPolicy(false, 30, 5,
                                                                                              std::nullopt),
                                       bool showClose = true) {
        auto mapped =
            QORBannerDisplayModelMapper::map(bid, "req-1", "trace-1", request(size, showClose), policy, decision);
        EXPECT_TRUE(mapped.has_value()) << bid.id.value_or("");
        // The check above names the bid that failed to map, but doesn't stop the test; value()
        // then throws, so no test goes on with a missing model.
        return mapped.value();
    }
    // The id is repeated in the title, so banners made from different bids also differ in their
    // text.
    Bid imageBid(const std::string& id, const std::string& path = "/img/a.png") const {
        return Bid::make(
            {.id = id, .title = "Title " + id, .desc = "Description", .images = std::vector<std::string>{url(path)}});
    }
    // Has a video and no pictures, and plays the clip scripted in the constructor.
    static Bid videoBid(const std::string& id) {
        return Bid::make({.id = id, .title = "Video", .video = VideoAsset{.url = std::string(kVideoURL)}});
    }

    // Every call makes a new bridge onto the same reporter and delegate, so what several views
    // report is gathered in one place.
    std::shared_ptr<QORBannerEventBridge> bannerBridge() {
        return std::make_shared<QORBannerEventBridge>(reporter_, QORRequestContext::make(QORErrorModule::sdk, "attach"),
                                                      bannerDelegate_);
    }
    // Binds `model` into a new view placed in the slot.
    std::shared_ptr<QORBannerAdView> show(const QORBannerDisplayModel& model,
                                          QORBannerAdView::RefreshLoadAction refresh = {},
                                          QORExposureConfig config = QORBannerAdView::defaultExposureConfig) {
        // A second call replaces the kept view, and the destructor destroys only the latest one. A
        // test that shows two banners has to take care of the first itself.
        view_ = std::make_shared<QORBannerAdView>();
        // Binds before attaching, in the same order as the SDK object's attach call. By default
        // the refresh loader is empty.
        view_->bind(model, bannerBridge(), QORAdActionHandler::makeForShownAd(), config, std::move(refresh));
        view_->attach(slot_);
        // Layout is forced here, so frames can be read as soon as the method returns.
        window_->layoutIfNeeded();
        return view_;
    }
    // Counts lines of the reporter that the bridges write to, as opposed to the calls heard by the
    // delegate.
    std::size_t reports(const std::string& prefix) const { return count(reporter_->lines, prefix); }

    std::shared_ptr<platform::ui::View> slot_ = std::make_shared<platform::ui::View>();
    // The bridge is given this delegate, and the fixture's reference keeps it alive for the whole
    // test.
    std::shared_ptr<BannerViewRecordingDelegate> bannerDelegate_ = std::make_shared<BannerViewRecordingDelegate>();
    std::shared_ptr<QORBannerAdView> view_;
};

}  // namespace qor::testkit
