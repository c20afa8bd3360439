#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "qor/platform/files/FileManager.h"
#include "qor/platform/media/VideoDecoder.h"
#include "qor/platform/media/testdata/OversizedClip.h"
#include "qor/platform/ui/Image.h"
#include "testing/TestClips.h"

namespace qor::platform::media {
namespace {

std::filesystem::path scratchFile(const std::string& name, const Bytes& bytes) {
    const auto path = FileManager::defaultManager()->temporaryDirectory() / name;
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    return path;
}

// Pixels of `a` and `b` (of one size) that differ by more than a little in some channel.
std::size_t differingPixels(const ui::Image& a, const ui::Image& b) {
    std::size_t count = 0;
    for (std::size_t i = 0; i + 3 < a.rgba().size() && i + 3 < b.rgba().size(); i += 4) {
        for (std::size_t c = 0; c < 3; ++c) {
            if (std::abs(a.rgba()[i + c] - b.rgba()[i + c]) > 24) {
                ++count;
                break;
            }
        }
    }
    return count;
}

TEST(VideoDecoderTest, KnowsTheDurationAndSizeOfEachClip) {
    struct Case {
        const char* clip;
        double seconds;
        ui::Size size;
    };
    for (const Case& c : {Case{"clip-2s.mp4", 2, {320, 180}}, Case{"clip-2s.webm", 2, {320, 180}},
                          Case{"clip-8s.mp4", 8, {320, 180}}, Case{"clip-720p.mp4", 2, {1280, 720}}}) {
        SCOPED_TRACE(c.clip);
        auto decoder = VideoDecoder::openFile(testkit::testClipPath(c.clip));
        ASSERT_TRUE(decoder.has_value()) << decoder.error().localizedDescription;
        EXPECT_NEAR((*decoder)->durationSeconds(), c.seconds, 0.05);
        EXPECT_EQ((*decoder)->presentationSize(), c.size);
    }
}

TEST(VideoDecoderTest, FailsWhatDoesNotDecode) {
    const Bytes clip = testkit::testClipBytes("clip-2s.mp4");
    ASSERT_GT(clip.size(), 1000u);
    const std::string text = "<html>not a video</html>\n";
    struct Case {
        const char* name;
        std::filesystem::path file;
        const char* description;
    };
    for (const Case& c : {
             Case{"truncated", scratchFile("truncated.mp4", Bytes(clip.begin(), clip.begin() + clip.size() / 2)),
                  VideoDecoder::cannotDecodeDescription},
             Case{"text", scratchFile("text.mp4", Bytes(text.begin(), text.end())),
                  VideoDecoder::cannotDecodeDescription},
             Case{"empty", scratchFile("empty.mp4", {}), VideoDecoder::cannotDecodeDescription},
             Case{"missing", FileManager::defaultManager()->temporaryDirectory() / "missing.mp4",
                  VideoDecoder::cannotOpenDescription},
         }) {
        SCOPED_TRACE(c.name);
        auto decoder = VideoDecoder::openFile(c.file);
        ASSERT_FALSE(decoder.has_value());
        EXPECT_EQ(decoder.error().localizedDescription, c.description);
    }
    EXPECT_FALSE(VideoDecoder::open(URL::parse("ftp://media.example/clip.mp4").value()).has_value());
}

TEST(VideoDecoderTest, GivesTheFrameAtATime) {
    for (const char* clip : {"clip-2s.mp4", "clip-2s.webm"}) {
        SCOPED_TRACE(clip);
        auto decoder = VideoDecoder::openFile(testkit::testClipPath(clip));
        ASSERT_TRUE(decoder.has_value());
        const auto first = (*decoder)->frameAt(0);
        const auto later = (*decoder)->frameAt(1);
        ASSERT_TRUE(first && later);
        EXPECT_EQ(later->pixelWidth(), 320);
        EXPECT_EQ(later->pixelHeight(), 180);
        // The ball has moved.
        EXPECT_GT(differingPixels(*first, *later), 100u);
        // The same time again is the frame kept; back to the start is the first frame again; past the end is the last.
        EXPECT_EQ((*decoder)->frameAt(1), later);
        EXPECT_EQ(differingPixels(*first, *(*decoder)->frameAt(0)), 0u);
        EXPECT_NE((*decoder)->frameAt(5), nullptr);
    }
}

// A picture past the bound is refused once its container says its size, before a decoder is made: frames of
// 8192 x 8192 would take gigabytes to decode and convert. A picture at the bound plays.
TEST(VideoDecoderTest, RefusesPicturesLargerThanTheBoundBeforeDecodingThem) {
    constexpr int bound = VideoDecoder::maxPresentationSide;
    struct Case {
        const char* name;
        int width;
        int height;
        bool plays;
    };
    for (const Case& c : {Case{"8192 square", 8192, 8192, false}, Case{"too wide", bound + 16, 64, false},
                          Case{"too tall", 64, bound + 16, false}, Case{"at the bound", bound, 64, true},
                          Case{"at the bound, tall", 64, bound, true}}) {
        SCOPED_TRACE(c.name);
        const auto file = scratchFile("oversized.mkv", testdata::OversizedClip::make(c.width, c.height));
        auto decoder = VideoDecoder::openFile(file);
        std::filesystem::remove(file);
        if (c.plays) {
            ASSERT_TRUE(decoder.has_value()) << decoder.error().localizedDescription;
            EXPECT_EQ((*decoder)->presentationSize(), (ui::Size{double(c.width), double(c.height)}));
            continue;
        }
        ASSERT_FALSE(decoder.has_value());
        EXPECT_EQ(decoder.error().localizedDescription, VideoDecoder::cannotDecodeDescription);
    }
}

// A container may say less than the stream holds: the decoder's own size is bound too, so no such frame is converted
// or handed out.
TEST(VideoDecoderTest, RefusesAPictureLargerThanItsContainerSays) {
    const auto file =
        scratchFile("understated.mkv", testdata::OversizedClip::make(VideoDecoder::maxPresentationSide + 16, 64, 64));
    auto decoder = VideoDecoder::openFile(file);
    std::filesystem::remove(file);
    ASSERT_FALSE(decoder.has_value());
    EXPECT_EQ(decoder.error().localizedDescription, VideoDecoder::cannotDecodeDescription);
}

// A playing layer asks for times a little after the last; the decoder decodes on from the frame shown, and each
// frame must be the one an exact seek to that time gives. The times fall between frames (1/30 s apart against 25
// frames a second), pass the key frame at 2 s of the 8 s clip, run past the end of the 2 s clips, then jump back and
// far ahead. The frames to match come from a second decoder asked for the same times latest first: each a seek.
TEST(VideoDecoderTest, FramesDecodedOnAreTheFramesASeekGives) {
    std::vector<double> times;
    for (int i = 0; i < 8; ++i) times.push_back(1.0 + i / 30.0);
    for (int i = 0; i < 5; ++i) times.push_back(1.9 + i * 0.06);
    for (const double at : {2.5, 0.5, 0.52, 1.6}) times.push_back(at);
    for (const char* clip : {"clip-2s.mp4", "clip-2s.webm", "clip-8s.mp4"}) {
        SCOPED_TRACE(clip);
        auto onward = VideoDecoder::openFile(testkit::testClipPath(clip));
        auto seeking = VideoDecoder::openFile(testkit::testClipPath(clip));
        ASSERT_TRUE(onward.has_value() && seeking.has_value());
        const double end = (*seeking)->durationSeconds();
        std::map<double, std::shared_ptr<const ui::Image>, std::greater<>> sought;
        for (const double at : times) sought[at];
        for (auto& [at, frame] : sought) {
            frame = (*seeking)->frameAt(at);
            ASSERT_NE(frame, nullptr) << at;
        }
        // Each frame differs from the one before it, so landing a frame off shows.
        const auto frameIndex = [end](double at) { return static_cast<int>(std::min(at, end - 0.001) * 25); };
        for (auto it = sought.begin(); std::next(it) != sought.end(); ++it) {
            const auto after = std::next(it);
            if (frameIndex(it->first) != frameIndex(after->first)) {
                EXPECT_FALSE(it->second->rgba() == after->second->rgba()) << it->first << " against " << after->first;
            }
        }
        for (const double at : times) {
            SCOPED_TRACE(at);
            const auto frame = (*onward)->frameAt(at);
            ASSERT_NE(frame, nullptr);
            EXPECT_TRUE(frame->rgba() == sought[at]->rgba());
        }
    }
}

}  // namespace
}  // namespace qor::platform::media
