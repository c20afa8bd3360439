/*
 * Drives a player, its item and its layer through time held by hand, and compares what their
 * observers report with exact lists of values and positions. A test registers a script for a URL,
 * builds the item, player and layer on it, then moves the manual clock and drains the main loop,
 * which is when due changes and callbacks arrive. Scripts stand for the media in the timing tests;
 * the tests with real clips go through the decoder and, for http URLs, a loopback server. Scripts
 * must be registered before their item is made, and the registry and main loop are shared by the
 * process, so the fixture empties both around each test. The last test uses no fixture and waits
 * on real threads.
 */
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "qor/platform/app/NotificationCenter.h"
#include "qor/platform/files/CachesDirectory.h"
#include "qor/platform/http/HttpSession.h"
#include "qor/platform/media/MediaScriptRegistry.h"
#include "qor/platform/media/Player.h"
#include "qor/platform/media/PlayerItem.h"
#include "qor/platform/media/PlayerLayer.h"
#include "qor/platform/media/VideoDecoder.h"
#include "qor/platform/runtime/Clock.h"
#include "qor/platform/runtime/DispatchQueue.h"
#include "qor/platform/runtime/MainLoop.h"
#include "qor/platform/ui/Color.h"
#include "qor/platform/ui/Image.h"
#include "qor/platform/ui/Snapshot.h"
#include "qor/platform/ui/View.h"
#include "qor/platform/media/testdata/DripFedClip.h"
#include "testing/LoopbackServer.h"
#include "testing/TestClips.h"

namespace qor::platform::media {
namespace {

using Status = PlayerItem::Status;
using TimeControl = Player::TimeControlStatus;

// Members are built before SetUp and destroyed after TearDown, so the manual clock covers both
// drains. A test's own locals are gone by the time TearDown runs.
class PlayerTest : public ::testing::Test {
protected:
    // Jobs left on the shared main loop by an earlier test run first, so they can't fall into this
    // test's first drain; then its scripts go, so a URL used again starts without one.
    void SetUp() override {
        MainLoop::shared().drain();
        MediaScriptRegistry::shared().reset();
    }
    void TearDown() override {
        MediaScriptRegistry::shared().reset();
        MainLoop::shared().drain();
    }

    // Moves the clock in one jump and then drains, so a single call may pass several events: a
    // load, many ticks and the end. The tests rely on all of them being delivered, in order,
    // before this returns.
    void advance(double seconds) {
        clock->advance(seconds);
        MainLoop::shared().drain();
    }
    // Advances in steps of 50 ms, as a running main loop would see the clock.
    void run(double seconds) {
        constexpr std::int64_t step = 50'000'000;
        // Whole nanoseconds keep rounding errors from adding up. run(1.09) makes 21 steps of 50 ms
        // and a last one of 40 ms, landing on 1,090,000,000 ns; zero or less makes no step.
        for (std::int64_t left = std::llround(seconds * 1e9); left > 0; left -= step) {
            clock->advanceNanos(std::min(step, left));
            MainLoop::shared().drain();
        }
    }
    double uptime() const { return clock->uptimeSeconds(); }

    // Registers the script before handing back the URL, so an item made from the result finds it.
    // Scripts are keyed by URL, which is why media within one test have different addresses.
    URL scripted(const char* text, MediaScript script) {
        URL url = URL::parse(text).value();
        MediaScriptRegistry::shared().setScript(url, std::move(script));
        return url;
    }
    // The fields not set here keep their defaults; tests that need a first frame delay, stalls or
    // pauses change the returned script before registering it.
    static MediaScript readyAfter(double seconds, double duration) {
        MediaScript script;
        script.readyAfterSeconds = seconds;
        script.durationSeconds = duration;
        return script;
    }

    // The player with its item and layer, and everything they report.
    struct Rig {
        // The item comes before the player because members are initialized in declaration order
        // and the player is made from the item.
        std::shared_ptr<PlayerItem> item;
        std::shared_ptr<Player> player;
        std::shared_ptr<PlayerLayer> layer = std::make_shared<PlayerLayer>();
        std::vector<Status> statuses;
        std::vector<TimeControl> controls;
        std::vector<bool> ready;
        std::vector<double> ticks;
        int ends = 0;
        // Declared after the lists their handlers write to, so they are destroyed first and no
        // handler outlives its list.
        KeyValueObservation statusObservation, controlObservation, readyObservation, tickObservation;
        NotificationToken endToken;

        // The handlers capture this, so a Rig has to stay where it was built: don't copy it or
        // keep it in a container that moves its elements.
        explicit Rig(const URL& url) : item(PlayerItem::make(url)), player(Player::make(item)) {
            layer->setPlayer(player);
            // Asking for the initial value makes each list start with the state at registration,
            // so the expected lists below begin with unknown, paused or false.
            statusObservation =
                item->observeStatus([this](Status s) { statuses.push_back(s); }, ObservingOptions::initialAndNew);
            controlObservation = player->observeTimeControlStatus([this](TimeControl c) { controls.push_back(c); },
                                                                  ObservingOptions::initialAndNew);
            readyObservation =
                layer->observeReadyForDisplay([this](bool r) { ready.push_back(r); }, ObservingOptions::initialAndNew);
            // Ticks go through the main queue, so they reach the list during the drain in
            // advance() or run(), on the test's thread, and the list needs no lock.
            tickObservation =
                player->addPeriodicTimeObserver(0.25, DispatchQueue::main(), [this](double t) { ticks.push_back(t); });
            // Naming the item as sender keeps out the end of other items; the test that replaces
            // the item depends on this.
            endToken = NotificationCenter::defaultCenter().addObserver(
                PlayerItem::didPlayToEndTimeNotification, item.get(), [this](const Notification&) { ++ends; });
        }
        // The notification center is shared by the process and its handler points into this
        // object, so the token has to be removed before the members go.
        ~Rig() { NotificationCenter::defaultCenter().removeObserver(endToken); }
    };

    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    // Must follow the clock, which its initializer reads.
    ScopedClock scoped{clock};
};

TEST_F(PlayerTest, AnItemBecomesReadyAfterItsScriptedDelayWithoutPlay) {
    Rig rig(scripted("https://cdn.example/ad.mp4", readyAfter(0.5, 10)));
    EXPECT_EQ(rig.statuses, (std::vector<Status>{Status::unknown}));  // the initial value, at registration
    EXPECT_TRUE(std::isnan(rig.item->duration()));
    advance(0.49);
    EXPECT_EQ(rig.item->status(), Status::unknown);
    // 0.49 + 0.01 reaches the scripted 0.5 exactly: the item has to turn ready at its time, not
    // one step later.
    advance(0.01);
    EXPECT_EQ(rig.statuses, (std::vector<Status>{Status::unknown, Status::readyToPlay}));
    EXPECT_DOUBLE_EQ(rig.item->duration(), 10);
    EXPECT_FALSE(rig.item->error().has_value());

    // Ready is not playing: no time moves, no frame, no tick.
    advance(5);
    EXPECT_EQ(rig.player->timeControlStatus(), TimeControl::paused);
    EXPECT_EQ(rig.player->currentTime(), 0);
    EXPECT_EQ(rig.controls, (std::vector<TimeControl>{TimeControl::paused}));
    EXPECT_EQ(rig.ready, (std::vector<bool>{false}));
    EXPECT_TRUE(rig.ticks.empty());

    // Media that never finishes loading keeps a player that wants to play waiting.
    auto stuck = Player::make(PlayerItem::make(
        scripted("https://cdn.example/stuck.mp4", readyAfter(std::numeric_limits<double>::infinity(), 10))));
    // This player is separate from the rig but runs on the same clock. Its infinite delay never
    // comes due, so play() leaves it waiting rather than paused or failed.
    stuck->play();
    advance(1000);
    EXPECT_EQ(stuck->currentItem()->status(), Status::unknown);
    EXPECT_EQ(stuck->timeControlStatus(), TimeControl::waitingToPlayAtSpecifiedRate);
}

TEST_F(PlayerTest, TheFirstFrameComesOnlyAfterPlaying) {
    MediaScript script = readyAfter(0.1, 10);
    // Counted from play, not from the moment the item is ready: the item is ready at 0.1, yet
    // three seconds without playing bring no frame.
    script.firstFrameAfterSeconds = 0.2;
    Rig rig(scripted("https://cdn.example/frame.mp4", script));
    advance(3);
    EXPECT_FALSE(rig.layer->isReadyForDisplay());

    rig.player->play();
    EXPECT_EQ(rig.player->timeControlStatus(), TimeControl::playing);
    advance(0.19);
    EXPECT_FALSE(rig.layer->isReadyForDisplay());
    // 0.19 + 0.01 after play is the scripted 0.2, the first moment a frame may show.
    advance(0.01);
    EXPECT_TRUE(rig.layer->isReadyForDisplay());
    EXPECT_EQ(rig.ready, (std::vector<bool>{false, true}));

    // Pausing and playing again changes nothing; a layer given the player later reads it at once.
    rig.player->pause();
    rig.player->play();
    auto other = std::make_shared<PlayerLayer>();
    other->setPlayer(rig.player);
    EXPECT_TRUE(other->isReadyForDisplay());
    // Taking the player away clears this layer's readiness at once, without a drain, and leaves
    // the rig's layer on the same player as it was.
    other->setPlayer(nullptr);
    EXPECT_FALSE(other->isReadyForDisplay());
    EXPECT_EQ(rig.ready, (std::vector<bool>{false, true}));
}

TEST_F(PlayerTest, AFirstFrameThatNeverComesAndPlayBeforeReady) {
    MediaScript script = readyAfter(1.0, 30);
    // An empty optional means that no frame ever comes, unlike 0, which means one comes as soon as
    // playback starts.
    script.firstFrameAfterSeconds.reset();
    Rig rig(scripted("https://cdn.example/noframe.mp4", script));
    rig.player->play();  // before the item is ready: waiting, then playing from the moment it is
    EXPECT_EQ(rig.player->timeControlStatus(), TimeControl::waitingToPlayAtSpecifiedRate);
    EXPECT_EQ(rig.player->rate(), 1);
    advance(4);  // one jump: playback still counts from 1.0
    EXPECT_EQ(rig.controls, (std::vector<TimeControl>{TimeControl::paused, TimeControl::waitingToPlayAtSpecifiedRate,
                                                      TimeControl::playing}));
    EXPECT_DOUBLE_EQ(rig.player->currentTime(), 3);
    // Playback runs from clock time 1 to 4, so the position is 3 and the ticks are 3 / 0.25 = 12,
    // the one at 3.0 included. One jump must not merge them.
    EXPECT_EQ(rig.ticks.size(), 12u);
    // The position is now 23 of 30 seconds, so the missing frame can't be put down to the media
    // having ended.
    advance(20);
    EXPECT_FALSE(rig.layer->isReadyForDisplay());
}

TEST_F(PlayerTest, TheEndPausesAndPostsTheNotificationOncePerReachingIt) {
    Rig rig(scripted("https://cdn.example/short.mp4", readyAfter(0.1, 1.0)));
    rig.player->play();
    // The item is ready at 0.1 and lasts 1.0, so its end falls at 1.1 on the clock. After 1.09 the
    // position is 0.99, and the next 10 ms reach the end.
    run(1.09);
    EXPECT_EQ(rig.ends, 0);
    advance(0.01);
    EXPECT_EQ(rig.ends, 1);
    EXPECT_EQ(rig.player->timeControlStatus(), TimeControl::paused);
    EXPECT_EQ(rig.player->rate(), 0);
    EXPECT_DOUBLE_EQ(rig.player->currentTime(), 1.0);
    EXPECT_EQ(rig.ticks, (std::vector<double>{0.25, 0.5, 0.75}));  // none at the end itself
    advance(10);
    EXPECT_EQ(rig.ends, 1);

    // Play at the end finds nothing to play; replaying from the start reaches the end again.
    rig.player->play();
    advance(1);
    EXPECT_EQ(rig.ends, 1);
    // The play request stands although nothing is left to play, so the player waits. That is why
    // the seek below starts playback without another play().
    EXPECT_EQ(rig.player->timeControlStatus(), TimeControl::waitingToPlayAtSpecifiedRate);
    rig.player->seek(0);
    EXPECT_EQ(rig.player->timeControlStatus(), TimeControl::playing);
    // Four seconds more than the media has: the position stops at 1.0, the end counts once, and
    // the second pass gives the same three ticks as the first.
    advance(5);  // one jump past the end
    EXPECT_EQ(rig.ends, 2);
    EXPECT_DOUBLE_EQ(rig.player->currentTime(), 1.0);
    EXPECT_EQ(rig.ticks, (std::vector<double>{0.25, 0.5, 0.75, 0.25, 0.5, 0.75}));
    EXPECT_EQ(rig.controls.back(), TimeControl::paused);
}

TEST_F(PlayerTest, WithoutAPauseAtTheEndThePlayerWaitsThere) {
    Rig rig(scripted("https://cdn.example/loop.mp4", readyAfter(0, 0.5)));
    rig.player->setActionAtItemEnd(Player::ActionAtItemEnd::none);
    rig.player->play();
    // The end comes at 0.5 and the clock runs 1.5 seconds past it. Staying there with rate 1 must
    // not post the notification again.
    advance(2);
    EXPECT_EQ(rig.ends, 1);
    EXPECT_EQ(rig.player->rate(), 1);
    EXPECT_EQ(rig.player->timeControlStatus(), TimeControl::waitingToPlayAtSpecifiedRate);
    rig.player->seek(0);  // how a looping owner replays
    // Exactly the media's length after the seek, so the second end falls on the last moment of
    // this jump.
    advance(0.5);
    EXPECT_EQ(rig.ends, 2);
}

TEST_F(PlayerTest, PeriodicObserversTickEveryQuarterSecondOfPlaybackOnly) {
    Rig rig(scripted("https://cdn.example/ticks.mp4", readyAfter(0, 10)));
    std::vector<double> deliveredAt;
    // Records the clock time of each delivery instead of the position, so a tick that has the
    // right value but comes late is noticed.
    auto second = rig.player->addPeriodicTimeObserver(0.25, DispatchQueue::main(),
                                                      [&](double) { deliveredAt.push_back(uptime()); });
    const double start = uptime();
    advance(2);  // ready, not playing
    EXPECT_TRUE(rig.ticks.empty());

    rig.player->play();
    // Small steps matter here: the loop is drained with the clock right on 0.25 (step five) and
    // 0.5 (step ten), which the delivery times below depend on.
    run(0.6);
    EXPECT_EQ(rig.ticks, (std::vector<double>{0.25, 0.5}));
    rig.player->pause();
    advance(5);
    EXPECT_EQ(rig.ticks.size(), 2u);
    rig.player->play();
    run(0.3);
    EXPECT_EQ(rig.ticks, (std::vector<double>{0.25, 0.5, 0.75}));
    // Delivered on the main queue when the clock reached each tick.
    ASSERT_EQ(deliveredAt.size(), 3u);
    EXPECT_NEAR(deliveredAt[0] - start, 2.25, 1e-9);
    // The pause came at position 0.6, 2.6 seconds after the start, and held for 5. The tick at
    // 0.75 then needs 0.15 more seconds of playback, so it keeps to the media's position, not to
    // the time since the last tick.
    EXPECT_NEAR(deliveredAt[2] - start, 2.6 + 5 + 0.15, 1e-9);

    // An ended observation is never called again, even for a tick already queued on its queue.
    second.invalidate();
    auto queue = DispatchQueue::makeSerial("test.ticks");
    std::atomic<int> queued{0};
    std::atomic<bool> release{false};
    auto onQueue = rig.player->addPeriodicTimeObserver(0.25, queue, [&](double) { ++queued; });
    // Occupies the serial queue so the next tick has to wait behind it. The job reads a local of
    // this test, so it must be released and finished before the test returns.
    queue->async([&] {
        while (!release) std::this_thread::yield();
    });
    // The position goes from 0.9 to 1.0, where a tick is due for both remaining observers.
    advance(0.1);  // the tick at 1.0 waits behind the blocking job
    EXPECT_EQ(rig.ticks.back(), 1.0);
    EXPECT_EQ(deliveredAt.size(), 3u);
    // Has to come before the release; otherwise the queued tick could run while its observer is
    // still valid.
    onQueue.invalidate();
    release = true;
    // On a serial queue an empty synchronous job returns after everything queued earlier, so the
    // tick has had its turn when the count is read.
    queue->sync([] {});
    EXPECT_EQ(queued.load(), 0);

    // Nonsense intervals register nothing.
    EXPECT_FALSE(rig.player->addPeriodicTimeObserver(0, DispatchQueue::main(), [](double) {}).isValid());
    // NaN is a case of its own: a comparison such as interval <= 0 is false for it, so it would
    // pass a check that catches zero.
    EXPECT_FALSE(rig.player->addPeriodicTimeObserver(std::nan(""), DispatchQueue::main(), [](double) {}).isValid());
}

TEST_F(PlayerTest, AFailedItemReportsItsDescription) {
    Rig rig(scripted("https://cdn.example/broken.mp4", MediaScript::failing("无法播放该视频", 0.3)));
    rig.player->play();
    advance(0.3);
    EXPECT_EQ(rig.statuses, (std::vector<Status>{Status::unknown, Status::failed}));
    ASSERT_TRUE(rig.item->error().has_value());
    EXPECT_EQ(rig.item->error()->localizedDescription, "无法播放该视频");
    EXPECT_TRUE(std::isnan(rig.item->duration()));
    EXPECT_EQ(rig.player->rate(), 0);
    // Asking to play before the failure gives waiting; the failure then withdraws the request, so
    // the rate returns to 0 and the control status to paused.
    EXPECT_EQ(rig.controls, (std::vector<TimeControl>{TimeControl::paused, TimeControl::waitingToPlayAtSpecifiedRate,
                                                      TimeControl::paused}));
    advance(30);
    EXPECT_FALSE(rig.layer->isReadyForDisplay());
    EXPECT_EQ(rig.ends, 0);
}

TEST_F(PlayerTest, ItemsOfRealMediaReportWhatTheDecoderFinds) {
    const auto folder = std::filesystem::temp_directory_path() / "qor-player-test";
    std::filesystem::create_directories(folder);
    const Bytes clip = testkit::testClipBytes("clip-2s.mp4");
    const auto write = [&](const char* name, const Bytes& bytes) {
        // The temporary stream closes at the end of this statement, so the whole file is on disk
        // before its URL is handed out.
        std::ofstream(folder / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return URL::fileURL((folder / name).string());
    };
    const std::string text = "just some text\n";
    testkit::LoopbackServer server;
    // The handler reads the clip by reference; the clip is declared before the server and so
    // outlives it.
    server.route("GET", "/clip.mp4", [&](const auto&) {
        return testkit::LoopbackServer::Response{.body = std::string(clip.begin(), clip.end()),
                                                 .contentType = "video/mp4"};
    });
    ASSERT_TRUE(server.start());

    struct Case {
        const char* name;
        URL url;
        const char* failure;  // none: plays
    };
    // The list is built before the first pass, so the files exist from the start. A missing file
    // or an ftp URL is turned down before its content is looked at and reports that it can't be
    // opened; the renamed text is opened, and its bytes, not its extension, decide that it can't
    // be decoded.
    for (const auto& c : {
             Case{"file", URL::fileURL(testkit::testClipPath("clip-2s.mp4").string()), nullptr},
             Case{"webm", URL::fileURL(testkit::testClipPath("clip-2s.webm").string()), nullptr},
             Case{"cached copy", write("cached.mp4", clip), nullptr},
             Case{"remote", URL::parse(server.baseUrl() + "/clip.mp4").value(), nullptr},
             Case{"truncated", write("truncated.mp4", Bytes(clip.begin(), clip.begin() + clip.size() / 2)),
                  VideoDecoder::cannotDecodeDescription},
             Case{"text renamed", write("text.mp4", Bytes(text.begin(), text.end())),
                  VideoDecoder::cannotDecodeDescription},
             Case{"missing file", URL::fileURL((folder / "gone.mp4").string()), VideoDecoder::cannotOpenDescription},
             Case{"remote 404", URL::parse(server.baseUrl() + "/gone.mp4").value(),
                  VideoDecoder::cannotOpenDescription},
             Case{"ftp", URL::parse("ftp://cdn.example/video.mp4").value(), VideoDecoder::cannotOpenDescription},
         }) {
        SCOPED_TRACE(c.name);
        Rig rig(c.url);
        rig.player->play();
        // There is no polling: under the manual clock the outcome is expected as soon as this
        // drain returns, for the remote cases too.
        advance(0.1);
        if (c.failure) {
            EXPECT_EQ(rig.statuses, (std::vector<Status>{Status::unknown, Status::failed}));
            ASSERT_TRUE(rig.item->error().has_value());
            EXPECT_EQ(rig.item->error()->localizedDescription, c.failure);
            EXPECT_TRUE(std::isnan(rig.item->duration()));
            // Does not name a state, as what matters in every failing case is that the player
            // isn't playing.
            EXPECT_NE(rig.player->timeControlStatus(), TimeControl::playing);
            continue;
        }
        EXPECT_EQ(rig.statuses, (std::vector<Status>{Status::unknown, Status::readyToPlay}));
        // The tolerance allows for containers that state slightly different lengths for the same
        // two seconds.
        EXPECT_NEAR(rig.item->duration(), 2.0, 0.05);
        EXPECT_EQ(rig.item->presentationSize(), (ui::Size{320, 180}));
        EXPECT_EQ(rig.player->timeControlStatus(), TimeControl::playing);
        EXPECT_TRUE(rig.layer->isReadyForDisplay());
        // Longer than any of the clips, so each one reaches its end; the final position is then
        // compared with the length the item itself reported, not with 2.0.
        advance(3);
        EXPECT_EQ(rig.ends, 1);
        EXPECT_NEAR(rig.player->currentTime(), rig.item->duration(), 1e-9);
    }

    // A file that decodes can still be scripted to fail, as a test of what no real file shows.
    const URL cached = URL::fileURL((folder / "cached.mp4").string());
    // This same file played above. A script registered for its URL takes precedence over decoding
    // it, for items made from now on.
    MediaScriptRegistry::shared().setScript(cached, MediaScript::failing("The file is damaged"));
    Rig damaged(cached);
    advance(1);
    EXPECT_EQ(damaged.item->error()->localizedDescription, "The file is damaged");
    std::filesystem::remove_all(folder);
}

TEST_F(PlayerTest, OnAManualClockTheLayerShowsTheFrameAtTheClocksPosition) {
    Rig rig(URL::fileURL(testkit::testClipPath("clip-2s.mp4").string()));
    ui::View view(ui::Rect{0, 0, 200, 200});
    view.layer().addSublayer(rig.layer);
    rig.layer->setFrame(view.bounds());
    // At scale 1 one point is one pixel, so the coordinates given to the pixel helper are those of
    // the view. The view is drawn anew on each call.
    const auto snapshot = [&] { return ui::Snapshot::image(view, {.scale = 1, .background = ui::Color::white()}); };
    // The picture is 16:9: fitted, it leaves white bands above and below; filled, it covers the layer.
    const auto pixel = [](const ui::Image& image, int x, int y) {
        const auto* p = &image.rgba()[(static_cast<std::size_t>(y) * image.pixelWidth() + x) * 4];
        return std::array<int, 3>{p[0], p[1], p[2]};
    };
    // Counts pixels whose red and green together differ by more than 48, so slight rounding
    // doesn't count; blue and alpha are not compared. Both images must have the same size, since
    // the loop is bounded by the first.
    const auto differing = [](const ui::Image& a, const ui::Image& b) {
        std::size_t count = 0;
        for (std::size_t i = 0; i < a.rgba().size(); i += 4) {
            if (std::abs(a.rgba()[i] - b.rgba()[i]) + std::abs(a.rgba()[i + 1] - b.rgba()[i + 1]) > 48) ++count;
        }
        return count;
    };

    advance(0.1);
    EXPECT_EQ(
        snapshot()->rgba(),
        ui::Snapshot::image(ui::View(ui::Rect{0, 0, 200, 200}), {.scale = 1, .background = ui::Color::white()})->rgba())
        << "nothing shows before the first frame";
    rig.player->play();
    // Moves no time but drains the loop, so the first frame is delivered with the position still
    // at 0.
    advance(0);
    const auto atStart = snapshot();
    EXPECT_EQ(pixel(*atStart, 100, 10), (std::array<int, 3>{255, 255, 255}));
    EXPECT_NE(pixel(*atStart, 100, 100), (std::array<int, 3>{255, 255, 255}));
    advance(1);
    EXPECT_DOUBLE_EQ(rig.player->currentTime(), 1.0);
    const auto atOne = snapshot();
    EXPECT_GT(differing(*atStart, *atOne), 200u) << "the ball moved";
    EXPECT_EQ(snapshot()->rgba(), atOne->rgba()) << "the same position draws the same frame";

    rig.layer->setVideoGravity(VideoGravity::resizeAspectFill);
    // Filled, the picture is scaled to the layer's full height of 200 and cropped at the sides, so
    // the row that was white is covered.
    EXPECT_NE(pixel(*snapshot(), 100, 10), (std::array<int, 3>{255, 255, 255}));
    rig.player->pause();
    advance(5);
    EXPECT_DOUBLE_EQ(rig.player->currentTime(), 1.0);
    // The player is paused, so the new position has to reach the layer without playback. The time
    // lies before the frame last decoded, so the decoder seeks back instead of decoding on.
    rig.player->seek(0);
    rig.layer->setVideoGravity(VideoGravity::resizeAspect);
    EXPECT_EQ(differing(*snapshot(), *atStart), 0u) << "seeking back shows the first frame again";
}

TEST_F(PlayerTest, ObserversGetTheInitialValueAtRegistration) {
    auto item = PlayerItem::make(scripted("https://cdn.example/initial.mp4", readyAfter(0.1, 10)));
    auto player = Player::make(item);
    auto layer = std::make_shared<PlayerLayer>();
    layer->setPlayer(player);
    std::vector<std::string> seen;
    auto a = item->observeStatus([&](Status s) { seen.push_back(std::string("status ") + toString(s)); },
                                 ObservingOptions::initialAndNew);
    auto b = item->observeDuration([&](double d) { seen.push_back(std::isnan(d) ? "duration nan" : "duration"); },
                                   ObservingOptions::initialAndNew);
    auto c = player->observeTimeControlStatus(
        [&](TimeControl t) { seen.push_back(std::string("control ") + toString(t)); }, ObservingOptions::initialAndNew);
    auto d = player->observeRate([&](double r) { seen.push_back("rate " + std::to_string(static_cast<int>(r))); },
                                 ObservingOptions::initialAndNew);
    auto e = layer->observeReadyForDisplay([&](bool r) { seen.push_back(r ? "ready" : "not ready"); },
                                           ObservingOptions::initialAndNew);
    // Registered without options, so it is not called now: the list checked next has no "new
    // rate". There is no drain before that check either, so initial values come within the
    // registering call.
    auto onlyNew = player->observeRate([&](double) { seen.push_back("new rate"); });
    EXPECT_EQ(seen,
              (std::vector<std::string>{"status unknown", "duration nan", "control paused", "rate 0", "not ready"}));

    seen.clear();
    player->play();
    advance(0.1);
    // The order is part of the contract: the duration changes before the status, so an observer
    // told that the item is ready can already read its length, and the player starts playing after
    // both.
    EXPECT_EQ(seen, (std::vector<std::string>{"rate 1", "new rate", "control waitingToPlayAtSpecifiedRate", "duration",
                                              "status readyToPlay", "control playing"}));
}

TEST_F(PlayerTest, ObserversMayBeCalledOnABackgroundThreadAndNeverAfterTheirEnd) {
    MediaScript script = readyAfter(0.1, 10);
    script.observerThread = ObserverThread::background;
    auto player = Player::make(PlayerItem::make(scripted("https://cdn.example/background.mp4", script)));
    // Guards the list, which is filled on this thread at registration and on a background thread
    // afterwards.
    std::mutex mutex;
    std::vector<bool> onMain;
    std::atomic<int> ended{0}, kept{0};
    auto ending = player->observeTimeControlStatus(
        [&](TimeControl) {
            std::lock_guard lock(mutex);
            onMain.push_back(MainLoop::isMainThread());
            ++ended;
        },
        ObservingOptions::initialAndNew);
    // Takes no initial value, so its count is the number of changes alone: waiting and playing
    // make the 2 awaited below.
    auto keeping = player->observeTimeControlStatus([&](TimeControl) { ++kept; });
    player->play();
    advance(0.1);
    ASSERT_TRUE(MainLoop::shared().runUntil([&] { return kept.load() == 2; }, 10));
    {
        std::lock_guard lock(mutex);
        EXPECT_EQ(onMain, (std::vector<bool>{true, false, false}));  // the initial value comes at registration
    }

    // Ended while deliveries are still queued behind each other: none of them reaches it. Both observers are
    // called from the same queued deliveries, so once the one kept has heard all, the ended one would have too.
    for (int i = 0; i < 20; ++i) {
        player->pause();
        player->play();
    }
    ending.invalidate();
    // Read after invalidate() has returned. From then on no call may start or still be running, or
    // the count could move past this value.
    const int atEnd = ended.load();
    // Twenty rounds of pause and play are 40 changes, which with the first 2 make 42. Waiting for
    // the last shows that every queued delivery has been worked off.
    ASSERT_TRUE(MainLoop::shared().runUntil([&] { return kept.load() == 42; }, 10));
    EXPECT_EQ(ended.load(), atEnd);
}

TEST_F(PlayerTest, StallsWaitAndResumeOnTheClock) {
    MediaScript script = readyAfter(0, 10);
    // One stall at position 1.0 that takes 2.0 seconds of waiting.
    script.stalls = {{1.0, 2.0}};
    Rig rig(scripted("https://cdn.example/stall.mp4", script));
    rig.player->play();
    run(1.0);
    EXPECT_EQ(rig.player->timeControlStatus(), TimeControl::waitingToPlayAtSpecifiedRate);
    EXPECT_EQ(rig.player->rate(), 1);
    run(1.0);
    EXPECT_DOUBLE_EQ(rig.player->currentTime(), 1.0);  // time stands still while waiting
    // The ticks at 0.25, 0.5, 0.75 and 1.0: the one at the stall's own position is delivered, and
    // standing there doesn't repeat it.
    EXPECT_EQ(rig.ticks.size(), 4u);
    // Paused during the stall: the rest of it waits for the next play.
    rig.player->pause();
    advance(10);
    rig.player->play();
    EXPECT_EQ(rig.player->timeControlStatus(), TimeControl::waitingToPlayAtSpecifiedRate);
    // One second of the stall had passed before the pause and the ten paused seconds don't count,
    // so one second remains.
    run(1.0);
    EXPECT_EQ(rig.player->timeControlStatus(), TimeControl::playing);
    run(0.5);
    EXPECT_DOUBLE_EQ(rig.player->currentTime(), 1.5);
    // The first waiting comes from play() itself: even with a load delay of 0 the item isn't ready
    // until the loop is drained.
    EXPECT_EQ(rig.controls, (std::vector<TimeControl>{TimeControl::paused, TimeControl::waitingToPlayAtSpecifiedRate,
                                                      TimeControl::playing, TimeControl::waitingToPlayAtSpecifiedRate,
                                                      TimeControl::paused, TimeControl::waitingToPlayAtSpecifiedRate,
                                                      TimeControl::playing}));
    // A stall happens once per item: replaying passes its position without waiting.
    rig.player->seek(0);
    run(1.5);
    EXPECT_EQ(rig.player->timeControlStatus(), TimeControl::playing);
    EXPECT_DOUBLE_EQ(rig.player->currentTime(), 1.5);
}

TEST_F(PlayerTest, ScriptedPlatformPausesStopThePlayer) {
    MediaScript script = readyAfter(0, 10);
    script.platformPausesAtSeconds = {2.0};
    Rig rig(scripted("https://cdn.example/interrupted.mp4", script));
    rig.player->play();
    // Seven seconds pass but playback stops at 2.0, and what is left of the jump must not carry
    // the position further.
    advance(7);
    EXPECT_EQ(rig.player->timeControlStatus(), TimeControl::paused);
    EXPECT_EQ(rig.player->rate(), 0);
    EXPECT_DOUBLE_EQ(rig.player->currentTime(), 2.0);
    EXPECT_EQ(rig.ends, 0);
    rig.player->play();
    // The remaining 8 of 10 seconds. Starting from exactly 2.0 must not set off the same pause
    // again, or the end would not be reached.
    advance(8);
    EXPECT_EQ(rig.ends, 1);
}

TEST_F(PlayerTest, ReplacingTheItemStartsOverWithTheNewOne) {
    MediaScript first = readyAfter(0, 10);
    first.firstFrameAfterSeconds = 0;
    Rig rig(scripted("https://cdn.example/first.mp4", first));
    rig.player->play();
    advance(1);
    EXPECT_TRUE(rig.layer->isReadyForDisplay());

    auto next = PlayerItem::make(scripted("https://cdn.example/next.mp4", readyAfter(0.5, 4)));
    // Readiness and position are reset within the call, while the request to play carries over, so
    // the new item plays once loaded without another play().
    rig.player->replaceCurrentItem(next);
    EXPECT_FALSE(rig.layer->isReadyForDisplay());
    EXPECT_EQ(rig.player->currentTime(), 0);
    EXPECT_EQ(rig.player->timeControlStatus(), TimeControl::waitingToPlayAtSpecifiedRate);
    // The new item is ready after 0.5; the extra 50 ms leave time for its first frame.
    advance(0.5 + 0.05);
    EXPECT_TRUE(rig.layer->isReadyForDisplay());
    // Playback began 0.05 seconds ago, so this goes to 4.05, past the new item's 4 seconds.
    advance(4);
    // The notification of the new item carries it as sender; the old item's observer hears nothing.
    EXPECT_EQ(rig.ends, 0);
    EXPECT_EQ(rig.player->timeControlStatus(), TimeControl::paused);
}

// On the system clock an item loads in the background, its fetch on the HTTP session's thread. Releasing the item, or
// cancelling its loading, ends the fetch: the server sees the connection go at its next byte, and neither a transfer
// nor a copy is left; a cancelled item fails as media that cannot be opened.
TEST(PlayerItemFetchTest, ReleasingOrCancellingTheItemEndsItsFetch) {
    testdata::DripFedClip drip;
    ASSERT_TRUE(drip.start());
    testkit::LoopbackServer& server = drip.server;
    const auto copies = [&] {
        // With the error-code overload, a folder that doesn't exist yields an end iterator, so it
        // counts as no copies instead of throwing.
        std::error_code error;
        auto entries = std::filesystem::directory_iterator(drip.copies(), error);
        return std::distance(entries, std::filesystem::directory_iterator());
    };

    for (const bool release : {true, false}) {
        SCOPED_TRACE(release ? "released" : "cancelled");
        // The second round waits for a request count of exactly 1, so the counts of the first have
        // to go.
        server.clearReceived();
        auto item = PlayerItem::make(drip.url());
        auto player = Player::make(item);
        // Waits until the request has arrived and its copy exists, so that the item is ended in
        // the middle of a transfer and not before it began.
        ASSERT_TRUE(
            MainLoop::shared().runUntil([&] { return server.requestCount("/drip.mp4") == 1 && copies() == 1; }, 10));
        if (release) {
            // The player holds the item too, so both references have to go before the item is
            // released.
            player.reset();
            item.reset();
        } else {
            item->cancelLoading();
            ASSERT_TRUE(MainLoop::shared().runUntil([&] { return item->status() == PlayerItem::Status::failed; }, 5));
            EXPECT_EQ(item->error()->localizedDescription, VideoDecoder::cannotOpenDescription);
        }
        EXPECT_TRUE(MainLoop::shared().runUntil([&] { return server.abandonedCount("/drip.mp4") == 1; }, 5));
        // Also keeps the rounds apart: the second begins with no transfer running and no copy in
        // the folder, which its own wait for one copy relies on.
        EXPECT_TRUE(MainLoop::shared().runUntil(
            [&] { return HttpSession::shared().activeTransferCount() == 0 && copies() == 0; }, 5));
    }
}

}  // namespace
}  // namespace qor::platform::media
