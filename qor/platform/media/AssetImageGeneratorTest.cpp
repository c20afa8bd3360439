#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cmath>
#include <expected>
#include <filesystem>
#include <fstream>
#include <string>

#include "qor/platform/files/CachesDirectory.h"
#include "qor/platform/media/AssetImageGenerator.h"
#include "qor/platform/media/MediaScriptRegistry.h"
#include "qor/platform/media/VideoDecoder.h"
#include "qor/platform/runtime/MainLoop.h"
#include "qor/platform/runtime/Task.h"
#include "qor/platform/ui/Image.h"
#include "qor/platform/media/testdata/DripFedClip.h"
#include "testing/LoopbackServer.h"
#include "testing/TestClips.h"

namespace qor::platform::media {
namespace {

class AssetImageGeneratorTest : public ::testing::Test {
protected:
    void SetUp() override { MediaScriptRegistry::shared().reset(); }
    void TearDown() override { MediaScriptRegistry::shared().reset(); }

    static URL url(const std::string& text) { return URL::parse(text).value(); }
};

TEST_F(AssetImageGeneratorTest, HandsOutTheScriptedStillScaledDownToTheMaximumSize) {
    // A 1080 x 1920 portrait frame, red on top and blue below.
    std::vector<std::uint8_t> pixels(1080u * 1920u * 4u);
    for (std::size_t y = 0; y < 1920; ++y) {
        for (std::size_t x = 0; x < 1080; ++x) {
            std::uint8_t* p = &pixels[(y * 1080 + x) * 4];
            p[0] = y < 960 ? 255 : 0;
            p[2] = y < 960 ? 0 : 255;
            p[3] = 255;
        }
    }
    MediaScript script;
    script.stillImage = ui::Image::fromPixels(1080, 1920, std::move(pixels));
    const URL video = url("https://cdn.example/portrait.mp4");
    MediaScriptRegistry::shared().setScript(video, script);

    AssetImageGenerator generator(video);
    generator.setAppliesPreferredTrackTransform(true);
    generator.setMaximumSize({720, 1280});
    generator.setRequestedTimeToleranceAfter(0.5);
    auto frame = generator.copyImage(0.1);
    ASSERT_TRUE(frame.has_value()) << frame.error().localizedDescription;
    EXPECT_EQ((*frame)->pixelWidth(), 720);
    EXPECT_EQ((*frame)->pixelHeight(), 1280);
    EXPECT_EQ((*frame)->rgba()[0], 255);                         // top: red
    EXPECT_EQ((*frame)->rgba()[(1279u * 720u) * 4u + 2u], 255);  // bottom: blue
    EXPECT_EQ((*frame)->rgba()[(1279u * 720u) * 4u], 0);

    // A limit on one side only; a smaller still is never enlarged.
    generator.setMaximumSize({0, 480});
    EXPECT_EQ((*generator.copyImage(0))->pixelWidth(), 270);
    generator.setMaximumSize({4000, 4000});
    EXPECT_EQ((*generator.copyImage(0))->pixelHeight(), 1920);
}

TEST_F(AssetImageGeneratorTest, FailsWithoutAStillForFailingMediaAndOutsideTheMedia) {
    MediaScript withStill;
    withStill.stillImage = ui::Image::filled({16, 9}, ui::Color::black());
    withStill.durationSeconds = 15;
    MediaScriptRegistry::shared().setDefaultScript(withStill);
    MediaScript broken = MediaScript::failing("damaged");
    broken.stillImage = withStill.stillImage;
    MediaScriptRegistry::shared().setScript(url("https://cdn.example/broken.mp4"), broken);
    MediaScript noStill;
    MediaScriptRegistry::shared().setScript(url("https://cdn.example/nostill.mp4"), noStill);

    struct Case {
        std::string url;
        double at;
        std::string error;  // empty: a frame
    };
    const Case cases[] = {
        {"https://cdn.example/ok.mp4", 0.1, ""},
        {"https://cdn.example/ok.mp4", 15.4, ""},  // within the tolerance after the end
        {"https://cdn.example/ok.mp4", 15.6, AssetImageGenerator::cannotDecodeDescription},
        {"https://cdn.example/ok.mp4", -1, AssetImageGenerator::cannotDecodeDescription},
        {"https://cdn.example/ok.mp4", std::nan(""), AssetImageGenerator::cannotDecodeDescription},
        {"https://cdn.example/broken.mp4", 0.1, "damaged"},
        {"https://cdn.example/nostill.mp4", 0.1, AssetImageGenerator::cannotDecodeDescription},
        {"file:///nonexistent/video.mp4", 0.1, MediaScriptRegistry::cannotOpenDescription},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url + " at " + std::to_string(c.at));
        AssetImageGenerator generator(url(c.url));
        generator.setRequestedTimeToleranceAfter(0.5);
        const auto frame = generator.copyImage(c.at);
        if (c.error.empty()) {
            ASSERT_TRUE(frame.has_value());
            EXPECT_EQ((*frame)->pixelWidth(), 16);
        } else {
            ASSERT_FALSE(frame.has_value());
            EXPECT_EQ(frame.error().localizedDescription, c.error);
        }
    }
}

TEST_F(AssetImageGeneratorTest, TakesTheDecodedFrameAtTheAskedTime) {
    AssetImageGenerator generator(URL::fileURL(testkit::testClipPath("clip-2s.mp4").string()));
    generator.setMaximumSize({160, 160});
    const auto start = generator.copyImage(0);
    const auto later = generator.copyImage(1.5);
    ASSERT_TRUE(start.has_value()) << start.error().localizedDescription;
    ASSERT_TRUE(later.has_value());
    EXPECT_EQ((*start)->pixelWidth(), 160);
    EXPECT_EQ((*start)->pixelHeight(), 90);
    EXPECT_NE((*start)->rgba(), (*later)->rgba()) << "the ball moved";
    EXPECT_EQ(generator.copyImage(2.5).error().localizedDescription, AssetImageGenerator::cannotDecodeDescription);

    const std::string text = "not a video";
    const auto renamed = std::filesystem::temp_directory_path() / "qor-generator-text.mp4";
    std::ofstream(renamed) << text;
    EXPECT_EQ(AssetImageGenerator(URL::fileURL(renamed.string())).copyImage(0).error().localizedDescription,
              AssetImageGenerator::cannotDecodeDescription);
    std::filesystem::remove(renamed);
}

// A generator taking a still of remote media waits for its fetch; cancelling generation from another thread, or the
// task it runs in, ends the fetch at once, and the still fails as media that cannot be opened.
TEST_F(AssetImageGeneratorTest, CancellingEndsARemoteFetchInProgress) {
    testdata::DripFedClip drip;
    ASSERT_TRUE(drip.start());
    testkit::LoopbackServer& server = drip.server;

    using Still = std::expected<std::shared_ptr<const ui::Image>, MediaError>;
    for (const bool byTask : {false, true}) {
        SCOPED_TRACE(byTask ? "task cancelled" : "generation cancelled");
        server.clearReceived();
        AssetImageGenerator generator(drip.url());
        std::atomic<bool> done{false};
        auto taking = Task<Still>::run([&] {
            Still still = generator.copyImage(0);
            done = true;
            return still;
        });
        const bool asked = MainLoop::shared().runUntil([&] { return server.requestCount("/drip.mp4") == 1; }, 10);
        if (byTask) {
            taking.cancel();
        } else {
            generator.cancelAllImageGeneration();
        }
        const bool ended = MainLoop::shared().runUntil([&] { return done.load(); }, 5);
        if (!ended) server.stop();  // lets the fetch end, so the task can be awaited
        const Still still = taking.value();
        EXPECT_TRUE(asked);
        EXPECT_TRUE(ended);
        ASSERT_FALSE(still.has_value());
        EXPECT_EQ(still.error().localizedDescription, VideoDecoder::cannotOpenDescription);
        EXPECT_TRUE(MainLoop::shared().runUntil([&] { return server.abandonedCount("/drip.mp4") == 1; }, 5));
        EXPECT_TRUE(std::filesystem::is_empty(drip.copies()));
    }
}

}  // namespace
}  // namespace qor::platform::media
