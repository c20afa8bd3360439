/*
 * Two scenes are played on a virtual clock: a content video with pre-, mid- and post-roll breaks,
 * then a pager of three portrait video ads. In the first, showInstreamAds acts as the player: each
 * step reports the content state to the controller, lets time pass with instreamTick and moves the
 * content on. The controller answers through StandInContent, whose flag halts the content, and
 * BreakJournal, whose counters decide when to take the snapshot and when to stop. Downloads run in
 * real time, so waits on the main loop stand between the virtual steps. The result is true when
 * both scenes end as expected.
 */
#include "demo/InstreamShowcase.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <set>
#include <string>
#include <vector>

#include "demo/DemoOutput.h"
#include "demo/DemoSupport.h"
#include "qor/core/QORSdk.h"
#include "qor/display/QORSystemURLOpener.h"
#include "qor/formats/instream/QORContentVideoAdController.h"
#include "qor/formats/instream/QORContentVideoCompanionAdView.h"
#include "qor/formats/instream/QORImmersiveVideoController.h"
#include "qor/formats/instream/QORImmersiveVideoView.h"
#include "qor/network/URLSessionHTTPClient.h"
#include "qor/platform/http/HttpSession.h"
#include "qor/platform/runtime/Clock.h"
#include "qor/platform/runtime/DispatchQueue.h"
#include "qor/platform/runtime/MainLoop.h"
#include "qor/platform/ui/EventInjector.h"
#include "qor/platform/ui/Window.h"
#include "qor/platform/url/URL.h"
#include "qor/protocol_v2/QORSDKV2AdCodec.h"
#include "qor/reporting/QORTrackingContext.h"
#include "qor/reporting/QORTrackingDispatcher.h"
#include "qor/video/QORVideoAdViewDelegate.h"
#include "qor/video/QORVideoDiskCache.h"
#include "qor/video/QORVideoDisplayModelMapper.h"
#include "qor/views/QORVideoAdView.h"
#include "testing/EmbeddedAdService.h"
#include "testing/EmbeddedSDKV2Service.h"
#include "testing/Creatives.h"
#include "testing/TlsMediaHost.h"

namespace qordemo {

namespace {

using namespace qor;
using platform::MainLoop;
using platform::ManualClock;
using platform::ui::Rect;

void instreamNote(const ManualClock& clock, double since, const std::string& what) {
    say("    +%4.1f s  %s\n", clock.uptimeSeconds() - since, what.c_str());
}

// Lets virtual time pass in 0.1 s steps, the video cache answering at each. A request made while the main queue
// drains is answered from the cache's own queue, so each step settles both a few times: the answer then lands
// in the step that asked, however busy the machine.
void instreamTick(ManualClock& clock, double seconds) {
    // The small margin absorbs rounding: ten additions of 0.1 come to slightly less than 1, so
    // without it a call for one second would take an eleventh step. Zero seconds takes no step at
    // all.
    for (double passed = 0; passed + 1e-9 < seconds; passed += 0.1) {
        waitForDownloads();
        clock.advance(0.1);
        for (int round = 0; round < 3; ++round) {
            // The empty block waits its turn behind what the cache has already queued, and the
            // drain then runs what that work posted to the main queue.
            QORVideoDiskCache::shared()->stateQueue()->sync([] {});
            MainLoop::shared().drain();
        }
    }
}

// An ad's video downloads on real time while the break plays on the virtual clock, and the cache stops a download
// nobody asks for any more: wait until the service has the request, so that the listing at the end does not depend
// on how fast this machine is.
void awaitVideoRequest(testkit::EmbeddedAdService& service, const std::shared_ptr<QORVideoAdView>& view,
                       std::set<std::string>& requested) {
    // Between breaks there may be no ad view, or one with no model yet, and then there is nothing
    // to wait for.
    if (!view || !view->model()) return;
    const auto url = platform::URL::parse(view->model()->videoAsset.url);
    // insert reports false for a path already in the set, so each video is waited for once,
    // although the caller asks on every step. The path is recorded before the wait, so a wait that
    // runs out is not repeated either.
    if (!url || !requested.insert(url->path()).second) return;
    MainLoop::shared().runUntil(
        [&] {
            for (const auto& request : service.server().received()) {
                if (request.path == url->path()) return true;
            }
            return false;
        },
        5);
}

// The host's content player: content time runs with the clock while it plays, and the SDK pauses and resumes it.
class StandInContent final : public QORContentVideoPlaybackControlling {
public:
    StandInContent(std::shared_ptr<ManualClock> clock, double since) : clock_(std::move(clock)), since_(since) {}
    // Just flips the flag. The loop in showInstreamAds reads it, reports the content as paused on
    // its next step and stops adding to contentTime until resumeContentAfterAd sets it again.
    void pauseContentForAd() override {
        playing = false;
        instreamNote(*clock_, since_, "content paused at " + time());
    }
    void resumeContentAfterAd() override {
        playing = true;
        instreamNote(*clock_, since_, "content resumed at " + time());
    }
    std::string time() const {
        char text[32];
        std::snprintf(text, sizeof text, "%.1f s", contentTime);
        return text;
    }
    bool playing = true;
    // Moved on by the loop in showInstreamAds, not by this class, so it stands still for as long
    // as an ad holds the content.
    double contentTime = 0;

private:
    std::shared_ptr<ManualClock> clock_;
    double since_;
};

// Prints the controller's callbacks with their virtual time and keeps the few numbers
// showInstreamAds steers by: ads started, the time of the last start, and breaks finished.
class BreakJournal final : public QORContentVideoAdControllerDelegate {
public:
    BreakJournal(std::shared_ptr<ManualClock> clock, double since) : clock_(std::move(clock)), since_(since) {}
    void contentVideoAdControllerWillPresent(QORContentVideoAdController&, const QORContentVideoAdBreak& b) override {
        note("will present " + b.id() + " (" + std::to_string(b.podAds().size()) + " ad" +
             (b.podAds().size() == 1 ? "" : "s") + ")");
    }
    void contentVideoAdControllerDidRender(QORContentVideoAdController& c, const QORContentVideoAdBreak& b) override {
        note("rendered " + b.id() + " / " + podId(c));
    }
    void contentVideoAdControllerDidStart(QORContentVideoAdController& c, const QORContentVideoAdBreak& b) override {
        note("started " + b.id() + " / " + podId(c));
        // Counts ads, not breaks: a pod of two adds two. With one pre-roll ad before it, a count
        // of 2 means that the first ad of the mid-roll pod has started.
        ++startedAds;
        lastStartedAt = clock_->uptimeSeconds();
    }
    void contentVideoAdControllerDidFinishBreak(QORContentVideoAdController&, const QORContentVideoAdBreak& b,
                                                QORContentVideoAdOutcome outcome,
                                                const std::optional<QORError>&) override {
        note("break " + b.id() + " finished: " + std::string(toString(outcome)));
        // Counted whatever the outcome, so a break that failed also lets the final wait in
        // showInstreamAds end.
        ++finishedBreaks;
    }
    void contentVideoAdControllerDidFinishPodAd(QORContentVideoAdController&, const QORContentVideoPodAd& p,
                                                const QORContentVideoAdBreak&, QORContentVideoAdOutcome outcome,
                                                const std::optional<QORError>&) override {
        note("pod ad " + p.id + " finished: " + std::string(toString(outcome)));
    }
    void contentVideoAdControllerDidUpdateCompanions(QORContentVideoAdController&,
                                                     const std::vector<QORVASTCompanionAd>& companions,
                                                     const QORContentVideoPodAd& p,
                                                     const QORContentVideoAdBreak&) override {
        note("companions of " + p.id + ": " + std::to_string(companions.size()));
        // One companion slot is on screen, so the first of the list is passed on. An empty list
        // leaves the slot as it is.
        if (!companions.empty() && onCompanion) onCompanion(companions.front());
    }
    // Set by showInstreamAds after construction, because the handler needs the companion view and
    // the dispatcher; while it is empty, companions are just noted.
    std::function<void(const QORVASTCompanionAd&)> onCompanion;
    int finishedBreaks = 0;
    int startedAds = 0;
    double lastStartedAt = 0;

private:
    static std::string podId(QORContentVideoAdController& c) { return c.currentPodAd() ? c.currentPodAd()->id : "-"; }
    void note(const std::string& what) const { instreamNote(*clock_, since_, "delegate: " + what); }
    std::shared_ptr<ManualClock> clock_;
    double since_;
};

// Besides printing, counts the start and complete events that get through the controller. Page
// changes are left out of the count, so that a difference in it shows playback events alone.
class PagerJournal final : public QORImmersiveVideoControllerDelegate {
public:
    void immersiveVideoControllerDidChangeTo(QORImmersiveVideoController&, std::int64_t index,
                                             const QORImmersiveVideoItem& item) override {
        say("    page %lld (%s)\n", static_cast<long long>(index), item.id.c_str());
    }
    void immersiveVideoControllerDidStart(QORImmersiveVideoController&, std::int64_t,
                                          const QORImmersiveVideoItem& item) override {
        ++delivered;
        say("      started %s\n", item.id.c_str());
    }
    void immersiveVideoControllerDidComplete(QORImmersiveVideoController&, std::int64_t,
                                             const QORImmersiveVideoItem&) override {
        ++delivered;
    }
    int delivered = 0;
};

// A pager page: a portrait video ad of its own advertiser, with its text.
// Each page is one advertiser's portrait video, with its words and app icon.
constexpr const char* kPagerAdvertisers[] = {"running", "coffee", "game"};

// Used both to build an ad's URL and to look up how often the media host served it, so the two
// cannot drift apart. Page 1 gives "/video/coffee-tall.mp4", and page 3 would wrap round to the
// first advertiser.
std::string pagerVideoPath(std::size_t page) {
    return "/video/" + std::string(kPagerAdvertisers[page % std::size(kPagerAdvertisers)]) + "-tall.mp4";
}

QORVideoAdData pagerVideo(std::size_t page, const testkit::TlsMediaHost& media) {
    const std::string_view key = kPagerAdvertisers[page % std::size(kPagerAdvertisers)];
    const auto brands = testkit::creativeBrands();
    // The search result is used directly, so a key added to kPagerAdvertisers needs a creative
    // brand with the same key.
    const auto& brand = *std::find_if(brands.begin(), brands.end(), [&](const auto& b) { return b.key == key; });
    const std::string url = media.url(pagerVideoPath(page));
    const std::string title = brand.headline;
    // Page 0 reads "1/3". The total is fixed text and has to follow the number of pages
    // showInstreamAds builds.
    const std::string desc = std::string(brand.subline) + " · " + std::to_string(page + 1) + "/3";
    const std::string bidId = "bid-page-" + std::to_string(page);
    // No picture: any would be the video's cover, drawn over the frames until the video plays.
    const Bid bid = Bid::make({.id = bidId,
                               .impid = "ms-pager-1",
                               .title = title,
                               .desc = desc,
                               .advertiser = brand.name,
                               .icon = media.url("/companion/" + std::string(key) + "-icon.jpg"),
                               .video = VideoAsset{.url = url}});
    // The bid carries a URL but no dimensions, so the portrait size is set on the mapped ad
    // afterwards.
    auto ad = *QORVideoDisplayModelMapper::map(bid, QORVideoPlaybackConfig{}, std::nullopt);
    ad.videoAsset.url = url;
    ad.videoAsset.width = 1080;
    ad.videoAsset.height = 1920;
    return ad;
}

// In the words of the advertiser whose clip `clip` (a path of the media route) plays.
QORVideoAdData instreamVideo(const std::string& bidId, const std::string& url, const std::string& clip) {
    // `clip` chooses the words and `url` what is played; callers have to pass a pair that belongs
    // together, as nothing here compares them.
    const auto words = testkit::Creatives::wordsFor(clip);
    const Bid bid = Bid::make({.id = bidId,
                               .impid = "ms-instream-1",
                               .title = words.title,
                               .desc = words.description,
                               .advertiser = words.advertiser,
                               .video = VideoAsset{.url = url}});
    auto ad = *QORVideoDisplayModelMapper::map(bid, QORVideoPlaybackConfig{}, std::nullopt);
    ad.videoAsset.url = url;
    return ad;
}

// The second-generation service's video answer: its VAST pod, one pod ad per VAST ad, each with its own bid id,
// in the words of the advertiser whose clip `clip` (a path of the media route) plays.
std::optional<QORContentVideoAdBreak> midRollFromService(const testkit::TlsMediaHost& media,
                                                         const testkit::EmbeddedAdService& service,
                                                         const std::string& clip) {
    testkit::EmbeddedSDKV2Service v2;
    // The answer is built from these settings, so they have to be in place before adsAnswerBody is
    // called.
    v2.update([&](testkit::EmbeddedSDKV2Service::Settings& s) {
        s.companionBase = media.baseUrl();
        s.videoURL = service.mediaUrl(clip);
        const auto words = testkit::Creatives::wordsFor(clip);
        s.videoTitle = words.title;
        s.videoDescription = words.description;
        s.videoAdvertiser = words.advertiser;
        s.videoAction = words.action;
    });
    const std::string body = v2.adsAnswerBody(testkit::EmbeddedSDKV2Service::AdsFixture::videoPod);
    // The body is decoded straight from memory as bytes; no request is sent for it here.
    const auto response = QORSDKV2AdCodec::decodeAdsResponse(
        std::span(reinterpret_cast<const std::uint8_t*>(body.data()), body.size()), "ms-instream-1");
    if (!response || !response->seatbid || response->seatbid->empty() || !(*response->seatbid)[0].bid) return {};
    const Bid& bid = (*(*response->seatbid)[0].bid)[0];
    const auto video = QORVideoDisplayModelMapper::map(bid, QORVideoPlaybackConfig{}, std::nullopt);
    // Both parts are needed: the mapped video is the template for each pod ad, and the VAST
    // metadata says which ads the pod has. Without either there is no break, and showInstreamAds
    // gives up.
    if (!video || !bid.vastMetadata) return {};
    std::vector<QORContentVideoPodAd> pod;
    for (const auto& ad : bid.vastMetadata->ads) {
        QORVideoAdData data = *video;
        // The copies share the video and the words, so the bid id is what tells them apart:
        // "bid-7" with sequence 2 becomes "bid-7-2". An ad with no sequence counts as number 1.
        data.bidId = video->bidId + "-" + std::to_string(ad.sequence.value_or(1));
        pod.emplace_back(ad.adId, ad.sequence.value_or(1), data);
    }
    // The break falls due at 10 s, halfway through the 20 s of content. make can refuse the pod,
    // which ends in an empty result as well.
    auto made = QORContentVideoAdBreak::make("mid-roll", QORContentVideoAdBreakPosition::midRoll(10), pod);
    if (!made) return {};
    return *made;
}

}  // namespace

bool showInstreamAds(testkit::EmbeddedAdService& service, QORSdk& sdk) {
    testkit::TlsMediaHost media;
    media.serveCreatives(testkit::Creatives{});

    // Starts from the current clock's readings, so time carries on from where it was instead of
    // jumping when the virtual clock takes over.
    auto clock =
        std::make_shared<ManualClock>(platform::Clock::current()->now(), platform::Clock::current()->uptimeNanos());
    platform::ScopedClock scoped(clock);
    // Points at the caller's SDK without owning it: the empty owner means that dropping the last
    // copy deletes nothing. The SDK therefore has to outlive the controllers that are given this
    // pointer.
    const std::shared_ptr<QORSdk> sdkRef(std::shared_ptr<void>{}, &sdk);
    auto window = platform::ui::Window::make(Rect{0, 0, 390, 844});
    window->makeKeyAndVisible();
    bool ok = true;

    // ---- content-video ad breaks --------------------------------------------------------------------------
    const auto mid = midRollFromService(media, service, "v/pod.mp4");
    if (!mid) {
        say("  the service's video pod did not make a break\n");
        return false;
    }
    std::vector<QORContentVideoAdBreak> schedule{
        QORContentVideoAdBreak("pre-roll", QORContentVideoAdBreakPosition::preRoll(),
                               instreamVideo("bid-pre", service.mediaUrl("v/pre.mp4"), "v/pre.mp4")),
        *mid,
        QORContentVideoAdBreak("post-roll", QORContentVideoAdBreakPosition::postRoll(),
                               instreamVideo("bid-post", service.mediaUrl("v/post.mp4"), "v/post.mp4")),
    };
    say("qor-demo: in-stream ads in a stand-in content player (20 s of content, %zu breaks)\n", schedule.size());
    const double since = clock->uptimeSeconds();
    auto content = std::make_shared<StandInContent>(clock, since);
    auto journal = std::make_shared<BreakJournal>(clock, since);
    // The player ends at 60 + 220 = 280 and the companion starts at 300. Its 300 points are
    // centred, with 45 on each side of the 390.
    auto container = platform::ui::View::make(Rect{0, 60, 390, 220});
    window->addSubview(container);
    auto companionView = std::make_shared<QORContentVideoCompanionAdView>(Rect{45, 300, 300, 250});
    window->addSubview(companionView);
    platform::HttpSession trackingSession;
    auto dispatcher = std::make_shared<QORTrackingDispatcher>(std::make_shared<URLSessionHTTPClient>(trackingSession));
    bool companionRendered = false;
    // This handler and those after it capture locals by reference, so they must not be called once
    // this function has returned.
    companionView->onRendered = [&](const QORVASTCompanionAd& c) {
        companionRendered = true;
        instreamNote(*clock, since, "companion " + c.id + " rendered (creative view reported)");
    };
    companionView->onImageFailed = [&](const QORVASTCompanionAd& c) {
        instreamNote(*clock, since, "companion " + c.id + " failed");
    };
    companionView->onClicked = [&](const QORVASTCompanionAd& c, const QORActionResult& result) {
        instreamNote(*clock, since, "companion " + c.id + " tapped: " + (result.success() ? "opened" : "not opened"));
    };
    journal->onCompanion = [&](const QORVASTCompanionAd& c) {
        // Cleared before bind, since onRendered sets it again for the new companion. Clearing it
        // afterwards could wipe out a rendering that was reported during the call.
        companionRendered = false;
        companionView->bind(c, QORTrackingContext{.requestId = "instream", .traceId = "instream", .adType = "video"},
                            dispatcher, QORDeepLinkHandler(std::make_shared<QORSystemURLOpener>()));
    };
    auto made = QORContentVideoAdController::make(schedule, container, content, journal,
                                                  QORVideoAdView::initialExposureConfig, sdkRef);
    if (!made) {
        say("  schedule refused: %s\n", made.error().description().c_str());
        return false;
    }
    auto controller = *made;
    bool tapped = false;
    bool snapped = false;
    std::set<std::string> requestedVideos;
    // Ads use up steps without moving the content, so the count is a ceiling of 600 x 0.1 = 60 s
    // of virtual time for 20 s of content. It ends the loop if an ad never gives the content back.
    for (int step = 0; step < 600 && content->contentTime < 20; ++step) {
        // Reported before time passes, so the controller can pause the content for a break that is
        // due at this very position.
        controller->updateContentPlayback(
            content->playing ? QORContentPlaybackState::playing : QORContentPlaybackState::paused,
            content->contentTime);
        window->layoutIfNeeded();
        instreamTick(*clock, 0.1);
        awaitVideoRequest(service, controller->currentAdView(), requestedVideos);
        if (!companionRendered && controller->currentCompanionAds().size() == 1) {
            // The companion's picture arrives in real time, so the virtual clock is held here
            // until it is drawn. Otherwise the pod could be over before there was anything to tap.
            MainLoop::shared().runUntil([&] { return companionRendered; }, 10);
        }
        if (companionRendered && !tapped && controller->currentAdView()) {
            // Tapped once, after it has been drawn and while an ad is on screen, so that one click
            // is expected at the media host.
            platform::ui::EventInjector(*window).tap(*companionView);
            tapped = true;
        }
        // The pod ad's picture once its video plays (the pre-roll and the pod's first ad have started) and its
        // creative has come in: the clips fade in over their first three seconds.
        if (tapped && !snapped && journal->startedAds >= 2 && controller->currentAdView() &&
            clock->uptimeSeconds() - journal->lastStartedAt >= 3.2) {
            // Taken 3.2 s after the start, which leaves 0.2 s beyond the fade. The flag keeps
            // later steps from writing the file again.
            writeSnapshot(*window, "pod-ad-with-companion.png");
            snapped = true;
        }
        // Checked after the tick, so a pause asked for during this step already keeps the content
        // where it is.
        if (content->playing) content->contentTime += 0.1;
    }
    instreamNote(*clock, since, "content completed at " + content->time());
    // The post-roll has no time of its own; it is the completed state that makes it due. The loop
    // above has stopped by then, so a second one gives it up to 100 x 0.1 = 10 s to finish.
    controller->updateContentPlayback(QORContentPlaybackState::completed, content->contentTime);
    for (int step = 0; step < 100 && journal->finishedBreaks < 3; ++step) {
        window->layoutIfNeeded();
        instreamTick(*clock, 0.1);
    }
    // Three is the number of breaks in the schedule: pre-roll, the service's mid-roll and
    // post-roll. A missing snapshot fails the run too.
    ok = ok && journal->finishedBreaks == 3 && snapped;
    // The controller is released first, while the views it works with are still in the window.
    controller->release();
    companionView->prepareForReuse();
    container->removeFromSuperview();
    companionView->removeFromSuperview();
    // The creative view and the click go out separately: wait for both.
    MainLoop::shared().runUntil(
        [&] { return media.count("/track/cv/pod-1") >= 1 && media.count("/track/click/pod-1") >= 1; }, 5);
    say("  companion hits the media host received: creative view %zu, click %zu\n", media.count("/track/cv/pod-1"),
        media.count("/track/click/pod-1"));

    // ---- the immersive pager -------------------------------------------------------------------------------
    say("qor-demo: an immersive pager of three portrait video ads, swiped up twice and down once\n");
    std::vector<QORImmersiveVideoItem> items;
    for (std::size_t i = 0; i < 3; ++i) {
        const std::string page = "page-" + std::to_string(i);
        items.emplace_back(page, pagerVideo(i, media), false);
    }
    auto pager = std::make_shared<QORImmersiveVideoView>(Rect{0, 0, 390, 844});
    window->addSubview(pager);
    // Lays the pager out before the controller is made, so that the controller meets a view with
    // its final size.
    window->layoutIfNeeded();
    auto pagerJournal = std::make_shared<PagerJournal>();
    auto pagerMade =
        QORImmersiveVideoController::make(items, pager, pagerJournal, QORVideoAdView::initialExposureConfig, sdkRef);
    if (!pagerMade) return false;
    auto immersive = *pagerMade;
    immersive->start(0);
    window->layoutIfNeeded();
    instreamTick(*clock, 1.5);
    writeSnapshot(*window, "pager-page-0.png");
    // Fetched while page 0 is current, because after the swipe the same call would give the
    // delegate of another page's view. The ad's data is kept for the same later use.
    const auto stale = immersive->currentVideoAdViewDelegate();
    const QORVideoAdData firstAd = items[0].videoData;
    platform::ui::EventInjector swipe(*window);
    // A drag from y 600 up to 300 moves on one page, and the reverse drag further down goes back
    // one.
    swipe.drag({195, 600}, {195, 300});
    window->layoutIfNeeded();
    instreamTick(*clock, 1.5);
    writeSnapshot(*window, "pager-page-1.png");
    const int before = pagerJournal->delivered;
    // Plays the part of a late callback from the page that was left. The controller should drop
    // both events, so the count taken just before must not change: had one got through,
    // staleDelivered would be 1.
    stale->videoAdViewDidStart(firstAd);
    stale->videoAdViewDidComplete(firstAd);
    const int staleDelivered = pagerJournal->delivered - before;
    swipe.drag({195, 600}, {195, 300});
    window->layoutIfNeeded();
    instreamTick(*clock, 1.5);
    // Returns to page 1, which has then been shown twice. This is what puts the rule of one
    // exposure per item to the test.
    swipe.drag({195, 300}, {195, 600});
    window->layoutIfNeeded();
    instreamTick(*clock, 1.5);
    std::string exposed;
    for (const auto& key : immersive->exposedKeys()) exposed += (exposed.empty() ? "" : ", ") + key;
    say("  exposures let through, once per item: %s\n", exposed.c_str());
    MainLoop::shared().runUntil(
        [&] { return media.count(pagerVideoPath(1)) >= 1 && media.count(pagerVideoPath(2)) >= 1; }, 5);
    // A prefetch dropped when its page stops being a neighbour starts again later, so how often a page was asked
    // for depends on the timing; that each neighbour was asked for does not.
    std::string prefetched;
    for (const std::size_t page : {1, 2}) {
        // A page that was not served is left out of the list. The separator depends on what is
        // already there, so both pages give "page-1, page-2".
        if (media.count(pagerVideoPath(page)) == 0) continue;
        prefetched += (prefetched.empty() ? "page-" : ", page-") + std::to_string(page);
    }
    say("  neighbour videos the media host served: %s\n", prefetched.c_str());
    say("  stale events of page-0's view after the swipe: 2 sent, %d reached the delegate\n", staleDelivered);
    // The swipes go 0, 1, 2 and back to 1, so the pager has to end on index 1. Four page visits
    // have to leave three exposure keys, one per item.
    ok = ok && immersive->currentIndex() == 1 && staleDelivered == 0 && immersive->exposedKeys().size() == 3;
    immersive->release();
    pager->removeFromSuperview();
    // Runs what the teardown left on the main queue while the locals of this function still exist.
    MainLoop::shared().drain();
    say("  snapshots: pod-ad-with-companion.png, pager-page-0.png, pager-page-1.png\n");
    return ok;
}

}  // namespace qordemo
