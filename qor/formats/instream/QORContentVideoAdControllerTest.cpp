/*
 * Tests the controller against a journal that records the content player's and the delegate's
 * calls in one list, so that their order can be compared as plain lines. Some tests let scripted
 * videos play on a manual clock through tick(). Others script videos that never become ready and
 * send the view events by hand through videoAdViewDelegate(), draining the main loop whenever the
 * queued advance to the next pod ad has to run. Tests that loop over cases make a new controller
 * for each and release it at the end.
 */
#include "qor/formats/instream/QORContentVideoAdController.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "qor/core/QORSdk.h"
#include "qor/formats/instream/testdata/InstreamFixtures.h"
#include "qor/platform/media/MediaScriptRegistry.h"
#include "qor/platform/runtime/Clock.h"
#include "qor/platform/runtime/DispatchQueue.h"
#include "qor/platform/runtime/MainLoop.h"
#include "qor/platform/ui/Window.h"
#include "qor/response/QOROpenMeasurementConfig.h"
#include "qor/video/QORVideoAdViewDelegate.h"
#include "qor/video/QORVideoDiskCache.h"
#include "qor/views/QORVideoAdView.h"
#include "testing/LogCapture.h"
#include "testing/SettleClockJobs.h"

namespace qor {
namespace {

using instream_testing::companion;
using instream_testing::videoAd;
using platform::MainLoop;
using platform::media::MediaScript;
using platform::media::MediaScriptRegistry;
using platform::ui::Rect;
using Position = QORContentVideoAdBreakPosition;
using Outcome = QORContentVideoAdOutcome;
using State = QORContentPlaybackState;
using Lines = std::vector<std::string>;

std::string contentVideoURL(const std::string& bidId) { return "https://v.example.com/" + bidId + ".mp4"; }

// Gives "operation:debugDescription", such as "play:first", or "-" when there is no error, so a
// journal line shows which error was passed on.
std::string contentErrorText(const std::optional<QORError>& error) {
    return error ? error->context.operation + ":" + error->debugDescription : "-";
}

// A content player and a host delegate that write every call into one journal.
struct ContentJournal : QORContentVideoPlaybackControlling, QORContentVideoAdControllerDelegate {
    Lines lines;
    void pauseContentForAd() override { lines.push_back("pause"); }
    void resumeContentAfterAd() override { lines.push_back("resume"); }
    void contentVideoAdControllerWillPresent(QORContentVideoAdController&, const QORContentVideoAdBreak& b) override {
        lines.push_back("willPresent " + b.id());
    }
    void contentVideoAdControllerDidRender(QORContentVideoAdController&, const QORContentVideoAdBreak& b) override {
        lines.push_back("render " + b.id());
    }
    void contentVideoAdControllerDidStart(QORContentVideoAdController&, const QORContentVideoAdBreak& b) override {
        lines.push_back("start " + b.id());
    }
    void contentVideoAdControllerDidClick(QORContentVideoAdController&, const QORContentVideoAdBreak& b,
                                          std::optional<platform::ui::Point>) override {
        lines.push_back("click " + b.id());
    }
    void contentVideoAdControllerDidFinishBreak(QORContentVideoAdController&, const QORContentVideoAdBreak& b,
                                                Outcome outcome, const std::optional<QORError>& error) override {
        lines.push_back("break " + b.id() + " " + std::string(toString(outcome)) + " " + contentErrorText(error));
    }
    void contentVideoAdControllerDidFailAction(QORContentVideoAdController&, const QORContentVideoAdBreak& b,
                                               const QORError&) override {
        lines.push_back("actionFailed " + b.id());
    }
    void contentVideoAdControllerDidFinishPodAd(QORContentVideoAdController&, const QORContentVideoPodAd& p,
                                                const QORContentVideoAdBreak&, Outcome outcome,
                                                const std::optional<QORError>& error) override {
        lines.push_back("pod " + p.id + " " + std::string(toString(outcome)) + " " + contentErrorText(error));
    }
    void contentVideoAdControllerDidUpdateCompanions(QORContentVideoAdController&,
                                                     const std::vector<QORVASTCompanionAd>& companions,
                                                     const QORContentVideoPodAd& p,
                                                     const QORContentVideoAdBreak&) override {
        lines.push_back("companions " + p.id + " " + std::to_string(companions.size()));
    }
    // Hands over the lines so far and starts afresh, so the next expectation sees only what came
    // after.
    Lines take() { return std::exchange(lines, {}); }
};

// A bid that asks for a verification the host has no measurement session to run: its view refuses to bind.
void requireMeasurement(QORVideoAdData& ad) {
    const auto resource =
        QOROpenMeasurementVerificationResource::make("v", "https://verify.example.com/omid.js", std::nullopt, false);
    ad.rawBid.mutate().omMeasurement = *QOROpenMeasurementConfig::make("1.4", {*resource});
    // The ad carries a raw bid of its own and another in its display model; both get the
    // requirement so that they agree.
    ad.displayModel.mutate().rawBid.mutate().omMeasurement = ad.rawBid->omMeasurement;
}

// A break of pod ads "<id>-1"… each with its own video URL, the first with one companion; the pod ads numbered in
// `measured` require measurement.
QORContentVideoAdBreak contentPod(const std::string& id, Position position, int count,
                                  const std::set<int>& measured = {}) {
    std::vector<QORContentVideoPodAd> pod;
    // Numbered from 1: contentPod("pre", ..., 2) gives pre-1 and pre-2 with bids bid-pre-1 and
    // bid-pre-2. The bids must differ, because the controller matches events by bid.
    for (int i = 1; i <= count; ++i) {
        const std::string n = id + "-" + std::to_string(i);
        QORVideoAdData ad = videoAd("bid-" + n, contentVideoURL("bid-" + n));
        // Short enough for a test to tap skip while the two-second video is still playing.
        ad.skipAfterSeconds = 1;
        if (measured.contains(i)) requireMeasurement(ad);
        std::vector<QORVASTCompanionAd> companions;
        // Only the first pod ad gets a companion, so the journal shows the list change:
        // "companions pre-1 1", then "companions pre-2 0".
        if (i == 1) companions.push_back(companion("c-" + n));
        pod.emplace_back(n, i, std::move(ad), companions);
    }
    // Dereferenced unchecked, so callers must pass a count and a position that make() accepts.
    return *QORContentVideoAdBreak::make(id, position, std::move(pod));
}

// The operation is "play", so in the journal this error reads "play:" followed by the given text.
QORError contentPlaybackError(const std::string& what) {
    return QORError(QORErrorCode::unknown, QORErrorContext{.module = QORErrorModule::sdk, .operation = "play"},
                    std::nullopt, what);
}

// A controller over a container in a phone window, its pod videos scripted on the manual clock: ready after
// 0.2 s and two seconds long unless a test scripts otherwise.
class ContentVideoAdControllerTest : public ::testing::Test {
protected:
    ContentVideoAdControllerTest() {
        // The registry is shared by the whole process; scripts left by another test would
        // otherwise still apply here. The destructor clears it again for the same reason.
        MediaScriptRegistry::shared().reset();
        window_->makeKeyAndVisible();
        window_->addSubview(container_);
        container_->setFrame(Rect{0, 0, 375, 211});
    }
    ~ContentVideoAdControllerTest() override {
        // Release comes first, so the controller tells nobody during teardown. The drain then runs
        // what is still queued while the clock, window and SDK members are alive.
        if (controller_) controller_->release();
        controller_.reset();
        if (container_) container_->removeFromSuperview();
        MainLoop::shared().drain();
        MediaScriptRegistry::shared().reset();
    }

    void script(const std::vector<QORContentVideoAdBreak>& breaks, MediaScript media) {
        for (const auto& b : breaks) {
            for (const auto& p : b.podAds()) {
                // Scripts are looked up by URL, and contentPod() gives every pod ad its own, so
                // each one gets the same behaviour independently.
                MediaScriptRegistry::shared().setScript(*platform::URL::parse(p.videoData.videoAsset.url), media);
            }
        }
    }
    // With playerScripted false the videos never become ready, so playback sends no start or end
    // of its own and the test decides when each comes.
    void make(std::vector<QORContentVideoAdBreak> breaks, bool playerScripted = true) {
        if (playerScripted) {
            MediaScript media;
            media.readyAfterSeconds = 0.2;
            media.durationSeconds = 2;
            script(breaks, media);
        } else {
            MediaScript never;
            never.readyAfterSeconds = std::numeric_limits<double>::infinity();
            script(breaks, never);
        }
        // The journal is passed twice, as content player and as delegate. The controller holds it
        // weakly in both roles, so journal_ is what keeps it alive.
        auto made = QORContentVideoAdController::make(std::move(breaks), container_, journal_, journal_,
                                                      QORVideoAdView::initialExposureConfig, sdk_);
        // A failed assertion returns from this helper only; the calling test would go on with the
        // controller it had before.
        ASSERT_TRUE(made) << made.error().description();
        controller_ = *made;
    }
    void tick(double seconds) {
        // Time moves in steps of 0.1 s so that work due midway runs in order. The small margin
        // absorbs rounding: ten additions of 0.1 come to slightly under 1, and without it tick(1)
        // would take an eleventh step.
        for (double passed = 0; passed + 1e-9 < seconds; passed += 0.1) {
            clock_->advance(0.1);
            // An empty synchronous job waits for what the disk cache's queue already holds, so its
            // work is done before the clock jobs are settled.
            QORVideoDiskCache::shared()->stateQueue()->sync([] {});
            testkit::settleClockJobs();
        }
    }
    const QORVideoAdData& podData(const QORContentVideoAdBreak& b, std::size_t i) { return b.podAds()[i].videoData; }
    std::string currentPod() const {
        const auto* pod = controller_->currentPodAd();
        return pod ? pod->id : "-";
    }

    std::shared_ptr<platform::ManualClock> clock_ = std::make_shared<platform::ManualClock>();
    // Members are built in this order and destroyed in reverse: the manual clock is in place
    // before the window and the SDK are made, and stays until they are gone.
    platform::ScopedClock scoped_{clock_};
    std::shared_ptr<platform::ui::Window> window_ = platform::ui::Window::make(Rect{0, 0, 375, 812});
    std::shared_ptr<platform::ui::View> container_ = std::make_shared<platform::ui::View>();
    std::shared_ptr<ContentJournal> journal_ = std::make_shared<ContentJournal>();
    std::shared_ptr<QORSdk> sdk_ = QORSdk::make();
    std::shared_ptr<QORContentVideoAdController> controller_;
};

TEST_F(ContentVideoAdControllerTest, ATwoPodBreakPausesPlaysInOrderAndResumesOnce) {
    make({contentPod("pre", Position::preRoll(), 2)});
    controller_->updateContentPlayback(State::playing, 0);
    // Only ready so far: the break turns to playing when the first video starts, which its script
    // delays by 0.2 s.
    EXPECT_EQ(controller_->adState(), QORContentVideoAdPlaybackState::ready("pre"));
    ASSERT_NE(controller_->currentAdView(), nullptr);
    EXPECT_EQ(controller_->currentAdView()->superview(), container_.get());
    EXPECT_EQ(controller_->currentCompanionAds(), std::vector{companion("c-pre-1")});
    tick(1);
    EXPECT_EQ(controller_->adState(), QORContentVideoAdPlaybackState::playing("pre"));
    const auto firstView = controller_->currentAdView();
    controller_->updateContentPlayback(State::playing, 50);  // ignored while the break is shown
    // Three seconds in total. The first video, ready at 0.2 s and two seconds long, has ended by
    // then, so the second pod ad is current and still playing.
    tick(2);
    EXPECT_EQ(currentPod(), "pre-2");
    EXPECT_EQ(firstView->superview(), nullptr) << "the first view is taken down";
    EXPECT_FALSE(firstView->model().has_value()) << "and reset";
    tick(3);
    // Two pod ads share one pause, one willPresent, one break end and one resume. Render and start
    // name the break, so "render pre" and "start pre" come once for each pod ad.
    EXPECT_EQ(journal_->take(), (Lines{"pause", "willPresent pre", "companions pre-1 1", "render pre", "start pre",
                                       "pod pre-1 completed -", "companions pre-2 0", "render pre", "start pre",
                                       "pod pre-2 completed -", "break pre completed -", "resume"}));
    EXPECT_EQ(controller_->adState(), QORContentVideoAdPlaybackState::completed("pre"));
    EXPECT_EQ(controller_->currentAdView(), nullptr);
    EXPECT_TRUE(container_->subviews().empty());
    EXPECT_EQ(controller_->currentPodAd(), nullptr);
}

TEST_F(ContentVideoAdControllerTest, APostRollNeitherPausesNorResumes) {
    make({contentPod("post", Position::postRoll(), 1)});
    // The content is completed when the break falls due, so nothing is playing to be paused, and
    // the flag that would resume it is never set.
    controller_->updateContentPlayback(State::completed, 60);
    tick(3);
    EXPECT_EQ(journal_->take(), (Lines{"willPresent post", "companions post-1 1", "render post", "start post",
                                       "pod post-1 completed -", "break post completed -"}));
}

TEST_F(ContentVideoAdControllerTest, TheBreakOutcomeAggregatesItsPodAds) {
    // Each pod ad's end in turn: c completes, s is skipped then closed, x is closed, f fails.
    struct Case {
        std::string ends;
        std::string breakLine;
    };
    // The mixed cases fix the ranking: in "csc" one skip outweighs two completions, and in "cfs" a
    // failure outweighs the later skip. "sff" has two failures and must report the first one's
    // error.
    const std::vector<Case> cases = {
        {"cc", "break m completed -"},        {"csc", "break m skipped -"},         {"cx", "break m skipped -"},
        {"cfs", "break m failed play:first"}, {"sff", "break m failed play:first"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ends);
        const auto adBreak = contentPod("m", Position::midRoll(10), static_cast<int>(c.ends.size()));
        make({adBreak}, false);
        // A report before the 10 s position has to come first. If the first report were already
        // past it, the break would be suppressed instead of shown.
        controller_->updateContentPlayback(State::playing, 1);
        controller_->updateContentPlayback(State::playing, 11);
        const auto delegate = controller_->videoAdViewDelegate();
        bool failedOnce = false;
        for (std::size_t i = 0; i < c.ends.size(); ++i) {
            ASSERT_EQ(currentPod(), adBreak.podAds()[i].id);
            const auto& ad = podData(adBreak, i);
            delegate->videoAdViewDidStart(ad);
            switch (c.ends[i]) {
                case 'c': delegate->videoAdViewDidComplete(ad); break;
                case 's':
                    delegate->videoAdViewDidSkip(ad);
                    // The close arrives before the main loop is drained, while the pod ad is still
                    // finishing, so it must not count as a second end.
                    delegate->videoAdViewDidClose(ad);
                    break;
                case 'x': delegate->videoAdViewDidClose(ad); break;
                case 'f':
                    delegate->videoAdViewDidFailPlayback(ad, contentPlaybackError(failedOnce ? "second" : "first"));
                    failedOnce = true;
                    break;
            }
            // Runs the queued advance, which makes the next pod ad current or, after the last one,
            // resumes the content.
            MainLoop::shared().drain();
        }
        const Lines lines = journal_->take();
        std::size_t podLines = 0;
        for (const auto& line : lines) podLines += line.starts_with("pod ") ? 1 : 0;
        EXPECT_EQ(podLines, c.ends.size()) << "each pod ad finishes once: " << ::testing::PrintToString(lines);
        ASSERT_GE(lines.size(), 2u);
        // The resume is the last line, so the break's end is the one before it.
        EXPECT_EQ(lines[lines.size() - 2], c.breakLine);
        EXPECT_EQ(lines.back(), "resume");
        // Takes this case's controller out of play before make() replaces it, so the next case
        // starts with an empty container.
        controller_->release();
    }
}

TEST_F(ContentVideoAdControllerTest, APodAdWhoseViewRefusesToBindFailsAndThePodMovesOn) {
    const std::string refused =
        "failed contentVideoPodBind:content video pod ad not shown: it requires measurement that cannot run";
    struct Case {
        std::set<int> measured;
        Lines lines;
    };
    // A refused pod ad has companions and a render but no start. With only the first refused, the
    // second still plays to its end, yet the break fails with the first one's error.
    const std::vector<Case> cases = {
        {{1},
         {"pause", "willPresent pre", "companions pre-1 1", "render pre", "pod pre-1 " + refused, "companions pre-2 0",
          "render pre", "start pre", "pod pre-2 completed -", "break pre " + refused, "resume"}},
        {{2},
         {"pause", "willPresent pre", "companions pre-1 1", "render pre", "start pre", "pod pre-1 completed -",
          "companions pre-2 0", "render pre", "pod pre-2 " + refused, "break pre " + refused, "resume"}},
        {{1, 2},
         {"pause", "willPresent pre", "companions pre-1 1", "render pre", "pod pre-1 " + refused, "companions pre-2 0",
          "render pre", "pod pre-2 " + refused, "break pre " + refused, "resume"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.measured));
        make({contentPod("pre", Position::preRoll(), 2, c.measured)});
        controller_->updateContentPlayback(State::playing, 0);
        // Long enough for both pod ads even if both played: each takes about 2.2 s.
        tick(6);
        EXPECT_EQ(journal_->take(), c.lines);
        EXPECT_EQ(controller_->adState(), QORContentVideoAdPlaybackState::failed("pre"));
        EXPECT_EQ(controller_->currentAdView(), nullptr);
        EXPECT_TRUE(container_->subviews().empty());
        controller_->release();
    }
}

TEST_F(ContentVideoAdControllerTest, EventsOfAnEarlierPodAdAreDropped) {
    const auto adBreak = contentPod("m", Position::midRoll(10), 2);
    make({adBreak}, false);
    controller_->updateContentPlayback(State::playing, 10.5);
    controller_->updateContentPlayback(State::paused, 10.5);  // nothing due; the first report suppressed m
    EXPECT_EQ(controller_->suppressedBreakIds(), (std::set<std::string>{"m"}));

    // A new controller, because the first one has suppressed the break and would not show it any
    // more.
    make({adBreak}, false);
    controller_->updateContentPlayback(State::playing, 1);
    controller_->updateContentPlayback(State::playing, 10);
    const auto delegate = controller_->videoAdViewDelegate();
    delegate->videoAdViewDidComplete(podData(adBreak, 0));
    // Dropped by the finishing flag: the first pod ad is still current here, since the queued
    // advance has not run.
    delegate->videoAdViewDidFailPlayback(podData(adBreak, 0), contentPlaybackError("late"));
    MainLoop::shared().drain();
    ASSERT_EQ(currentPod(), "m-2");
    journal_->take();
    // After the advance the same pod ad is turned away for another reason: its bid no longer
    // matches the current one.
    delegate->videoAdViewDidFailPlayback(podData(adBreak, 0), contentPlaybackError("stale"));
    delegate->videoAdViewDidClick(podData(adBreak, 0), std::nullopt);
    delegate->videoAdViewDidStart(podData(adBreak, 0));
    EXPECT_TRUE(journal_->take().empty()) << "the first pod ad's bid is not the current one";
    delegate->videoAdViewDidClick(podData(adBreak, 1), std::nullopt);
    delegate->videoAdViewDidFailAction(podData(adBreak, 1), contentPlaybackError("action"));
    EXPECT_EQ(journal_->take(), (Lines{"click m", "actionFailed m"}));
    EXPECT_EQ(currentPod(), "m-2") << "an action failure does not end the pod ad";
}

// However a pod ad ends (played through, skipped or closed, its view telling the completion or the failure twice),
// the host hears one end of the pod ad and one of its break, and the content resumes once.
TEST_F(ContentVideoAdControllerTest, EachPodAdAndItsBreakEndOnceHoweverThePodAdEnds) {
    struct Case {
        const char* name;
        std::function<void(const QORContentVideoAdBreak&)> end;
    };
    const std::vector<Case> cases = {
        {"played through", [this](const QORContentVideoAdBreak&) { tick(3); }},
        {"skip tapped twice",
         [this](const QORContentVideoAdBreak&) {
             // The video starts at about 0.2 s, so 1.3 s have played, which is past the one second
             // set in contentPod().
             tick(1.5);
             const auto view = controller_->currentAdView();
             // A failure here leaves only the lambda; the checks after c.end() still run.
             ASSERT_NE(view, nullptr);
             view->onTapSkip();
             view->onTapSkip();
         }},
        {"close tapped twice",
         [this](const QORContentVideoAdBreak&) {
             // The video is playing by now but has not reached its skip time, so this case ends
             // the pod ad by closing alone.
             tick(0.5);
             const auto view = controller_->currentAdView();
             ASSERT_NE(view, nullptr);
             view->onTapClose();
             view->onTapClose();
         }},
        {"completion told twice",
         [this](const QORContentVideoAdBreak& adBreak) {
             tick(0.5);
             const auto delegate = controller_->videoAdViewDelegate();
             delegate->videoAdViewDidComplete(podData(adBreak, 0));
             // The second call comes before the drain, so it meets the pod ad still finishing
             // rather than already gone.
             delegate->videoAdViewDidComplete(podData(adBreak, 0));
         }},
        {"failure told twice",
         [this](const QORContentVideoAdBreak& adBreak) {
             tick(0.5);
             const auto delegate = controller_->videoAdViewDelegate();
             delegate->videoAdViewDidFailPlayback(podData(adBreak, 0), contentPlaybackError("first"));
             delegate->videoAdViewDidFailPlayback(podData(adBreak, 0), contentPlaybackError("second"));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto adBreak = contentPod("pre", Position::preRoll(), 1);
        make({adBreak});
        controller_->updateContentPlayback(State::playing, 0);
        c.end(adBreak);
        MainLoop::shared().drain();
        // Runs well past the video's natural end, so a late completion from a view that was not
        // properly taken down would show up as an extra line.
        tick(6);
        const Lines heard = journal_->take();
        const auto times = [&](const std::string& prefix) {
            // Counting by prefix leaves the outcome open, since the cases end differently. The
            // space after "pre-1" keeps the match to that one id.
            return std::count_if(heard.begin(), heard.end(),
                                 [&](const std::string& l) { return l.starts_with(prefix); });
        };
        EXPECT_EQ(times("pod pre-1 "), 1) << ::testing::PrintToString(heard);
        EXPECT_EQ(times("break pre "), 1) << ::testing::PrintToString(heard);
        EXPECT_EQ(times("resume"), 1) << ::testing::PrintToString(heard);
        controller_->release();
    }
}

TEST_F(ContentVideoAdControllerTest, AContainerLostBeforeTheBreakFailsIt) {
    make({contentPod("pre", Position::preRoll(), 1), contentPod("m", Position::midRoll(5), 1)});
    // The window's view tree and the fixture are the two owners here; both must let go before the
    // controller's weak pointer is empty.
    container_->removeFromSuperview();
    container_.reset();
    controller_->updateContentPlayback(State::playing, 0);
    // No "pause" or "willPresent" line: the container is checked before the content is touched, so
    // there is nothing to resume either.
    EXPECT_EQ(journal_->take(), (Lines{"break pre failed contentVideoPresent:content video ad container released"}));
    EXPECT_EQ(controller_->adState(), QORContentVideoAdPlaybackState::failed("pre"));
    // Moving from 0 to 6 crosses the mid-roll at 5 s. It is tried in its turn, which shows that a
    // failed break does not block the next.
    controller_->updateContentPlayback(State::playing, 6);
    EXPECT_EQ(journal_->take(), (Lines{"break m failed contentVideoPresent:content video ad container released"}));
}

TEST_F(ContentVideoAdControllerTest, ADelegateReleasedBeforeTheBreakIsToldOfOnce) {
    // Set up before the break so that the first delegate event falls within the capture.
    testkit::LogCapture capture;
    make({contentPod("pre", Position::preRoll(), 2)});
    controller_->setDelegate(std::make_shared<ContentJournal>());  // made inline: nobody keeps it
    controller_->updateContentPlayback(State::playing, 0);
    tick(6);
    EXPECT_EQ(controller_->adState(), QORContentVideoAdPlaybackState::completed("pre")) << "the break plays unheard";
    std::vector<std::string> warnings;
    for (const std::string& line : capture.lines()) {
        if (line.find("delegate released") != std::string::npos) warnings.push_back(line);
    }
    // Two pod ads raise many delegate events, but only the first one missed, willPresent, is
    // logged.
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("[event=contentVideoAdControllerWillPresent]"), std::string::npos) << warnings[0];
    EXPECT_NE(warnings[0].find("of ad pre "), std::string::npos) << warnings[0];
}

TEST_F(ContentVideoAdControllerTest, AContentPlayerLostWhileContentPlaysFailsTheBreak) {
    make({contentPod("pre", Position::preRoll(), 1)});
    // The journal normally plays both roles. A separate delegate lets the player go while someone
    // is still there to hear the failure.
    auto delegateOnly = std::make_shared<ContentJournal>();
    controller_->setDelegate(delegateOnly);
    journal_.reset();
    controller_->updateContentPlayback(State::playing, 0);
    EXPECT_EQ(delegateOnly->take(), (Lines{"break pre failed contentVideoPause:content playback controller released"}));
    EXPECT_EQ(controller_->currentAdView(), nullptr);
}

TEST_F(ContentVideoAdControllerTest, AContainerLostBetweenPodAdsEndsTheBreakAndResumes) {
    const auto adBreak = contentPod("m", Position::midRoll(10), 3);
    make({adBreak}, false);
    controller_->updateContentPlayback(State::playing, 1);
    controller_->updateContentPlayback(State::playing, 12);
    const auto delegate = controller_->videoAdViewDelegate();
    delegate->videoAdViewDidStart(podData(adBreak, 0));
    // Ends the first of three pod ads and queues the advance. The container goes before the drain,
    // so the advance finds it missing.
    delegate->videoAdViewDidComplete(podData(adBreak, 0));
    container_->removeFromSuperview();
    container_.reset();
    MainLoop::shared().drain();
    // The second and third pod ads were never shown and get no line of their own. The break ends
    // once, and the content resumes because the player is still there.
    EXPECT_EQ(
        journal_->take(),
        (Lines{"pause", "willPresent m", "companions m-1 1", "render m", "start m", "pod m-1 completed -",
               "break m failed contentVideoPodAdvance:content video ad container released during pod", "resume"}));
    EXPECT_EQ(controller_->adState(), QORContentVideoAdPlaybackState::failed("m"));
    EXPECT_EQ(controller_->currentAdView(), nullptr);
}

TEST_F(ContentVideoAdControllerTest, AnEarlierPodFailureIsTheBreakErrorWhenTheContainerGoes) {
    const auto adBreak = contentPod("m", Position::midRoll(10), 2);
    make({adBreak}, false);
    controller_->updateContentPlayback(State::playing, 1);
    controller_->updateContentPlayback(State::playing, 12);
    // Leaves an error behind before the container is lost, so two errors compete for the break.
    controller_->videoAdViewDelegate()->videoAdViewDidFailPlayback(podData(adBreak, 0), contentPlaybackError("first"));
    container_->removeFromSuperview();
    container_.reset();
    MainLoop::shared().drain();
    const Lines lines = journal_->take();
    ASSERT_GE(lines.size(), 2u);
    // The playback error wins over the lost container, because the first error recorded is kept.
    EXPECT_EQ(lines[lines.size() - 2], "break m failed play:first");
}

TEST_F(ContentVideoAdControllerTest, ReleaseMidBreakTakesTheViewDownAndTellsNobody) {
    const auto adBreak = contentPod("pre", Position::preRoll(), 2);
    make({adBreak});
    controller_->updateContentPlayback(State::playing, 0);
    tick(0.5);
    const auto view = controller_->currentAdView();
    ASSERT_NE(view, nullptr);
    journal_->take();
    controller_->release();
    // The second call must do nothing, as release() returns at once when it has already run.
    controller_->release();
    EXPECT_EQ(view->superview(), nullptr);
    EXPECT_EQ(controller_->currentAdView(), nullptr);
    EXPECT_EQ(controller_->adState(), QORContentVideoAdPlaybackState::released());
    // The bridge has lost its owner, so this completion reaches no handler.
    controller_->videoAdViewDelegate()->videoAdViewDidComplete(podData(adBreak, 0));
    controller_->updateContentPlayback(State::completed, 100);
    controller_->setHostPageVisible(false);
    // Goes past the point where the video would have ended by itself, so a playback still running
    // would be noticed.
    tick(3);
    EXPECT_TRUE(journal_->take().empty()) << "no resume, no delegate call";
    EXPECT_TRUE(container_->subviews().empty());
}

TEST_F(ContentVideoAdControllerTest, AFailingScheduleMakesNoController) {
    const auto made = QORContentVideoAdController::make(
        {contentPod("a", Position::preRoll(), 1), contentPod("a", Position::postRoll(), 1)}, container_, journal_,
        journal_, QORVideoAdView::initialExposureConfig, sdk_);
    ASSERT_FALSE(made);
    EXPECT_EQ(made.error().description(), "内容视频广告位 ID 重复：a");
    EXPECT_TRUE(journal_->lines.empty());
}

TEST_F(ContentVideoAdControllerTest, DroppingTheControllerTakesItsViewDown) {
    make({contentPod("pre", Position::preRoll(), 1)});
    controller_->updateContentPlayback(State::playing, 0);
    // Held weakly, so the test itself does not keep the view alive and expired() tells whether
    // anything else does.
    const std::weak_ptr<QORVideoAdView> view = controller_->currentAdView();
    controller_.reset();
    // The destructor only queues the takedown; until the loop is drained the view is still in the
    // container.
    MainLoop::shared().drain();
    EXPECT_TRUE(container_->subviews().empty());
    EXPECT_TRUE(view.expired());
}

}  // namespace
}  // namespace qor
