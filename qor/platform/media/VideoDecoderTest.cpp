#include <gst/gst.h>
#include <gst/video/video.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "qor/platform/files/CachesDirectory.h"
#include "qor/platform/files/FileManager.h"
#include "qor/platform/media/VideoDecoder.h"
#include "qor/platform/media/testdata/OversizedClip.h"
#include "qor/platform/ui/Image.h"
#include "testing/LoopbackServer.h"
#include "testing/ScriptedSocketServer.h"
#include "testing/TestClips.h"

namespace qor::platform::media {
namespace {

std::filesystem::path scratchFile(const std::string& name, const Bytes& bytes) {
    const auto path = FileManager::defaultManager()->temporaryDirectory() / name;
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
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

// What the video decoders of every pipeline hand on while it watches, seen through a GStreamer tracer hook on each
// buffer pushed: per decoder (its factory's name), how many frames, and how many held more than their picture.
class DecodedFrameWatch {
public:
    struct Seen {
        int frames = 0;
        int largerThanThePicture = 0;
    };

    DecodedFrameWatch() {
        gst_init(nullptr, nullptr);
        // A hook cannot be taken back: one for the process, reporting to the watch of the moment.
        static const bool hooked = [] {
            const GType type =
                g_type_register_static_simple(GST_TYPE_TRACER, "QorDecodedFrameWatch", sizeof(GstTracerClass), nullptr,
                                              sizeof(GstTracer), nullptr, static_cast<GTypeFlags>(0));
            auto* tracer = static_cast<GstTracer*>(g_object_new(type, nullptr));
            gst_tracing_register_hook(tracer, "pad-push-pre", G_CALLBACK(&DecodedFrameWatch::pushed));
            return true;
        }();
        (void)hooked;
        std::lock_guard lock(mutex());
        current() = this;
    }
    ~DecodedFrameWatch() {
        std::lock_guard lock(mutex());
        current() = nullptr;
    }
    DecodedFrameWatch(const DecodedFrameWatch&) = delete;
    DecodedFrameWatch& operator=(const DecodedFrameWatch&) = delete;

    std::map<std::string, Seen> seen() const {
        std::lock_guard lock(mutex());
        return seen_;
    }

private:
    static std::mutex& mutex() {
        static std::mutex m;
        return m;
    }
    static DecodedFrameWatch*& current() {
        static DecodedFrameWatch* watch = nullptr;
        return watch;
    }

    static void pushed(GObject*, GstClockTime, GstPad* pad, GstBuffer* buffer) {
        GstElement* element = gst_pad_get_parent_element(pad);
        if (!element) return;
        GstElementFactory* factory = gst_element_get_factory(element);
        const char* klass = factory ? gst_element_factory_get_metadata(factory, GST_ELEMENT_METADATA_KLASS) : nullptr;
        const std::string kind = klass ? klass : "";
        const std::string name = factory ? gst_plugin_feature_get_name(GST_PLUGIN_FEATURE(factory)) : "";
        gst_object_unref(element);
        if (kind.find("Decoder") == std::string::npos || kind.find("Video") == std::string::npos) return;
        GstCaps* caps = gst_pad_get_current_caps(pad);
        GstVideoInfo info;
        const bool described = caps && gst_video_info_from_caps(&info, caps);
        if (caps) gst_caps_unref(caps);
        // A push into a pad flushing for a seek may find its caps gone: that frame is dropped, not handed on.
        if (!described) return;
        std::lock_guard lock(mutex());
        if (!current()) return;
        Seen& seen = current()->seen_[name];
        ++seen.frames;
        if (gst_buffer_get_size(buffer) > GST_VIDEO_INFO_SIZE(&info)) ++seen.largerThanThePicture;
    }

    std::map<std::string, Seen> seen_;
};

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

// A decoder hands on its picture and nothing more. Rows past it are memory the decoder never writes, yet reads again
// as it decodes the frames after it (weighted to nothing), so memory checkers trace never-written bytes into every
// later frame and each snapshot drawn from one (a video banner's PNG among them).
TEST(VideoDecoderTest, DecodersHandOnOnlyThePicture) {
    DecodedFrameWatch watch;
    for (const char* clip : {"clip-2s.mp4", "clip-2s.webm", "clip-720p.mp4"}) {
        SCOPED_TRACE(clip);
        auto decoder = VideoDecoder::openFile(testkit::testClipPath(clip));
        ASSERT_TRUE(decoder.has_value()) << decoder.error().localizedDescription;
        // Played on and sought, as layers and snapshots ask.
        for (const double at : {0.0, 0.2, 0.24, 1.5, 0.6}) EXPECT_NE((*decoder)->frameAt(at), nullptr) << at;
    }
    const auto seen = watch.seen();
    for (const char* name : {"avdec_h264", "vp8dec"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(seen.contains(name));
        EXPECT_GT(seen.at(name).frames, 0);
        EXPECT_EQ(seen.at(name).largerThanThePicture, 0) << "of " << seen.at(name).frames << " frames";
    }
}

}  // namespace
}  // namespace qor::platform::media

namespace qor::platform::media {
namespace {

namespace fs = std::filesystem;

// Remote opens in caches of the test's own, with the fetch folder's contents at hand.
class RemoteOpenTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "qor-remote-open-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root = pattern;
        caches.emplace(root / "caches");
        fs::create_directories(root / "caches");
        clip = testkit::testClipBytes("clip-2s.mp4");
        server.route("GET", "/clip.mp4", [this](const auto&) {
            return testkit::LoopbackServer::Response{.body = std::string(clip.begin(), clip.end()),
                                                     .contentType = "video/mp4"};
        });
        ASSERT_TRUE(server.start());
    }
    void TearDown() override {
        server.stop();
        caches.reset();
        std::error_code ignored;
        fs::permissions(root / "caches", fs::perms::owner_all, ignored);
        fs::remove_all(root, ignored);
    }

    URL remote(const std::string& path) const { return URL::parse(server.baseUrl() + path).value(); }
    fs::path folder() const { return root / "caches" / "qor-media"; }
    // Names in the fetch folder, links included.
    std::set<std::string> names() const {
        std::set<std::string> found;
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(folder(), error)) {
            found.insert(entry.path().filename().string());
        }
        return found;
    }
    fs::path victim(const std::string& text) const {
        const auto path = root / "victim.txt";
        std::ofstream(path) << text;
        return path;
    }
    static std::string contents(const fs::path& path) {
        std::ifstream in(path);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    static std::string own(const std::string& rest) { return "fetched-" + std::to_string(::getpid()) + "-" + rest; }

    fs::path root;
    std::optional<ScopedCachesDirectory> caches;
    Bytes clip;
    testkit::LoopbackServer server;
};

// Links wait at the names a copy could be given, in the fetch folder (left open to all) and in the shared temporary
// folder; none is followed, and the copy is a file only we can read, gone with its decoder.
TEST_F(RemoteOpenTest, TheCopyLiesInAPrivateFolderUnderANameNobodyPlanted) {
    fs::create_directories(folder());
    fs::permissions(folder(), fs::perms::all);
    const auto target = victim("keep me");
    const auto shared = FileManager::defaultManager()->temporaryDirectory() / "qor-media";
    fs::create_directories(shared);
    std::vector<fs::path> sharedLinks;
    for (const char* rest : {"0", "1", "2"}) {
        fs::create_symlink(target, folder() / own(rest));
        sharedLinks.push_back(shared / own(rest));
        std::error_code ignored;
        fs::remove(sharedLinks.back(), ignored);
        fs::create_symlink(target, sharedLinks.back());
    }
    const auto planted = names();

    auto decoder = VideoDecoder::open(remote("/clip.mp4"));
    ASSERT_TRUE(decoder.has_value()) << decoder.error().localizedDescription;
    EXPECT_NEAR((*decoder)->durationSeconds(), 2.0, 0.05);
    EXPECT_EQ(fs::status(folder()).permissions() & fs::perms::all, fs::perms::owner_all);
    std::vector<std::string> copies;
    for (const auto& name : names()) {
        if (!planted.contains(name)) copies.push_back(name);
    }
    ASSERT_EQ(copies.size(), 1u);
    const auto copy = folder() / copies[0];
    EXPECT_EQ(copies[0].size(), own("").size() + 16);
    EXPECT_TRUE(copies[0].starts_with(own("")));
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(copy)));
    EXPECT_EQ(fs::status(copy).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(fs::file_size(copy), clip.size());
    decoder->reset();
    EXPECT_EQ(names(), planted);
    EXPECT_EQ(contents(target), "keep me");
    for (const auto& link : sharedLinks) fs::remove(link);
}

// A fetch folder that is not ours is never written into: a link in its place, or one of another user.
TEST_F(RemoteOpenTest, AFolderThatIsNotOursIsRefused) {
    const auto elsewhere = root / "elsewhere";
    fs::create_directories(elsewhere);
    fs::create_directory_symlink(elsewhere, folder());
    auto linked = VideoDecoder::open(remote("/clip.mp4"));
    ASSERT_FALSE(linked.has_value());
    EXPECT_EQ(linked.error().localizedDescription, VideoDecoder::cannotOpenDescription);
    EXPECT_TRUE(fs::is_empty(elsewhere));
    EXPECT_TRUE(fs::is_symlink(folder()));

    if (::geteuid() != 0) return;  // only root can give a folder away
    fs::remove(folder());
    fs::create_directory(folder());
    ASSERT_EQ(::chown(folder().c_str(), 65534, 65534), 0);
    fs::permissions(folder(), fs::perms::all);
    auto foreign = VideoDecoder::open(remote("/clip.mp4"));
    ASSERT_FALSE(foreign.has_value());
    EXPECT_EQ(foreign.error().localizedDescription, VideoDecoder::cannotOpenDescription);
    EXPECT_TRUE(fs::is_empty(folder()));
    struct stat info {};
    ASSERT_EQ(::stat(folder().c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, 65534u);
    EXPECT_EQ(info.st_mode & 0777, 0777u);
}

// The first open of a folder removes the copies of processes that ended; those of running ones stay, and nothing
// that is not a plain file of ours named like a copy is touched.
TEST_F(RemoteOpenTest, LeftoversOfEndedProcessesGoAtTheFirstOpen) {
    fs::create_directories(folder());
    fs::permissions(folder(), fs::perms::owner_all);
    // Far above any pid_max: no such process can run.
    const std::string ended = "fetched-999999999-";
    const std::string running = "fetched-" + std::to_string(::getppid()) + "-";
    const auto target = victim("keep me");
    for (const auto& name :
         {ended + "0123456789abcdef", ended + "0123456789abcdef.fedcba9876543210.partial", running + "0123456789abcdef",
          own("0123456789abcdef"), std::string("fetched-x-1"), std::string("notes.txt")}) {
        std::ofstream(folder() / name) << "copy";
    }
    fs::create_symlink(target, folder() / (ended + "link"));
    fs::create_directory(folder() / (ended + "folder"));

    auto decoder = VideoDecoder::open(remote("/clip.mp4"));
    ASSERT_TRUE(decoder.has_value());
    decoder->reset();
    EXPECT_EQ(names(), (std::set<std::string>{running + "0123456789abcdef", own("0123456789abcdef"), "fetched-x-1",
                                              "notes.txt", ended + "link", ended + "folder"}));
    EXPECT_EQ(contents(target), "keep me");
}

TEST_F(RemoteOpenTest, AFailedFetchLeavesNoFile) {
    // A body one byte over the cap; and a cut answer that could be resumed, whose partial file a download keeps.
    server.route("GET", "/huge.mp4", [](const auto&) {
        return testkit::LoopbackServer::Response{.body = std::string(VideoDecoder::maxRemoteBytes + 1, 'x'),
                                                 .contentType = "video/mp4"};
    });
    testkit::ScriptedSocketServer cutting;
    ASSERT_TRUE(cutting.start());
    cutting.script({.bytes = "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\nETag: \"v1\"\r\n\r\n" +
                             std::string(clip.begin(), clip.begin() + 5000)});
    struct Case {
        const char* name;
        URL url;
        const char* description;
    };
    for (const auto& c :
         {Case{"404", remote("/gone.mp4"), VideoDecoder::cannotOpenDescription},
          Case{"cut", URL::parse(cutting.baseUrl() + "/cut.mp4").value(), VideoDecoder::cannotOpenDescription},
          Case{"over the cap", remote("/huge.mp4"), VideoDecoder::cannotOpenDescription}}) {
        SCOPED_TRACE(c.name);
        auto decoder = VideoDecoder::open(c.url);
        ASSERT_FALSE(decoder.has_value());
        EXPECT_EQ(decoder.error().localizedDescription, c.description);
        EXPECT_EQ(names(), std::set<std::string>{});
    }
    cutting.stop();
}

// A server that answers its headers and then drips a byte each half second, and one that never answers, end the
// open after the limit set, not after the minutes the body would take.
TEST_F(RemoteOpenTest, SlowServersEndTheFetchAtTheLimits) {
    server.route("GET", "/drip.mp4", [this](const auto&) {
        return testkit::LoopbackServer::Response{.body = std::string(clip.begin(), clip.begin() + 200),
                                                 .contentType = "video/mp4",
                                                 .paceBytes = 1,
                                                 .paceSeconds = 0.5};
    });
    testkit::ScriptedSocketServer silent;
    ASSERT_TRUE(silent.start());
    silent.script({.bytes = "", .hold = true});
    const VideoDecoder::RemoteLimits limits{.firstByteSeconds = 1, .idleSeconds = 1, .idleProgressBytes = 1024};
    for (const auto& url : {remote("/drip.mp4"), URL::parse(silent.baseUrl() + "/silent.mp4").value()}) {
        SCOPED_TRACE(url.absoluteString());
        const auto start = std::chrono::steady_clock::now();
        auto decoder = VideoDecoder::open(url, limits);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ASSERT_FALSE(decoder.has_value());
        EXPECT_EQ(decoder.error().localizedDescription, VideoDecoder::cannotOpenDescription);
        // The drip would take 100 s; the silent server answers never.
        EXPECT_LT(seconds, 20.0);
        EXPECT_EQ(names(), std::set<std::string>{});
    }
    silent.release();
    silent.stop();
}

}  // namespace
}  // namespace qor::platform::media
