/*
 * Answers asks for a video with something to play: a copy on disk, a download still arriving, or
 * the source URL when no copy can be had. An ask goes from requestVideo to startRequest, which
 * tries a remembered failure, a stored copy and a running transfer before it starts a new one.
 * Asks with the same key share one Transfer, and finishTransfer settles those still waiting. This
 * state is worked on a serial queue, while answers leave on the callback queue. A task must report
 * its finished file before its completion, because the second step reads the verdict left by the
 * first.
 */
#include "qor/video/QORVideoDiskCache.h"

#include <algorithm>

#include "qor/platform/files/FileManager.h"
#include "qor/platform/media/ArrivingMedia.h"
#include "qor/platform/media/MediaScriptRegistry.h"
#include "qor/platform/runtime/DispatchQueue.h"
#include "qor/platform/text/Uuid.h"
#include "qor/video/QORURLSessionVideoTransferFactory.h"

namespace qor {

using platform::Date;
using platform::URL;

namespace {

// Names both asks and transfer generations. A fresh random value for each transfer lets a late
// event or cancel be told apart from a newer transfer under the same key.
std::string newCacheId() { return platform::Uuid::random().uuidString(); }

bool isHTTPScheme(const URL& url) {
    const auto scheme = url.scheme();
    if (!scheme) return false;
    std::string lower = *scheme;
    // The unsigned char parameter matters: std::tolower has undefined behaviour for negative
    // values, which a plain char above 127 can become.
    std::ranges::transform(lower, lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower == "http" || lower == "https";
}

// The downloader's cannot-write-to-file and decoding-failed-mid-stream codes: the disk is the likely cause.
constexpr int kCannotWriteToFile = -3003;
constexpr int kDecodingFailedMidStream = -3006;

// Whether a failed attempt is the source's own answer, which a new fetch would only meet again. The cache's disk
// failing (full, read-only, over a quota) and the network failing (a cut, a time-out, a reset) are not: the show
// plays from the source and the next ask tries the cache again, resuming a cut download where it stopped.
bool isSourceFailure(const platform::URLError& error) {
    using Code = platform::URLError::Code;
    switch (error.code) {
        case Code::dataLengthExceedsMaximum:
        case Code::badServerResponse:
        case Code::httpTooManyRedirects: return true;
        default: return false;
    }
}

}  // namespace

// Only the first call has an effect. The box is cancelled before the callback runs, so an answer
// already queued is suppressed even while the cache has yet to drop the ask. Both steps run with
// mutex_ released.
void QORVideoCacheRequest::cancel() {
    {
        std::lock_guard lock(mutex_);
        if (cancelled_) return;
        cancelled_ = true;
    }
    box_->cancel();
    if (cancellation_) cancellation_();
}

const std::shared_ptr<QORVideoDiskCache>& QORVideoDiskCache::shared() {
    static const std::shared_ptr<QORVideoDiskCache> instance = make(QORVideoDiskCacheConfiguration::makeDefault());
    return instance;
}

// Fills in what the options leave out: the main queue for answers, the system clock, a URL session
// factory and a disk capacity check. The factory cannot report back yet; make() connects it.
QORVideoDiskCache::QORVideoDiskCache(QORVideoDiskCacheConfiguration configuration, Options options)
    : configuration_(std::move(configuration)),
      store_(configuration_, options.fileManager),
      transferFactory_(std::move(options.transferFactory)),
      callbackQueue_(options.callbackQueue ? std::move(options.callbackQueue) : platform::DispatchQueue::main()),
      now_(options.now ? std::move(options.now) : [] { return Date::now(); }),
      availableCapacity_(std::move(options.availableCapacity)),
      stateQueue_(platform::DispatchQueue::makeSerial("com.lantrel.ads.video-cache.state")) {
    if (!transferFactory_) transferFactory_ = std::make_shared<QORURLSessionVideoTransferFactory>(configuration_);
    if (!availableCapacity_) {
        // Captures the file manager and the directory instead of this, so the function does not
        // depend on the cache's lifetime.
        availableCapacity_ = [files = store_.fileManager(), directory = configuration_.directoryURL] {
            return video_cache::availableDiskCapacity(*files, directory);
        };
    }
}

QORVideoDiskCache::~QORVideoDiskCache() {
    // Players of a download's bytes wait for as long as it runs: a download that goes with the cache ends them.
    for (const auto& [key, transfer] : transfers_) {
        if (transfer->arriving) transfer->arriving->fail();
    }
}

std::shared_ptr<QORVideoDiskCache> QORVideoDiskCache::make(QORVideoDiskCacheConfiguration configuration,
                                                           Options options) {
    std::shared_ptr<QORVideoDiskCache> cache(new QORVideoDiskCache(std::move(configuration), std::move(options)));
    // The sink is handed over as a shared_ptr to the cache, which does not exist while the
    // constructor runs, so creation takes these two steps.
    cache->transferFactory_->setSink(cache);
    // The first makeRoom pass is queued so that make() returns without waiting for the disk, and
    // the weak pointer keeps the queue from holding the cache alive.
    cache->stateQueue_->async([weak = std::weak_ptr(cache)] {
        if (auto self = weak.lock()) (void)self->store_.makeRoom(0, self->pinnedKeys(), self->now_());
    });
    return cache;
}

std::shared_ptr<QORVideoCacheRequest> QORVideoDiskCache::requestVideo(const URL& url,
                                                                      const std::optional<std::string>& expectedSHA256,
                                                                      Completion completion) {
    // Only the URL is passed on, so callers of this overload cannot tell a remembered failure from
    // a plain fallback to the source.
    return requestVideo(url, expectedSHA256, [completion = std::move(completion)](const QORVideoCacheAnswer& answer) {
        completion(answer.url);
    });
}

std::shared_ptr<QORVideoCacheRequest> QORVideoDiskCache::requestVideo(const URL& url,
                                                                      const std::optional<std::string>& expectedSHA256,
                                                                      AnswerCompletion completion, Delivery delivery) {
    const bool streams = delivery == Delivery::asItArrives;
    const auto sha = video_cache::normalizedSHA256(expectedSHA256);
    // No digest at all is fine, but a digest that normalizes to nothing makes the video
    // uncacheable: a copy could not be checked against it, so the player gets the source URL.
    const bool cacheable = !expectedSHA256 || sha;
    const std::string id = newCacheId();
    auto box = std::make_shared<QORVideoCacheRequestBox>();
    // The cancel is queued behind the start of the same ask on the serial queue, so it meets
    // either a registered request or one that has nothing to undo.
    auto handle = std::make_shared<QORVideoCacheRequest>(box, [weak = weak_from_this(), id] {
        auto self = weak.lock();
        if (!self) return;
        self->stateQueue_->async([weak, id] {
            if (auto cache = weak.lock()) cache->cancelRequest(id);
        });
    });
    // Scripted media has no bytes to fetch: its player plays the script.
    if (!isHTTPScheme(url) || !cacheable || platform::media::MediaScriptRegistry::shared().scriptFor(url)) {
        // This answer goes through the callback queue too, so a completion is not called from
        // inside requestVideo by this code. The ask is never registered in requests_; cancelling
        // it only silences the box.
        deliver({.url = url}, box, std::move(completion));
        return handle;
    }
    // The box is held weakly: an ask whose box is gone or cancelled when its turn comes ends here,
    // with no download and no answer.
    stateQueue_->async([weak = weak_from_this(), weakBox = std::weak_ptr(box), url, id, sha,
                        completion = std::move(completion), streams] {
        auto self = weak.lock();
        auto liveBox = weakBox.lock();
        if (!self || !liveBox || liveBox->isCancelled()) return;
        self->startRequest(url, id, sha, liveBox, completion, streams);
    });
    return handle;
}

// Expired failures are swept out on each insert, which keeps the map from collecting dead keys. A
// negative time to live counts as 0: a failure noted at 100 then has until = 100, and since 100 <
// 100 is false, a lookup at 100 already treats it as expired.
void QORVideoDiskCache::rememberFailure(const std::string& key, std::string description, Date now) {
    std::erase_if(failures_, [&](const auto& item) { return !(now < item.second.until); });
    failures_[key] =
        Failure{std::move(description), now.addingTimeInterval(std::max(configuration_.failureTimeToLive, 0.0))};
}

// Hands back the description while the failure still holds and drops the entry once it has run
// out, so the key may be fetched again.
std::optional<std::string> QORVideoDiskCache::rememberedFailure(const std::string& key, Date now) {
    const auto it = failures_.find(key);
    if (it == failures_.end()) return std::nullopt;
    if (!(now < it->second.until)) {
        failures_.erase(it);
        return std::nullopt;
    }
    return it->second.description;
}

// Must run on the state queue. The order of the checks decides the answer: a remembered failure
// comes before the store lookup, so during its time to live the source URL goes out with the
// failure and no download is started.
void QORVideoDiskCache::startRequest(const URL& url, const std::string& id, const std::optional<std::string>& sha,
                                     const std::shared_ptr<QORVideoCacheRequestBox>& box,
                                     const AnswerCompletion& completion, bool streams) {
    const std::string key = video_cache::cacheKey(url, sha);
    const Date n = now_();
    if (auto failure = rememberedFailure(key, n)) {
        deliver({.url = url, .failure = std::move(failure)}, box, completion);
        return;
    }
    auto lookup = store_.lookup(key, url, sha, n);
    if (auto* fresh = std::get_if<QORVideoDiskStore::Fresh>(&lookup)) {
        // The pin is counted before the answer leaves, because the pinned keys are passed to the
        // store whenever it is told to clear space. It lasts until this ask is cancelled; two asks
        // for one copy count 2.
        ++pinnedCounts_[key];
        requests_[id] = Pinned{key};
        deliver({.url = URL::fileURL(fresh->fileURL.string())}, box, completion);
        return;
    }
    std::optional<QORVideoDiskStore::Entry> staleEntry;
    // A stale copy is not handed out. Its entry travels with the transfer so that the source can
    // be asked whether the copy still holds.
    if (auto* stale = std::get_if<QORVideoDiskStore::Stale>(&lookup)) staleEntry = std::move(stale->entry);

    if (auto it = transfers_.find(key); it != transfers_.end()) {
        // A later asker shares the one download, and the bytes it has written already.
        auto& waiter = it->second->subscribers[id] = Waiter{box, completion, streams};
        // The generation ties this ask to the transfer it joined, so that a later cancel leaves
        // any successor under the same key alone.
        requests_[id] = Subscribed{key, it->second->generation};
        answerArriving(*it->second, waiter);
        return;
    }
    if (!canStartTransfer()) {
        // No room for a copy: the player fetches the source itself.
        deliver({.url = url}, box, completion);
        return;
    }
    auto transfer = std::make_shared<Transfer>(Transfer{.key = key,
                                                        .generation = newCacheId(),
                                                        .sourceURL = url,
                                                        .expectedSHA256 = sha,
                                                        .staleEntry = std::move(staleEntry),
                                                        .subscribers = {{id, Waiter{box, completion, streams}}}});
    // Both maps are filled before the task starts, since the task's events and finishTransfer find
    // the transfer through them.
    transfers_[key] = transfer;
    requests_[id] = Subscribed{key, transfer->generation};
    // Resume data is tried only without a stale entry; with one, the request has to carry the
    // validators instead.
    startTransfer(*transfer, !transfer->staleEntry);
    // A task that could not be made never reports.
    if (!transfer->task) finishTransfer(*transfer, Outcome::notKept);
}

// The box is checked when the queued block runs, not when it is queued, so a cancel in between
// still silences the answer. The block uses no member of the cache and can outlive it.
void QORVideoDiskCache::deliver(QORVideoCacheAnswer answer, const std::shared_ptr<QORVideoCacheRequestBox>& box,
                                AnswerCompletion completion) const {
    callbackQueue_->async([answer = std::move(answer), box, completion = std::move(completion)] {
        if (!box->isCancelled()) completion(answer);
    });
}

// Waits for the state queue, so it must not be called from that queue, where it would wait for
// itself.
std::size_t QORVideoDiskCache::transfersInFlight() const {
    std::size_t count = 0;
    stateQueue_->sync([&] { count = transfers_.size(); });
    return count;
}

// Gives back what the ask holds, either its place in a transfer or its pin on a stored copy. An id
// that is not registered, such as that of an ask answered with the source URL, is ignored.
void QORVideoDiskCache::cancelRequest(const std::string& id) {
    const auto found = requests_.find(id);
    if (found == requests_.end()) return;
    const RequestState state = std::move(found->second);
    requests_.erase(found);
    if (const auto* subscribed = std::get_if<Subscribed>(&state)) {
        const auto it = transfers_.find(subscribed->key);
        if (it == transfers_.end() || it->second->generation != subscribed->generation) return;
        it->second->subscribers.erase(id);
        // The download goes on while someone else still waits; only the last one to leave stops
        // it.
        if (!it->second->subscribers.empty()) return;
        const auto transfer = it->second;
        // Removed before the task is cancelled, so the task's remaining events find no current
        // transfer and only clear their own bookkeeping.
        transfers_.erase(it);
        if (transfer->arriving) transfer->arriving->fail();
        // finishTransfer will not run for this transfer, so an undecodable report that came in
        // during the download has to be remembered here.
        if (transfer->undecodable) rememberFailure(transfer->key, *transfer->undecodable, now_());
        if (!transfer->task) return;
        // What was fetched so far is kept for the next ask, unless the bytes were reported
        // undecodable, in which case resuming would bring them back.
        transfer->task->cancelByProducingResumeData(
            [weak = weak_from_this(), key = transfer->key,
             keep = !transfer->undecodable](std::optional<platform::Bytes> data) {
                if (!data || !keep) return;
                auto self = weak.lock();
                if (!self) return;
                self->stateQueue_->async([weak, key, data = std::move(*data)] {
                    auto cache = weak.lock();
                    // The data arrives later, when a new transfer for the key may already be
                    // running; saving then would put older partial data beside the new download.
                    if (cache && !cache->transfers_.contains(key)) cache->store_.saveResumeData(data, key);
                });
            });
        return;
    }
    const std::string& key = std::get<Pinned>(state).key;
    const auto count = pinnedCounts_.find(key);
    const std::int64_t c = count == pinnedCounts_.end() ? 1 : count->second;
    // With a count of 3 the key stays pinned at 2; with 1 it is erased. A missing count is read as
    // 1, so the end iterator is never dereferenced. The makeRoom pass that follows sees the
    // reduced set of pins.
    if (c <= 1) {
        pinnedCounts_.erase(key);
    } else {
        count->second = c - 1;
    }
    (void)store_.makeRoom(0, pinnedKeys(), now_());
}

std::set<std::string> QORVideoDiskCache::pinnedKeys() const {
    std::set<std::string> keys;
    for (const auto& [key, count] : pinnedCounts_) {
        if (count >= 1) keys.insert(key);
    }
    return keys;
}

// A new download needs the store to make room and the disk to keep its free minimum. An unknown
// capacity counts as enough. With a minimum of 500 and 300 free, the unpinned copies are removed
// and the space is measured once more: 650 allows the download, 400 refuses it.
bool QORVideoDiskCache::canStartTransfer() {
    if (!store_.makeRoom(0, pinnedKeys(), now_())) return false;
    const auto free = availableCapacity_();
    if (!free) return true;
    if (*free < configuration_.minimumFreeDiskBytes) {
        store_.removeAll(pinnedKeys());
        const auto again = availableCapacity_();
        return !again || *again >= configuration_.minimumFreeDiskBytes;
    }
    return true;
}

// Begins one attempt, the first or a retry, within the same generation. When no task can be made,
// transfer.task is left null and no event will follow, so each caller has to check it and finish
// the transfer.
void QORVideoDiskCache::startTransfer(Transfer& transfer, bool useResumeData) {
    // Bytes of an earlier attempt are not the ones the new one writes: whoever plays them fails once.
    if (transfer.arriving) {
        transfer.arriving->fail();
        transfer.arriving.reset();
    }
    std::shared_ptr<QORVideoTransferTask> task;
    bool resumed = false;
    if (useResumeData) {
        if (auto data = store_.loadResumeData(transfer.key)) {
            // The factory may return null for the saved data; the code below then builds an
            // ordinary request, and the attempt does not count as resumed.
            task = transferFactory_->makeDownloadTask(*data);
            resumed = task != nullptr;
        }
    }
    if (!task) {
        platform::HttpRequest request;
        request.url = transfer.sourceURL.absoluteString();
        request.timeoutSeconds = kRequestTimeoutSeconds;
        request.headers.set("Accept", "video/*");
        // The validators let the source answer 304 instead of sending the body again. Empty ones
        // are left out. A retry that has reset staleEntry sends none and so asks for the full
        // video.
        if (transfer.staleEntry) {
            if (transfer.staleEntry->eTag && !transfer.staleEntry->eTag->empty()) {
                request.headers.set("If-None-Match", *transfer.staleEntry->eTag);
            }
            if (transfer.staleEntry->lastModified && !transfer.staleEntry->lastModified->empty()) {
                request.headers.set("If-Modified-Since", *transfer.staleEntry->lastModified);
            }
        }
        task = transferFactory_->makeDownloadTask(request);
    }
    transfer.resumed = resumed;
    // Replacing the task also retires the previous attempt: currentTransfer compares task
    // identifiers, so that attempt's late events no longer match.
    transfer.task = task;
    if (!task) return;
    // The context is registered before resume(), because an event without one is dropped.
    taskContexts_[task->taskIdentifier()] = TaskContext{transfer.key, transfer.generation};
    task->resume();
}

// Refuses anything but a non-empty regular file, without following links. The free space must
// cover the file plus the minimum: 80 MB with a minimum of 200 MB needs 280 MB. With 250 MB free,
// unpinned copies are removed and the space is measured again.
bool QORVideoDiskCache::hasRoom(const std::filesystem::path& file) {
    const auto attributes = store_.fileManager()->attributes(file, platform::LinkOption::doNotFollow);
    if (!attributes || attributes->type != platform::FileType::regular || attributes->size < 1) return false;
    const std::int64_t needed = attributes->size + configuration_.minimumFreeDiskBytes;
    const auto free = availableCapacity_();
    if (!free) return true;
    if (*free < needed) {
        store_.removeAll(pinnedKeys());
        const auto again = availableCapacity_();
        return !again || *again >= needed;
    }
    return true;
}

// The caller is held until the state queue has dealt with the file. A call already on that queue
// runs directly, since a sync there would wait for itself.
void QORVideoDiskCache::transferDidFinishDownloading(std::int64_t taskIdentifier, const std::filesystem::path& location,
                                                     const std::optional<platform::HttpResponse>& response) {
    // The file is gone once this returns, so it is handled before returning.
    if (stateQueue_->isCurrent()) {
        handleDownloadFinished(taskIdentifier, location, response);
    } else {
        stateQueue_->sync([&] { handleDownloadFinished(taskIdentifier, location, response); });
    }
}

void QORVideoDiskCache::transferDidComplete(std::int64_t taskIdentifier,
                                            const std::optional<platform::URLError>& error) {
    // Queued behind the handling of the finished file on the same serial queue, so the verdict is
    // in taskOutcomes_ when this runs.
    stateQueue_->async([weak = weak_from_this(), taskIdentifier, error] {
        if (auto self = weak.lock()) self->handleTaskCompleted(taskIdentifier, error);
    });
}

void QORVideoDiskCache::transferDidWriteData(std::int64_t taskIdentifier, const std::filesystem::path& partialFile,
                                             const std::filesystem::path& completeFile, std::int64_t bytesWritten,
                                             std::optional<std::int64_t> bytesExpected) {
    // The body's file is opened here, before the task's next event can move or remove it.
    const auto handle = [&] {
        handleWriteData(taskIdentifier, partialFile, completeFile, bytesWritten, bytesExpected);
    };
    if (stateQueue_->isCurrent()) {
        handle();
    } else {
        stateQueue_->sync(handle);
    }
}

void QORVideoDiskCache::handleWriteData(std::int64_t taskIdentifier, const std::filesystem::path& partialFile,
                                        const std::filesystem::path& completeFile, std::int64_t bytesWritten,
                                        std::optional<std::int64_t> bytesExpected) {
    const auto context = taskContexts_.find(taskIdentifier);
    if (context == taskContexts_.end()) return;
    const auto transfer = currentTransfer(context->second, taskIdentifier);
    if (!transfer) return;
    // The file is opened once per task. If neither path opens, arriving stays empty for the rest
    // of the task and the waiters are answered at the finish instead.
    if (transfer->arrivingTask != taskIdentifier) {
        transfer->arrivingTask = taskIdentifier;
        // A body that came whole at once may be in place already; the task's next event moves it no sooner.
        transfer->arriving = platform::media::ArrivingMedia::open(partialFile);
        if (!transfer->arriving) transfer->arriving = platform::media::ArrivingMedia::open(completeFile);
    }
    if (!transfer->arriving) return;
    transfer->arriving->arrived(bytesWritten, bytesExpected);
    for (auto& [id, waiter] : transfer->subscribers) answerArriving(*transfer, waiter);
}

// Gives a streaming waiter its one answer, the source URL together with the arriving media. The
// answered flag keeps later progress reports and finishTransfer from calling the completion again.
void QORVideoDiskCache::answerArriving(const Transfer& transfer, Waiter& waiter) const {
    if (!waiter.streams || waiter.answered || !transfer.arriving) return;
    waiter.answered = true;
    deliver({.url = transfer.sourceURL, .arriving = transfer.arriving}, waiter.box, waiter.completion);
}

// The generation rules out events meant for an earlier transfer under this key, and the task
// identifier rules out an earlier attempt of the same transfer.
std::shared_ptr<QORVideoDiskCache::Transfer> QORVideoDiskCache::currentTransfer(const TaskContext& context,
                                                                                std::int64_t taskIdentifier) const {
    const auto it = transfers_.find(context.key);
    if (it == transfers_.end() || it->second->generation != context.generation || !it->second->task ||
        it->second->task->taskIdentifier() != taskIdentifier) {
        return nullptr;
    }
    return it->second;
}

// Records a verdict without ending the transfer. stored means a copy is in place, notKept sends
// players to the source while the next ask may try again, and failed can be remembered for a
// while. A missing response counts as failed.
void QORVideoDiskCache::handleDownloadFinished(std::int64_t taskIdentifier, const std::filesystem::path& location,
                                               const std::optional<platform::HttpResponse>& response) {
    const auto context = taskContexts_.find(taskIdentifier);
    if (context == taskContexts_.end()) return;
    const auto transfer = currentTransfer(context->second, taskIdentifier);
    if (!transfer || !response) {
        taskOutcomes_[taskIdentifier] = Outcome::failed;
        return;
    }
    Outcome outcome = Outcome::failed;
    // A 304 brings no body, so the old copy is checked again before its dates are renewed. If it
    // no longer passes, it is removed and the verdict stays failed, which leads to a retry without
    // validators. A 304 without a stale entry is also failed.
    if (response->statusCode == 304 && transfer->staleEntry) {
        const Date n = now_();
        if (store_.isValid(*transfer->staleEntry, transfer->expectedSHA256)) {
            auto refreshed = *transfer->staleEntry;
            refreshed.createdAt = n;
            refreshed.lastAccessAt = n;
            // At least one second ahead: a timeToLive of 0 gives n + 1, so the renewed entry is
            // not expired at the moment it is written.
            refreshed.expiresAt = n.addingTimeInterval(std::max(configuration_.timeToLive, 1.0));
            outcome = store_.writeEntry(refreshed, transfer->key) ? Outcome::stored : Outcome::notKept;
        } else {
            store_.remove(transfer->key);
        }
    } else if (response->statusCode >= 200 && response->statusCode <= 299) {
        // hasRoom comes first, so without space no commit is tried. A 2xx body that cannot be
        // stored ends as notKept, while a status such as 404 keeps failed.
        const bool stored =
            hasRoom(location) && store_.commitDownload(transfer->key, transfer->sourceURL, location, *response,
                                                       transfer->expectedSHA256, now_(), pinnedKeys());
        outcome = stored ? Outcome::stored : Outcome::notKept;
    }
    taskOutcomes_[taskIdentifier] = outcome;
}

// Retries or finishes the transfer. A transfer makes at most two attempts, because only one
// without a stale entry starts from resume data and each retry uses neither. For example, a
// resumed attempt answered with 416 starts again from zero; if that gets a 404, it ends as failed.
void QORVideoDiskCache::handleTaskCompleted(std::int64_t taskIdentifier,
                                            const std::optional<platform::URLError>& error) {
    const auto context = taskContexts_.find(taskIdentifier);
    if (context == taskContexts_.end()) return;
    // Copied because the entry is erased next and the iterator would no longer be valid.
    const TaskContext ctx = context->second;
    taskContexts_.erase(context);
    Outcome outcome = Outcome::failed;
    if (const auto found = taskOutcomes_.find(taskIdentifier); found != taskOutcomes_.end()) {
        outcome = found->second;
        taskOutcomes_.erase(found);
    }
    const bool stored = outcome == Outcome::stored;
    const auto transfer = currentTransfer(ctx, taskIdentifier);
    if (!transfer) return;
    const bool anyoneWaits = !transfer->subscribers.empty();
    if (error) {
        if (error->resumeData) {
            store_.saveResumeData(*error->resumeData, transfer->key);
            // A body over the cap is never resumed: its partial body goes with the data that names it.
            if (error->code == platform::URLError::Code::dataLengthExceedsMaximum)
                store_.removeResumeData(transfer->key);
        }
        // An error on a resumed attempt earns one fresh start while someone waits. The resume data
        // goes first, including any saved just above, so it cannot be picked up again.
        if (transfer->resumed && !transfer->retriedWithoutResume && anyoneWaits) {
            transfer->retriedWithoutResume = true;
            store_.removeResumeData(transfer->key);
            startTransfer(*transfer, false);
            if (!transfer->task) finishTransfer(*transfer, Outcome::notKept);
            return;
        }
        if (error->codeValue() == kCannotWriteToFile || error->codeValue() == kDecodingFailedMidStream) {
            store_.removeAll(pinnedKeys());
        }
        // A resumed attempt's failure may be the resume's alone (a range the source no longer serves).
        finishTransfer(*transfer, isSourceFailure(*error) && !transfer->resumed ? Outcome::failed : Outcome::notKept);
        return;
    }
    if (stored) {
        finishTransfer(*transfer, Outcome::stored);
    } else if (transfer->staleEntry && !transfer->retriedWithoutValidators && anyoneWaits) {
        transfer->retriedWithoutValidators = true;
        // Without the entry, the retry sends no validators, and this branch cannot be taken a
        // second time.
        transfer->staleEntry.reset();
        store_.remove(transfer->key);
        startTransfer(*transfer, false);
        if (!transfer->task) finishTransfer(*transfer, Outcome::notKept);
    } else if (transfer->resumed && !transfer->retriedWithoutResume && anyoneWaits) {
        transfer->retriedWithoutResume = true;
        store_.removeResumeData(transfer->key);
        startTransfer(*transfer, false);
        if (!transfer->task) finishTransfer(*transfer, Outcome::notKept);
    } else {
        finishTransfer(*transfer, outcome == Outcome::failed && transfer->resumed ? Outcome::notKept : outcome);
    }
}

// Closes the transfer and settles its waiters. If the key now belongs to another generation,
// nothing is done.
void QORVideoDiskCache::finishTransfer(const Transfer& transfer, Outcome outcome) {
    const auto it = transfers_.find(transfer.key);
    if (it == transfers_.end() || it->second->generation != transfer.generation) return;
    // Holds the transfer alive past the erase, since the parameter may refer to the same object.
    const auto finished = it->second;
    transfers_.erase(it);
    const Date n = now_();
    std::optional<URL> file;
    if (outcome == Outcome::stored) {
        // The file is handed out only if a lookup finds it fresh. Otherwise the waiters get the
        // source URL, with no failure noted.
        const auto lookup = store_.lookup(finished->key, finished->sourceURL, finished->expectedSHA256, n);
        if (const auto* fresh = std::get_if<QORVideoDiskStore::Fresh>(&lookup)) {
            file = URL::fileURL(fresh->fileURL.string());
        }
    }
    std::optional<std::string> failure;
    if (outcome == Outcome::failed) failure = kFetchFailedDescription;
    // An undecodable report outweighs even a stored verdict: the new copy is deleted and the
    // report becomes the failure that waiters hear.
    if (finished->undecodable) {
        store_.remove(finished->key);
        store_.removeResumeData(finished->key);
        file.reset();
        failure = finished->undecodable;
    }
    if (failure) rememberFailure(finished->key, *failure, n);
    // Whoever plays the arriving bytes plays a whole, verified video only when it is the copy committed.
    if (finished->arriving) {
        if (file) {
            finished->arriving->complete();
        } else {
            finished->arriving->fail();
        }
    }
    for (auto& [id, waiter] : finished->subscribers) {
        // The subscription ends with the transfer. Where a file exists, a pin takes its place
        // under the same id, so a later cancel releases the copy; otherwise there is nothing left
        // to cancel.
        requests_.erase(id);
        if (waiter.answered) {
            // Heard its answer already; it holds the committed copy as any asker of it does.
            if (file) {
                ++pinnedCounts_[finished->key];
                requests_[id] = Pinned{finished->key};
            }
            continue;
        }
        if (file) {
            // Each waiter now holds the copy as a lookup would have handed it.
            ++pinnedCounts_[finished->key];
            requests_[id] = Pinned{finished->key};
            deliver({.url = *file}, waiter.box, waiter.completion);
        } else if (failure) {
            deliver({.url = finished->sourceURL, .failure = failure}, waiter.box, waiter.completion);
        } else {
            deliver({.url = finished->sourceURL}, waiter.box, waiter.completion);
        }
    }
}

// The key is built from the URL and the digest, so both must match those of the ask. An unusable
// digest returns early, as such asks are never cached. A running download is not stopped and may
// store a copy afterwards.
void QORVideoDiskCache::removeCachedVideo(const URL& url, const std::optional<std::string>& expectedSHA256) {
    const auto sha = video_cache::normalizedSHA256(expectedSHA256);
    if (expectedSHA256 && !sha) return;
    stateQueue_->async([weak = weak_from_this(), key = video_cache::cacheKey(url, sha)] {
        auto self = weak.lock();
        if (!self) return;
        self->store_.remove(key);
        self->store_.removeResumeData(key);
    });
}

void QORVideoDiskCache::reportUndecodableVideo(const URL& url, const std::optional<std::string>& expectedSHA256,
                                               const std::string& description) {
    const auto sha = video_cache::normalizedSHA256(expectedSHA256);
    if (expectedSHA256 && !sha) return;
    stateQueue_->async([weak = weak_from_this(), key = video_cache::cacheKey(url, sha), description] {
        auto self = weak.lock();
        if (!self) return;
        // Bytes still arriving are the source's: what their download brings is not kept.
        if (const auto running = self->transfers_.find(key); running != self->transfers_.end()) {
            // Only marked here; finishTransfer, or cancelRequest when the last waiter leaves, acts
            // on it.
            running->second->undecodable = description;
            return;
        }
        // Bytes that still match the digest taken when they were stored are the source's; any others were spoilt
        // on this disk, and a new download may decode.
        const bool sourcesBytes = self->store_.holdsIntactCopy(key);
        // The intact check has to come before this removal, as it needs the copy. If the copy was
        // spoilt, nothing is remembered and the next ask can download at once; if it was intact,
        // asks get the source URL with this description until the failure expires.
        self->store_.remove(key);
        self->store_.removeResumeData(key);
        if (sourcesBytes) self->rememberFailure(key, description, self->now_());
    });
}

}  // namespace qor
