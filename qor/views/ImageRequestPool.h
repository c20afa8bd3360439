// Internal: creative image downloads shared by every image view.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "qor/platform/Bytes.h"
#include "qor/platform/http/HttpSession.h"
#include "qor/platform/image/MemoryCache.h"
#include "qor/platform/text/Uuid.h"

namespace qor {

namespace platform {
class URL;
}

// Creative image downloads shared by every image view: one GET per URL however many views wait for it, raw
// answers cached (50 entries, 16 MiB), bodies of 1 byte to 12 MiB with a 2xx status accepted. Any thread.
class ImageRequestPool : public std::enable_shared_from_this<ImageRequestPool> {
public:
    // Null when the download failed or was refused.
    using Bytes = std::shared_ptr<const platform::Bytes>;
    using Completion = std::function<void(Bytes)>;

    static constexpr std::size_t maxDataBytes = 12'582'912;
    static constexpr double defaultTimeoutSeconds = 10;
    static constexpr double maxTimeoutSeconds = 30;
    // The whole download's limit, far above an ad request's: a picture of up to 12 MiB needs about 200 s over a
    // slow mobile link (0.5 Mbit/s), and it loads beside the ad rather than holding a load up.
    static constexpr double transferLimitSeconds = 300;

    // The process-wide pool over the shared URL session.
    static ImageRequestPool& shared();

    // A pool of its own over `session` (which must outlive it).
    static std::shared_ptr<ImageRequestPool> make(platform::HttpSession& session);

    // Cached bytes answer at once, on the calling thread, without registering a waiter. Otherwise the completion
    // waits under `requestId` for the download of `urlText` already running, or for a new one whose time limit
    // `timeoutSeconds` sets (see effectiveTimeout); it is called on the session's queue.
    void request(const platform::URL& url, const std::string& urlText, const platform::Uuid& requestId,
                 double timeoutSeconds, Completion completion);
    // Withdraws one waiter; the download is cancelled when it was the last, and then nobody is called.
    void cancelRequest(const std::string& urlText, const platform::Uuid& requestId);

    // A positive, finite time-out capped at 30 s; anything else gives 10 s.
    static double effectiveTimeout(double timeoutSeconds);

    // Downloads running now, and those whose answer is still being handed to its waiters.
    std::size_t pendingCount() const;
    // Forgets the cached answers, as memory pressure would.
    void removeCachedData();

    explicit ImageRequestPool(platform::HttpSession& session);
    ImageRequestPool(const ImageRequestPool&) = delete;
    ImageRequestPool& operator=(const ImageRequestPool&) = delete;

private:
    struct PendingRequest {
        std::uint64_t token = 0;
        platform::HttpTask task;
        std::map<platform::Uuid, Completion> completions;
    };

    void finished(const std::string& urlText, std::uint64_t token, const platform::HttpResult& result);

    platform::HttpSession& session_;
    platform::image::MemoryCache<std::string, Bytes> dataCache_;
    mutable std::mutex mutex_;
    std::map<std::string, PendingRequest> pendingRequests_;
    // Answers taken out of pendingRequests_ whose completions have not all returned yet.
    std::size_t delivering_ = 0;
    std::uint64_t nextToken_ = 1;
};

}  // namespace qor
