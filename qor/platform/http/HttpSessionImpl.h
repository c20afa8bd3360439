// Internal: the HTTP session's state, shared by its calls (any thread) and its driver (libcurl's side).
#pragma once

#include <curl/curl.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "qor/platform/Bytes.h"
#include "qor/platform/http/HttpRequestChecks.h"
#include "qor/platform/http/HttpSession.h"
#include "qor/platform/http/HttpTransfer.h"
#include "qor/platform/runtime/DispatchQueue.h"
#include "qor/platform/runtime/WorkerPool.h"

namespace qor::platform {

using detail::EasyHandle;
using detail::HttpTransfer;
using detail::TransferCompletion;
using detail::TransferOutcome;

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
    // Written under `mutex`; a role holder between rounds reads it without.
    std::atomic<bool> stopping{false};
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
    // The entry last looked up, by its shared text (requests to one URL share it): a run of transfers to one origin
    // hashes its name once. Forgotten whenever an entry goes.
    detail::SharedOrigin lastOriginKey;
    Origin* lastOrigin = nullptr;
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
    // Gathered lists whose job has run, kept for the next gathering: a list reserved afresh for each hand-off is a
    // block of kibibytes, made on the driver's thread and freed on the queue's. Shared with the jobs, which may run
    // after the session has gone.
    struct SpareLists {
        std::mutex mutex;
        std::vector<std::vector<Gathered>> lists;
    };
    std::shared_ptr<SpareLists> spareLists = std::make_shared<SpareLists>();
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

    std::shared_ptr<HttpTransfer> makeTransfer(HttpRequest&& request, std::shared_ptr<DispatchQueue> queue);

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
    void deliver(const std::shared_ptr<HttpTransfer>& transfer, TransferOutcome&& outcome);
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
    Origin& originEntry(const detail::SharedOrigin& key);
    void eraseOrigin(std::unordered_map<std::string, Origin>::iterator entry);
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

}  // namespace qor::platform
