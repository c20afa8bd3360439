#include "qor/views/ImageRequestPool.h"

#include <cmath>
#include <utility>
#include <vector>

#include "qor/platform/url/URL.h"

namespace qor {

namespace {
constexpr std::size_t kDataCacheCount = 50;
constexpr std::size_t kDataCacheCost = 16'777'216;
}  // namespace

ImageRequestPool::ImageRequestPool(platform::HttpSession& session)
    : session_(session), dataCache_(kDataCacheCount, kDataCacheCost) {}

ImageRequestPool& ImageRequestPool::shared() {
    // Never destroyed: downloads may still answer while the process exits.
    static const auto* pool = new std::shared_ptr<ImageRequestPool>(make(platform::HttpSession::shared()));
    return **pool;
}

std::shared_ptr<ImageRequestPool> ImageRequestPool::make(platform::HttpSession& session) {
    return std::make_shared<ImageRequestPool>(session);
}

double ImageRequestPool::effectiveTimeout(double timeoutSeconds) {
    if (!(timeoutSeconds > 0) || !std::isfinite(timeoutSeconds)) return defaultTimeoutSeconds;
    return timeoutSeconds < maxTimeoutSeconds ? timeoutSeconds : maxTimeoutSeconds;
}

void ImageRequestPool::request(const platform::URL& url, const std::string& urlText, const platform::Uuid& requestId,
                               double timeoutSeconds, Completion completion) {
    if (auto cached = dataCache_.object(urlText)) {
        completion(std::move(*cached));
        return;
    }
    std::uint64_t token = 0;
    {
        std::unique_lock lock(mutex_);
        if (const auto it = pendingRequests_.find(urlText); it != pendingRequests_.end()) {
            it->second.completions.insert_or_assign(requestId, std::move(completion));
            return;
        }
        // An answer caches its bytes before it leaves the pending list: looked at again here, a download that
        // ended since the look above is not made twice.
        if (auto cached = dataCache_.object(urlText)) {
            lock.unlock();
            completion(std::move(*cached));
            return;
        }
        token = nextToken_++;
        PendingRequest pending;
        pending.token = token;
        pending.completions.emplace(requestId, std::move(completion));
        pendingRequests_.emplace(urlText, std::move(pending));
    }
    platform::HttpRequest request;
    request.method = "GET";
    request.url = url.absoluteString();
    request.timeoutSeconds = effectiveTimeout(timeoutSeconds);
    request.resourceTimeoutSeconds = transferLimitSeconds;
    request.maxResponseBytes = maxDataBytes;
    std::weak_ptr<ImageRequestPool> weakPool = weak_from_this();
    platform::HttpTask task =
        session_.start(std::move(request), [weakPool, urlText, token](platform::HttpResult result) {
            if (auto pool = weakPool.lock()) pool->finished(urlText, token, result);
        });
    // The task starts before it is stored: its last waiter may have gone meanwhile.
    bool withdrawn = false;
    {
        std::lock_guard lock(mutex_);
        const auto it = pendingRequests_.find(urlText);
        if (it != pendingRequests_.end() && it->second.token == token) {
            it->second.task = task;
        } else {
            withdrawn = true;
        }
    }
    if (withdrawn) task.cancel();
}

void ImageRequestPool::cancelRequest(const std::string& urlText, const platform::Uuid& requestId) {
    platform::HttpTask task;
    {
        std::lock_guard lock(mutex_);
        const auto it = pendingRequests_.find(urlText);
        if (it == pendingRequests_.end()) return;
        it->second.completions.erase(requestId);
        if (!it->second.completions.empty()) return;
        task = it->second.task;
        pendingRequests_.erase(it);
    }
    task.cancel();
}

void ImageRequestPool::finished(const std::string& urlText, std::uint64_t token, const platform::HttpResult& result) {
    // Cached before the download leaves the pending list, so that a request for the same picture finds one or
    // the other and never starts a second download of what has just arrived.
    Bytes bytes;
    if (result && result->statusCode >= 200 && result->statusCode <= 299 && !result->body.empty() &&
        result->body.size() <= maxDataBytes) {
        bytes = std::make_shared<const platform::Bytes>(result->body);
        dataCache_.setObject(urlText, bytes, bytes->size());
    }
    std::map<platform::Uuid, Completion> completions;
    {
        std::lock_guard lock(mutex_);
        const auto it = pendingRequests_.find(urlText);
        // Withdrawn or replaced: nobody is told.
        if (it == pendingRequests_.end() || it->second.token != token) return;
        completions = std::move(it->second.completions);
        pendingRequests_.erase(it);
        ++delivering_;
    }
    for (auto& [id, completion] : completions) completion(bytes);
    std::lock_guard lock(mutex_);
    --delivering_;
}

std::size_t ImageRequestPool::pendingCount() const {
    std::lock_guard lock(mutex_);
    return pendingRequests_.size() + delivering_;
}

void ImageRequestPool::removeCachedData() { dataCache_.removeAllObjects(); }

}  // namespace qor
