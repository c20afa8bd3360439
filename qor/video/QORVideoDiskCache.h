// Internal: which URL a player should play: a verified local copy or the remote one.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <variant>

#include "qor/platform/runtime/Date.h"
#include "qor/platform/url/URL.h"
#include "qor/video/QORVideoDiskStore.h"
#include "qor/video/QORVideoTransferFactory.h"

namespace qor {

namespace platform {
class DispatchQueue;
class FileManager;
namespace media {
class ArrivingMedia;
}
}  // namespace platform

// Shared by a handle and its pending delivery, so a cancelled handle's completion never runs.
class QORVideoCacheRequestBox {
public:
    bool isCancelled() const {
        std::lock_guard lock(mutex_);
        return cancelled_;
    }
    void cancel() {
        std::lock_guard lock(mutex_);
        cancelled_ = true;
    }

private:
    mutable std::mutex mutex_;
    bool cancelled_ = false;
};

// What a caller holds while it plays: releasing it cancels, which drops its pin or its subscription.
class QORVideoCacheRequest {
public:
    QORVideoCacheRequest(std::shared_ptr<QORVideoCacheRequestBox> box, std::function<void()> cancellation)
        : box_(std::move(box)), cancellation_(std::move(cancellation)) {}
    ~QORVideoCacheRequest() { cancel(); }
    QORVideoCacheRequest(const QORVideoCacheRequest&) = delete;
    QORVideoCacheRequest& operator=(const QORVideoCacheRequest&) = delete;

    // Any thread; only the first call does anything.
    void cancel();

private:
    std::mutex mutex_;
    std::shared_ptr<QORVideoCacheRequestBox> box_;
    std::function<void()> cancellation_;
    bool cancelled_ = false;
};

// What the cache hands a player for one request.
struct QORVideoCacheAnswer {
    // The stored copy's file URL, or the source itself when the cache keeps no copy of it.
    platform::URL url;
    // Set when the source itself failed the fetch (an error status, a body over the cap, a malformed answer), now
    // or within the failure lifetime, or its bytes did not decode: the decoder's description of it. Playing `url`
    // then would only fetch the same failure again.
    std::optional<std::string> failure;
    // For an asker that plays as the video arrives: the bytes of the one download of `url` while it runs. Its
    // end tells whether the video came whole; a copy it completes is committed for the next asker.
    std::shared_ptr<platform::media::ArrivingMedia> arriving;

    bool operator==(const QORVideoCacheAnswer&) const = default;
};

// Which URL a player should play: a fresh verified local copy (pinned while the request handle lives). A video
// not stored yet is downloaded once however many ask, and every asker waiting for it hears the stored copy once
// it is committed, so a show fetches its video once. A download the source failed is remembered for the failure
// lifetime, and askers hear the failure instead of a URL to fetch again. A download that fails here (the cache's
// disk cannot take it) or on the way (a cut, a time-out) is not the source's doing: its askers hear the source
// to play, nothing is remembered, and the next ask downloads again, a cut one from where it stopped. URLs the
// cache cannot keep (not web URLs, a checksum that does not normalise, scripted media, no room to start a
// download) come back unchanged at once. All state lives on one serial queue.
class QORVideoDiskCache final : public QORVideoTransferSink, public std::enable_shared_from_this<QORVideoDiskCache> {
public:
    using AnswerCompletion = std::function<void(const QORVideoCacheAnswer&)>;
    // For askers that only prefetch or play whatever comes: a failure comes as the source URL.
    using Completion = std::function<void(const platform::URL&)>;

    struct Options {
        // The default factory over the platform's HTTP session when absent.
        std::shared_ptr<QORVideoTransferFactory> transferFactory;
        // The main queue when absent.
        std::shared_ptr<platform::DispatchQueue> callbackQueue;
        // The installed clock's wall time when absent.
        std::function<platform::Date()> now;
        // The volume's free space at the cache directory when absent.
        std::function<std::optional<std::int64_t>()> availableCapacity;
        // The default manager when absent.
        std::shared_ptr<platform::FileManager> fileManager;
    };

    static const std::shared_ptr<QORVideoDiskCache>& shared();
    static std::shared_ptr<QORVideoDiskCache> make(QORVideoDiskCacheConfiguration configuration, Options options = {});

    ~QORVideoDiskCache() override;

    // When an asker that misses hears its answer: once the copy is stored, or as soon as the one download's
    // first bytes are written, to play them as they arrive.
    enum class Delivery { whenStored, asItArrives };

    // Any thread; returns at once. The completion runs once on the callback queue, unless the handle is
    // cancelled first.
    std::shared_ptr<QORVideoCacheRequest> requestVideo(const platform::URL& url,
                                                       const std::optional<std::string>& expectedSHA256,
                                                       AnswerCompletion completion,
                                                       Delivery delivery = Delivery::whenStored);
    std::shared_ptr<QORVideoCacheRequest> requestVideo(const platform::URL& url,
                                                       const std::optional<std::string>& expectedSHA256,
                                                       Completion completion);
    // Removes the stored copy and resume data later on the state queue, pins and transfers notwithstanding.
    void removeCachedVideo(const platform::URL& url, const std::optional<std::string>& expectedSHA256);
    // A stored copy that did not decode: removed as removeCachedVideo does. When its bytes still match the digest
    // they were stored with, they are the source's, and the failure is remembered for the failure lifetime so the
    // video is not fetched again to fail the same way; bytes spoilt on this disk are only removed. Said of the
    // bytes of a download still running (a player played them as they arrived), the download keeps nothing, and
    // the failure is remembered once it ends.
    void reportUndecodableVideo(const platform::URL& url, const std::optional<std::string>& expectedSHA256,
                                const std::string& description);
    // Downloads running or waiting for their end (state queue); for tests that let downloads finish.
    std::size_t transfersInFlight() const;

    void transferDidFinishDownloading(std::int64_t taskIdentifier, const std::filesystem::path& location,
                                      const std::optional<platform::HttpResponse>& response) override;
    void transferDidComplete(std::int64_t taskIdentifier, const std::optional<platform::URLError>& error) override;
    void transferDidWriteData(std::int64_t taskIdentifier, const std::filesystem::path& partialFile,
                              const std::filesystem::path& completeFile, std::int64_t bytesWritten,
                              std::optional<std::int64_t> bytesExpected) override;

    const QORVideoDiskCacheConfiguration& configuration() const { return configuration_; }
    // The queue that owns the cache's state; waiting on it lets tests see the cache settled.
    const std::shared_ptr<platform::DispatchQueue>& stateQueue() const { return stateQueue_; }

    static constexpr double kRequestTimeoutSeconds = 60;
    // What the decoder says of media that cannot be fetched.
    static constexpr const char* kFetchFailedDescription = "Cannot Open";

private:
    struct Pinned {
        std::string key;
    };
    struct Subscribed {
        std::string key;
        std::string generation;
    };
    using RequestState = std::variant<Pinned, Subscribed>;
    struct Waiter {
        std::shared_ptr<QORVideoCacheRequestBox> box;
        AnswerCompletion completion;
        bool streams = false;
        // Told of the arriving bytes already: the end of the download reaches it through them.
        bool answered = false;
    };
    struct Transfer {
        std::string key;
        std::string generation;
        platform::URL sourceURL;
        std::optional<std::string> expectedSHA256;
        std::optional<QORVideoDiskStore::Entry> staleEntry;
        std::map<std::string, Waiter> subscribers;
        std::shared_ptr<QORVideoTransferTask> task;
        // The bytes of the running task's body as they are written, for askers that play them.
        std::shared_ptr<platform::media::ArrivingMedia> arriving;
        std::int64_t arrivingTask = -1;
        // A player's description of the arriving bytes, which did not decode: they are the source's, so the
        // download keeps nothing and its failure is remembered.
        std::optional<std::string> undecodable;
        bool resumed = false;
        bool retriedWithoutResume = false;
        bool retriedWithoutValidators = false;
    };
    struct TaskContext {
        std::string key;
        std::string generation;
    };

    QORVideoDiskCache(QORVideoDiskCacheConfiguration configuration, Options options);

    void startRequest(const platform::URL& url, const std::string& id, const std::optional<std::string>& sha,
                      const std::shared_ptr<QORVideoCacheRequestBox>& box, const AnswerCompletion& completion,
                      bool streams);
    void handleWriteData(std::int64_t taskIdentifier, const std::filesystem::path& partialFile,
                         const std::filesystem::path& completeFile, std::int64_t bytesWritten,
                         std::optional<std::int64_t> bytesExpected);
    // Tells a streaming waiter of the arriving bytes, once.
    void answerArriving(const Transfer& transfer, Waiter& waiter) const;
    void deliver(QORVideoCacheAnswer answer, const std::shared_ptr<QORVideoCacheRequestBox>& box,
                 AnswerCompletion completion) const;
    std::optional<std::string> rememberedFailure(const std::string& key, platform::Date now);
    // Remembers the failure for the failure lifetime; the expired ones go as it does, so many failing videos do
    // not pile up.
    void rememberFailure(const std::string& key, std::string description, platform::Date now);
    void cancelRequest(const std::string& id);
    std::set<std::string> pinnedKeys() const;
    bool canStartTransfer();
    void startTransfer(Transfer& transfer, bool useResumeData);
    bool hasRoom(const std::filesystem::path& file);
    void handleDownloadFinished(std::int64_t taskIdentifier, const std::filesystem::path& location,
                                const std::optional<platform::HttpResponse>& response);
    void handleTaskCompleted(std::int64_t taskIdentifier, const std::optional<platform::URLError>& error);
    // How a download ended: a copy committed; no copy, for a reason that is not the source's (no room, this disk,
    // the network); or the source's own failure.
    enum class Outcome { stored, notKept, failed };
    // Answers every waiter: the committed copy; the source when none was kept; or the source's failure, which is
    // remembered.
    void finishTransfer(const Transfer& transfer, Outcome outcome);
    // The transfer of `key` when it still runs the task of `context`.
    std::shared_ptr<Transfer> currentTransfer(const TaskContext& context, std::int64_t taskIdentifier) const;

    const QORVideoDiskCacheConfiguration configuration_;
    QORVideoDiskStore store_;
    std::shared_ptr<QORVideoTransferFactory> transferFactory_;
    std::shared_ptr<platform::DispatchQueue> callbackQueue_;
    std::function<platform::Date()> now_;
    std::function<std::optional<std::int64_t>()> availableCapacity_;
    std::shared_ptr<platform::DispatchQueue> stateQueue_;

    // Touched on the state queue only.
    std::map<std::string, RequestState> requests_;
    std::map<std::string, std::int64_t> pinnedCounts_;
    std::map<std::string, std::shared_ptr<Transfer>> transfers_;
    std::map<std::int64_t, TaskContext> taskContexts_;
    std::map<std::int64_t, Outcome> taskOutcomes_;
    struct Failure {
        std::string description;
        platform::Date until;
    };
    std::map<std::string, Failure> failures_;
};

}  // namespace qor
