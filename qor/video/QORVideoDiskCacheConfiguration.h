// Internal: the video cache's folder and limits.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>

namespace qor {

namespace platform {
class FileManager;
}

struct QORVideoDiskCacheConfiguration {
    std::filesystem::path directoryURL;
    std::int64_t maximumBytes = 209'715'200;
    double timeToLive = 604'800;
    std::int64_t minimumFreeDiskBytes = 134'217'728;
    // How long a video whose source failed its download, or whose bytes did not decode, is answered as failed
    // without a new download: a show retried within it fails the same way without fetching the same bytes again.
    double failureTimeToLive = 600;

    // The caches directory of `files` (the default manager when none) + "com.lantrel.ads/video-cache-v1".
    static QORVideoDiskCacheConfiguration makeDefault(const std::shared_ptr<platform::FileManager>& files = nullptr);

    bool operator==(const QORVideoDiskCacheConfiguration&) const = default;
};

}  // namespace qor
