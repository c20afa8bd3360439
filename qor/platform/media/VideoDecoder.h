// Internal: the video of one media file, decoded by GStreamer.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

#include "qor/platform/media/MediaError.h"
#include "qor/platform/ui/Rect.h"
#include "qor/platform/url/URL.h"

typedef struct _GstElement GstElement;

namespace qor::platform::ui {
class Image;
}

namespace qor::platform::media {

class ArrivingMedia;

// The video of one media file, decoded by GStreamer: a pipeline (demuxer chosen by the file's type, the video
// track's decoder, conversion to RGBA, an app sink; audio left unlinked) that gives the frame shown at a time.
// Opening prerolls it, so what the file is (its duration, its picture's size) and whether it decodes at all are
// known once open returns. After that it plays without a clock, a frame or two ahead of the one taken: a time a
// little after the last decodes on from there, as a playing layer asks; a time behind or far ahead is an exact
// seek. Thread-safe; frame decoding is serialized.
class VideoDecoder {
public:
    static constexpr const char* cannotOpenDescription = "Cannot Open";
    static constexpr const char* cannotDecodeDescription = "Cannot Decode";
    // The one cap on a media file's size, public so that every transfer of media keeps to the same figure: remote
    // media is fetched whole before it is decoded, up to this size.
    static constexpr std::size_t maxRemoteBytes = 64u * 1024 * 1024;
    // The widest and tallest picture decoded. A larger one fails with cannotDecodeDescription as soon as its stream
    // says its size, before any frame is decoded: one 8192 x 8192 frame is 256 MiB as RGBA.
    static constexpr int maxPresentationSide = 4096;

    // How long a remote fetch may wait for the network; one that passes a limit fails with cannotOpenDescription.
    struct RemoteLimits {
        // From the request to the first byte of the answer.
        double firstByteSeconds = 60;
        // The longest stretch in which less than idleProgressBytes of the answer arrive: a server that stops, or
        // drips its bytes, ends the fetch after this long.
        double idleSeconds = 60;
        std::size_t idleProgressBytes = 16 * 1024;

        bool operator==(const RemoteLimits&) const = default;
    };
    // The limits of fetches whose opener names none.
    static RemoteLimits defaultRemoteLimits();
    static void setDefaultRemoteLimits(const RemoteLimits& limits);

    using Opened = std::expected<std::shared_ptr<VideoDecoder>, MediaError>;

    // A file URL, or an http(s) URL fetched through the platform's HTTP session into a file of a private folder of
    // the caches, removed with the decoder (blocking). A stop requested on `stop`, or the cancelling of the task
    // this runs in, ends the fetch at once: the open then fails with cannotOpenDescription.
    static Opened open(const URL& url, std::stop_token stop = {});
    static Opened open(const URL& url, const RemoteLimits& limits, std::stop_token stop = {});
    // As open, without holding a thread while the fetch runs: the fetch runs on the HTTP session's thread, the
    // opening of what it fetched on a global queue, where `completion` runs once.
    static void startOpening(const URL& url, const RemoteLimits& limits, std::stop_token stop,
                             std::function<void(Opened)> completion);
    static std::expected<std::shared_ptr<VideoDecoder>, MediaError> openFile(const std::filesystem::path& file);
    // Media its transfer is still writing: it opens once the bytes its first frame needs have arrived (an MP4
    // whose index comes last waits for the whole file), waiting while the media arrives, so the transfer's idle
    // limit decides when a stall has lasted too long (a writer that never ends its media is given up on after
    // twice that limit without a byte). Its video is demuxed ahead as far as its bytes go (see arrivedUntilNanos);
    // frameAt of a later time waits for their bytes as long as they keep coming, frameIfArrived never does. Media that stops arriving fails the open with
    // cannotOpenDescription, or later frames. Blocks.
    static Opened openArriving(const std::shared_ptr<ArrivingMedia>& media);

    ~VideoDecoder();
    VideoDecoder(const VideoDecoder&) = delete;
    VideoDecoder& operator=(const VideoDecoder&) = delete;

    double durationSeconds() const { return durationSeconds_; }
    // In pixels.
    ui::Size presentationSize() const { return presentationSize_; }

    // The frame on screen at `seconds` (clamped into the media): the one whose time span holds it, as an exact
    // seek finds it; null when decoding it failed. The last frame is kept, so asking again for a time within it
    // decodes nothing.
    std::shared_ptr<const ui::Image> frameAt(double seconds);
    // As frameAt, for a drawing that must not wait: of media still arriving, the frame at `seconds` when its bytes
    // have come, else the last frame whose bytes have; the frame shown last while another reader decodes.
    std::shared_ptr<const ui::Image> frameIfArrived(double seconds);

    // Of media opened while it arrives: the stream time before which every frame's bytes have come, so decoding
    // waits for none; none once all of it has, and for other media.
    std::optional<std::int64_t> arrivedUntilNanos() const;
    // Runs `wake` once when more than `nanos` has arrived or all of it: at once, or on a streaming thread. Never
    // for media that stopped arriving.
    void whenArrivedBeyond(std::int64_t nanos, std::function<void()> wake);

    struct Impl;

private:
    explicit VideoDecoder(std::unique_ptr<Impl> impl);
    // The decoder of a fetched copy, which it then owns (and removes when it ends); the copy is removed when it
    // does not decode. No file: the fetch failed.
    static Opened openFetched(const std::optional<std::filesystem::path>& file);
    // Builds the pipeline from `source` (taken; null when it could not be made) and prerolls it.
    static Opened openSource(std::unique_ptr<Impl> impl, GstElement* source, const char* demuxerName);

    std::shared_ptr<const ui::Image> frameAtLocked(double seconds);

    std::unique_ptr<Impl> impl_;
    double durationSeconds_ = 0;
    ui::Size presentationSize_{0, 0};
};

}  // namespace qor::platform::media
