/*
 * Runs each download attempt as a task that is handed out stopped and reports to one shared sink.
 * Starting a task picks a fresh file name and gives its request or resume data to a session the
 * factory makes on first use. The session's handlers bring the outcome back in a fixed order: the
 * sink gets the file, the file is removed, then the completion is told. Tasks and handlers hold
 * the factory weakly, so once it is gone a start does nothing and outcomes are dropped. The
 * factory must be owned by a shared pointer, or its tasks cannot reach it.
 */
#include "qor/video/QORURLSessionVideoTransferFactory.h"

#include <variant>

#include "qor/platform/device/Bundle.h"
#include "qor/platform/files/FileManager.h"
#include "qor/platform/http/HttpSession.h"
#include "qor/platform/media/VideoDecoder.h"
#include "qor/platform/runtime/DispatchQueue.h"
#include "qor/platform/text/Uuid.h"
#include "qor/video/QORVideoDiskStore.h"

namespace qor {

namespace fs = std::filesystem;

// One download attempt: made stopped, started by resume().
class QORURLSessionVideoTransferTask final : public QORVideoTransferTask {
public:
    QORURLSessionVideoTransferTask(std::weak_ptr<QORURLSessionVideoTransferFactory> factory, std::int64_t identifier,
                                   std::variant<platform::HttpRequest, platform::Bytes> source)
        : factory_(std::move(factory)), identifier_(identifier), source_(std::move(source)) {}

    std::int64_t taskIdentifier() const override { return identifier_; }

    void resume() override {
        auto factory = factory_.lock();
        if (!factory) return;
        // Held until task_ is set, so a cancel from another thread finds either no start at all or
        // a download it can cancel.
        std::lock_guard lock(mutex_);
        if (started_) return;
        started_ = true;
        const fs::path destination = factory->newDestination();
        platform::HttpDownloadHandlers handlers;
        // On the delegate queue, as the outcome is: a body already moved into place is still there.
        handlers.progress = [weak = factory_, id = identifier_,
                             destination](const platform::HttpDownloadProgress& progress) {
            // The handlers go to a session the factory owns, so a strong capture here could keep
            // both alive.
            const auto f = weak.lock();
            const auto sink = f ? f->sink() : nullptr;
            // Without a partial file there is nothing on disk to point the sink at.
            if (sink && !progress.partialFile.empty()) {
                sink->transferDidWriteData(id, progress.partialFile, destination, progress.bytesWritten,
                                           progress.bytesExpected);
            }
        };
        handlers.completion = [weak = factory_, id = identifier_, destination](platform::HttpDownloadOutcome outcome) {
            if (auto f = weak.lock()) deliverOutcome(*f, id, destination, std::move(outcome));
        };
        if (const auto* request = std::get_if<platform::HttpRequest>(&source_)) {
            task_ = factory->session().download(*request, destination, std::move(handlers));
        } else {
            task_ =
                factory->session().resumeDownload(std::get<platform::Bytes>(source_), destination, std::move(handlers));
        }
    }

    void cancelByProducingResumeData(std::function<void(std::optional<platform::Bytes>)> callback) override {
        platform::HttpTask task;
        {
            std::lock_guard lock(mutex_);
            // Set even when nothing was started, so a resume() after the cancel does nothing.
            started_ = true;
            task = task_;
        }
        // Runs on a copy and outside the mutex, so a callback that comes back to this task does
        // not block on it. With no download under way the answer is nullopt at once, and the sink
        // hears nothing.
        if (task.valid()) {
            task.cancelProducingResumeData(std::move(callback));
        } else if (callback) {
            callback(std::nullopt);
        }
    }

private:
    // On the delegate queue, one at a time.
    static void deliverOutcome(QORURLSessionVideoTransferFactory& factory, std::int64_t id, const fs::path& destination,
                               platform::HttpDownloadOutcome outcome) {
        const auto sink = factory.sink();
        const auto files = platform::FileManager::defaultManager();
        // A failed download has no file to hand over: the sink hears the completion alone, with
        // its error.
        if (!outcome) {
            if (sink) sink->transferDidComplete(id, outcome.error());
            return;
        }
        // An answer that kept no file gets an empty one at the destination. If that cannot be
        // written, the transfer ends as a write error and no finish is told.
        if (!outcome->file && !files->writeAtomically(destination, platform::Bytes{})) {
            if (sink) {
                sink->transferDidComplete(
                    id, platform::URLError::make(platform::URLError::Code::cannotWriteToFile, outcome->response.url));
            }
            return;
        }
        // The sink has to read or move the file within this call, because the next step removes
        // it. Removal comes before the completion, so whoever waits for the completion no longer
        // finds the file here.
        if (sink) sink->transferDidFinishDownloading(id, destination, outcome->response);
        (void)files->removeItem(destination);
        if (sink) sink->transferDidComplete(id, std::nullopt);
    }

    const std::weak_ptr<QORURLSessionVideoTransferFactory> factory_;
    const std::int64_t identifier_;
    const std::variant<platform::HttpRequest, platform::Bytes> source_;
    std::mutex mutex_;
    bool started_ = false;
    platform::HttpTask task_;
};

std::string QORURLSessionVideoTransferFactory::backgroundIdentifier(
    const std::optional<std::string>& bundleIdentifier) {
    const std::string base = bundleIdentifier.value_or("unknown-host");
    std::string out;
    for (std::size_t i = 0; i < base.size(); ++i) {
        // Unsigned, so that bytes above 0x7F compare as large values, not negative ones.
        const auto c = static_cast<unsigned char>(base[i]);
        // One "-" per character, so the continuation bytes of a multi-byte character add nothing.
        if ((c & 0xC0) == 0x80) continue;
        // For "com.exämple" the lead byte 0xC3 gives the one "-" and 0xA4 is skipped above, which
        // leaves "com.ex-mple".
        const bool kept =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
        out += kept ? static_cast<char>(c) : '-';
    }
    return out + ".com.lantrel.ads.video-cache.v1";
}

// The cache size is raised to at least 1 before the cast, so zero or a negative size gives a
// one-byte cap and does not wrap round to a huge one.
QORURLSessionVideoTransferFactory::BackgroundConfiguration
QORURLSessionVideoTransferFactory::makeBackgroundConfiguration(const QORVideoDiskCacheConfiguration& cache) {
    BackgroundConfiguration configuration;
    configuration.identifier = backgroundIdentifier(platform::Bundle::main().identifier);
    // One per-video cap for the cache and a player that fetches the video itself, so a video too large for one
    // is too large for the other and a show never depends on whether the video was stored.
    configuration.maxResponseBytes = std::min(static_cast<std::size_t>(std::max<std::int64_t>(cache.maximumBytes, 1)),
                                              platform::media::VideoDecoder::maxRemoteBytes);
    configuration.downloadDirectory = cache.directoryURL;
    // Read once: changing the player's default limits later does not reach a configuration already
    // made.
    const auto limits = platform::media::VideoDecoder::defaultRemoteLimits();
    configuration.timeoutSeconds = limits.idleSeconds;
    configuration.firstByteTimeoutSeconds = limits.firstByteSeconds;
    configuration.minimumProgressBytes = limits.idleProgressBytes;
    return configuration;
}

QORURLSessionVideoTransferFactory::QORURLSessionVideoTransferFactory(const QORVideoDiskCacheConfiguration& cache)
    : QORURLSessionVideoTransferFactory(makeBackgroundConfiguration(cache)) {}

QORURLSessionVideoTransferFactory::QORURLSessionVideoTransferFactory(BackgroundConfiguration configuration)
    : configuration_(std::move(configuration)),
      delegateQueue_(platform::DispatchQueue::makeSerial(kDelegateQueueLabel)) {}

// Defined here, where HttpSession is a complete type; the header only declares it, and the unique
// pointer needs the full type to delete it.
QORURLSessionVideoTransferFactory::~QORURLSessionVideoTransferFactory() = default;

// Null when no sink is set or it is gone. The returned pointer keeps the sink alive for as long as
// the caller uses it.
std::shared_ptr<QORVideoTransferSink> QORURLSessionVideoTransferFactory::sink() const {
    std::lock_guard lock(mutex_);
    return sink_.lock();
}

void QORURLSessionVideoTransferFactory::setSink(std::weak_ptr<QORVideoTransferSink> sink) {
    std::lock_guard lock(mutex_);
    sink_ = std::move(sink);
}

// The mutex makes two first callers share one session. The reference stays good after unlocking
// because the session is not replaced while the factory lives.
platform::HttpSession& QORURLSessionVideoTransferFactory::session() {
    std::lock_guard lock(mutex_);
    if (!session_) {
        platform::HttpSession::Configuration sessionConfiguration;
        sessionConfiguration.maxConnectionsPerHost = configuration_.maxConnectionsPerHost;
        sessionConfiguration.resourceTimeoutSeconds = configuration_.resourceTimeoutSeconds;
        sessionConfiguration.delegateQueue = delegateQueue_;
        sessionConfiguration.label = configuration_.identifier;
        session_ = std::make_unique<platform::HttpSession>(std::move(sessionConfiguration));
    }
    return *session_;
}

fs::path QORURLSessionVideoTransferFactory::newDestination() const {
    // A name the store's eviction never takes for a key's file; its partial file ends in ".partial", so one an
    // interrupted process leaves behind is pruned after an hour.
    return configuration_.downloadDirectory /
           (std::string(video_cache::kTransferFilePrefix) + platform::Uuid::random().uuidString());
}

std::shared_ptr<QORVideoTransferTask> QORURLSessionVideoTransferFactory::makeDownloadTask(
    const platform::HttpRequest& request) {
    // A copy takes the configured limits, replacing what the caller had set; the caller's own
    // request is left as it was.
    platform::HttpRequest sized = request;
    sized.timeoutSeconds = configuration_.timeoutSeconds;
    sized.firstByteTimeoutSeconds = configuration_.firstByteTimeoutSeconds;
    sized.minimumProgressBytes = configuration_.minimumProgressBytes;
    sized.resourceTimeoutSeconds = configuration_.resourceTimeoutSeconds;
    sized.maxResponseBytes = configuration_.maxResponseBytes;
    // Identifiers start at 1 and rise across both kinds of task, so within one factory each names
    // a single transfer to the sink.
    return std::make_shared<QORURLSessionVideoTransferTask>(weak_from_this(), nextIdentifier_++, std::move(sized));
}

std::shared_ptr<QORVideoTransferTask> QORURLSessionVideoTransferFactory::makeDownloadTask(
    const platform::Bytes& resumeData) {
    return std::make_shared<QORURLSessionVideoTransferTask>(weak_from_this(), nextIdentifier_++, resumeData);
}

}  // namespace qor
