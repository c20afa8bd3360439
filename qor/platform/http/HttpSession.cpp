#include "qor/platform/http/HttpSession.h"

#include <curl/curl.h>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <limits>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "qor/platform/files/OpenFolder.h"
#include "qor/platform/http/DownloadFile.h"
#include "qor/platform/http/HttpRequestChecks.h"
#include "qor/platform/http/HttpResumeData.h"
#include "qor/platform/http/HttpTransfer.h"
#include "qor/platform/runtime/Clock.h"
#include "qor/platform/runtime/DispatchQueue.h"
#include "qor/platform/runtime/Once.h"
#include "qor/platform/runtime/TaskContext.h"
#include "qor/platform/runtime/WorkerPool.h"

namespace qor::platform {

using detail::DownloadState;
using detail::EasyHandle;
using detail::HttpTransfer;
using detail::kSendDone;
using detail::kSendPending;
using detail::kSendSleeping;
using detail::steadyNanos;
using detail::TransferCompletion;
using detail::TransferOutcome;

namespace {

constexpr std::size_t kEasyPoolLimit = 64;
// Handles of ended transfers wait for the driver's next idle moment to be freed, up to this many.
constexpr std::size_t kRetiredEasyLimit = 4;
// Upper bound of one wait of the driver while transfers run; it wakes earlier for work, cancellations and
// deadlines. Looking again now and then keeps a transfer that libcurl parked for a connection slot (after
// a redirect to another host) from waiting long for a wake-up that never comes.
constexpr long kBusyPollMillis = 100;
// How long a completion may wait for others while transfers still run, so that a burst of them reaches its queue
// in one hand-off, one wake-up of the queue's thread, instead of one each. Short beside any network round trip.
constexpr std::int64_t kCompletionHoldNanos = 1'000'000;
// Beyond this many, gathered completions grow their list as they come.
constexpr std::size_t kGatheredReserveLimit = 64;
// Origins with nothing running or waiting keep their entry (and its key and line) for the next transfer, up to
// this many; a process talks to a handful of hosts over and over.
constexpr std::size_t kIdleOriginLimit = 32;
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

// libcurl before 8.2 keeps a pointer to the last header of a handle's previous transfer after freeing it, and an
// answer whose first header line is folded then reads freed memory (curl issue 11101). There every transfer gets
// a fresh handle; connections are reused all the same, through the multi handle.
bool canReuseEasyHandles() {
    static const bool reusable = curl_version_info(CURLVERSION_NOW)->version_num >= 0x080200;
    return reusable;
}

}  // namespace

struct HttpSession::Impl : std::enable_shared_from_this<HttpSession::Impl> {
    struct CancelRequest {
        std::shared_ptr<HttpTransfer> transfer;
        std::function<void(std::optional<Bytes>)> resumeCallback;
        bool wantsResumeData = false;
    };

    Configuration configuration;
    CURLM* multi = nullptr;
    CURLSH* share = nullptr;
    std::mutex shareMutex;
    std::thread thread;

    // Guards the hand-over lists and the driver role. The multi handle and everything marked "driver only"
    // belong to whichever thread holds the role: the session thread, or a thread blocked in send() that
    // found nobody driving and runs its own transfer (and any others) without a hand-off.
    mutable std::mutex mutex;
    // The session thread sleeps between its turns at the role on this word, which whoever wakes it bumps. A
    // condition variable would leave `mutex` marked contended after every wait, so that the thread's next unlock
    // made a system call each time, with nobody waiting.
    std::atomic<std::uint32_t> threadWakeWord{0};
    // Set by the session thread as it goes to sleep, cleared by the one that wakes it: later hand-overs, which the
    // thread sees once it takes the lock, need no second wake-up.
    bool threadAsleep = false;
    std::vector<std::shared_ptr<HttpTransfer>> pendingAdds;
    std::vector<CancelRequest> pendingCancels;
    bool driving = false;
    bool handedOver = false;
    // A wake-up has been sent to the driver since it last took the lists; later hand-overs need none.
    bool wakeSent = false;
    bool stopping = false;
    std::atomic<std::size_t> activeCount{0};

    // Driver only. Transfers of one origin beyond the connection limit wait here rather than in
    // libcurl, whose own waiting list can miss a wake-up when new transfers arrive while a slot frees.
    struct Origin {
        std::size_t active = 0;
        std::deque<std::shared_ptr<HttpTransfer>> waiting;
    };
    // In no order; each transfer knows its place (runningIndex), so taking one out is a swap with the last.
    std::vector<std::shared_ptr<HttpTransfer>> running;
    std::unordered_map<std::string, Origin> origins;
    // Transfers in the origins' waiting lines.
    std::size_t waitingCount = 0;
    // Shared texts, not copies: a slot is freed for nearly every transfer of a burst.
    std::vector<detail::SharedOrigin> freedOrigins;
    // The hand-over lists' other halves, swapped with them each round.
    std::vector<std::shared_ptr<HttpTransfer>> addsBatch;
    std::vector<CancelRequest> cancelsBatch;
    std::vector<std::unique_ptr<EasyHandle>> easyPool;
    // Where handles cannot be reused, making and freeing one is about a sixth of a small request's work. Both
    // happen while the driver would otherwise sleep waiting for the network: ended transfers' handles are freed
    // then, and one handle that no transfer has touched is made ready for the next one.
    std::vector<std::unique_ptr<EasyHandle>> retiredEasy;
    std::unique_ptr<EasyHandle> spareEasy;
    // A completion gathered for its queue: the callback and what it receives, with no job wrapped around each.
    struct Gathered {
        std::shared_ptr<DispatchQueue> queue;
        TransferCompletion callback;
        TransferOutcome outcome;
    };
    std::vector<Gathered> completions;
    // When the oldest of `completions` was gathered.
    std::int64_t completionsSinceNanos = 0;
    static thread_local Impl* tlsDriving;

    explicit Impl(Configuration config);
    ~Impl();

    static void lockShare(CURL*, curl_lock_data, curl_lock_access, void* user);
    static void unlockShare(CURL*, curl_lock_data, void* user);
    void startThread();
    void stop();

    // ---- any thread -----------------------------------------------------------------------------

    std::shared_ptr<HttpTransfer> makeTransfer(HttpRequest request, std::shared_ptr<DispatchQueue> queue);

    enum class Submitted { refused, queued, drive };
    // Hands a transfer to the driver. With `mayDrive`, a caller that finds nobody driving takes the role
    // itself (answer `drive`) and must then call drive().
    Submitted submit(const std::shared_ptr<HttpTransfer>& transfer, bool mayDrive = false);
    // Takes the driver role when nobody holds it and no transfer is in flight; the holder then submits and
    // drives. False when the session is stopping or busy.
    bool claimIdleDriver();

    enum class Wake { none, poller, sessionThread };
    Wake wakeNeededLocked();
    // Called with `mutex` held: whether the session thread sleeps and must be woken to look at the lists.
    Wake wakeSessionThreadLocked();
    void wakeDriver(Wake wake);

    // Drives as the role holder until `done` holds, then gives the role up, handing what is left to the
    // session thread. Returns early, without the role, when the session is stopping.
    void drive(const std::atomic<std::uint32_t>& done);
    // Called with `mutex` held by the role holder.
    bool hasDriverWorkLocked() const;

    void requestCancel(CancelRequest request);

    // Completes a transfer that never reached (or has left) libcurl. Runs without any session lock.
    void deliver(const std::shared_ptr<HttpTransfer>& transfer, TransferOutcome outcome);
    // Gathered completions are due while others still run once the oldest has waited its time; with nothing
    // running they go out as the role is given up.
    bool completionsDue() const;
    // Posts what was gathered. The wake-up of the delegate queue's thread is left to the returned handle, for a
    // caller that posts under `mutex`; dropping the handle wakes at once.
    QueueWake flushCompletions();
    void post(const std::shared_ptr<HttpTransfer>& transfer, std::function<void()> job);
    static TransferOutcome cancelledOutcome(const HttpTransfer& transfer);

    // ---- the driver ---------------------------------------------------------------------------------

    // The session thread: takes the driver role whenever work is waiting and nobody drives, gives it up
    // when nothing is left, and cancels everything when the session stops.
    void run();
    // One round of driving: take new transfers and cancellations, let libcurl work, complete what ended,
    // then wait for sockets, wake-ups or the next deadline. The wait is skipped once `done` holds, so a
    // caller driving for its own transfer returns as soon as that transfer completes.
    void driveOnce(const std::atomic<std::uint32_t>* done, std::optional<BlockingScope>* blocking = nullptr);
    void driveRound(const std::atomic<std::uint32_t>* done, std::optional<BlockingScope>* blocking);

    // Connection slots per origin, and the lines of transfers waiting for one.
    void admit(const std::shared_ptr<HttpTransfer>& transfer);
    void releaseSlot(HttpTransfer& transfer);
    // Starts waiting transfers in freed slots; answers whether any started.
    bool admitWaiting();
    // Takes a transfer that waits for a slot out of its line; false when it is not waiting.
    bool withdrawWaiting(const std::shared_ptr<HttpTransfer>& transfer);
    void finishUnstarted(const std::shared_ptr<HttpTransfer>& transfer);
    void shutdownAll();

    // The pool of libcurl handles.
    std::unique_ptr<EasyHandle> acquireEasy();
    // Runs just before the driver waits for sockets: frees ended transfers' handles and readies the next one.
    void tidyEasyHandles();
    void releaseEasy(HttpTransfer& transfer);

    // Gives an admitted transfer a handle and hands it to libcurl.
    void begin(const std::shared_ptr<HttpTransfer>& transfer);
    void deliverError(const std::shared_ptr<HttpTransfer>& transfer, URLError error);
    // Takes a running transfer out of libcurl; the caller completes it.
    std::shared_ptr<HttpTransfer> detach(HttpTransfer* raw);
    void processCancel(CancelRequest& request);
    void readMessages();
    // Fails transfers that went without progress for longer than their time limit; answers the
    // milliseconds until the next such deadline, or -1 when nothing is running.
    long expireIdle();
    // Completes a transfer that has left libcurl with `result`.
    void finish(const std::shared_ptr<HttpTransfer>& transfer, CURLcode result);
};

thread_local HttpSession::Impl* HttpSession::Impl::tlsDriving = nullptr;

namespace {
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

std::shared_ptr<HttpTransfer> HttpSession::Impl::makeTransfer(HttpRequest request,
                                                              std::shared_ptr<DispatchQueue> queue) {
    auto transfer = std::make_shared<HttpTransfer>();
    transfer->session = weak_from_this();
    transfer->request = std::move(request);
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

void HttpSession::Impl::drive(const std::atomic<std::uint32_t>& done) {
    // Entered at the first wait, not here: the request is on its way before the pool hands on deferred work.
    std::optional<BlockingScope> blocking;
    for (;;) {
        driveOnce(&done, &blocking);
        std::unique_lock lock(mutex);
        if (stopping || done.load(std::memory_order_acquire) == kSendDone) {
            // What the role holder gathered goes out before the role passes on, and under the lock (see run()).
            QueueWake completionsWake = flushCompletions();
            driving = false;
            const bool handOver = stopping || hasDriverWorkLocked();
            Wake wake = Wake::none;
            if (handOver) {
                handedOver = true;
                wake = wakeSessionThreadLocked();
            }
            // Both woken after the lock is let go, so that neither thread waits for it at once.
            lock.unlock();
            completionsWake.wake();
            wakeDriver(wake);
            return;
        }
    }
}

bool HttpSession::Impl::hasDriverWorkLocked() const {
    return !pendingAdds.empty() || !pendingCancels.empty() || !running.empty() || waitingCount != 0;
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

void HttpSession::Impl::deliver(const std::shared_ptr<HttpTransfer>& transfer, TransferOutcome outcome) {
    if (transfer->completed.exchange(true, std::memory_order_acq_rel)) return;
    activeCount.fetch_sub(1, std::memory_order_relaxed);
    auto callback = std::move(transfer->onComplete);
    if (!callback) return;
    if (!transfer->queue) {
        callback(std::move(outcome));
        return;
    }
    // The driver gathers completions and posts them together, one job per queue, in completion order;
    // the concurrent global queue gets them one by one.
    if (tlsDriving == this && transfer->queue->kind() != DispatchQueue::Kind::global) {
        if (completions.empty()) {
            completionsSinceNanos = steadyNanos();
            // Room for every transfer that may end before the list goes out, rather than growing it step by step.
            completions.reserve(std::min(running.size() + waitingCount + 1, kGatheredReserveLimit));
        }
        completions.push_back({transfer->queue, std::move(callback), std::move(outcome)});
    } else {
        transfer->queue->async(
            [callback = std::move(callback), outcome = std::move(outcome)]() mutable { callback(std::move(outcome)); });
    }
}

bool HttpSession::Impl::completionsDue() const {
    return !completions.empty() && !running.empty() && steadyNanos() - completionsSinceNanos >= kCompletionHoldNanos;
}

QueueWake HttpSession::Impl::flushCompletions() {
    if (completions.empty()) return {};
    auto pending = std::move(completions);
    completions.clear();
    // Nearly always one queue, the delegate queue: the gathered list goes to it whole.
    const auto& first = pending.front().queue;
    if (std::ranges::all_of(pending, [&](const Gathered& g) { return g.queue == first; })) {
        const auto queue = first;
        return queue->asyncWakingLater([pending = std::move(pending)]() mutable {
            for (auto& gathered : pending) gathered.callback(std::move(gathered.outcome));
        });
    }
    // Completions that name queues of their own: rare enough to wake each at once.
    std::size_t begin = 0;
    while (begin < pending.size()) {
        const auto queue = pending[begin].queue;
        std::vector<Gathered> batch;
        batch.reserve(pending.size() - begin);
        for (std::size_t i = begin; i < pending.size(); ++i) {
            if (pending[i].queue != queue || !pending[i].callback) continue;
            batch.push_back(std::move(pending[i]));
            pending[i].callback = TransferCompletion();
        }
        queue->async([batch = std::move(batch)]() mutable {
            for (auto& gathered : batch) gathered.callback(std::move(gathered.outcome));
        });
        while (begin < pending.size() && !pending[begin].callback) ++begin;
    }
    return {};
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

// ---- the driver ---------------------------------------------------------------------------------

void HttpSession::Impl::run() {
    std::unique_lock lock(mutex);
    for (;;) {
        while (driving || !(stopping || handedOver || !pendingAdds.empty() || !pendingCancels.empty())) {
            // Read under the lock: a waker that finds the thread asleep bumps the word after this, so the wait
            // below returns at once when the wake-up came first.
            const std::uint32_t seen = threadWakeWord.load(std::memory_order_acquire);
            threadAsleep = true;
            lock.unlock();
            ::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&threadWakeWord), FUTEX_WAIT_PRIVATE, seen, nullptr,
                      nullptr, 0U);
            lock.lock();
        }
        threadAsleep = false;
        driving = true;
        handedOver = false;
        while (!stopping) {
            lock.unlock();
            driveOnce(nullptr);
            lock.lock();
            if (!hasDriverWorkLocked()) break;
        }
        // Queued with the lock held, as the role is given up: whatever the completions start next finds the session
        // idle (startOrDrive claims the role under this lock), and no later role holder's completions overtake them.
        // Their queue's thread is woken once the lock is let go: woken under it, it would wait for it, and so would
        // a caller starting its next request meanwhile.
        QueueWake completionsWake = flushCompletions();
        if (stopping) {
            std::vector<std::shared_ptr<HttpTransfer>> adds;
            std::vector<CancelRequest> cancels;
            adds.swap(pendingAdds);
            cancels.swap(pendingCancels);
            lock.unlock();
            completionsWake.wake();
            for (auto& cancel : cancels) processCancel(cancel);
            for (auto& transfer : adds) finishUnstarted(transfer);
            shutdownAll();
            return;
        }
        driving = false;
        if (completionsWake) {
            lock.unlock();
            completionsWake.wake();
            lock.lock();
        }
    }
}

void HttpSession::Impl::driveOnce(const std::atomic<std::uint32_t>* done, std::optional<BlockingScope>* blocking) {
    tlsDriving = this;
    struct Leave {
        ~Leave() { tlsDriving = nullptr; }
    };
    {
        const Leave leave;
        driveRound(done, blocking);
    }
    // Not from Leave's destructor: posting may throw. Should the round throw, what it gathered stays for the
    // role holder's next flush.
    if (completionsDue()) flushCompletions();
}

void HttpSession::Impl::driveRound(const std::atomic<std::uint32_t>* done, std::optional<BlockingScope>* blocking) {
    {
        std::lock_guard lock(mutex);
        addsBatch.swap(pendingAdds);
        cancelsBatch.swap(pendingCancels);
        wakeSent = false;
    }
    // A transfer cancelled before it started is admitted and at once taken out again by its cancel
    // request, which is in this batch or a later one.
    for (auto& transfer : addsBatch) admit(transfer);
    for (auto& cancel : cancelsBatch) processCancel(cancel);
    // Emptied, not freed: the next swap hands their room back to the callers' side.
    addsBatch.clear();
    cancelsBatch.clear();
    admitWaiting();

    int stillRunning = 0;
    curl_multi_perform(multi, &stillRunning);
    readMessages();
    const long idleWait = expireIdle();
    // Slots freed just now go to waiting transfers before the driver sleeps.
    if (admitWaiting()) return;
    if (done && done->load(std::memory_order_acquire) == kSendDone) return;
    // With nothing running there is nothing to wait for: return, so that the role can be given up.
    if (running.empty()) return;

    long curlWait = -1;
    curl_multi_timeout(multi, &curlWait);
    long wait = kBusyPollMillis;
    if (curlWait >= 0) wait = std::min(wait, curlWait);
    if (idleWait >= 0) wait = std::min(wait, idleWait);
    if (wait <= 0) return;
    // Completions held for company go out when their time is up, at the latest after this wait.
    if (!completions.empty()) {
        const std::int64_t held = steadyNanos() - completionsSinceNanos;
        if (held >= kCompletionHoldNanos) {
            flushCompletions();
        } else {
            wait = std::min(wait, static_cast<long>((kCompletionHoldNanos - held + 999'999) / 1'000'000));
        }
    }
    if (blocking && !blocking->has_value()) blocking->emplace();
    tidyEasyHandles();
    curl_multi_poll(multi, nullptr, 0, static_cast<int>(wait), nullptr);
}

void HttpSession::Impl::admit(const std::shared_ptr<HttpTransfer>& transfer) {
    // A blocking send() whose task was cancelled between arming its waker and handing the transfer over
    // has had its cancellation processed (and its completion delivered) already: nothing may go out.
    if (transfer->completed.load(std::memory_order_acquire)) return;
    Origin& origin = origins[*transfer->origin];
    if (origin.active >= static_cast<std::size_t>(std::max(1L, configuration.maxConnectionsPerHost))) {
        origin.waiting.push_back(transfer);
        ++waitingCount;
        return;
    }
    ++origin.active;
    transfer->holdsSlot = true;
    begin(transfer);
}

void HttpSession::Impl::releaseSlot(HttpTransfer& transfer) {
    if (!transfer.holdsSlot) return;
    transfer.holdsSlot = false;
    auto it = origins.find(*transfer.origin);
    if (it == origins.end()) return;
    --it->second.active;
    if (it->second.waiting.empty()) {
        if (it->second.active == 0 && origins.size() > kIdleOriginLimit) origins.erase(it);
    } else {
        freedOrigins.push_back(transfer.origin);
    }
}

bool HttpSession::Impl::admitWaiting() {
    bool started = false;
    while (!freedOrigins.empty()) {
        const auto key = std::move(freedOrigins.back());
        freedOrigins.pop_back();
        auto it = origins.find(*key);
        if (it == origins.end() || it->second.waiting.empty()) continue;
        auto next = std::move(it->second.waiting.front());
        it->second.waiting.pop_front();
        --waitingCount;
        admit(next);
        started = true;
    }
    return started;
}

bool HttpSession::Impl::withdrawWaiting(const std::shared_ptr<HttpTransfer>& transfer) {
    // A transfer refused by the checks never waited.
    if (!transfer->origin) return false;
    auto it = origins.find(*transfer->origin);
    if (it == origins.end()) return false;
    auto& waiting = it->second.waiting;
    auto found = std::find(waiting.begin(), waiting.end(), transfer);
    if (found == waiting.end()) return false;
    waiting.erase(found);
    --waitingCount;
    if (waiting.empty() && it->second.active == 0 && origins.size() > kIdleOriginLimit) origins.erase(it);
    return true;
}

void HttpSession::Impl::finishUnstarted(const std::shared_ptr<HttpTransfer>& transfer) {
    if (transfer->completed.load(std::memory_order_acquire)) return;
    if (transfer->download) transfer->download->file.discard();
    deliver(transfer, cancelledOutcome(*transfer));
}

void HttpSession::Impl::shutdownAll() {
    auto left = std::move(running);
    running.clear();
    for (auto& transfer : left) {
        transfer->runningIndex = HttpTransfer::kNotRunning;
        curl_multi_remove_handle(multi, transfer->easy());
        releaseEasy(*transfer);
        if (transfer->download) transfer->download->file.discard();
        deliver(transfer, cancelledOutcome(*transfer));
    }
    auto waiting = std::move(origins);
    origins.clear();
    waitingCount = 0;
    for (auto& [key, origin] : waiting) {
        for (auto& transfer : origin.waiting) finishUnstarted(transfer);
    }
}

std::unique_ptr<EasyHandle> HttpSession::Impl::acquireEasy() {
    if (!easyPool.empty()) {
        auto handle = std::move(easyPool.back());
        easyPool.pop_back();
        return handle;
    }
    if (spareEasy) return std::move(spareEasy);
    return EasyHandle::make(share);
}

void HttpSession::Impl::tidyEasyHandles() {
    retiredEasy.clear();
    if (!spareEasy && !canReuseEasyHandles()) spareEasy = EasyHandle::make(share);
}

void HttpSession::Impl::releaseEasy(HttpTransfer& transfer) {
    if (transfer.resolveList) {
        // libcurl reads the list when the transfer starts, and a reset handle still holds it: a transfer
        // taken out before it started would leave the next one on this handle the freed list.
        if (transfer.easy()) curl_easy_setopt(transfer.easy(), CURLOPT_RESOLVE, nullptr);
        curl_slist_free_all(transfer.resolveList);
        transfer.resolveList = nullptr;
    }
    if (!transfer.handle) return;
    auto handle = std::move(transfer.handle);
    handle->transfer = nullptr;
    if (canReuseEasyHandles() && easyPool.size() < kEasyPoolLimit) {
        // After a plain GET the handle is as a caller reusing one handle leaves it: the next set-up sets every option
        // that differs again. Resetting it and setting the common options anew is a twentieth of a small request.
        if (transfer.leftover == HttpTransfer::Leftover::request) {
            handle->clearRequestOptions();
        } else if (transfer.leftover == HttpTransfer::Leftover::more) {
            handle->reset();
        }
        easyPool.push_back(std::move(handle));
    } else if (!canReuseEasyHandles() && retiredEasy.size() < kRetiredEasyLimit) {
        retiredEasy.push_back(std::move(handle));
    }
}

void HttpSession::Impl::begin(const std::shared_ptr<HttpTransfer>& transfer) {
    HttpTransfer& t = *transfer;
    const double remainingSeconds = t.remainingSeconds(configuration.resourceTimeoutSeconds);
    if (!(remainingSeconds > 0)) {
        releaseSlot(t);
        deliverError(transfer, URLError::make(URLError::Code::timedOut, t.request.url,
                                              "the time limit passed while waiting for a connection"));
        return;
    }
    auto handle = acquireEasy();
    if (!handle) {
        releaseSlot(t);
        deliverError(transfer, URLError::make(URLError::Code::unknown, t.request.url, "out of memory"));
        return;
    }
    t.setUp(std::move(handle), remainingSeconds);
    if (curl_multi_add_handle(multi, t.easy()) != CURLM_OK) {
        releaseEasy(t);
        releaseSlot(t);
        deliverError(transfer, URLError::make(URLError::Code::unknown, t.request.url, "could not start the transfer"));
        return;
    }
    t.runningIndex = running.size();
    running.push_back(transfer);
}

void HttpSession::Impl::deliverError(const std::shared_ptr<HttpTransfer>& transfer, URLError error) {
    TransferOutcome outcome;
    if (transfer->download) {
        transfer->download->file.discard();
    }
    outcome.error = std::move(error);
    deliver(transfer, std::move(outcome));
}

std::shared_ptr<HttpTransfer> HttpSession::Impl::detach(HttpTransfer* raw) {
    const std::size_t index = raw->runningIndex;
    if (index >= running.size() || running[index].get() != raw) return nullptr;
    auto transfer = std::move(running[index]);
    if (index + 1 != running.size()) {
        running[index] = std::move(running.back());
        running[index]->runningIndex = index;
    }
    running.pop_back();
    raw->runningIndex = HttpTransfer::kNotRunning;
    curl_multi_remove_handle(multi, transfer->easy());
    releaseSlot(*transfer);
    return transfer;
}

void HttpSession::Impl::processCancel(CancelRequest& request) {
    auto& transfer = request.transfer;
    if (transfer->completed.load(std::memory_order_acquire)) {
        if (request.resumeCallback) post(transfer, [cb = std::move(request.resumeCallback)] { cb(std::nullopt); });
        return;
    }
    std::optional<Bytes> resumeData;
    if (request.wantsResumeData && transfer->download) resumeData = transfer->makeResumeData();
    if (detach(transfer.get())) {
        releaseEasy(*transfer);
    } else {
        withdrawWaiting(transfer);
    }
    if (transfer->download) {
        if (resumeData) {
            transfer->download->file.keep();
        } else {
            transfer->download->file.discard();
        }
    }
    if (request.resumeCallback) {
        post(transfer, [cb = std::move(request.resumeCallback), resumeData] { cb(resumeData); });
    }
    TransferOutcome outcome = cancelledOutcome(*transfer);
    outcome.error->resumeData = std::move(resumeData);
    deliver(transfer, std::move(outcome));
}

void HttpSession::Impl::readMessages() {
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
        if (message->msg != CURLMSG_DONE) continue;
        void* privateData = nullptr;
        curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &privateData);
        const CURLcode result = message->data.result;
        auto transfer = detach(static_cast<EasyHandle*>(privateData)->transfer);
        if (transfer) finish(transfer, result);
    }
}

long HttpSession::Impl::expireIdle() {
    if (running.empty()) return -1;
    const auto now = steadyNanos();
    std::int64_t nearest = std::numeric_limits<std::int64_t>::max();
    std::vector<HttpTransfer*> expired;
    for (const auto& transfer : running) {
        HttpTransfer* raw = transfer.get();
        if (std::exchange(raw->sawActivity, false)) raw->lastActivityNanos = now;
        auto deadline = saturatingAdd(raw->lastActivityNanos, raw->idleNanos);
        if (raw->firstByteDeadline) deadline = std::min(deadline, *raw->firstByteDeadline);
        if (deadline <= now) {
            expired.push_back(raw);
        } else {
            nearest = std::min(nearest, deadline - now);
        }
    }
    for (HttpTransfer* raw : expired) {
        const bool unanswered = raw->firstByteDeadline && *raw->firstByteDeadline <= now;
        const bool trickling = !unanswered && raw->bytesSinceProgress > 0;
        auto transfer = detach(raw);
        transfer->abortReason = URLError::Code::timedOut;
        transfer->abortDetail = unanswered  ? "no answer began within the time limit"
                                : trickling ? "too little received within the time limit"
                                            : "nothing sent or received within the time limit";
        finish(transfer, CURLE_OPERATION_TIMEDOUT);
    }
    if (nearest == std::numeric_limits<std::int64_t>::max()) return expired.empty() ? -1 : 0;
    return static_cast<long>(std::min<std::int64_t>(nearest / 1'000'000 + 1, kBusyPollMillis));
}

void HttpSession::Impl::finish(const std::shared_ptr<HttpTransfer>& transfer, CURLcode result) {
    TransferOutcome outcome = transfer->conclude(result);
    releaseEasy(*transfer);
    deliver(transfer, std::move(outcome));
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
    transfer->onComplete = TransferCompletion::of<TransferOutcome>(
        [into = &received, word = &transfer->blockingDone](TransferOutcome outcome) {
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
    TransferOutcome outcome = std::move(*received);
    if (outcome.error) return std::unexpected(std::move(*outcome.error));
    return std::move(outcome.response);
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
    transfer->onComplete = TransferCompletion::of<TransferOutcome>(
        [into = &received, word = &transfer->blockingDone](TransferOutcome outcome) {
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
