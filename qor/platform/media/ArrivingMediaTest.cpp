#include "qor/platform/media/ArrivingMedia.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <string>

#include "qor/platform/files/FileManager.h"
#include "qor/platform/media/Player.h"
#include "qor/platform/media/PlayerItem.h"
#include "qor/platform/media/PlayerLayer.h"
#include "qor/platform/media/VideoDecoder.h"
#include "qor/platform/runtime/Clock.h"
#include "qor/platform/runtime/DispatchQueue.h"
#include "qor/platform/runtime/MainLoop.h"
#include "qor/platform/ui/Image.h"
#include "testing/TestClips.h"

namespace qor::platform::media {
namespace {

using namespace std::chrono_literals;

// Only a stall would miss this: every step below waits for bytes it was given.
constexpr auto kStallBound = 60s;

// Writes a clip into a file by hand, as a transfer would, telling the arriving media each step.
class Writer {
public:
    Writer(const Bytes& clip, const std::string& name)
        : clip_(clip), path_(FileManager::defaultManager()->temporaryDirectory() / name) {
        std::filesystem::remove(path_);
        fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        media_ = ArrivingMedia::open(path_);
    }
    ~Writer() {
        ::close(fd_);
        std::filesystem::remove(path_);
    }
    const std::shared_ptr<ArrivingMedia>& media() const { return media_; }
    void writeTo(std::size_t end) {
        end = std::min(end, clip_.size());
        if (end > written_) {
            ASSERT_EQ(::pwrite(fd_, clip_.data() + written_, end - written_, static_cast<off_t>(written_)),
                      static_cast<ssize_t>(end - written_));
            written_ = end;
        }
        media_->arrived(static_cast<std::int64_t>(written_), static_cast<std::int64_t>(clip_.size()));
    }
    void finish() {
        writeTo(clip_.size());
        media_->complete();
    }

private:
    Bytes clip_;
    std::filesystem::path path_;
    int fd_ = -1;
    std::size_t written_ = 0;
    std::shared_ptr<ArrivingMedia> media_;
};

TEST(ArrivingMediaTest, ReadersSeeOnlyWhatHasArrivedAndWaitForTheRest) {
    Writer writer(Bytes(1000, 7), "arriving-bytes.bin");
    auto& media = *writer.media();
    std::uint8_t buffer[600];
    EXPECT_EQ(media.read(0, buffer, sizeof buffer), 0u);
    writer.writeTo(400);
    EXPECT_EQ(media.read(0, buffer, sizeof buffer), 400u);
    EXPECT_EQ(media.read(300, buffer, sizeof buffer), 100u);
    auto waiting = std::async(std::launch::async, [&] { return media.waitBeyond(899, kStallBound); });
    writer.writeTo(900);
    EXPECT_EQ(waiting.get().bytes, 900);
    int failures = 0;
    media.onFailure([&] { ++failures; });
    media.fail();
    // A failure is final and told once: a late completion or failure changes nothing; a late listener hears it.
    media.complete();
    media.fail();
    EXPECT_EQ(media.progress().state, ArrivingMedia::State::failed);
    media.onFailure([&] { ++failures; });
    EXPECT_EQ(failures, 2);

    Writer completed(Bytes(10, 1), "arriving-complete.bin");
    completed.finish();
    completed.media()->onFailure([&] { ++failures; });
    completed.media()->fail();
    EXPECT_EQ(failures, 2);
    EXPECT_EQ(completed.media()->progress(),
              (ArrivingMedia::Progress{.bytes = 10, .total = 10, .state = ArrivingMedia::State::complete}));
}

// A clip whose index comes first shows its first frame from its first bytes; a frame whose bytes have not come yet
// is waited for, and served once they arrive.
TEST(ArrivingMediaTest, AClipWithItsIndexFirstShowsItsFirstFrameBeforeTheRestArrives) {
    const Bytes bytes = testkit::testClipBytes("clip-8s-faststart.mp4");
    ASSERT_GT(bytes.size(), 10000u);
    Writer writer(bytes, "arriving-faststart-part.mp4");
    writer.writeTo(bytes.size() / 4);
    auto opening = std::async(std::launch::async, [&] { return VideoDecoder::openArriving(writer.media()); });
    ASSERT_EQ(opening.wait_for(kStallBound), std::future_status::ready);
    auto decoder = opening.get();
    ASSERT_TRUE(decoder.has_value()) << decoder.error().localizedDescription;
    EXPECT_NEAR((*decoder)->durationSeconds(), 8, 0.1);
    EXPECT_NE((*decoder)->frameAt(0), nullptr);
    EXPECT_LT(writer.media()->progress().bytes, static_cast<std::int64_t>(bytes.size()));

    // The last second lies in bytes not written yet: the frame waits for them.
    auto late = std::async(std::launch::async, [&] { return (*decoder)->frameAt(7.5); });
    writer.writeTo(bytes.size() / 2);
    writer.finish();
    ASSERT_EQ(late.wait_for(kStallBound), std::future_status::ready);
    EXPECT_NE(late.get(), nullptr);
    // Back to the start, read again from what arrived, not fetched again.
    EXPECT_NE((*decoder)->frameAt(0.5), nullptr);
}

// Media that stops arriving fails whatever waits for its bytes: the open when its head or index never came, the
// frames when the cut comes later.
TEST(ArrivingMediaTest, MediaThatStopsArrivingFailsWhatWaitsForIt) {
    const Bytes indexFirst = testkit::testClipBytes("clip-8s-faststart.mp4");
    const Bytes indexLast = testkit::testClipBytes("clip-8s.mp4");
    struct Case {
        const char* name;
        const Bytes* clip;
        double cutAt;
        bool opens;
    };
    for (const Case& c : {Case{"before the head", &indexFirst, 0.0, false},
                          Case{"an index last, before the index", &indexLast, 0.9, false},
                          Case{"an index first, at half", &indexFirst, 0.5, true}}) {
        SCOPED_TRACE(c.name);
        Writer writer(*c.clip, "arriving-cut-part.mp4");
        writer.writeTo(static_cast<std::size_t>(static_cast<double>(c.clip->size()) * c.cutAt));
        auto opening = std::async(std::launch::async, [&] { return VideoDecoder::openArriving(writer.media()); });
        if (!c.opens) writer.media()->fail();
        ASSERT_EQ(opening.wait_for(kStallBound), std::future_status::ready);
        auto decoder = opening.get();
        ASSERT_EQ(decoder.has_value(), c.opens);
        if (!c.opens) {
            EXPECT_EQ(decoder.error().localizedDescription, VideoDecoder::cannotOpenDescription);
            continue;
        }
        auto late = std::async(std::launch::async, [&] { return (*decoder)->frameAt(7.5); });
        writer.media()->fail();
        ASSERT_EQ(late.wait_for(kStallBound), std::future_status::ready);
        EXPECT_EQ(late.get(), nullptr);
    }
}

// A stream that stops before its first byte for longer than the decoder would wait for a stuck pipeline (10 s),
// but far less than its transfer's idle limit (60 s), is waited for, and opens once its bytes come: the
// transfer's limit, not the decoder's, says when a stall has lasted too long.
TEST(ArrivingMediaTest, AStreamStarvedForLessThanItsTransfersIdleLimitIsWaitedFor) {
    const Bytes bytes = testkit::testClipBytes("clip-8s-faststart.mp4");
    Writer writer(bytes, "arriving-starved.mp4");
    auto opening = std::async(std::launch::async, [&] { return VideoDecoder::openArriving(writer.media()); });
    EXPECT_EQ(opening.wait_for(11s), std::future_status::timeout) << "gave up while the transfer went on";
    writer.writeTo(bytes.size() / 2);
    ASSERT_EQ(opening.wait_for(kStallBound), std::future_status::ready);
    auto decoder = opening.get();
    ASSERT_TRUE(decoder.has_value()) << decoder.error().localizedDescription;
    EXPECT_NE((*decoder)->frameAt(0), nullptr);
    writer.finish();
}

// A clip whose index comes last opens once that index has arrived, from the bytes of the one transfer.
TEST(ArrivingMediaTest, AClipWithItsIndexLastOpensOnceItsIndexArrives) {
    const Bytes bytes = testkit::testClipBytes("clip-8s.mp4");
    Writer writer(bytes, "arriving-index-last.mp4");
    writer.writeTo(bytes.size() / 2);
    auto opening = std::async(std::launch::async, [&] { return VideoDecoder::openArriving(writer.media()); });
    writer.finish();
    ASSERT_EQ(opening.wait_for(kStallBound), std::future_status::ready);
    auto decoder = opening.get();
    ASSERT_TRUE(decoder.has_value()) << decoder.error().localizedDescription;
    EXPECT_NE((*decoder)->frameAt(4), nullptr);
}

// A player of a clip of which a quarter has come waits at the end of what came: its time and its ticks stop there
// however far the clock goes, the layer drawn meanwhile shows the last frame that came without waiting for the
// rest, and once the rest comes it plays on to the end.
TEST(ArrivingMediaTest, APlayerWaitsAtTheEndOfWhatHasArrivedAndItsDrawingDoesNotWait) {
    const Bytes bytes = testkit::testClipBytes("clip-8s-faststart.mp4");
    Writer writer(bytes, "arriving-played.mp4");
    writer.writeTo(bytes.size() / 4);
    auto clock = std::make_shared<ManualClock>();
    ScopedClock scoped(clock);
    auto item = PlayerItem::make(URL::fileURL("/arriving-played.mp4"), writer.media());
    auto player = Player::make(item);
    auto layer = std::make_shared<PlayerLayer>();
    layer->setPlayer(player);
    double lastTick = 0;
    auto ticks = player->addPeriodicTimeObserver(0.25, DispatchQueue::main(), [&](double t) { lastTick = t; });
    player->play();
    ASSERT_TRUE(MainLoop::shared().runUntil([&] { return layer->isReadyForDisplay(); }, 60));
    // Drawn on its own thread, so that a drawing that waits fails here instead of holding the test.
    const auto draw = [&] {
        auto drawn = std::async(std::launch::async, [&] { return layer->presentedContents(); });
        EXPECT_EQ(drawn.wait_for(5s), std::future_status::ready) << "the drawing waited at " << player->currentTime();
        return drawn.get();
    };
    const auto step = [&](double seconds) {
        for (int i = 0; i < static_cast<int>(seconds * 10); ++i) {
            clock->advanceNanos(100'000'000);
            MainLoop::shared().drain();
            EXPECT_NE(draw(), nullptr);
            if (::testing::Test::HasFailure()) return;
        }
    };
    step(8);
    ASSERT_FALSE(::testing::Test::HasFailure());
    const double stopped = player->currentTime();
    EXPECT_GT(stopped, 0.5);
    EXPECT_LT(stopped, 6.0) << "a quarter of the bytes hold less than the clip";
    EXPECT_EQ(player->timeControlStatus(), Player::TimeControlStatus::waitingToPlayAtSpecifiedRate);
    EXPECT_LE(lastTick, stopped);
    step(2);
    EXPECT_EQ(player->currentTime(), stopped);

    writer.finish();
    ASSERT_TRUE(MainLoop::shared().runUntil(
        [&] { return player->timeControlStatus() == Player::TimeControlStatus::playing; }, 60));
    step(9);
    EXPECT_DOUBLE_EQ(player->currentTime(), item->duration());
    EXPECT_GE(lastTick, 7.75);
    EXPECT_EQ(item->status(), PlayerItem::Status::readyToPlay);
}

}  // namespace
}  // namespace qor::platform::media
