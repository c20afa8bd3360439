// Internal: one transfer of the HTTP session as libcurl runs it.
#pragma once

#include <curl/curl.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "qor/platform/Bytes.h"
#include "qor/platform/http/DownloadFile.h"
#include "qor/platform/http/HttpHeaders.h"
#include "qor/platform/http/HttpRequestChecks.h"
#include "qor/platform/http/HttpResumeData.h"
#include "qor/platform/http/HttpSession.h"

namespace qor::platform {
class Clock;
class DispatchQueue;
}  // namespace qor::platform

// One transfer of the HTTP session as libcurl runs it: the handle's set-up, the header, body and progress
// callbacks, the outcome, and the download's partial file. Internal to the HTTP session, whose driver owns a
// transfer's libcurl side while it runs.
namespace qor::platform::detail {

// Real time, which the transport's own limits run on (the network is real).
inline std::int64_t steadyNanos() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A blocking send()'s wait for its transfer: a futex on a word of the transfer, which the completing thread
// still holds when it wakes the sender. A condition variable on the sender's stack had to be signalled with its
// lock held, and a sender woken onto the completing thread's core then went back to sleep on that lock. Not
// std::atomic's wait: libstdc++ yields the processor a dozen times before it sleeps, and with many senders
// waiting each yield hands the core to another thread (twice the context switches per load).
inline constexpr std::uint32_t kSendPending = 0;
inline constexpr std::uint32_t kSendDone = 1;
inline constexpr std::uint32_t kSendSleeping = 2;

struct TransferOutcome {
    std::optional<URLError> error;
    HttpResponse response;
    std::optional<std::filesystem::path> file;
    std::int64_t fileSize = 0;
    bool resumed = false;
};

// What a transfer's end calls: the form's own completion, handed what it takes made of the outcome (no wrapper
// around it to allocate and call through): the outcome itself for the blocking forms, the result for the data
// forms, the download's result for downloads.
class TransferCompletion {
public:
    TransferCompletion() = default;
    // One of the three receivers of the variant below; name TransferOutcome&& for a lambda that takes the outcome
    // from where it lies (every by-value hand-on would move the whole outcome once more).
    template <class Received>
    static TransferCompletion of(std::function<void(Received)> completion) {
        TransferCompletion made;
        made.target_.template emplace<std::function<void(Received)>>(std::move(completion));
        return made;
    }

    explicit operator bool() const {
        return std::visit([](const auto& target) { return static_cast<bool>(target); }, target_);
    }
    // Does nothing when empty.
    void operator()(TransferOutcome&& outcome) {
        std::visit(
            [&]<class Received>(std::function<void(Received)>& completion) {
                if (completion) completion(receivedOf<Received>(std::move(outcome)));
            },
            target_);
    }

private:
    template <class Received>
    static Received receivedOf(TransferOutcome&& outcome) {
        if constexpr (std::is_same_v<Received, TransferOutcome&&>) {
            return std::move(outcome);
        } else {
            if (outcome.error) return std::unexpected(std::move(*outcome.error));
            if constexpr (std::is_same_v<Received, HttpResult>) {
                return std::move(outcome.response);
            } else {
                HttpDownloadResult result;
                result.response = std::move(outcome.response);
                result.file = std::move(outcome.file);
                result.fileSize = outcome.fileSize;
                result.resumed = outcome.resumed;
                return result;
            }
        }
    }

    std::variant<std::function<void(TransferOutcome&&)>, std::function<void(HttpResult)>,
                 std::function<void(HttpDownloadOutcome)>>
        target_;
};

// Progress counts shared between the driver (writer) and the delegate queue (reader); one delivery
// is queued at a time and reads the latest counts when it runs.
struct ProgressChannel {
    std::function<void(const HttpDownloadProgress&)> callback;
    std::atomic<std::int64_t> written{0};
    std::atomic<std::int64_t> expected{-1};
    // Set before the first progress is published, read only by the published jobs.
    std::filesystem::path partialFile;
    std::atomic<bool> pending{false};
};

struct DownloadState {
    std::filesystem::path destination;
    DownloadFile file;
    std::optional<HttpResumeData> resumeFrom;
    bool decided = false;
    bool keepBody = false;
    bool resumed = false;
    long status = 0;
    // Body bytes of an answer that is not kept (not 2xx); still capped.
    std::size_t discarded = 0;
    std::shared_ptr<ProgressChannel> progress;
};

class HttpTransfer;

// The memory of transfers (each with its shared count), kept for the next one: a burst of requests otherwise
// allocates a block of nearly a kibibyte for each and frees it, often on another thread than made it.
void* takeTransferBlock(std::size_t bytes);
void giveTransferBlock(void* block, std::size_t bytes) noexcept;

template <class T>
struct TransferAllocator {
    using value_type = T;
    TransferAllocator() = default;
    template <class U>
    explicit(false) TransferAllocator(const TransferAllocator<U>&) noexcept {}
    T* allocate(std::size_t count) { return static_cast<T*>(takeTransferBlock(count * sizeof(T))); }
    void deallocate(T* block, std::size_t count) noexcept { giveTransferBlock(block, count * sizeof(T)); }
    template <class U>
    bool operator==(const TransferAllocator<U>&) const noexcept {
        return true;
    }
};

// A libcurl handle with what stays with it from one transfer to the next: its callbacks' data, its private pointer
// and its error buffer all point here, set once when the handle is made or reset, and the options a transfer sets
// keep the value last given, so that the next transfer hands libcurl only what differs (a pooled handle otherwise
// took ten option calls per transfer, where a caller reusing one handle makes one or two).
class EasyHandle {
public:
    // A fresh handle with the options every transfer of a session shares; null when libcurl has no memory.
    static std::unique_ptr<EasyHandle> make(CURLSH* share);
    ~EasyHandle();
    EasyHandle(const EasyHandle&) = delete;
    EasyHandle& operator=(const EasyHandle&) = delete;

    CURL* curl() const { return curl_; }
    // Back to libcurl's defaults plus the shared options: nothing a transfer set stays.
    void reset();
    // Undoes what a GET with headers or a POST sets, without reset(): libcurl's reset frees and rebuilds every
    // setting of the handle, which one ad load's two transfers would otherwise pay for on the session thread.
    void clearRequestOptions();
    // Sets a number option unless it holds `value` already.
    void setNumber(CURLoption option, long value);
    // Sets the URL unless the handle's last transfer asked for the same.
    void setURL(std::string_view url);

    // The transfer running on the handle, while one does.
    HttpTransfer* transfer = nullptr;
    std::array<char, CURL_ERROR_SIZE> errors{};

private:
    EasyHandle(CURL* curl, CURLSH* share) : curl_(curl), share_(share) {}
    void setSharedOptions();

    CURL* curl_;
    CURLSH* share_;
    // The number options a transfer sets, as last set (a name absent has libcurl's default).
    std::array<std::pair<CURLoption, long>, 3> numbers_{};
    std::size_t numberCount_ = 0;
    std::string url_;
};

class HttpTransfer : public std::enable_shared_from_this<HttpTransfer> {
public:
    static constexpr std::size_t kNotRunning = static_cast<std::size_t>(-1);

    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-member-init): headerText and headerNodes are written before read
    explicit HttpTransfer(HttpRequest&& sent) : request(std::move(sent)) {}

    const std::uint64_t id = nextId();
    std::weak_ptr<HttpSession::Impl> session;
    HttpRequest request;
    // Where callbacks run; null for the blocking forms (send, startAwaited), whose completion only wakes the waiter.
    std::shared_ptr<DispatchQueue> queue;
    TransferCompletion onComplete;
    std::unique_ptr<DownloadState> download;
    // Set once the request passed its checks.
    SharedOrigin origin;

    std::atomic<bool> completed{false};
    // For the blocking form: kSendDone once the outcome is in the sender's hands.
    std::atomic<std::uint32_t> blockingDone{kSendPending};

    // Everything below belongs to the driver once the transfer is submitted.
    bool holdsSlot = false;
    // What the set-up left on the handle beyond the options every set-up sets again: a header list or a POST's
    // body (undone by clearRequestOptions), or more (another method, a test-host route), which takes a reset.
    enum class Leftover { none, request, more };
    Leftover leftover = Leftover::none;
    // Its place in the session's running transfers, while it has one.
    std::size_t runningIndex = kNotRunning;
    // While the transfer runs: its handle; null before and after.
    std::unique_ptr<EasyHandle> handle;
    CURL* easy() const { return handle ? handle->curl() : nullptr; }
    // The request's header lines for libcurl, which only reads them: every line in one text, the text and the
    // list's nodes in the transfer itself (spilling to `longHeaders` for long lists), so none of it is allocated
    // line by line. Both stay put while the transfer runs.
    // Left unfilled: only what a set-up writes is read, and a transfer is made for every request.
    std::array<char, 256> headerText;
    std::array<curl_slist, 6> headerNodes;
    struct LongHeaders {
        std::string text;
        std::vector<curl_slist> nodes;
    };
    // One pointer, not the two containers: the transfer stays below the allocation size from which glibc merges
    // every freed small block first.
    std::unique_ptr<LongHeaders> longHeaders;
    curl_slist* resolveList = nullptr;
    // Kept while the transfer runs: libcurl reads the blob when it connects.
    std::string caPEM;
    // The current answer's field lines as they came, duplicates included, in one text: merged once, at the end,
    // so gathering them stays linear, and handed to the response as they are.
    HttpHeaders headerFields;
    // The status code of the current answer's status line.
    int sectionStatus = 0;
    // Whether the current answer's fields so far name a Content-Length, a Transfer-Encoding.
    bool sectionContentLength = false;
    bool sectionTransferEncoding = false;
    // The length the current answer's Content-Length frames its body by, once its section ended.
    std::optional<curl_off_t> sectionLength;
    // Of every answer so far.
    std::size_t headerBytes = 0;
    Bytes body;
    bool sawFirstBody = false;
    // The body length the final answer's Content-Length announced, or kNotAnnounced; room for the body is made
    // from it only as far as bytes arrive.
    static constexpr std::size_t kNotAnnounced = static_cast<std::size_t>(-1);
    std::size_t announcedBody = kNotAnnounced;
    // Set by the callbacks when bytes moved; the driver turns it into `lastActivityNanos` once per round, with the
    // time it reads anyway, rather than each header line reading the clock.
    bool sawActivity = false;
    std::optional<URLError::Code> abortReason;
    std::string abortDetail;
    // The clock the duration is read from, start and end alike; looked up once (the look-up takes a lock).
    std::shared_ptr<Clock> clock;
    std::int64_t startClockNanos = 0;
    // Real time of the call, from which the whole-transfer limit runs.
    std::int64_t submittedNanos = 0;
    std::int64_t lastActivityNanos = 0;
    std::int64_t idleNanos = 0;
    // Real time by which the answer must begin, while it has not.
    std::optional<std::int64_t> firstByteDeadline;
    // Received since the last progress, while fewer than the request's minimumProgressBytes.
    std::size_t bytesSinceProgress = 0;
    curl_off_t lastUploaded = 0;

    // Hands the cancellation to the session, which completes the transfer (defined with the session).
    void cancel(std::function<void(std::optional<Bytes>)> resumeCallback);

    // A field of the current answer; the last of duplicates wins, as in HttpHeaders.
    std::optional<std::string_view> responseHeader(std::string_view name) const;

    // Seconds left of the whole-transfer limit, which runs from the call: time spent waiting in line for a
    // connection slot is spent from it. `sessionLimitSeconds` holds for a request that names no limit.
    double remainingSeconds(double sessionLimitSeconds) const;

    // Makes `given` (made or reset by the session, or left by a plain GET) run this transfer: URL, time limits,
    // redirect choice, header lines, method and body. The transfer holds it until the session releases it.
    void setUp(std::unique_ptr<EasyHandle> given, double remainingSeconds);

    // The outcome of the transfer that libcurl (or the driver, with an abort reason) ended with `result`, read
    // while the handle is still set: a complete 2xx download is moved onto its destination; a failed one keeps
    // its partial file exactly when resume data is made.
    TransferOutcome conclude(CURLcode result);

    // Resume data for an interrupted download, when its answer can be continued.
    std::optional<Bytes> makeResumeData() const;

private:
    friend class EasyHandle;
    static std::uint64_t nextId();

    static std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* user);
    static std::size_t onBody(char* data, std::size_t size, std::size_t count, void* user);
    static int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t uploaded);

    curl_slist* buildHeaderList();
    void applyTestHostRoute();
    std::size_t refuseHeader(std::string detail);
    bool framesBodyByLength() const;
    bool decideDownload();
    void finishDownloadBody();
    void publishProgress();
    void refuseTooLarge();
    std::size_t bodyRoomFor(std::size_t needed) const;
};

}  // namespace qor::platform::detail
