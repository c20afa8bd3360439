#include "qor/platform/media/VideoDecoder.h"

#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/base/gsttypefindhelper.h>
#include <gst/gst.h>
#include <gst/video/video.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <limits>
#include <fstream>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "qor/platform/crypto/SecureRandom.h"
#include "qor/platform/files/CachesDirectory.h"
#include "qor/platform/files/OpenFolder.h"
#include "qor/platform/files/PrivateFolder.h"
#include "qor/platform/files/ProcessLeftovers.h"
#include "qor/platform/http/HttpResumeData.h"
#include "qor/platform/http/HttpSession.h"
#include "qor/platform/media/ArrivingMedia.h"
#include "qor/platform/runtime/DispatchQueue.h"
#include "qor/platform/runtime/TaskContext.h"
#include "qor/platform/runtime/WorkerPool.h"
#include "qor/platform/ui/Image.h"

namespace qor::platform::media {

namespace {

// Preroll and seeks of a small local file take milliseconds; a file that never prerolls fails after this.
constexpr GstClockTime kWaitLimit = 10 * GST_SECOND;
constexpr std::size_t kTypeFindBytes = 4096;
// How often a wait for a frame looks for an error on the bus.
constexpr GstClockTime kPollInterval = 20 * GST_MSECOND;
// Farthest ahead of the frame shown that decoding on replaces a seek.
constexpr std::int64_t kDecodeForwardLimit = GST_SECOND / 2;

void initGStreamer() {
    static std::once_flag once;
    std::call_once(once, [] { gst_init(nullptr, nullptr); });
}

// The demuxer for what the first bytes of a file say it is; null for anything else.
const char* demuxerForHead(const std::vector<char>& head) {
    if (head.empty()) return nullptr;
    GstTypeFindProbability probability = GST_TYPE_FIND_NONE;
    GstCaps* caps =
        gst_type_find_helper_for_data(nullptr, reinterpret_cast<const guint8*>(head.data()), head.size(), &probability);
    if (!caps) return nullptr;
    const char* demuxer = nullptr;
    const std::string type = gst_structure_get_name(gst_caps_get_structure(caps, 0));
    if (type == "video/quicktime") demuxer = "qtdemux";
    if (type == "video/x-matroska" || type == "video/webm") demuxer = "matroskademux";
    gst_caps_unref(caps);
    return demuxer;
}

const char* demuxerFor(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::vector<char> head(kTypeFindBytes);
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    head.resize(static_cast<std::size_t>(in.gcount()));
    return demuxerForHead(head);
}

const char* decoderFor(const std::string& videoType) {
    if (videoType == "video/x-h264") return "avdec_h264";
    if (videoType == "video/x-h265") return "avdec_h265";
    if (videoType == "video/x-vp8") return "vp8dec";
    if (videoType == "video/x-vp9") return "vp9dec";
    if (videoType == "video/mpeg") return "avdec_mpeg4";
    return nullptr;
}

std::mutex& limitsMutex() {
    static std::mutex* const mutex = new std::mutex();
    return *mutex;
}

VideoDecoder::RemoteLimits& defaultLimits() {
    static VideoDecoder::RemoteLimits* const limits = new VideoDecoder::RemoteLimits();
    return *limits;
}

constexpr const char* kFetchFolder = "qor-media";
// Fetched copies are "fetched-<pid>-<random>": what a process that ended left behind is known by its id.
constexpr std::string_view kFetchPrefix = "fetched-";

// The private folder of fetched copies in the caches, held open as it was checked: a fetch writes into it through
// its descriptor, so a folder swapped in under its name (the caches may lie in a shared temporary folder) is never
// written into. The first use of a folder in a process sweeps the copies that ended processes left there.
std::shared_ptr<const OpenFolder> fetchFolder() {
    const auto path = CachesDirectory::path() / kFetchFolder;
    auto folder = openPrivateFolder(path);
    if (!folder) return nullptr;
    // Never destroyed: a fetch may still start while the process exits.
    static auto* const mutex = new std::mutex();
    static auto* const swept = new std::set<std::filesystem::path>();
    std::lock_guard lock(*mutex);
    if (swept->insert(path).second) leftovers::removeEndedFiles(path, kFetchPrefix);
    return std::make_shared<const OpenFolder>(std::move(*folder));
}

std::optional<std::string> fetchName() {
    auto random = SecureRandom::bytes(8);
    if (!random) return std::nullopt;
    static constexpr char digits[] = "0123456789abcdef";
    std::string name = std::string(kFetchPrefix) + std::to_string(::getpid()) + "-";
    for (const std::uint8_t byte : *random) {
        name.push_back(digits[byte >> 4]);
        name.push_back(digits[byte & 15]);
    }
    return name;
}

// One fetch of remote media into the fetch folder. It ends once, with the file holding the whole body or with
// nothing left behind; a stop requested meanwhile cancels its transfer.
class RemoteFetch {
public:
    using Done = std::function<void(std::optional<std::filesystem::path>)>;

    static void start(const URL& url, const VideoDecoder::RemoteLimits& limits, const std::stop_token& stop,
                      Done done) {
        auto folder = fetchFolder();
        auto name = folder ? fetchName() : std::nullopt;
        if (!folder || !name || stop.stop_requested()) {
            DispatchQueue::global()->async([done = std::move(done)] { done(std::nullopt); });
            return;
        }
        HttpRequest request;
        request.url = url.absoluteString();
        request.maxResponseBytes = VideoDecoder::maxRemoteBytes;
        request.firstByteTimeoutSeconds = limits.firstByteSeconds;
        request.timeoutSeconds = limits.idleSeconds;
        request.minimumProgressBytes = limits.idleProgressBytes;
        auto fetch = std::make_shared<RemoteFetch>();
        HttpDownloadHandlers handlers;
        handlers.completion = [fetch, folder, done = std::move(done)](HttpDownloadOutcome outcome) {
            fetch->finish();
            if (outcome && outcome->file) {
                done(std::move(outcome->file));
                return;
            }
            // A transfer cut after data arrived keeps its partial file for a resume that never comes.
            if (!outcome && outcome.error().resumeData) {
                const auto data = HttpResumeData::decode(*outcome.error().resumeData);
                if (data && data->partialFileName.find('/') == std::string::npos && data->partialFileName != "." &&
                    data->partialFileName != "..") {
                    ::unlinkat(folder->descriptor(), data->partialFileName.c_str(), 0);
                }
            }
            done(std::nullopt);
        };
        const HttpTask task = HttpSession::shared().download(std::move(request), *folder, std::move(*name),
                                                             std::move(handlers), DispatchQueue::global());
        fetch->watch(stop, task);
    }

private:
    using StopCallback = std::stop_callback<std::function<void()>>;

    // The stop's callback holds the task and the task's completion holds this: the completion ends the watch.
    void watch(const std::stop_token& stop, const HttpTask& task) {
        std::lock_guard lock(mutex_);
        if (!finished_) onStop_ = std::make_unique<StopCallback>(stop, [task] { task.cancel(); });
    }
    void finish() {
        std::unique_ptr<StopCallback> ended;
        std::lock_guard lock(mutex_);
        finished_ = true;
        ended = std::move(onStop_);
    }

    std::mutex mutex_;
    bool finished_ = false;
    std::unique_ptr<StopCallback> onStop_;
};

// Where a wait for media still arriving stands: the bytes it saw last, since when, and whether it saw them whole.
struct ArrivalWatch {
    std::int64_t seen = -1;
    std::chrono::steady_clock::time_point since = std::chrono::steady_clock::now();
    bool ended = false;
};

// Serves an app source from media still arriving: each request of the source for the bytes at its offset (moved by
// the demuxer's seeks, to an MP4's index at its end or to a time sought) is answered with what has arrived there
// once something has, on a thread of its own, so no streaming thread is held by a wait the source cannot end. A request past the end of complete media ends the
// stream; media that stops arriving fails it.
class ArrivingFeed {
public:
    // `ranges`: the source is read at random (whole media), each range wanted whole.
    ArrivingFeed(std::shared_ptr<ArrivingMedia> media, GstElement* source, bool ranges)
        // Its own hold on the source: a pipeline that fails to form drops its own before the feed stops.
        : media_(std::move(media)), source_(GST_ELEMENT(gst_object_ref_sink(source))), ranges_(ranges) {
        GstAppSrcCallbacks callbacks{};
        callbacks.need_data = &ArrivingFeed::needData;
        callbacks.seek_data = &ArrivingFeed::seekData;
        gst_app_src_set_callbacks(GST_APP_SRC(source_), &callbacks, this, nullptr);
        thread_ = std::thread([this] { run(); });
    }
    ~ArrivingFeed() {
        stop();
        gst_object_unref(source_);
    }
    // Once the pipeline is in its null state (its streaming threads joined, none left to call in): the feeding
    // thread ends, and the source forgets this.
    void stop() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        if (thread_.joinable()) thread_.join();
        GstAppSrcCallbacks none{};
        gst_app_src_set_callbacks(GST_APP_SRC(source_), &none, nullptr, nullptr);
    }
    ArrivingFeed(const ArrivingFeed&) = delete;
    ArrivingFeed& operator=(const ArrivingFeed&) = delete;

private:
    // What one push carries when the source asks for no particular length.
    static constexpr std::size_t kChunkBytes = 64 * 1024;
    // How often a wait for bytes looks whether it is still wanted.
    static constexpr auto kSlice = std::chrono::milliseconds(20);

    static void needData(GstAppSrc*, guint length, gpointer data) {
        auto* self = static_cast<ArrivingFeed*>(data);
        if (self->ranges_) {
            // Whole media: the range is there, and answered on the asking thread, so no answer can outlive its ask.
            self->serveRange(length);
            return;
        }
        {
            std::lock_guard lock(self->mutex_);
            self->wanted_ = true;
        }
        self->wake_.notify_all();
    }
    static gboolean seekData(GstAppSrc*, guint64 offset, gpointer data) {
        auto* self = static_cast<ArrivingFeed*>(data);
        std::lock_guard lock(self->mutex_);
        self->offset_ = static_cast<std::int64_t>(offset);
        self->wanted_ = false;
        ++self->generation_;
        return TRUE;
    }

    void serveRange(guint length) {
        std::lock_guard lock(mutex_);
        const auto progress = media_->progress();
        const std::int64_t there = progress.bytes - offset_;
        if (there <= 0) {
            gst_app_src_end_of_stream(GST_APP_SRC(source_));
            return;
        }
        const std::size_t want = length > 0 && length != static_cast<guint>(-1) ? std::size_t{length} : kChunkBytes;
        std::vector<char> bytes(std::min<std::size_t>(want, static_cast<std::size_t>(there)));
        const auto read = media_->read(offset_, bytes.data(), bytes.size());
        if (!read || *read == 0) {
            GST_ELEMENT_ERROR(source_, RESOURCE, READ, ("the arriving media could not be read"), (nullptr));
            return;
        }
        GstBuffer* buffer = gst_buffer_new_memdup(bytes.data(), *read);
        GST_BUFFER_OFFSET(buffer) = static_cast<guint64>(offset_);
        offset_ += static_cast<std::int64_t>(*read);
        gst_app_src_push_buffer(GST_APP_SRC(source_), buffer);
    }

    void run() {
        std::vector<char> bytes;
        std::optional<std::int64_t> sizeSet;
        bool failureTold = false;
        std::unique_lock lock(mutex_);
        while (!stopping_) {
            if (!wanted_) {
                wake_.wait(lock);
                continue;
            }
            const std::int64_t at = offset_;
            const std::uint64_t generation = generation_;
            const std::size_t want = kChunkBytes;
            lock.unlock();
            const auto progress = media_->waitBeyond(at + static_cast<std::int64_t>(want) - 1, kSlice);
            if (progress.total && progress.total != sizeSet) {
                sizeSet = progress.total;
                gst_app_src_set_size(GST_APP_SRC(source_), *sizeSet);
            }
            lock.lock();
            if (stopping_ || !wanted_ || generation != generation_) continue;
            if (progress.state == ArrivingMedia::State::failed) {
                wanted_ = false;
                if (!failureTold) {
                    failureTold = true;
                    GST_ELEMENT_ERROR(source_, RESOURCE, READ, ("the media stopped arriving"), (nullptr));
                }
                continue;
            }
            const std::int64_t there = progress.bytes - at;
            const bool ended = progress.state == ArrivingMedia::State::complete;
            if (!ended && there <= 0) continue;
            wanted_ = false;
            if (there <= 0) {
                gst_app_src_end_of_stream(GST_APP_SRC(source_));
                continue;
            }
            bytes.resize(std::min<std::size_t>(want, static_cast<std::size_t>(there)));
            const auto read = media_->read(at, bytes.data(), bytes.size());
            if (!read || *read == 0) {
                GST_ELEMENT_ERROR(source_, RESOURCE, READ, ("the arriving media could not be read"), (nullptr));
                continue;
            }
            GstBuffer* buffer = gst_buffer_new_memdup(bytes.data(), *read);
            GST_BUFFER_OFFSET(buffer) = static_cast<guint64>(at);
            offset_ = at + static_cast<std::int64_t>(*read);
            gst_app_src_push_buffer(GST_APP_SRC(source_), buffer);
        }
    }

    const std::shared_ptr<ArrivingMedia> media_;
    GstElement* const source_;
    const bool ranges_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::int64_t offset_ = 0;
    bool wanted_ = false;
    bool stopping_ = false;
    // Counts the source's seeks: bytes read for the offset before one are not pushed.
    std::uint64_t generation_ = 0;
    std::thread thread_;
};

}  // namespace

struct VideoDecoder::Impl {
    GstElement* pipeline = nullptr;
    GstElement* sink = nullptr;
    GstBus* bus = nullptr;
    std::filesystem::path ownedFile;  // fetched media, removed with the decoder
    int ownedHold = -1;               // its descriptor, locked so no other process's sweep takes it meanwhile
    std::mutex mutex;
    // The time last asked for, and the frame shown then: its picture and the stream times it starts and ends at
    // (an end of 0 when the stream did not say).
    std::int64_t positionNanos = 0;
    std::shared_ptr<const ui::Image> frame;
    // The last picture shown, for a reader that does not wait for the decoding.
    mutable std::mutex shownMutex;
    std::shared_ptr<const ui::Image> shown;
    bool frameValid = false;
    std::int64_t frameStart = 0;
    std::int64_t frameEnd = 0;
    std::int64_t lastFrameNanos = 0;
    // Playing (without a clock) since the first frame after the prerolled one was asked for.
    bool playing = false;
    // An error stopped the streaming thread; frames come again only after a flushing seek.
    bool streamFailed = false;
    std::atomic<bool> videoLinked{false};
    // The time asked for last, read by the streaming thread: frames that end before it are not converted.
    std::atomic<std::int64_t> passOverBefore{0};
    // Media still arriving, and what serves it to the pipeline's source.
    std::shared_ptr<ArrivingMedia> arriving;
    std::unique_ptr<ArrivingFeed> feed;
    // How long a wait for bytes of media still arriving goes on while none come. Opening, off the drawing thread,
    // as long as its transfer may go without one: the transfer's idle limit ends the media first, so that limit
    // decides. Once open, a frame asked for with frameAt waits no longer than for a stuck pipeline; the drawing
    // asks only for frames that have come, and the media's end fails the item.
    std::chrono::steady_clock::duration arrivalPatience = std::chrono::nanoseconds(kWaitLimit);
    // Media played while it arrives: its video is demuxed into a queue as far as its bytes go, and the stream
    // time of what came through says how far a frame decodes without waiting for a byte.
    bool demuxesAhead = false;
    std::mutex arrivalMutex;
    std::int64_t arrivedUntil = 0;
    bool arrivedWhole = false;
    // The decode times of the last buffers demuxed: a frame's decoder may want a few buffers after it.
    std::array<std::int64_t, 4> recentDecodeTimes{};
    std::size_t recentCount = 0;
    std::vector<std::pair<std::int64_t, std::function<void()>>> arrivalWaiters;

    ~Impl() {
        // The null state joins the streaming threads, which call into the feed; the source the feed pushes into
        // lives on until the feed is gone.
        if (pipeline) gst_element_set_state(pipeline, GST_STATE_NULL);
        feed.reset();
        if (pipeline) gst_object_unref(pipeline);
        if (bus) gst_object_unref(bus);
        if (!ownedFile.empty()) ::unlink(ownedFile.c_str());
        if (ownedHold >= 0) ::close(ownedHold);
    }

    // Links the first video pad of the demuxer to decoder ! videoconvert ! sink; other pads stay unlinked. A
    // video the container says is too large fails here, before its decoder exists.
    static void padAdded(GstElement* demuxer, GstPad* pad, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        if (self->videoLinked.load()) return;
        GstCaps* caps = gst_pad_get_current_caps(pad);
        if (!caps) caps = gst_pad_query_caps(pad, nullptr);
        const GstStructure* structure = caps && !gst_caps_is_empty(caps) ? gst_caps_get_structure(caps, 0) : nullptr;
        const std::string type = structure ? gst_structure_get_name(structure) : "";
        int width = 0, height = 0;
        if (structure) {
            gst_structure_get_int(structure, "width", &width);
            gst_structure_get_int(structure, "height", &height);
        }
        if (caps) gst_caps_unref(caps);
        if (!type.starts_with("video/")) return;
        if (width > maxPresentationSide || height > maxPresentationSide) {
            GST_ELEMENT_ERROR(demuxer, STREAM, FORMAT, ("picture larger than the decoder takes"), (nullptr));
            return;
        }
        const char* decoderName = decoderFor(type);
        if (!decoderName) return;
        GstElement* decoder = gst_element_factory_make(decoderName, nullptr);
        GstElement* convert = gst_element_factory_make("videoconvert", nullptr);
        if (!decoder || !convert) {
            if (decoder) gst_object_unref(decoder);
            if (convert) gst_object_unref(convert);
            return;
        }
        // A seek decodes from the key frame before it; slices decode in parallel without the frame threads'
        // pipeline delay, which a seek pays in full (a third less wall time per 720p snapshot frame).
        if (g_object_class_find_property(G_OBJECT_GET_CLASS(decoder), "thread-type")) {
            gst_util_set_object_arg(G_OBJECT(decoder), "thread-type", "slice");
        }
        // libav's motion compensation reads rows below the coded picture of its reference frames (weighted to
        // nothing). Its own frames have them cleared; the GStreamer buffers it renders into by default never have
        // them written, and memory checkers follow those bytes through every later frame into each picture drawn
        // from it. So it decodes into its own frames, each copied out: little beside the decoding itself.
        if (g_object_class_find_property(G_OBJECT_GET_CLASS(decoder), "direct-rendering")) {
            g_object_set(decoder, "direct-rendering", FALSE, nullptr);
        }
        gst_bin_add_many(GST_BIN(self->pipeline), decoder, convert, nullptr);
        if (!gst_element_link_many(decoder, convert, self->sink, nullptr)) return;
        GstElement* head = decoder;
        if (self->demuxesAhead) {
            // Unbounded: it holds no more than the media's bytes, which the cap bounds.
            GstElement* queue = gst_element_factory_make("queue", nullptr);
            if (!queue) return;
            g_object_set(queue, "max-size-buffers", 0u, "max-size-bytes", 0u, "max-size-time", guint64{0}, nullptr);
            gst_bin_add(GST_BIN(self->pipeline), queue);
            if (!gst_element_link(queue, decoder)) return;
            gst_element_sync_state_with_parent(queue);
            head = queue;
            gst_pad_add_probe(
                pad, static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM),
                &Impl::demuxed, self, nullptr);
        }
        GstPad* convertSink = gst_element_get_static_pad(convert, "sink");
        gst_pad_add_probe(convertSink, GST_PAD_PROBE_TYPE_BUFFER, &Impl::passOver, self, nullptr);
        gst_object_unref(convertSink);
        GstPad* decoderSink = gst_element_get_static_pad(head, "sink");
        const bool linked = gst_pad_link(pad, decoderSink) == GST_PAD_LINK_OK;
        gst_object_unref(decoderSink);
        if (!linked) return;
        gst_element_sync_state_with_parent(convert);
        gst_element_sync_state_with_parent(decoder);
        self->videoLinked = true;
    }

    // Notes how far the demuxed video has come: the decode time of the buffer a few before the last, in stream
    // time; all of it at the end of the stream.
    static GstPadProbeReturn demuxed(GstPad* pad, GstPadProbeInfo* info, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM) {
            if (GST_EVENT_TYPE(GST_PAD_PROBE_INFO_EVENT(info)) == GST_EVENT_EOS) self->noteArrived(std::nullopt);
            return GST_PAD_PROBE_OK;
        }
        GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
        if (!buffer) return GST_PAD_PROBE_OK;
        const GstClockTime stamp = GST_BUFFER_DTS_IS_VALID(buffer) ? GST_BUFFER_DTS(buffer) : GST_BUFFER_PTS(buffer);
        if (stamp == GST_CLOCK_TIME_NONE) return GST_PAD_PROBE_OK;
        GstEvent* event = gst_pad_get_sticky_event(pad, GST_EVENT_SEGMENT, 0);
        if (!event) return GST_PAD_PROBE_OK;
        const GstSegment* segment = nullptr;
        gst_event_parse_segment(event, &segment);
        const guint64 at = gst_segment_to_stream_time(segment, GST_FORMAT_TIME, stamp);
        gst_event_unref(event);
        if (at != GST_CLOCK_TIME_NONE) self->noteArrived(static_cast<std::int64_t>(at));
        return GST_PAD_PROBE_OK;
    }

    // A buffer demuxed at `decodeTime`, or (none) the end of the stream.
    void noteArrived(std::optional<std::int64_t> decodeTime) {
        std::vector<std::function<void()>> woken;
        {
            std::lock_guard lock(arrivalMutex);
            if (arrivedWhole) return;
            if (!decodeTime) {
                arrivedWhole = true;
            } else {
                recentDecodeTimes[recentCount++ % recentDecodeTimes.size()] = *decodeTime;
                if (recentCount >= recentDecodeTimes.size()) {
                    const std::int64_t until = recentDecodeTimes[recentCount % recentDecodeTimes.size()];
                    arrivedUntil = std::max(arrivedUntil, until);
                }
            }
            std::erase_if(arrivalWaiters, [&](auto& waiter) {
                if (!arrivedWhole && waiter.first >= arrivedUntil) return false;
                woken.push_back(std::move(waiter.second));
                return true;
            });
        }
        for (auto& wake : woken) wake();
    }

    // Drops a decoded frame that ends at or before the time asked for before it is converted: decoding on to a
    // time passes over frames that only the decoder needs (a seek's decoder drops those itself).
    static GstPadProbeReturn passOver(GstPad* pad, GstPadProbeInfo* info, gpointer data) {
        const std::int64_t before = static_cast<Impl*>(data)->passOverBefore.load();
        GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
        if (before <= 0 || !buffer || !GST_BUFFER_PTS_IS_VALID(buffer) || !GST_BUFFER_DURATION_IS_VALID(buffer)) {
            return GST_PAD_PROBE_OK;
        }
        GstEvent* event = gst_pad_get_sticky_event(pad, GST_EVENT_SEGMENT, 0);
        if (!event) return GST_PAD_PROBE_OK;
        const GstSegment* segment = nullptr;
        gst_event_parse_segment(event, &segment);
        const guint64 start = gst_segment_to_stream_time(segment, GST_FORMAT_TIME, GST_BUFFER_PTS(buffer));
        gst_event_unref(event);
        if (start == GST_CLOCK_TIME_NONE) return GST_PAD_PROBE_OK;
        const auto end = static_cast<std::int64_t>(start + GST_BUFFER_DURATION(buffer));
        return end <= before ? GST_PAD_PROBE_DROP : GST_PAD_PROBE_OK;
    }

    // True while a wait that passed the wait limit is for bytes still to come: the media arrives and has not gone
    // without a byte for arrivalPatience, or has just come whole (once).
    bool stillArriving(ArrivalWatch& watch) const {
        if (!arriving) return false;
        const auto progress = arriving->progress();
        if (progress.state == ArrivingMedia::State::failed) return false;
        if (progress.state == ArrivingMedia::State::complete) return !std::exchange(watch.ended, true);
        const auto now = std::chrono::steady_clock::now();
        if (progress.bytes != watch.seen) {
            watch.seen = progress.bytes;
            watch.since = now;
            return true;
        }
        return now - watch.since < arrivalPatience;
    }

    // The next of the `wanted` messages within the wait limit, which starts again while media arrives.
    GstMessage* nextMessage(GstMessageType wanted, ArrivalWatch& watch) const {
        while (true) {
            if (GstMessage* message = gst_bus_timed_pop_filtered(bus, kWaitLimit, wanted)) return message;
            if (!stillArriving(watch)) return nullptr;
        }
    }

    // Waits for the pipeline to preroll; false on an error. Before the video is linked, a warning fails it too: a
    // demuxer that cannot read the file's headers only warns, adds no pad, and the sink would wait for a frame
    // until the limit.
    bool settle() const {
        bool ok = false;
        const auto wanted =
            static_cast<GstMessageType>(GST_MESSAGE_ASYNC_DONE | GST_MESSAGE_ERROR | GST_MESSAGE_WARNING);
        ArrivalWatch watch;
        while (GstMessage* message = nextMessage(wanted, watch)) {
            const GstMessageType type = GST_MESSAGE_TYPE(message);
            gst_message_unref(message);
            if (type == GST_MESSAGE_WARNING && videoLinked.load()) continue;
            ok = type == GST_MESSAGE_ASYNC_DONE;
            break;
        }
        return ok;
    }

    // A demuxer that found all its streams and none of them a video we decode: nothing would ever reach the sink.
    static void noMorePads(GstElement* demuxer, gpointer data) {
        if (static_cast<Impl*>(data)->videoLinked.load()) return;
        GST_ELEMENT_ERROR(demuxer, STREAM, CODEC_NOT_FOUND, ("no video stream that decodes"), (nullptr));
    }

    // Empties the bus, which nothing else reads while playing, noting an error.
    void drainBus() {
        while (GstMessage* message = gst_bus_pop(bus)) {
            if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) streamFailed = true;
            gst_message_unref(message);
        }
    }

    // The next frame the sink takes in; null at the end of the stream, on an error, or after the wait limit.
    GstSample* nextSample() {
        ArrivalWatch watch;
        for (GstClockTime waited = 0; !streamFailed; waited += kPollInterval) {
            if (waited >= kWaitLimit) {
                if (!stillArriving(watch)) break;
                waited = 0;
            }
            if (GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), kPollInterval)) return sample;
            if (gst_app_sink_is_eos(GST_APP_SINK(sink))) return nullptr;
            drainBus();
        }
        return nullptr;
    }

    // Frames are taken from the sink as they come from here on; the one prerolled comes first again.
    bool play() {
        if (playing) return true;
        playing = gst_element_set_state(pipeline, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE;
        return playing;
    }

    // The stream times `sample` starts and ends at; an end of 0 when it has no time or length. The demuxer's
    // segment maps the file's times (an MP4's first frame may be stamped 0.08 s) to the stream's, which seeks use.
    static std::pair<std::int64_t, std::int64_t> spanOf(GstSample* sample) {
        const GstBuffer* buffer = gst_sample_get_buffer(sample);
        const GstSegment* segment = gst_sample_get_segment(sample);
        if (!buffer || !segment || !GST_BUFFER_PTS_IS_VALID(buffer) || !GST_BUFFER_DURATION_IS_VALID(buffer)) {
            return {0, 0};
        }
        const guint64 start = gst_segment_to_stream_time(segment, GST_FORMAT_TIME, GST_BUFFER_PTS(buffer));
        if (start == GST_CLOCK_TIME_NONE) return {0, 0};
        const auto begin = static_cast<std::int64_t>(start);
        return {begin, begin + static_cast<std::int64_t>(GST_BUFFER_DURATION(buffer))};
    }

    // Decodes on from the frame shown to the one `nanos` falls within, as a seek there would find it: frames that
    // end at or before it are passed over. False when that frame does not come (the caller seeks instead).
    bool decodeForwardTo(std::int64_t nanos) {
        if (!play()) return false;
        while (GstSample* sample = nextSample()) {
            const auto [start, end] = spanOf(sample);
            if (end == 0) {
                gst_sample_unref(sample);
                return false;
            }
            if (end > nanos) return show(sample);
            gst_sample_unref(sample);
        }
        return false;
    }

    // The frame at `nanos` after an exact seek: decoded from the key frame before it, the frames before it dropped.
    bool seekTo(std::int64_t nanos) {
        if (!play()) return false;
        const auto flags = static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE);
        if (!gst_element_seek_simple(pipeline, GST_FORMAT_TIME, flags, nanos)) return false;
        streamFailed = false;
        GstSample* sample = nextSample();
        return sample && show(sample);
    }

    // Takes `sample` (unreffing it) as the frame shown; false when it holds no picture.
    bool show(GstSample* sample) {
        std::shared_ptr<const ui::Image> image;
        GstVideoInfo info;
        GstBuffer* buffer = gst_sample_get_buffer(sample);
        if (buffer && gst_video_info_from_caps(&info, gst_sample_get_caps(sample))) {
            GstVideoFrame mapped;
            if (gst_video_frame_map(&mapped, &info, buffer, GST_MAP_READ)) {
                const int width = GST_VIDEO_FRAME_WIDTH(&mapped), height = GST_VIDEO_FRAME_HEIGHT(&mapped);
                const int stride = GST_VIDEO_FRAME_PLANE_STRIDE(&mapped, 0);
                const auto* pixels = static_cast<const std::uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&mapped, 0));
                const auto row = static_cast<std::size_t>(width) * 4;
                std::vector<std::uint8_t> rgba(row * static_cast<std::size_t>(height));
                for (int y = 0; y < height; ++y) {
                    std::memcpy(rgba.data() + row * static_cast<std::size_t>(y),
                                pixels + static_cast<std::ptrdiff_t>(stride) * y, row);
                }
                image = ui::Image::fromPixels(width, height, std::move(rgba));
                gst_video_frame_unmap(&mapped);
            }
        }
        std::tie(frameStart, frameEnd) = spanOf(sample);
        gst_sample_unref(sample);
        frame = std::move(image);
        frameValid = frame != nullptr;
        if (frame) {
            std::lock_guard lock(shownMutex);
            shown = frame;
        }
        return frameValid;
    }
};

VideoDecoder::VideoDecoder(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

VideoDecoder::~VideoDecoder() = default;

VideoDecoder::RemoteLimits VideoDecoder::defaultRemoteLimits() {
    std::lock_guard lock(limitsMutex());
    return defaultLimits();
}

void VideoDecoder::setDefaultRemoteLimits(const RemoteLimits& limits) {
    std::lock_guard lock(limitsMutex());
    defaultLimits() = limits;
}

VideoDecoder::Opened VideoDecoder::openFetched(const std::optional<std::filesystem::path>& file) {
    if (!file) return std::unexpected(MediaError{cannotOpenDescription});
    const int hold = ::open(file->c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (hold >= 0) (void)leftovers::holdShared(hold);
    auto decoder = openFile(*file);
    if (decoder) {
        (*decoder)->impl_->ownedFile = *file;
        (*decoder)->impl_->ownedHold = hold;
    } else {
        ::unlink(file->c_str());
        if (hold >= 0) ::close(hold);
    }
    return decoder;
}

namespace {

bool isRemote(const URL& url) {
    const std::string scheme = url.scheme().value_or("");
    return scheme == "http" || scheme == "https";
}

}  // namespace

VideoDecoder::Opened VideoDecoder::open(const URL& url, std::stop_token stop) {
    return open(url, defaultRemoteLimits(), std::move(stop));
}

VideoDecoder::Opened VideoDecoder::open(const URL& url, const RemoteLimits& limits, std::stop_token stop) {
    if (url.isFileURL()) return openFile(url.path());
    if (!isRemote(url)) return std::unexpected(MediaError{cannotOpenDescription});
    // The caller's stop and the task's cancellation both end the fetch.
    std::stop_source ending;
    std::stop_callback relay(stop, [&ending] { ending.request_stop(); });
    CancellationWaker waker([&ending] { ending.request_stop(); });
    if (waker.cancelledAtStart()) return std::unexpected(MediaError{cannotOpenDescription});
    std::mutex mutex;
    std::condition_variable arrived;
    std::optional<std::optional<std::filesystem::path>> fetched;
    RemoteFetch::start(url, limits, ending.get_token(), [&](std::optional<std::filesystem::path> file) {
        std::lock_guard lock(mutex);
        fetched.emplace(std::move(file));
        arrived.notify_all();
    });
    {
        BlockingScope blocking;
        std::unique_lock lock(mutex);
        arrived.wait(lock, [&] { return fetched.has_value(); });
    }
    return openFetched(*fetched);
}

void VideoDecoder::startOpening(const URL& url, const RemoteLimits& limits, std::stop_token stop,
                                std::function<void(Opened)> completion) {
    if (!isRemote(url)) {
        DispatchQueue::global()->async([url, completion = std::move(completion)] { completion(open(url)); });
        return;
    }
    RemoteFetch::start(url, limits, stop,
                       [completion = std::move(completion)](std::optional<std::filesystem::path> file) {
                           completion(openFetched(file));
                       });
}

std::expected<std::shared_ptr<VideoDecoder>, MediaError> VideoDecoder::openFile(const std::filesystem::path& file) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(file, error)) return std::unexpected(MediaError{cannotOpenDescription});
    initGStreamer();
    const char* demuxerName = demuxerFor(file);
    if (!demuxerName) return std::unexpected(MediaError{cannotDecodeDescription});
    GstElement* source = gst_element_factory_make("filesrc", nullptr);
    if (source) g_object_set(source, "location", file.c_str(), nullptr);
    return openSource(std::make_unique<Impl>(), source, demuxerName);
}

namespace {

// A wait for bytes while the media opens gives up only after twice its transfer's idle limit without one: that
// limit, the transfer's, ends the media first, and this holds only for a writer that never ended its media.
std::chrono::steady_clock::duration openingPatience() {
    return std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(2 * std::max(VideoDecoder::defaultRemoteLimits().idleSeconds, 1.0)));
}

// Until `bytes` have arrived or the media has ended, or `patience` passes without a byte.
ArrivingMedia::Progress awaitBytes(const ArrivingMedia& media, std::int64_t bytes,
                                   std::chrono::steady_clock::duration patience) {
    auto progress = media.progress();
    std::int64_t seen = progress.bytes;
    auto since = std::chrono::steady_clock::now();
    while (progress.bytes < bytes && progress.state == ArrivingMedia::State::arriving) {
        const auto now = std::chrono::steady_clock::now();
        if (progress.bytes != seen) {
            seen = progress.bytes;
            since = now;
        } else if (now - since >= patience) {
            break;
        }
        progress = media.waitBeyond(bytes - 1, std::chrono::nanoseconds(kWaitLimit));
    }
    return progress;
}

std::uint64_t bigEndian(const std::uint8_t* bytes, int count) {
    std::uint64_t value = 0;
    for (int i = 0; i < count; ++i) value = value << 8 | bytes[i];
    return value;
}

// Whether an MP4's index (its moov box) comes before its frames (its mdat box), from its top-level boxes as
// they arrive; nothing when neither is found.
std::optional<bool> indexComesFirst(const ArrivingMedia& media) {
    std::int64_t at = 0;
    while (true) {
        std::uint8_t header[16];
        awaitBytes(media, at + static_cast<std::int64_t>(sizeof header), openingPatience());
        const auto read = media.read(at, header, sizeof header);
        if (!read || *read < 8) return std::nullopt;
        const std::string_view type(reinterpret_cast<const char*>(header + 4), 4);
        if (type == "moov") return true;
        if (type == "mdat") return false;
        std::uint64_t size = bigEndian(header, 4);
        if (size == 1) {
            if (*read < 16) return std::nullopt;
            size = bigEndian(header + 8, 8);
        }
        if (size < 8 || size > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max() - at)) {
            return std::nullopt;
        }
        at += static_cast<std::int64_t>(size);
    }
}

}  // namespace

VideoDecoder::Opened VideoDecoder::openArriving(const std::shared_ptr<ArrivingMedia>& media) {
    if (!media) return std::unexpected(MediaError{cannotOpenDescription});
    initGStreamer();
    // The head says what the media is.
    const auto headBytes = static_cast<std::int64_t>(kTypeFindBytes);
    auto progress = awaitBytes(*media, headBytes, openingPatience());
    if (progress.state == ArrivingMedia::State::failed || progress.bytes == 0) {
        return std::unexpected(MediaError{cannotOpenDescription});
    }
    std::vector<char> head(static_cast<std::size_t>(std::min(progress.bytes, headBytes)));
    const auto read = media->read(0, head.data(), head.size());
    if (!read) return std::unexpected(MediaError{cannotOpenDescription});
    head.resize(*read);
    const char* demuxerName = demuxerForHead(head);
    if (!demuxerName) return std::unexpected(MediaError{cannotDecodeDescription});
    // An MP4 whose index follows its frames shows nothing before its end has come: it is opened whole.
    if (std::string_view(demuxerName) == "qtdemux" && indexComesFirst(*media) != true) {
        progress = awaitBytes(*media, std::numeric_limits<std::int64_t>::max(), openingPatience());
        if (progress.state != ArrivingMedia::State::complete) return std::unexpected(MediaError{cannotOpenDescription});
    }
    const bool whole = progress.state == ArrivingMedia::State::complete;

    auto impl = std::make_unique<Impl>();
    GstElement* source = gst_element_factory_make("appsrc", nullptr);
    if (source) {
        // Arriving, the demuxer takes the bytes as they come, in any amount, and seeks where it needs them; whole,
        // it reads the ranges it wants, each there at once.
        g_object_set(source, "stream-type", whole ? GST_APP_STREAM_TYPE_RANDOM_ACCESS : GST_APP_STREAM_TYPE_SEEKABLE,
                     "format", GST_FORMAT_BYTES, "block", FALSE, "size",
                     static_cast<gint64>(progress.total.value_or(-1)), nullptr);
        impl->arriving = media;
        impl->demuxesAhead = !whole;
        impl->feed = std::make_unique<ArrivingFeed>(media, source, whole);
        impl->arrivalPatience = openingPatience();
    }
    auto opened = openSource(std::move(impl), source, demuxerName);
    // Frames from here on are asked for by the drawing.
    if (opened) (*opened)->impl_->arrivalPatience = std::chrono::nanoseconds(kWaitLimit);
    return opened;
}

VideoDecoder::Opened VideoDecoder::openSource(std::unique_ptr<Impl> impl, GstElement* source, const char* demuxerName) {
    impl->pipeline = gst_pipeline_new(nullptr);
    impl->bus = gst_element_get_bus(impl->pipeline);
    GstElement* demuxer = gst_element_factory_make(demuxerName, nullptr);
    impl->sink = gst_element_factory_make("appsink", nullptr);
    if (!impl->pipeline || !source || !demuxer || !impl->sink) {
        for (GstElement* e : {source, demuxer, impl->sink}) {
            if (e) gst_object_unref(e);
        }
        impl->sink = nullptr;
        return std::unexpected(MediaError{cannotDecodeDescription});
    }
    // The size bound holds where the decoder's own stream says the size too: a decoder cannot agree on a larger
    // picture with the sink, so it fails before it hands out a frame.
    const std::string sinkCaps = "video/x-raw,format=RGBA,width=(int)[1," + std::to_string(maxPresentationSide) +
                                 "],height=(int)[1," + std::to_string(maxPresentationSide) + "]";
    GstCaps* caps = gst_caps_from_string(sinkCaps.c_str());
    // Frames are taken as fast as they decode; the streaming thread waits while the one queued is not taken, so a
    // decoder asked for nothing more holds two or three frames decoded ahead and does no work.
    g_object_set(impl->sink, "caps", caps, "sync", FALSE, "max-buffers", 1u, "enable-last-sample", FALSE, nullptr);
    gst_caps_unref(caps);
    gst_bin_add_many(GST_BIN(impl->pipeline), source, demuxer, impl->sink, nullptr);
    if (!gst_element_link(source, demuxer)) return std::unexpected(MediaError{cannotDecodeDescription});
    g_signal_connect(demuxer, "pad-added", G_CALLBACK(&Impl::padAdded), impl.get());
    g_signal_connect(demuxer, "no-more-pads", G_CALLBACK(&Impl::noMorePads), impl.get());

    const bool prerolled = gst_element_set_state(impl->pipeline, GST_STATE_PAUSED) != GST_STATE_CHANGE_FAILURE &&
                           impl->settle() && impl->videoLinked.load();
    if (!prerolled) return std::unexpected(MediaError{cannotDecodeDescription});
    gint64 duration = 0;
    if (!gst_element_query_duration(impl->pipeline, GST_FORMAT_TIME, &duration) || duration <= 0) {
        return std::unexpected(MediaError{cannotDecodeDescription});
    }
    GstSample* preroll = gst_app_sink_try_pull_preroll(GST_APP_SINK(impl->sink), kWaitLimit);
    if (!preroll || !impl->show(preroll)) return std::unexpected(MediaError{cannotDecodeDescription});

    auto decoder = std::shared_ptr<VideoDecoder>(new VideoDecoder(std::move(impl)));
    decoder->durationSeconds_ = static_cast<double>(duration) / GST_SECOND;
    decoder->presentationSize_ = {static_cast<double>(decoder->impl_->frame->pixelWidth()),
                                  static_cast<double>(decoder->impl_->frame->pixelHeight())};
    decoder->impl_->lastFrameNanos = std::max<std::int64_t>(duration - GST_MSECOND, 0);
    return decoder;
}

std::optional<std::int64_t> VideoDecoder::arrivedUntilNanos() const {
    const Impl& impl = *impl_;
    if (!impl.demuxesAhead) return std::nullopt;
    std::lock_guard lock(impl_->arrivalMutex);
    if (impl.arrivedWhole) return std::nullopt;
    return impl.arrivedUntil;
}

void VideoDecoder::whenArrivedBeyond(std::int64_t nanos, std::function<void()> wake) {
    Impl& impl = *impl_;
    {
        std::lock_guard lock(impl.arrivalMutex);
        if (impl.demuxesAhead && !impl.arrivedWhole && impl.arrivedUntil <= nanos) {
            impl.arrivalWaiters.emplace_back(nanos, std::move(wake));
            return;
        }
    }
    wake();
}

std::shared_ptr<const ui::Image> VideoDecoder::frameIfArrived(double seconds) {
    Impl& impl = *impl_;
    if (!impl.demuxesAhead) return frameAt(seconds);
    // Another reader's wait for bytes is not this caller's to share.
    std::unique_lock lock(impl.mutex, std::try_to_lock);
    if (!lock) {
        std::lock_guard shownLock(impl.shownMutex);
        return impl.shown;
    }
    if (const auto until = arrivedUntilNanos()) {
        const double last = static_cast<double>(std::max<std::int64_t>(*until - 1, 0)) / 1e9;
        if (!(seconds < last)) seconds = last;
    }
    return frameAtLocked(seconds);
}

std::shared_ptr<const ui::Image> VideoDecoder::frameAt(double seconds) {
    std::lock_guard lock(impl_->mutex);
    return frameAtLocked(seconds);
}

std::shared_ptr<const ui::Image> VideoDecoder::frameAtLocked(double seconds) {
    Impl& impl = *impl_;
    const double clamped = std::isfinite(seconds) ? std::max(seconds, 0.0) : 0.0;
    const auto target = std::min(static_cast<std::int64_t>(std::llround(clamped * 1e9)), impl.lastFrameNanos);
    if (impl.frameValid && target == impl.positionNanos) return impl.frame;
    impl.positionNanos = target;
    impl.passOverBefore = target;
    impl.drainBus();
    const bool timed = impl.frameValid && impl.frameEnd > 0;
    // Still within the frame shown.
    if (timed && impl.frameStart <= target && target < impl.frameEnd) return impl.frame;
    // A little ahead, as a playing layer asks: decoding on costs a frame's decoding per frame passed, against a
    // seek's decoding from the key frame before the time.
    const bool ahead = timed && target >= impl.frameEnd && target - impl.frameStart <= kDecodeForwardLimit;
    if (ahead && !impl.streamFailed && impl.decodeForwardTo(target)) return impl.frame;
    if (impl.seekTo(target)) return impl.frame;
    impl.frameValid = false;
    return nullptr;
}

}  // namespace qor::platform::media
