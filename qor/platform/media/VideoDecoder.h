#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>

#include "qor/platform/media/MediaError.h"
#include "qor/platform/ui/Rect.h"
#include "qor/platform/url/URL.h"

namespace qor::platform::ui {
class Image;
}

namespace qor::platform::media {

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
    // The one cap on a media file: remote media is fetched whole before it is decoded, up to this size, and the
    // video cache's transfers keep to it too.
    static constexpr std::size_t maxRemoteBytes = 64u * 1024 * 1024;
    // The widest and tallest picture decoded. A larger one fails with cannotDecodeDescription as soon as its stream
    // says its size, before any frame is decoded: one 8192 x 8192 frame is 256 MiB as RGBA.
    static constexpr int maxPresentationSide = 4096;

    // A file URL, or an http(s) URL fetched through the platform's HTTP session into a temporary file (blocking).
    static std::expected<std::shared_ptr<VideoDecoder>, MediaError> open(const URL& url);
    static std::expected<std::shared_ptr<VideoDecoder>, MediaError> openFile(const std::filesystem::path& file);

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

    struct Impl;

private:
    explicit VideoDecoder(std::unique_ptr<Impl> impl);

    std::unique_ptr<Impl> impl_;
    double durationSeconds_ = 0;
    ui::Size presentationSize_{0, 0};
};

}  // namespace qor::platform::media
