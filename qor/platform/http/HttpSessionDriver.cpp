#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <limits>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "qor/platform/http/HttpSessionImpl.h"
#include "qor/platform/runtime/Clock.h"

// The HTTP session's driver: whichever thread holds the role runs libcurl's multi handle, the connection slots per
// origin, the pool of handles, the time limits, and gathers the completions for their queues.
namespace qor::platform {

using detail::kSendDone;
using detail::steadyNanos;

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
// Lists of gathered completions kept for reuse; more are in flight only while the delegate queue falls behind.
constexpr std::size_t kSpareGatheredLists = 4;
// Origins with nothing running or waiting keep their entry (and its key and line) for the next transfer, up to
// this many; a process talks to a handful of hosts over and over.
constexpr std::size_t kIdleOriginLimit = 32;
// libcurl before 8.2 keeps a pointer to the last header of a handle's previous transfer after freeing it, and an
// answer whose first header line is folded then reads freed memory (curl issue 11101). There every transfer gets
// a fresh handle; connections are reused all the same, through the multi handle.
bool canReuseEasyHandles() {
    static const bool reusable = curl_version_info(CURLVERSION_NOW)->version_num >= 0x080200;
    return reusable;
}

}  // namespace

thread_local HttpSession::Impl* HttpSession::Impl::tlsDriving = nullptr;

void HttpSession::Impl::drive(const std::atomic<std::uint32_t>& done) {
    // Entered at the first wait, not here: the request is on its way before the pool hands on deferred work.
    std::optional<BlockingScope> blocking;
    for (;;) {
        driveOnce(&done, &blocking);
        // Looked at without the lock first: nearly every round ends with neither.
        if (!stopping.load(std::memory_order_relaxed) && done.load(std::memory_order_acquire) != kSendDone) continue;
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

void HttpSession::Impl::deliver(const std::shared_ptr<HttpTransfer>& transfer, TransferOutcome&& outcome) {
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
            if (completions.capacity() == 0) {
                std::lock_guard lock(spareLists->mutex);
                if (!spareLists->lists.empty()) {
                    completions = std::move(spareLists->lists.back());
                    spareLists->lists.pop_back();
                }
            }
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
        return queue->asyncWakingLater([pending = std::move(pending), spares = spareLists]() mutable {
            for (auto& gathered : pending) gathered.callback(std::move(gathered.outcome));
            pending.clear();
            std::lock_guard lock(spares->mutex);
            if (spares->lists.size() < kSpareGatheredLists) spares->lists.push_back(std::move(pending));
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

    // libcurl's own deadlines shorten the wait inside curl_multi_poll, which reads them anyway.
    long wait = kBusyPollMillis;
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
    Origin& origin = originEntry(transfer->origin);
    if (origin.active >= static_cast<std::size_t>(std::max(1L, configuration.maxConnectionsPerHost))) {
        origin.waiting.push_back(transfer);
        ++waitingCount;
        return;
    }
    ++origin.active;
    transfer->holdsSlot = true;
    begin(transfer);
}

auto HttpSession::Impl::originEntry(const detail::SharedOrigin& key) -> Origin& {
    if (key != lastOriginKey || !lastOrigin) {
        lastOrigin = &origins[*key];
        lastOriginKey = key;
    }
    return *lastOrigin;
}

void HttpSession::Impl::eraseOrigin(std::unordered_map<std::string, Origin>::iterator entry) {
    origins.erase(entry);
    lastOriginKey.reset();
    lastOrigin = nullptr;
}

void HttpSession::Impl::releaseSlot(HttpTransfer& transfer) {
    if (!transfer.holdsSlot) return;
    transfer.holdsSlot = false;
    // A slot's entry stays while the slot is held.
    Origin& origin = originEntry(transfer.origin);
    --origin.active;
    if (origin.waiting.empty()) {
        if (origin.active == 0 && origins.size() > kIdleOriginLimit) eraseOrigin(origins.find(*transfer.origin));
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
    if (waiting.empty() && it->second.active == 0 && origins.size() > kIdleOriginLimit) eraseOrigin(it);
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
    lastOriginKey.reset();
    lastOrigin = nullptr;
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

}  // namespace qor::platform
