#include "qor/platform/http/HttpSession.h"

#include <curl/curl.h>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "qor/platform/files/OpenFolder.h"
#include "qor/platform/http/DownloadFile.h"
#include "qor/platform/http/HttpRequestChecks.h"
#include "qor/platform/http/HttpResumeData.h"
#include "qor/platform/http/HttpSessionImpl.h"
#include "qor/platform/http/HttpTransfer.h"
#include "qor/platform/runtime/Clock.h"
#include "qor/platform/runtime/DispatchQueue.h"
#include "qor/platform/runtime/Once.h"
#include "qor/platform/runtime/TaskContext.h"
#include "qor/platform/runtime/WorkerPool.h"

namespace qor::platform {

using detail::DownloadState;
using detail::kSendDone;
using detail::kSendPending;
using detail::kSendSleeping;
using detail::steadyNanos;

namespace {

// Hosts whose connections, as many as the per-host limit allows, stay open for the next burst of transfers.
constexpr long kKeptHosts = 4;

// The blocking send's wait on its transfer's word (see kSendPending).
void waitUntilDone(std::atomic<std::uint32_t>& word) {
    static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t));
    std::uint32_t seen = kSendPending;
    if (!word.compare_exchange_strong(seen, kSendSleeping, std::memory_order_acquire) && seen == kSendDone) return;
    while (word.load(std::memory_order_acquire) != kSendDone) {
        ::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), FUTEX_WAIT_PRIVATE, kSendSleeping, nullptr,
                  nullptr, 0U);
    }
}

// Wakes the sender only when it sleeps: one that drives its own transfer sees the word as it returns.
void markDone(std::atomic<std::uint32_t>& word) {
    if (word.exchange(kSendDone, std::memory_order_acq_rel) == kSendSleeping) {
        ::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0U);
    }
}

// Set by CallerWaitsScope.
thread_local bool tlsCallerWaits = false;

}  // namespace

HttpSession::Impl::Impl(Configuration config) : configuration(std::move(config)) {
    static std::once_flag globalInit;
    std::call_once(globalInit, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    if (!configuration.delegateQueue) {
        configuration.delegateQueue = DispatchQueue::makeSerial(configuration.label + ".delegate");
    }
    multi = curl_multi_init();
    curl_multi_setopt(multi, CURLMOPT_MAX_HOST_CONNECTIONS, std::max(1L, configuration.maxConnectionsPerHost));
    // libcurl's own bound on kept connections is four per transfer it holds at the moment, so as a burst of
    // transfers drains to one its connections beyond four are closed, and the next burst connects anew. Room
    // instead for a full set of connections to each of the few hosts a session talks to.
    curl_multi_setopt(multi, CURLMOPT_MAXCONNECTS, std::max(1L, configuration.maxConnectionsPerHost) * kKeptHosts);
    share = curl_share_init();
    curl_share_setopt(share, CURLSHOPT_LOCKFUNC, &Impl::lockShare);
    curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, &Impl::unlockShare);
    curl_share_setopt(share, CURLSHOPT_USERDATA, this);
    // Connections and DNS answers are shared through the multi handle; TLS sessions need the share.
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
}

HttpSession::Impl::~Impl() {
    // Before the share, which refuses to go while handles use it.
    easyPool.clear();
    retiredEasy.clear();
    spareEasy.reset();
    curl_multi_cleanup(multi);
    curl_share_cleanup(share);
}

void HttpSession::Impl::lockShare(CURL*, curl_lock_data, curl_lock_access, void* user) {
    static_cast<Impl*>(user)->shareMutex.lock();
}

void HttpSession::Impl::unlockShare(CURL*, curl_lock_data, void* user) {
    static_cast<Impl*>(user)->shareMutex.unlock();
}

void HttpSession::Impl::startThread() {
    thread = std::thread([this] { run(); });
}

void HttpSession::Impl::stop() {
    Wake wake = Wake::none;
    {
        std::lock_guard lock(mutex);
        stopping = true;
        wake = wakeSessionThreadLocked();
    }
    wakeDriver(wake);
    curl_multi_wakeup(multi);
    if (thread.joinable()) thread.join();
}

// ---- any thread ---------------------------------------------------------------------------------

std::shared_ptr<HttpTransfer> HttpSession::Impl::makeTransfer(HttpRequest&& request,
                                                              std::shared_ptr<DispatchQueue> queue) {
    // Made around the request: a default request assigned over would be built only to be replaced.
    auto transfer = std::allocate_shared<HttpTransfer>(detail::TransferAllocator<HttpTransfer>(), std::move(request));
    transfer->session = weak_from_this();
    transfer->queue = std::move(queue);
    transfer->clock = Clock::current();
    transfer->startClockNanos = transfer->clock->uptimeNanos();
    transfer->submittedNanos = steadyNanos();
    return transfer;
}

auto HttpSession::Impl::submit(const std::shared_ptr<HttpTransfer>& transfer, bool mayDrive) -> Submitted {
    activeCount.fetch_add(1, std::memory_order_relaxed);
    Submitted answer = Submitted::refused;
    Wake wake = Wake::none;
    {
        std::lock_guard lock(mutex);
        if (!stopping) {
            pendingAdds.push_back(transfer);
            answer = Submitted::queued;
            if (!driving && mayDrive) {
                driving = true;
                answer = Submitted::drive;
            } else {
                wake = wakeNeededLocked();
            }
        }
    }
    if (answer == Submitted::refused) {
        finishUnstarted(transfer);
    } else {
        wakeDriver(wake);
    }
    return answer;
}

bool HttpSession::Impl::claimIdleDriver() {
    std::lock_guard lock(mutex);
    if (stopping || driving || hasDriverWorkLocked()) return false;
    driving = true;
    return true;
}

auto HttpSession::Impl::wakeNeededLocked() -> Wake {
    if (!driving) return wakeSessionThreadLocked();
    if (wakeSent) return Wake::none;
    wakeSent = true;
    return Wake::poller;
}

auto HttpSession::Impl::wakeSessionThreadLocked() -> Wake {
    // Awake, the thread takes the lock before it sleeps again and then sees what changed under it.
    return std::exchange(threadAsleep, false) ? Wake::sessionThread : Wake::none;
}

void HttpSession::Impl::wakeDriver(Wake wake) {
    if (wake == Wake::poller) {
        curl_multi_wakeup(multi);
    } else if (wake == Wake::sessionThread) {
        threadWakeWord.fetch_add(1, std::memory_order_release);
        ::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&threadWakeWord), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr,
                  0U);
    }
}

void HttpSession::Impl::requestCancel(CancelRequest request) {
    std::unique_lock lock(mutex);
    if (stopping) {
        lock.unlock();
        // The stopping session completes every transfer itself, without resume data.
        if (request.resumeCallback) {
            post(request.transfer, [cb = std::move(request.resumeCallback)] { cb(std::nullopt); });
        }
        return;
    }
    pendingCancels.push_back(std::move(request));
    const Wake wake = wakeNeededLocked();
    lock.unlock();
    wakeDriver(wake);
}

void HttpSession::Impl::post(const std::shared_ptr<HttpTransfer>& transfer, std::function<void()> job) {
    if (transfer->queue) {
        transfer->queue->async(std::move(job));
    } else {
        job();
    }
}

TransferOutcome HttpSession::Impl::cancelledOutcome(const HttpTransfer& transfer) {
    TransferOutcome outcome;
    outcome.error = URLError::make(URLError::Code::cancelled, transfer.request.url);
    return outcome;
}

// ---- HttpTransfer / HttpTask ----------------------------------------------------------------------

void detail::HttpTransfer::cancel(std::function<void(std::optional<Bytes>)> resumeCallback) {
    auto owner = session.lock();
    if (!owner) {
        // The session is gone and has completed every transfer.
        if (resumeCallback && queue) queue->async([cb = std::move(resumeCallback)] { cb(std::nullopt); });
        return;
    }
    if (completed.load(std::memory_order_acquire)) {
        if (resumeCallback) owner->post(shared_from_this(), [cb = std::move(resumeCallback)] { cb(std::nullopt); });
        return;
    }
    HttpSession::Impl::CancelRequest request;
    request.transfer = shared_from_this();
    request.wantsResumeData = static_cast<bool>(resumeCallback);
    request.resumeCallback = std::move(resumeCallback);
    owner->requestCancel(std::move(request));
}

std::uint64_t HttpTask::identifier() const { return transfer_ ? transfer_->id : 0; }

void HttpTask::cancel() const {
    if (transfer_) transfer_->cancel(nullptr);
}

void HttpTask::cancelProducingResumeData(std::function<void(std::optional<Bytes>)> callback) const {
    if (!transfer_) return;
    if (!callback) callback = [](std::optional<Bytes>) {};
    transfer_->cancel(std::move(callback));
}

// ---- HttpSession ----------------------------------------------------------------------------------

HttpSession& HttpSession::shared() { return processSingleton<HttpSession>(); }

void HttpSession::setLoopbackOnly(bool loopbackOnly) { detail::restrictToLoopback(loopbackOnly); }

bool HttpSession::loopbackOnly() { return detail::restrictedToLoopback(); }

HttpSession::HttpSession(Configuration configuration) : impl_(std::make_shared<Impl>(std::move(configuration))) {
    impl_->startThread();
}

HttpSession::~HttpSession() { impl_->stop(); }

const HttpSession::Configuration& HttpSession::configuration() const { return impl_->configuration; }

std::size_t HttpSession::activeTransferCount() const { return impl_->activeCount.load(std::memory_order_relaxed); }

HttpResult HttpSession::send(HttpRequest request) {
    // Kept alive for the call: a caller that drives must never find the session's state gone.
    const auto impl = impl_;
    auto origin = detail::validateRequest(request);
    if (!origin) return std::unexpected(std::move(origin.error()));

    // On this stack: the completing thread writes the outcome, then wakes this one through the transfer's word,
    // and touches nothing of this frame after.
    std::optional<TransferOutcome> received;
    auto transfer = impl->makeTransfer(std::move(request), nullptr);
    transfer->origin = std::move(*origin);
    transfer->onComplete = TransferCompletion::of<TransferOutcome&&>(
        [into = &received, word = &transfer->blockingDone](TransferOutcome&& outcome) {
            into->emplace(std::move(outcome));
            markDone(*word);
        });

    CancellationWaker waker([weak = std::weak_ptr<HttpTransfer>(transfer)] {
        if (auto target = weak.lock()) target->cancel(nullptr);
    });
    if (waker.cancelledAtStart()) {
        return std::unexpected(URLError::make(URLError::Code::cancelled, transfer->request.url));
    }
    // When nobody is driving, this thread runs the transfer itself: no hand-off to the session thread and
    // back, which is most of a small request's cost on a fast network.
    if (impl->submit(transfer, true) == Impl::Submitted::drive) impl->drive(transfer->blockingDone);

    if (transfer->blockingDone.load(std::memory_order_acquire) != kSendDone) {
        BlockingScope blocking;
        waitUntilDone(transfer->blockingDone);
    }
    if (received->error) return std::unexpected(std::move(*received->error));
    return std::move(received->response);
}

namespace {

// A download whose partial file cannot be made fails before anything is sent.
void holdFile(HttpTransfer& transfer, std::expected<detail::SharedOrigin, URLError>& origin,
              std::expected<DownloadFile, URLError::Code> file) {
    if (file) {
        transfer.download->file = std::move(*file);
    } else {
        origin = std::unexpected(
            URLError::make(file.error(), transfer.request.url, transfer.download->destination.string()));
    }
}

void prepareDownload(HttpTransfer& transfer, std::filesystem::path destination, HttpDownloadHandlers handlers) {
    transfer.onComplete = TransferCompletion::of(std::move(handlers.completion));
    transfer.download = std::make_unique<DownloadState>();
    transfer.download->destination = std::move(destination);
    transfer.download->progress = std::make_shared<detail::ProgressChannel>();
    transfer.download->progress->callback = std::move(handlers.progress);
}

}  // namespace

HttpTask HttpSession::startChecked(std::shared_ptr<detail::HttpTransfer> transfer,
                                   std::expected<detail::SharedOrigin, URLError> origin) {
    if (origin) {
        transfer->origin = std::move(*origin);
        impl_->submit(transfer);
    } else {
        // Refused before sending; the completion still runs later, on its queue.
        impl_->activeCount.fetch_add(1, std::memory_order_relaxed);
        impl_->deliverError(transfer, std::move(origin.error()));
    }
    return HttpTask(std::move(transfer));
}

HttpTask HttpSession::start(HttpRequest request, std::function<void(HttpResult)> completion,
                            std::shared_ptr<DispatchQueue> queue) {
    auto origin = detail::validateRequest(request);
    auto transfer =
        impl_->makeTransfer(std::move(request), queue ? std::move(queue) : impl_->configuration.delegateQueue);
    transfer->onComplete = TransferCompletion::of(std::move(completion));
    return startChecked(std::move(transfer), std::move(origin));
}

HttpTask HttpSession::startAwaited(HttpRequest request, std::function<void(HttpResult)> completion) {
    auto origin = detail::validateRequest(request);
    // No queue: the transfer's end runs its completion where it happens, never as a job of the pool.
    auto transfer = impl_->makeTransfer(std::move(request), nullptr);
    transfer->onComplete = TransferCompletion::of(std::move(completion));
    return startChecked(std::move(transfer), std::move(origin));
}

HttpSession::CallerWaitsScope::CallerWaitsScope() : previous_(std::exchange(tlsCallerWaits, true)) {}

HttpSession::CallerWaitsScope::~CallerWaitsScope() { tlsCallerWaits = previous_; }

HttpTask HttpSession::startOrDrive(HttpRequest request, std::function<void(HttpResult)> completion,
                                   std::shared_ptr<DispatchQueue> queue) {
    const auto impl = impl_;
    auto origin = detail::validateRequest(request);
    auto transfer = impl->makeTransfer(std::move(request), nullptr);
    // Only a thread that waits anyway, or a worker outside any serial queue's job, may wait for the network: a
    // queue's other jobs, the session's completions among them, are never held up behind a transfer. Nor while
    // the pool has jobs waiting for a thread: a burst of loads is starting, whose requests would pile onto this
    // thread and pass to the session thread mid-burst once its own ends, and the pool would start a thread in
    // its place. A task cancelled already sends nothing, as start() under it would not.
    const bool mayWait =
        tlsCallerWaits || (DispatchQueue::global()->isCurrent() && !WorkerPool::shared().hasWaitingJobs());
    if (!origin || !mayWait || this_task::isCancelled() || !impl->claimIdleDriver()) {
        transfer->queue = queue ? std::move(queue) : impl->configuration.delegateQueue;
        transfer->onComplete = TransferCompletion::of(std::move(completion));
        return startChecked(std::move(transfer), std::move(origin));
    }
    // As send(): the outcome lands on this stack, and the completion runs once the role is given up, so that a
    // next request it starts finds the session idle again.
    std::optional<TransferOutcome> received;
    transfer->origin = std::move(*origin);
    transfer->onComplete = TransferCompletion::of<TransferOutcome&&>(
        [into = &received, word = &transfer->blockingDone](TransferOutcome&& outcome) {
            into->emplace(std::move(outcome));
            markDone(*word);
        });
    // Registered once the role is held: a cancellation from here on reaches the transfer through the driver, and
    // one that came before is taken up by its first round.
    std::optional<CancellationWaker> waker;
    waker.emplace([weak = std::weak_ptr<HttpTransfer>(transfer)] {
        if (auto target = weak.lock()) target->cancel(nullptr);
    });
    if (waker->cancelledAtStart()) transfer->cancel(nullptr);
    impl->activeCount.fetch_add(1, std::memory_order_relaxed);
    {
        std::lock_guard lock(impl->mutex);
        impl->pendingAdds.push_back(transfer);
    }
    impl->drive(transfer->blockingDone);
    if (transfer->blockingDone.load(std::memory_order_acquire) != kSendDone) {
        // The session stopped under the driver: it completes the transfer itself.
        BlockingScope blocking;
        waitUntilDone(transfer->blockingDone);
    }
    waker.reset();
    TransferCompletion::of(std::move(completion))(std::move(*received));
    return HttpTask(std::move(transfer));
}

HttpTask HttpSession::download(HttpRequest request, std::filesystem::path destination, HttpDownloadHandlers handlers,
                               std::shared_ptr<DispatchQueue> queue) {
    auto origin = detail::validateRequest(request);
    auto transfer =
        impl_->makeTransfer(std::move(request), queue ? std::move(queue) : impl_->configuration.delegateQueue);
    prepareDownload(*transfer, std::move(destination), std::move(handlers));
    if (origin) holdFile(*transfer, origin, DownloadFile::create(transfer->download->destination));
    return startChecked(std::move(transfer), std::move(origin));
}

HttpTask HttpSession::download(HttpRequest request, const OpenFolder& folder, std::string name,
                               HttpDownloadHandlers handlers, std::shared_ptr<DispatchQueue> queue) {
    auto origin = detail::validateRequest(request);
    auto transfer =
        impl_->makeTransfer(std::move(request), queue ? std::move(queue) : impl_->configuration.delegateQueue);
    prepareDownload(*transfer, folder.path() / name, std::move(handlers));
    if (origin) holdFile(*transfer, origin, DownloadFile::create(folder, name));
    return startChecked(std::move(transfer), std::move(origin));
}

HttpTask HttpSession::resumeDownload(const Bytes& resumeData, std::filesystem::path destination,
                                     HttpDownloadHandlers handlers, std::shared_ptr<DispatchQueue> queue) {
    auto data = HttpResumeData::decode(resumeData);
    HttpRequest request;
    std::expected<detail::SharedOrigin, URLError> origin =
        std::unexpected(URLError::make(URLError::Code::unknown, {}, "the resume data is not valid"));
    if (data) {
        request.url = data->url;
        request.headers = data->headers;
        request.timeoutSeconds = data->timeoutSeconds;
        request.resourceTimeoutSeconds = data->resourceTimeoutSeconds;
        request.maxResponseBytes = data->maxResponseBytes;
        request.followRedirects = data->followRedirects;
        origin = detail::validateRequest(request);
        request.headers.set("Range", "bytes=" + std::to_string(data->offset) + "-");
        request.headers.set("If-Range", !data->entityTag.empty() ? data->entityTag : data->lastModified);
    }
    auto transfer =
        impl_->makeTransfer(std::move(request), queue ? std::move(queue) : impl_->configuration.delegateQueue);
    prepareDownload(*transfer, std::move(destination), std::move(handlers));
    if (origin) {
        auto file = DownloadFile::openPartial(transfer->download->destination.parent_path(), data->partialFileName,
                                              data->offset);
        if (file) {
            transfer->download->file = std::move(*file);
            transfer->download->resumeFrom = std::move(*data);
        } else {
            origin = std::unexpected(URLError::make(file.error(), transfer->request.url, data->partialFileName));
        }
    }
    return startChecked(std::move(transfer), std::move(origin));
}

}  // namespace qor::platform
