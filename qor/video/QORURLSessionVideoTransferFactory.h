// Internal: the video cache's downloads over a URL session of their own.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "qor/video/QORVideoDiskCacheConfiguration.h"
#include "qor/video/QORVideoTransferFactory.h"

namespace qor {

namespace platform {
class DispatchQueue;
class HttpSession;
}  // namespace platform

// The video cache's downloads over a session of their own: two connections per host, one serial delegate
// queue, downloads into the cache directory. A finished download is handed to the sink while its file
// exists and deleted afterwards; an answer that keeps no file (304, 404) is handed over as an empty file, so
// the sink sees every status.
class QORURLSessionVideoTransferFactory final : public QORVideoTransferFactory,
                                                public std::enable_shared_from_this<QORURLSessionVideoTransferFactory> {
public:
    struct BackgroundConfiguration {
        std::string identifier;
        long maxConnectionsPerHost = 2;
        // The limits a player's own fetch keeps to (platform::media::VideoDecoder::RemoteLimits), so a video that
        // never starts or drips fails the same way whichever fetches it: the idle limit, the wait for the first
        // byte, and the bytes that count as progress against the idle limit.
        double timeoutSeconds = 60;
        double firstByteTimeoutSeconds = 60;
        std::size_t minimumProgressBytes = 16 * 1024;
        double resourceTimeoutSeconds = 600;
        std::size_t maxResponseBytes = 0;
        std::filesystem::path downloadDirectory;
    };

    static constexpr const char* kDelegateQueueLabel = "com.lantrel.ads.video-cache.delegate";

    // The bundle identifier (or "unknown-host") with every character but letters, digits, "." and "-" made
    // "-", then ".com.lantrel.ads.video-cache.v1".
    static std::string backgroundIdentifier(const std::optional<std::string>& bundleIdentifier);
    static BackgroundConfiguration makeBackgroundConfiguration(const QORVideoDiskCacheConfiguration& cache);

    explicit QORURLSessionVideoTransferFactory(const QORVideoDiskCacheConfiguration& cache);
    explicit QORURLSessionVideoTransferFactory(BackgroundConfiguration configuration);
    ~QORURLSessionVideoTransferFactory() override;

    const BackgroundConfiguration& configuration() const { return configuration_; }

    std::shared_ptr<QORVideoTransferSink> sink() const override;
    void setSink(std::weak_ptr<QORVideoTransferSink> sink) override;
    std::shared_ptr<QORVideoTransferTask> makeDownloadTask(const platform::HttpRequest& request) override;
    std::shared_ptr<QORVideoTransferTask> makeDownloadTask(const platform::Bytes& resumeData) override;

    // The session, made on first use.
    platform::HttpSession& session();

private:
    friend class QORURLSessionVideoTransferTask;

    std::filesystem::path newDestination() const;

    const BackgroundConfiguration configuration_;
    const std::shared_ptr<platform::DispatchQueue> delegateQueue_;
    mutable std::mutex mutex_;
    std::weak_ptr<QORVideoTransferSink> sink_;
    std::unique_ptr<platform::HttpSession> session_;
    std::atomic<std::int64_t> nextIdentifier_{1};
};

}  // namespace qor
