#include "qor/platform/http/HttpTransfer.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <mutex>
#include <utility>

#include "qor/platform/http/HttpRequestChecks.h"
#include "qor/platform/http/HttpTestHostRouting.h"
#include "qor/platform/runtime/Clock.h"
#include "qor/platform/runtime/DispatchQueue.h"
#include "qor/platform/url/URL.h"

namespace qor::platform::detail {

namespace {

constexpr long kMaxRedirects = 16;
// Limits of header sections: field lines of one answer, and bytes of every header line a transfer receives
// (interim answers and redirects included, as libcurl counts them against its own, higher limit). Real
// servers send a few dozen fields in a few KiB; the limits keep a hostile answer from holding the driving
// thread that every transfer of the session shares. libcurl refuses a single line over 100 KiB itself.
constexpr std::size_t kMaxHeaderFields = 1000;
constexpr std::size_t kMaxHeaderBytes = 256 * 1024;

// http and https only, for the first request and every redirect. The bit-mask options, which libcurl has marked
// deprecated for the string ones but still honours, spare a list parse on each of them for every transfer (a
// fresh handle, which libcurl before 8.2 needs for each transfer, gets both).
void restrictToHttp(CURL* easy) {
    constexpr long kHttpOnly = CURLPROTO_HTTP | CURLPROTO_HTTPS;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS, kHttpOnly);
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS, kHttpOnly);
#pragma GCC diagnostic pop
}

// Seconds to whole milliseconds for libcurl: at least 1, at most 10^12 (about 31 years), never UB.
long secondsToMillis(double seconds) {
    constexpr double maxMillis = 1e12;
    const double millis = std::ceil(seconds * 1000.0);
    if (!(millis >= 1.0)) return 1;
    if (millis >= maxMillis) return static_cast<long>(maxMillis);
    return static_cast<long>(millis);
}

// A time limit as given when it is a positive number (infinity meaning "practically none"), else the
// fallback: the platform treats zero, negative and NaN limits as "use the default".
double effectiveTimeout(double requested, double fallback) {
    if (std::isnan(requested) || requested <= 0) return fallback;
    return std::isinf(requested) ? 1e9 : requested;
}

bool sameText(const std::string& text, const char* other) {
    const std::size_t length = std::strlen(other);
    return length == text.size() && std::memcmp(text.data(), other, length) == 0;
}

bool isOWS(char c) { return c == ' ' || c == '\t'; }

// On pointers: in a large unit the compiler calls out for each of string_view's small members.
std::string_view trimOWS(std::string_view text) {
    const char* begin = text.data();
    const char* end = begin + text.size();
    while (begin != end && isOWS(*begin)) ++begin;
    while (begin != end && (isOWS(end[-1]) || end[-1] == '\r' || end[-1] == '\n')) --end;
    return {begin, static_cast<std::size_t>(end - begin)};
}

std::string oneLine(std::string text) {
    for (char& c : text) {
        if (c == '\r' || c == '\n' || c == '\0') c = ' ';
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

URLError::Code classifyCurl(CURLcode code, std::string_view message) {
    using C = URLError::Code;
    switch (code) {
        case CURLE_OPERATION_TIMEDOUT: return C::timedOut;
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY: return C::cannotFindHost;
        case CURLE_COULDNT_CONNECT: return C::cannotConnectToHost;
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
        case CURLE_GOT_NOTHING:
        case CURLE_PARTIAL_FILE:
        case CURLE_HTTP2:
        case CURLE_HTTP2_STREAM:
        case CURLE_HTTP3:
        case CURLE_QUIC_CONNECT_ERROR: return C::networkConnectionLost;
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS:
        case CURLE_SSL_CRL_BADFILE:
        case CURLE_SSL_ENGINE_NOTFOUND:
        case CURLE_SSL_ENGINE_SETFAILED:
        case CURLE_SSL_ENGINE_INITFAILED:
        case CURLE_SSL_SHUTDOWN_FAILED:
        case CURLE_SSL_CLIENTCERT:
        case CURLE_USE_SSL_FAILED: return C::secureConnectionFailed;
        case CURLE_FILESIZE_EXCEEDED: return C::dataLengthExceedsMaximum;
        case CURLE_UNSUPPORTED_PROTOCOL:
            // Also libcurl's answer to an HTTP/0.9 reply, which is a server fault, not a URL the caller chose.
            return message.find("HTTP/0.9") != std::string_view::npos ? C::badServerResponse : C::unsupportedURL;
        case CURLE_URL_MALFORMAT: return C::badURL;
        case CURLE_TOO_MANY_REDIRECTS: return C::httpTooManyRedirects;
        case CURLE_WEIRD_SERVER_REPLY:
        case CURLE_BAD_CONTENT_ENCODING:
        case CURLE_RANGE_ERROR: return C::badServerResponse;
        default: return C::unknown;
    }
}

// libcurl reports some faults of a server's header section with codes that otherwise mean a local problem: a
// line over its length limit as "out of memory" (from 8.6 as "too large"), a line its header store cannot split
// as "bad argument". Once the answer's status line has arrived, they are the server's.
std::optional<std::string> headerSectionFault(CURLcode code) {
    switch (code) {
#if LIBCURL_VERSION_NUM >= 0x080600
        case CURLE_TOO_LARGE:
#endif
        case CURLE_OUT_OF_MEMORY: return "a response header line is too long";
        case CURLE_BAD_FUNCTION_ARGUMENT: return "a response header line is malformed";
        default: return std::nullopt;
    }
}

// The status code of a status line ("HTTP/1.1 204 No Content", "HTTP/2 200"); 0 when it names none.
int statusCodeOf(std::string_view statusLine) {
    const auto space = statusLine.find(' ');
    if (space == std::string_view::npos) return 0;
    const std::string_view digits = statusLine.substr(space + 1, 3);
    if (digits.size() != 3) return 0;
    int code = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') return 0;
        code = code * 10 + (c - '0');
    }
    return code;
}

// Whether the Content-Length fields of one header section can frame its body (RFC 9112 section 6.3): every value,
// and every member of a comma list, is a decimal number that fits the transfer's offsets, and all are equal.
// libcurl reads a value that overflows as "no length" and the body to the close, and the number at the start of
// any other text as the length, so the refusal is made here. A valid length is left in `length`.
bool hasValidContentLength(const HttpHeaders& fields, std::optional<curl_off_t>& length) {
    for (const auto& [name, value] : fields.fields()) {
        if (name.size() != 14 || !HttpHeaders::equalNames(name, "Content-Length")) continue;
        std::string_view rest = value;
        while (true) {
            const auto comma = rest.find(',');
            const std::string_view item = trimOWS(rest.substr(0, comma));
            curl_off_t number = 0;
            const bool digits = !item.empty() && std::ranges::all_of(item, [](char c) { return c >= '0' && c <= '9'; });
            const auto [end, ec] = std::from_chars(item.data(), item.data() + item.size(), number);
            if (!digits || ec != std::errc() || end != item.data() + item.size()) return false;
            if (length && *length != number) return false;
            length = number;
            if (comma == std::string_view::npos) break;
            rest.remove_prefix(comma + 1);
        }
    }
    return true;
}

// "bytes 100-199/1000" -> (100, 1000); total is -1 when given as "*".
std::optional<std::pair<std::int64_t, std::int64_t>> parseContentRange(std::string_view value) {
    value = trimOWS(value);
    if (value.size() < 6 || !HttpHeaders::equalNames(value.substr(0, 6), "bytes ")) return std::nullopt;
    value.remove_prefix(6);
    value = trimOWS(value);
    const auto dash = value.find('-');
    const auto slash = value.find('/');
    if (dash == std::string_view::npos || slash == std::string_view::npos || dash > slash) return std::nullopt;
    std::int64_t start = 0;
    const auto first = value.substr(0, dash);
    if (std::from_chars(first.data(), first.data() + first.size(), start).ptr != first.data() + first.size()) {
        return std::nullopt;
    }
    std::int64_t total = -1;
    const auto totalText = value.substr(slash + 1);
    if (totalText != "*" && std::from_chars(totalText.data(), totalText.data() + totalText.size(), total).ptr !=
                                totalText.data() + totalText.size()) {
        return std::nullopt;
    }
    return std::make_pair(start, total);
}

std::atomic<std::uint64_t> nextTransferId{1};

// Under AddressSanitizer every transfer gets a block of its own, so that a use after its end is still caught.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kKeepsTransferBlocks = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kKeepsTransferBlocks = false;
#else
constexpr bool kKeepsTransferBlocks = true;
#endif
#else
constexpr bool kKeepsTransferBlocks = true;
#endif
// Enough for the transfers a burst has in flight at once.
constexpr std::size_t kKeptTransferBlocks = 64;

// Freed blocks of the one size transfers take, each holding the next one's address.
struct TransferBlocks {
    std::mutex mutex;
    void* first = nullptr;
    std::size_t count = 0;
    std::size_t bytes = 0;
};

TransferBlocks& transferBlocks() {
    // Never destroyed: a transfer may end after static destruction began.
    static auto* const blocks = new TransferBlocks;
    return *blocks;
}

}  // namespace

void* takeTransferBlock(std::size_t bytes) {
    if (kKeepsTransferBlocks) {
        TransferBlocks& blocks = transferBlocks();
        std::lock_guard lock(blocks.mutex);
        if (blocks.count > 0 && blocks.bytes == bytes) {
            void* block = blocks.first;
            std::memcpy(&blocks.first, block, sizeof(void*));
            --blocks.count;
            return block;
        }
    }
    return ::operator new(bytes);
}

void giveTransferBlock(void* block, std::size_t bytes) noexcept {
    if (kKeepsTransferBlocks && bytes >= sizeof(void*)) {
        TransferBlocks& blocks = transferBlocks();
        std::lock_guard lock(blocks.mutex);
        if (blocks.count < kKeptTransferBlocks && (blocks.count == 0 || blocks.bytes == bytes)) {
            blocks.bytes = bytes;
            std::memcpy(block, &blocks.first, sizeof(void*));
            blocks.first = block;
            ++blocks.count;
            return;
        }
    }
    ::operator delete(block);
}

std::uint64_t HttpTransfer::nextId() { return nextTransferId.fetch_add(1, std::memory_order_relaxed); }

std::optional<std::string_view> HttpTransfer::responseHeader(std::string_view name) const {
    return headerFields.findLast(name);
}

double HttpTransfer::remainingSeconds(double sessionLimitSeconds) const {
    const double resourceSeconds =
        effectiveTimeout(request.resourceTimeoutSeconds.value_or(0),
                         effectiveTimeout(sessionLimitSeconds, HttpRequest::defaultResourceTimeoutSeconds));
    // A deadline, not a duration: time spent waiting in line for a connection slot is spent from it.
    return resourceSeconds - static_cast<double>(steadyNanos() - submittedNanos) / 1e9;
}

std::unique_ptr<EasyHandle> EasyHandle::make(CURLSH* share) {
    CURL* curl = curl_easy_init();
    if (!curl) return nullptr;
    std::unique_ptr<EasyHandle> made(new EasyHandle(curl, share));
    made->setSharedOptions();
    return made;
}

EasyHandle::~EasyHandle() { curl_easy_cleanup(curl_); }

void EasyHandle::reset() {
    curl_easy_reset(curl_);
    numberCount_ = 0;
    url_.clear();
    setSharedOptions();
}

void EasyHandle::clearRequestOptions() {
    curl_easy_setopt(curl_, CURLOPT_HTTPHEADER, nullptr);
    // Before HTTPGET: setting the fields makes the method POST again.
    curl_easy_setopt(curl_, CURLOPT_POSTFIELDS, nullptr);
    curl_easy_setopt(curl_, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(-1));
    curl_easy_setopt(curl_, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(curl_, CURLOPT_NOPROGRESS, 1L);
    curl_easy_setopt(curl_, CURLOPT_XFERINFOFUNCTION, nullptr);
}

void EasyHandle::setSharedOptions() {
    curl_easy_setopt(curl_, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl_, CURLOPT_SHARE, share_);
    restrictToHttp(curl_);
    curl_easy_setopt(curl_, CURLOPT_MAXREDIRS, kMaxRedirects);
    curl_easy_setopt(curl_, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl_, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(curl_, CURLOPT_PRIVATE, this);
    curl_easy_setopt(curl_, CURLOPT_ERRORBUFFER, errors.data());
    curl_easy_setopt(curl_, CURLOPT_HEADERFUNCTION, &HttpTransfer::onHeader);
    curl_easy_setopt(curl_, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, &HttpTransfer::onBody);
    curl_easy_setopt(curl_, CURLOPT_WRITEDATA, this);
    // Read only once a transfer turns the progress callback on (uploads do).
    curl_easy_setopt(curl_, CURLOPT_XFERINFODATA, this);
}

void EasyHandle::setURL(std::string_view url) {
    // libcurl copies the text each time it is set.
    if (!url_.empty() && url_ == url) return;
    url_.assign(url);
    curl_easy_setopt(curl_, CURLOPT_URL, url_.c_str());
}

void EasyHandle::setNumber(CURLoption option, long value) {
    for (std::size_t i = 0; i < numberCount_; ++i) {
        auto& [known, last] = numbers_[i];
        if (known != option) continue;
        if (last != value) {
            curl_easy_setopt(curl_, option, value);
            last = value;
        }
        return;
    }
    curl_easy_setopt(curl_, option, value);
    if (numberCount_ < numbers_.size()) numbers_[numberCount_++] = {option, value};
}

void HttpTransfer::setUp(std::unique_ptr<EasyHandle> given, double remainingSeconds) {
    handle = std::move(given);
    handle->transfer = this;
    // libcurl empties it as a transfer starts; emptied here too, so that a transfer ended before that never reads the
    // message of the handle's earlier one.
    handle->errors[0] = '\0';
    // Room for a usual answer's fields, so gathering them does not grow the text step by step; under 1 KiB, from
    // which glibc first merges every freed small block before it allocates.
    headerFields.reserve(480);
    const double idleSeconds = effectiveTimeout(request.timeoutSeconds, HttpRequest::defaultTimeoutSeconds);
    idleNanos = secondsToNanos(idleSeconds);
    lastActivityNanos = steadyNanos();
    const double firstByteSeconds = request.firstByteTimeoutSeconds.value_or(0);
    const bool limitsFirstByte = firstByteSeconds > 0;
    if (limitsFirstByte) firstByteDeadline = saturatingAdd(lastActivityNanos, secondsToNanos(firstByteSeconds));

    const auto rewritten = rewrittenWireURL(request.url);
    handle->setURL(rewritten ? *rewritten : request.url);
    handle->setNumber(CURLOPT_FOLLOWLOCATION, request.followRedirects ? 1L : 0L);
    handle->setNumber(CURLOPT_CONNECTTIMEOUT_MS,
                      secondsToMillis(limitsFirstByte ? std::min(idleSeconds, firstByteSeconds) : idleSeconds));
    handle->setNumber(CURLOPT_TIMEOUT_MS, secondsToMillis(remainingSeconds));
    applyTestHostRoute();

    curl_slist* list = buildHeaderList();
    if (list) curl_easy_setopt(easy(), CURLOPT_HTTPHEADER, list);

    // Each method compared once: this runs for every transfer.
    const std::string_view method = request.method;
    const bool get = method == "GET";
    const bool post = !get && method == "POST";
    if (resolveList || !caPEM.empty() || (!get && !post)) {
        leftover = Leftover::more;
    } else if (post || list) {
        leftover = Leftover::request;
    } else {
        leftover = Leftover::none;
    }
    // A handle comes as libcurl makes or resets it, as clearRequestOptions or a plain GET left it: set for GET already.
    if (get) return;
    if (method == "HEAD") {
        curl_easy_setopt(easy(), CURLOPT_NOBODY, 1L);
    } else if (!post && request.body.empty()) {
        curl_easy_setopt(easy(), CURLOPT_CUSTOMREQUEST, request.method.c_str());
    } else {
        curl_easy_setopt(easy(), CURLOPT_POST, 1L);
        curl_easy_setopt(easy(), CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
        curl_easy_setopt(easy(), CURLOPT_POSTFIELDS,
                         request.body.empty() ? "" : reinterpret_cast<const char*>(request.body.data()));
        if (!post) curl_easy_setopt(easy(), CURLOPT_CUSTOMREQUEST, request.method.c_str());
        // Sending the body is progress too; only uploads need the progress callback for that.
        if (!request.body.empty()) {
            curl_easy_setopt(easy(), CURLOPT_NOPROGRESS, 0L);
            curl_easy_setopt(easy(), CURLOPT_XFERINFOFUNCTION, &HttpTransfer::onProgress);
        }
    }
}

// The test host's loopback route and its own certificate authority, for that name and port alone. A pooled
// handle that had a route was reset when it was released, so nothing carries over to the next transfer.
void HttpTransfer::applyTestHostRoute() {
    if (!anyHttpTestHostRouted()) return;
    const auto url = URL::parse(request.url);
    const auto host = url ? url->host() : std::nullopt;
    if (!host) return;
    const std::string scheme = url->scheme().value_or("");
    const bool secure = scheme.size() == 5 && (scheme[4] == 's' || scheme[4] == 'S');
    const int port = url->port().value_or(secure ? 443 : 80);
    const TestHostRoute route = testHostRoute(*host, port);
    if (route.resolve) {
        resolveList = curl_slist_append(nullptr, route.resolve->c_str());
        curl_easy_setopt(easy(), CURLOPT_RESOLVE, resolveList);
    }
    if (route.caPEM) {
        caPEM = *route.caPEM;
        curl_blob blob{caPEM.data(), caPEM.size(), CURL_BLOB_NOCOPY};
        curl_easy_setopt(easy(), CURLOPT_CAINFO_BLOB, &blob);
        curl_easy_setopt(easy(), CURLOPT_CAPATH, nullptr);
    }
}

// The request's header lines as libcurl takes them, or null when there are none. "Name;" is libcurl's
// spelling of a header with an empty value ("Name:" would remove it); "Expect:" goes with a body, which
// alone could make libcurl wait for "100 Continue".
curl_slist* HttpTransfer::buildHeaderList() {
    static char expectNone[] = "Expect:";
    std::size_t lines = 0;
    std::size_t textSize = 0;
    for (const auto& [name, value] : request.headers.fields()) {
        if (isReservedRequestHeader(name)) continue;
        ++lines;
        textSize += name.size() + (value.empty() ? 1 : 2 + value.size()) + 1;
    }
    const bool expect = !request.body.empty();
    const std::size_t count = lines + (expect ? 1 : 0);
    if (count == 0) return nullptr;
    if ((count > headerNodes.size() || textSize > headerText.size()) && !longHeaders) {
        longHeaders = std::make_unique<LongHeaders>();
    }
    curl_slist* nodes = headerNodes.data();
    if (count > headerNodes.size()) {
        longHeaders->nodes.resize(count);
        nodes = longHeaders->nodes.data();
    }
    char* text = headerText.data();
    if (textSize > headerText.size()) {
        longHeaders->text.resize(textSize);
        text = longHeaders->text.data();
    }
    const auto put = [&text](std::string_view part) { text = std::ranges::copy(part, text).out; };
    std::size_t index = 0;
    for (const auto& [name, value] : request.headers.fields()) {
        if (isReservedRequestHeader(name)) continue;
        nodes[index++].data = text;
        put(name);
        if (value.empty()) {
            put(";");
        } else {
            put(": ");
            put(value);
        }
        *text++ = '\0';
    }
    if (expect) nodes[lines].data = expectNone;
    for (std::size_t i = 0; i + 1 < count; ++i) nodes[i].next = &nodes[i + 1];
    nodes[count - 1].next = nullptr;
    return nodes;
}

TransferOutcome HttpTransfer::conclude(CURLcode result) {
    TransferOutcome outcome;
    long status = 0;
    curl_easy_getinfo(easy(), CURLINFO_RESPONSE_CODE, &status);
    char* effectiveUrl = nullptr;
    curl_easy_getinfo(easy(), CURLINFO_EFFECTIVE_URL, &effectiveUrl);

    if (result == CURLE_OK && status == 0 && !abortReason) {
        abortReason = URLError::Code::badServerResponse;
    }
    if (status != 0 && !abortReason) {
        if (auto fault = headerSectionFault(result)) {
            abortReason = URLError::Code::badServerResponse;
            abortDetail = std::move(*fault);
        }
    }
    if (result == CURLE_OK && !abortReason && download) finishDownloadBody();

    if (result != CURLE_OK || abortReason) {
        const std::string message =
            handle && handle->errors[0] ? std::string(handle->errors.data()) : std::string(curl_easy_strerror(result));
        const auto code = abortReason ? *abortReason : classifyCurl(result, message);
        // When the transport stopped the transfer itself, libcurl's message only echoes that.
        std::string detail = abortReason ? abortDetail : message;
        outcome.error = URLError::make(code, request.url, oneLine(std::move(detail)));
        if (download) {
            if (code != URLError::Code::cannotWriteToFile && code != URLError::Code::cannotMoveFile) {
                outcome.error->resumeData = makeResumeData();
            }
            if (outcome.error->resumeData) {
                download->file.keep();
            } else {
                download->file.discard();
            }
        }
    } else {
        outcome.response.statusCode = static_cast<int>(status);
        headerFields.mergeRepeated();
        outcome.response.headers = std::move(headerFields);
        outcome.response.body = std::move(body);
        // Without a redirect the answering URL is the one asked for, which the transfer no longer needs.
        if (effectiveUrl && !sameText(request.url, effectiveUrl)) {
            outcome.response.url = effectiveUrl;
        } else {
            outcome.response.url = std::move(request.url);
        }
        const auto elapsed = clock->uptimeNanos() - startClockNanos;
        outcome.response.duration = elapsed > 0 ? static_cast<double>(elapsed) / 1e9 : 0.0;
        if (download) {
            outcome.resumed = download->resumed;
            if (download->keepBody) {
                outcome.file = download->destination;
                outcome.fileSize = download->file.size();
            }
        }
    }
    return outcome;
}

// A complete download: decide on an empty body, then move a 2xx body into place or drop the rest.
void HttpTransfer::finishDownloadBody() {
    DownloadState& d = *download;
    if (!d.decided && !decideDownload()) return;
    if (!d.keepBody) {
        d.file.discard();
        return;
    }
    if (auto committed = d.file.commit(d.destination.filename().string()); !committed) {
        abortReason = committed.error();
        return;
    }
    publishProgress();
}

// Decides, once the final answer's headers are in, whether the body appends to a resumed file, starts it
// over, or is not kept. Returns false (with an abort reason) when the transfer must fail.
bool HttpTransfer::decideDownload() {
    DownloadState& d = *download;
    d.decided = true;
    long status = 0;
    curl_easy_getinfo(easy(), CURLINFO_RESPONSE_CODE, &status);
    d.status = status;
    d.keepBody = status >= 200 && status < 300;
    if (!d.keepBody) return true;

    curl_off_t announced = -1;
    curl_easy_getinfo(easy(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
    std::int64_t start = 0;
    std::int64_t expected = announced >= 0 ? static_cast<std::int64_t>(announced) : -1;
    if (d.resumeFrom && status == 206) {
        const auto range = parseContentRange(responseHeader("Content-Range").value_or(""));
        if (!range || range->first != d.resumeFrom->offset) {
            abortReason = URLError::Code::badServerResponse;
            abortDetail = "the server answered another range than the one asked for";
            return false;
        }
        start = range->first;
        if (range->second >= 0) {
            expected = range->second;
        } else if (expected >= 0) {
            expected = saturatingAdd(expected, start);
        }
        d.resumed = true;
    }
    if (!d.file.restartAt(start)) {
        abortReason = URLError::Code::cannotWriteToFile;
        return false;
    }
    if (expected >= 0 && static_cast<std::uint64_t>(expected) > request.maxResponseBytes) {
        refuseTooLarge();
        return false;
    }
    d.progress->expected.store(expected, std::memory_order_relaxed);
    d.progress->written.store(start, std::memory_order_relaxed);
    d.progress->partialFile = d.file.path();
    return true;
}

void HttpTransfer::publishProgress() {
    auto channel = download->progress;
    if (!channel->callback) return;
    channel->written.store(download->file.size(), std::memory_order_seq_cst);
    if (channel->pending.exchange(true, std::memory_order_seq_cst)) return;
    auto job = [channel] {
        channel->pending.store(false, std::memory_order_seq_cst);
        HttpDownloadProgress progress;
        progress.bytesWritten = channel->written.load(std::memory_order_seq_cst);
        const auto expected = channel->expected.load(std::memory_order_relaxed);
        if (expected >= 0) progress.bytesExpected = expected;
        progress.partialFile = channel->partialFile;
        channel->callback(progress);
    };
    if (queue) {
        queue->async(std::move(job));
    } else {
        job();
    }
}

// Resume data for an interrupted download, when its answer can be continued: a GET whose final answer
// was 200 or 206 with a strong ETag or a Last-Modified date, some body on disk, and ranges not refused.
std::optional<Bytes> HttpTransfer::makeResumeData() const {
    if (!download) return std::nullopt;
    DownloadState& d = *download;
    if (!d.file.isOpen()) return std::nullopt;
    // A resumed download that ends before its answer arrived leaves the partial file as it was.
    if (!d.decided) return d.resumeFrom ? std::optional<Bytes>(d.resumeFrom->encode()) : std::nullopt;
    if (request.method != "GET" || !d.keepBody || d.file.size() <= 0) return std::nullopt;
    if (d.status != 200 && d.status != 206) return std::nullopt;
    if (auto ranges = responseHeader("Accept-Ranges"); ranges && HttpHeaders::equalNames(trimOWS(*ranges), "none")) {
        return std::nullopt;
    }
    std::string etag(responseHeader("ETag").value_or(""));
    std::string lastModified(responseHeader("Last-Modified").value_or(""));
    if (d.resumed && d.resumeFrom) {
        if (etag.empty()) etag = d.resumeFrom->entityTag;
        if (lastModified.empty()) lastModified = d.resumeFrom->lastModified;
    }
    // A weak tag cannot guard a byte range (If-Range needs a strong validator).
    if (etag.starts_with("W/")) etag.clear();
    if (etag.empty() && lastModified.empty()) return std::nullopt;

    HttpResumeData data;
    data.url = request.url;
    data.headers = request.headers;
    data.headers.remove("Range");
    data.headers.remove("If-Range");
    data.timeoutSeconds = request.timeoutSeconds;
    data.resourceTimeoutSeconds = request.resourceTimeoutSeconds;
    data.maxResponseBytes = request.maxResponseBytes;
    data.followRedirects = request.followRedirects;
    data.partialFileName = d.file.name();
    data.offset = d.file.size();
    data.entityTag = std::move(etag);
    data.lastModified = std::move(lastModified);
    if (d.resumeFrom) data.url = d.resumeFrom->url;
    return data.encode();
}

void HttpTransfer::refuseTooLarge() {
    abortReason = URLError::Code::dataLengthExceedsMaximum;
    abortDetail = "the limit is " + std::to_string(request.maxResponseBytes) + " bytes";
}

// ---- libcurl callbacks (the driver) ----------------------------------------------------------------

std::size_t HttpTransfer::refuseHeader(std::string detail) {
    abortReason = URLError::Code::badServerResponse;
    abortDetail = std::move(detail);
    return 0;
}

// Whether the answer whose header section just ended has a body that its Content-Length would frame: not an
// interim answer, not one that never has a body (to HEAD, 204, 304), not one framed by Transfer-Encoding.
bool HttpTransfer::framesBodyByLength() const {
    const int status = sectionStatus;
    if ((status >= 100 && status <= 199) || status == 204 || status == 304) return false;
    if (std::string_view(request.method) == "HEAD") return false;
    return !sectionTransferEncoding;
}

std::size_t HttpTransfer::onHeader(char* data, std::size_t size, std::size_t count, void* user) {
    auto& t = *static_cast<EasyHandle*>(user)->transfer;
    const std::size_t length = size * count;
    t.sawActivity = true;
    t.firstByteDeadline.reset();
    std::size_t lineLength = length;
    if (lineLength > 0 && data[lineLength - 1] == '\n') --lineLength;
    if (lineLength > 0 && data[lineLength - 1] == '\r') --lineLength;
    const std::string_view line(data, lineLength);
    const bool statusLine = lineLength >= 5 && std::memcmp(data, "HTTP/", 5) == 0;
    if (statusLine) {
        // A new answer (after a redirect or an interim 1xx): only the final answer's fields count.
        t.headerFields.clear();
        t.sectionStatus = statusCodeOf(line);
        t.sectionContentLength = false;
        t.sectionTransferEncoding = false;
        t.sectionLength.reset();
    }
    t.headerBytes += length;
    if (t.headerBytes > kMaxHeaderBytes) {
        return t.refuseHeader("the response's header sections are larger than " + std::to_string(kMaxHeaderBytes) +
                              " bytes");
    }
    // What follows a bare CR would read as a second field to anything that splits lines at CR; RFC 9110
    // lets a recipient refuse such a message, and no sound server sends one.
    // Two memchr scans: find_first_of would test every byte against the set one call at a time.
    if (std::memchr(line.data(), '\r', line.size()) != nullptr ||
        std::memchr(line.data(), '\0', line.size()) != nullptr) {
        return t.refuseHeader("a response header line holds a bare carriage return or a NUL byte");
    }
    if (line.empty() && !statusLine && t.sectionContentLength && t.framesBodyByLength() &&
        !hasValidContentLength(t.headerFields, t.sectionLength)) {
        return t.refuseHeader("the response's Content-Length is not one decimal length");
    }
    if (statusLine || line.empty()) return length;
    if (line.front() == ' ' || line.front() == '\t') {
        // An obsolete folded continuation of the previous line's field; with no field before it, the section
        // is malformed (older libcurl refuses it itself, newer passes it on).
        if (t.headerFields.empty()) return t.refuseHeader("a response header line is malformed");
        t.headerFields.extendLast(" ");
        t.headerFields.extendLast(trimOWS(line));
        return length;
    }
    const auto* colonAt = static_cast<const char*>(std::memchr(line.data(), ':', line.size()));
    if (colonAt == nullptr || colonAt == line.data()) return length;
    const auto colon = static_cast<std::size_t>(colonAt - line.data());
    if (t.headerFields.size() == kMaxHeaderFields) {
        return t.refuseHeader("the response has more than " + std::to_string(kMaxHeaderFields) + " header fields");
    }
    const std::string_view name = trimOWS({line.data(), colon});
    // Noted as they come, so that the section's end looks for neither when neither is there. The lengths first:
    // nearly every name has neither.
    if (name.size() == 14 && HttpHeaders::equalNames(name, "Content-Length")) {
        t.sectionContentLength = true;
    } else if (name.size() == 17 && HttpHeaders::equalNames(name, "Transfer-Encoding")) {
        t.sectionTransferEncoding = true;
    }
    t.headerFields.appendRaw(name, trimOWS({colonAt + 1, line.size() - colon - 1}));
    return length;
}

std::size_t HttpTransfer::onBody(char* data, std::size_t size, std::size_t count, void* user) {
    auto& t = *static_cast<EasyHandle*>(user)->transfer;
    const std::size_t length = size * count;
    t.bytesSinceProgress += length;
    if (t.bytesSinceProgress >= t.request.minimumProgressBytes) {
        t.sawActivity = true;
        t.bytesSinceProgress = 0;
    }
    const std::size_t cap = t.request.maxResponseBytes;
    if (t.download) {
        DownloadState& d = *t.download;
        if (!d.decided && !t.decideDownload()) return 0;
        if (!d.keepBody) {
            d.discarded += length;
            if (d.discarded > cap) {
                t.refuseTooLarge();
                return 0;
            }
            return length;
        }
        if (static_cast<std::uint64_t>(d.file.size()) + length > cap) {
            t.refuseTooLarge();
            return 0;
        }
        if (!d.file.write(data, length)) {
            t.abortReason = URLError::Code::cannotWriteToFile;
            return 0;
        }
        t.publishProgress();
        return length;
    }
    if (!t.sawFirstBody) {
        t.sawFirstBody = true;
        // The length its header section framed the body by, as libcurl reads it: checked there already.
        const curl_off_t announced = t.sectionLength.value_or(-1);
        if (announced >= 0) {
            if (static_cast<std::uint64_t>(announced) > cap) {
                t.refuseTooLarge();
                return 0;
            }
            t.announcedBody = static_cast<std::size_t>(announced);
        }
    }
    const std::size_t needed = t.body.size() + length;
    if (needed > cap) {
        t.refuseTooLarge();
        return 0;
    }
    if (needed > t.body.capacity()) t.body.reserve(t.bodyRoomFor(needed));
    t.body.insert(t.body.end(), data, data + length);
    return length;
}

// Room for `needed` body bytes (at most the cap): growing to twice what it holds at least, as vector does, and
// toward the announced length, which is believed only a window beyond the bytes that came (a server may
// announce the whole cap and send nothing), never beyond itself. A body as long as announced and under the
// window is made room for once, exactly; a longer one in a few steps, the last of them exact.
std::size_t HttpTransfer::bodyRoomFor(std::size_t needed) const {
    // Four of libcurl's largest deliveries.
    constexpr std::size_t kAnnouncedWindow = 4 * CURL_MAX_WRITE_SIZE;
    std::size_t room = std::max(needed, 2 * body.capacity());
    if (announcedBody != kNotAnnounced && needed <= announcedBody) {
        room = std::min(announcedBody, std::max(room, needed + kAnnouncedWindow));
    }
    return std::min(room, request.maxResponseBytes);
}

int HttpTransfer::onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t uploaded) {
    auto& t = *static_cast<EasyHandle*>(user)->transfer;
    if (uploaded != t.lastUploaded) {
        t.lastUploaded = uploaded;
        t.sawActivity = true;
    }
    return 0;
}

}  // namespace qor::platform::detail
