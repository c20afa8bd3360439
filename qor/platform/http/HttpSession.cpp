#include "qor/platform/http/HttpSession.h"
#include "qor/platform/http/HttpTestHostRouting.h"

#include <curl/curl.h>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <limits>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "qor/platform/http/DownloadFile.h"
#include "qor/platform/http/HttpResumeData.h"
#include "qor/platform/runtime/Clock.h"
#include "qor/platform/runtime/DispatchQueue.h"
#include "qor/platform/runtime/Once.h"
#include "qor/platform/runtime/TaskContext.h"
#include "qor/platform/runtime/WorkerPool.h"
#include "qor/platform/url/URL.h"

namespace qor::platform {

namespace {

constexpr long kMaxRedirects = 16;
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
// Limits of header sections: field lines of one answer, and bytes of every header line a transfer receives
// (interim answers and redirects included, as libcurl counts them against its own, higher limit). Real
// servers send a few dozen fields in a few KiB; the limits keep a hostile answer from holding the driving
// thread that every transfer of the session shares. libcurl refuses a single line over 100 KiB itself.
constexpr std::size_t kMaxHeaderFields = 1000;
constexpr std::size_t kMaxHeaderBytes = 256 * 1024;
// Origins with nothing running or waiting keep their entry (and its key and line) for the next transfer, up to
// this many; a process talks to a handful of hosts over and over.
constexpr std::size_t kIdleOriginLimit = 32;
// Hosts whose connections, as many as the per-host limit allows, stay open for the next burst of transfers.
constexpr long kKeptHosts = 4;

// A blocking send()'s wait for its transfer: a futex on a word of the transfer, which the completing thread
// still holds when it wakes the sender. A condition variable on the sender's stack had to be signalled with its
// lock held, and a sender woken onto the completing thread's core then went back to sleep on that lock. Not
// std::atomic's wait: libstdc++ yields the processor a dozen times before it sleeps, and with many senders
// waiting each yield hands the core to another thread (twice the context switches per load).
constexpr std::uint32_t kSendPending = 0;
constexpr std::uint32_t kSendDone = 1;
constexpr std::uint32_t kSendSleeping = 2;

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

// http and https only, for the first request and every redirect. The bit-mask options, which libcurl has marked
// deprecated for the string ones but still honours, spare a list parse on each of them for every transfer (a
// fresh handle gets both, see above).
void restrictToHttp(CURL* easy) {
    constexpr long kHttpOnly = CURLPROTO_HTTP | CURLPROTO_HTTPS;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS, kHttpOnly);
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS, kHttpOnly);
#pragma GCC diagnostic pop
}

std::int64_t steadyNanos() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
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

// One look-up per character: every request's method and header names pass through here.
constexpr std::array<bool, 256> kTokenChars = [] {
    std::array<bool, 256> table{};
    for (int c = '0'; c <= '9'; ++c) table[c] = true;
    for (int c = 'a'; c <= 'z'; ++c) table[c] = table[c - 'a' + 'A'] = true;
    for (char c : std::string_view("!#$%&'*+-.^_`|~")) table[static_cast<unsigned char>(c)] = true;
    return table;
}();

bool isTokenChar(unsigned char c) { return kTokenChars[c]; }

bool isToken(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return isTokenChar(c); });
}

bool isSafeHeaderValue(std::string_view text) {
    return std::none_of(text.begin(), text.end(), [](char c) { return c == '\r' || c == '\n' || c == '\0'; });
}

std::string_view trimOWS(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n')) {
        text.remove_suffix(1);
    }
    return text;
}

std::string oneLine(std::string text) {
    for (char& c : text) {
        if (c == '\r' || c == '\n' || c == '\0') c = ' ';
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

// Framing is the transport's business: a caller's value for these would contradict the body it sends.
bool isReservedRequestHeader(std::string_view name) {
    return HttpHeaders::equalNames(name, "Content-Length") || HttpHeaders::equalNames(name, "Transfer-Encoding") ||
           HttpHeaders::equalNames(name, "Expect");
}

// libcurl sends raw non-ASCII bytes as they are; such text goes out as the URL type writes it (escaped, the host
// in its ASCII form), answered here. Absent for any other text, which is sent as given.
std::optional<std::string> rewrittenWireURL(const std::string& url) {
    const bool raw = std::ranges::any_of(url, [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
    if (!raw) return std::nullopt;
    const auto parsed = URL::parse(url);
    if (!parsed) return std::nullopt;
    return parsed->absoluteString();
}

// The scheme the text starts with, written as URLs write schemes (a letter, then letters, digits, "+", "-"
// or ".", then ":"); absent when the text does not start with one.
std::optional<std::string_view> leadingScheme(std::string_view url) {
    const auto colon = url.find(':');
    if (colon == std::string_view::npos || colon == 0) return std::nullopt;
    const auto scheme = url.substr(0, colon);
    const auto isAlpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (!isAlpha(scheme.front())) return std::nullopt;
    for (char c : scheme) {
        if (!isAlpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return std::nullopt;
    }
    return scheme;
}

// The origin of the usual URL, read without a full parse: "http" or "https", a host of letters, digits, dots and
// dashes (a dotted IPv4 address only in its plain form), an optional port, and printable ASCII after it. Absent
// for anything else (user info, IPv6, escapes, other numeric spellings), which takes the full road; for what it
// accepts, both parsers give this origin.
std::optional<std::string> plainOrigin(std::string_view url) {
    const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    bool https = false;
    if (url.size() > 7 && HttpHeaders::equalNames(url.substr(0, 7), "http://")) {
        url.remove_prefix(7);
    } else if (url.size() > 8 && HttpHeaders::equalNames(url.substr(0, 8), "https://")) {
        url.remove_prefix(8);
        https = true;
    } else {
        return std::nullopt;
    }
    if (!std::ranges::all_of(url, [](char c) { return c > 0x20 && c < 0x7f; })) return std::nullopt;
    // A plain loop: find_first_of would search the set once per character.
    const auto authorityEnd = std::ranges::find_if(url, [](char c) { return c == '/' || c == '?' || c == '#'; });
    const auto authority = url.substr(0, static_cast<std::size_t>(authorityEnd - url.begin()));
    const auto colon = authority.find(':');
    const auto host = authority.substr(0, colon);
    if (host.empty() || host.size() > 253) return std::nullopt;
    const auto hostChar = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
    };
    if (!std::ranges::all_of(host, hostChar)) return std::nullopt;
    // Empty labels (a leading or trailing dot, "..") are left to the full parsers.
    if (host.front() == '.' || host.back() == '.' || host.find("..") != std::string_view::npos) return std::nullopt;
    // A last label that starts with a digit makes a numeric host, which parsers may rewrite ("127.1").
    const auto lastDot = host.rfind('.');
    const char lastLabelStart = host[lastDot == std::string_view::npos ? 0 : lastDot + 1];
    if (lastLabelStart >= '0' && lastLabelStart <= '9') {
        int labels = 0;
        for (std::size_t begin = 0; begin <= host.size(); ++labels) {
            const auto end = std::min(host.find('.', begin), host.size());
            const auto label = host.substr(begin, end - begin);
            int value = -1;
            const bool plain = !label.empty() && label.size() <= 3 && (label.size() == 1 || label.front() != '0') &&
                               std::ranges::all_of(label, [](char c) { return c >= '0' && c <= '9'; });
            if (plain) std::from_chars(label.data(), label.data() + label.size(), value);
            if (!plain || value > 255) return std::nullopt;
            begin = end + 1;
        }
        if (labels != 4) return std::nullopt;
    }
    int port = https ? 443 : 80;
    if (colon != std::string_view::npos) {
        const auto digits = authority.substr(colon + 1);
        if (digits.empty() || digits.size() > 5 || digits.front() == '0') return std::nullopt;
        if (std::from_chars(digits.data(), digits.data() + digits.size(), port).ptr != digits.data() + digits.size() ||
            port > 65535) {
            return std::nullopt;
        }
    }
    // Written in one piece: one allocation, no growth.
    const std::string_view scheme = https ? "https://" : "http://";
    char portText[8];
    const auto portEnd = std::to_chars(portText, portText + sizeof portText, port).ptr;
    const auto portLength = static_cast<std::size_t>(portEnd - portText);
    std::string origin(scheme.size() + host.size() + 1 + portLength, ':');
    auto out = std::ranges::copy(scheme, origin.begin()).out;
    out = std::ranges::transform(host, out, lower).out;
    std::ranges::copy(std::string_view(portText, portLength), out + 1);
    return origin;
}

std::atomic<bool> loopbackOnlySetting{false};

bool isLoopbackOrigin(std::string_view origin) {
    const auto start = origin.find("://");
    if (start == std::string_view::npos) return false;
    const auto hostAndPort = origin.substr(start + 3);
    const auto host = hostAndPort.substr(0, hostAndPort.rfind(':'));
    if (host == "localhost" || host == "127.0.0.1" || host == "[::1]") return true;
    // The test host connects to 127.0.0.1 whatever its name.
    int port = 0;
    const auto digits = hostAndPort.substr(hostAndPort.rfind(':') + 1);
    std::from_chars(digits.data(), digits.data() + digits.size(), port);
    return testHostRoute(std::string(host), port).caPEM.has_value();
}

std::expected<std::string, URLError> validateRequestShape(const HttpRequest& request);
std::expected<std::string, URLError> requestOrigin(const HttpRequest& request);

// Checks what the transport would otherwise send as given; answers the origin ("scheme://host:port") whose
// connection slots the request uses.
std::expected<std::string, URLError> validateRequest(const HttpRequest& request) {
    auto origin = validateRequestShape(request);
    if (origin && loopbackOnlySetting.load(std::memory_order_relaxed) && !isLoopbackOrigin(*origin)) {
        return std::unexpected(URLError::make(URLError::Code::cannotFindHost, request.url, "only loopback hosts"));
    }
    return origin;
}

std::expected<std::string, URLError> validateRequestShape(const HttpRequest& request) {
    const auto fail = [&](URLError::Code code, std::string detail = {}) {
        return std::unexpected(URLError::make(code, request.url, std::move(detail)));
    };
    if (!isToken(request.method)) return fail(URLError::Code::unknown, "invalid request method");
    for (const auto& [name, value] : request.headers.fields()) {
        if (!isToken(name)) return fail(URLError::Code::unknown, "invalid header field name");
        if (!isSafeHeaderValue(value)) return fail(URLError::Code::unknown, "invalid value of header field " + name);
    }
    // The origin follows from the URL's text alone, and a thread sends to the same few addresses again and again:
    // an ad load alternates between two (the strategy and the ad request), so two are remembered.
    struct KnownOrigin {
        std::string url;
        std::string origin;
    };
    thread_local std::array<KnownOrigin, 2> known;
    thread_local std::size_t nextSlot = 0;
    for (const KnownOrigin& entry : known) {
        if (!entry.url.empty() && entry.url == request.url) return entry.origin;
    }
    auto origin = requestOrigin(request);
    if (origin) {
        KnownOrigin& slot = known[nextSlot];
        nextSlot = (nextSlot + 1) % known.size();
        slot.url = request.url;
        slot.origin = *origin;
    }
    return origin;
}

std::expected<std::string, URLError> requestOrigin(const HttpRequest& request) {
    const auto fail = [&](URLError::Code code, std::string detail = {}) {
        return std::unexpected(URLError::make(code, request.url, std::move(detail)));
    };
    // A URL that names another scheme ("file:", "javascript:", "ftp:") is unsupported, whether or not it
    // would parse.
    const auto scheme = leadingScheme(request.url);
    if (scheme && !HttpHeaders::equalNames(*scheme, "http") && !HttpHeaders::equalNames(*scheme, "https")) {
        return fail(URLError::Code::unsupportedURL);
    }
    if (auto origin = plainOrigin(request.url)) return std::move(*origin);
    // The common URL, which our own reader takes (it is stricter than libcurl's), gives the origin without a
    // second parse by libcurl; anything else is left to libcurl, which the transfer will use.
    if (const auto url = URL::parse(request.url); url && scheme) {
        const auto host = url->host();
        if (host && !host->empty() && host->find(':') == std::string::npos) {
            const bool https = HttpHeaders::equalNames(*scheme, "https");
            std::string origin = std::string(https ? "https" : "http") + "://" + *host + ":" +
                                 std::to_string(url->port().value_or(https ? 443 : 80));
            for (char& c : origin) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
            return origin;
        }
    }
    CURLU* parsed = curl_url();
    if (!parsed) return fail(URLError::Code::unknown, "out of memory");
    std::expected<std::string, URLError> result = fail(URLError::Code::badURL);
    if (curl_url_set(parsed, CURLUPART_URL, request.url.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK) {
        char* schemeText = nullptr;
        char* host = nullptr;
        char* port = nullptr;
        curl_url_get(parsed, CURLUPART_SCHEME, &schemeText, 0);
        const bool hasHost = curl_url_get(parsed, CURLUPART_HOST, &host, 0) == CURLUE_OK && host && *host;
        curl_url_get(parsed, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT);
        const std::string_view schemeView = schemeText ? schemeText : "";
        if (!HttpHeaders::equalNames(schemeView, "http") && !HttpHeaders::equalNames(schemeView, "https")) {
            result = fail(URLError::Code::unsupportedURL);
        } else if (hasHost) {
            std::string origin = std::string(schemeView) + "://" + host + ":" + (port ? port : "");
            for (char& c : origin) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
            result = std::move(origin);
        }
        curl_free(schemeText);
        curl_free(host);
        curl_free(port);
    }
    curl_url_cleanup(parsed);
    return result;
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
    int code = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), code);
    return ec == std::errc() && end == digits.data() + digits.size() && digits.size() == 3 ? code : 0;
}

// Whether the Content-Length fields of one header section can frame its body (RFC 9112 section 6.3): every value,
// and every member of a comma list, is a decimal number that fits the transfer's offsets, and all are equal.
// libcurl reads a value that overflows as "no length" and the body to the close, and the number at the start of
// any other text as the length, so the refusal is made here.
bool hasValidContentLength(const std::vector<HttpHeaders::Field>& fields) {
    std::optional<curl_off_t> length;
    for (const auto& [name, value] : fields) {
        if (!HttpHeaders::equalNames(name, "Content-Length")) continue;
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

}  // namespace

namespace detail {

struct TransferOutcome {
    std::optional<URLError> error;
    HttpResponse response;
    std::optional<std::filesystem::path> file;
    std::int64_t fileSize = 0;
    bool resumed = false;
};

// Progress counts shared between the driver (writer) and the delegate queue (reader); one delivery
// is queued at a time and reads the latest counts when it runs.
struct ProgressChannel {
    std::function<void(const HttpDownloadProgress&)> callback;
    std::atomic<std::int64_t> written{0};
    std::atomic<std::int64_t> expected{-1};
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

class HttpTransfer : public std::enable_shared_from_this<HttpTransfer> {
public:
    static constexpr std::size_t kNotRunning = static_cast<std::size_t>(-1);

    const std::uint64_t id = nextTransferId.fetch_add(1, std::memory_order_relaxed);
    std::weak_ptr<HttpSession::Impl> session;
    HttpRequest request;
    // Where callbacks run; null for the blocking form, whose completion only wakes the waiting thread.
    std::shared_ptr<DispatchQueue> queue;
    std::function<void(TransferOutcome)> onComplete;
    std::unique_ptr<DownloadState> download;
    std::string origin;

    std::atomic<bool> completed{false};
    // For the blocking form: kSendDone once the outcome is in the sender's hands (see waitUntilDone).
    std::atomic<std::uint32_t> blockingDone{kSendPending};

    // Everything below belongs to the driver once the transfer is submitted.
    bool holdsSlot = false;
    // Its place in the session's running transfers, while it has one.
    std::size_t runningIndex = kNotRunning;
    CURL* easy = nullptr;
    // The request's header lines for libcurl, which only reads them: every line in one text, the text and the
    // list's nodes in the transfer itself (spilling to `longHeaderText` and `moreHeaderNodes` for long lists), so
    // none of it is allocated line by line. Both stay put while the transfer runs.
    std::array<char, 256> headerText{};
    std::string longHeaderText;
    std::array<curl_slist, 6> headerNodes{};
    std::vector<curl_slist> moreHeaderNodes;
    curl_slist* resolveList = nullptr;
    // Kept while the transfer runs: libcurl reads the blob when it connects.
    std::string caPEM;
    // Its own allocation, made when the transfer starts: kept inline it would lift the transfer past the size
    // from which glibc first merges every freed small block on each allocation.
    std::unique_ptr<char[]> errorBuffer;
    // The current answer's field lines as they came, duplicates included: made into HttpHeaders once, at
    // the end, so gathering them stays linear.
    std::vector<HttpHeaders::Field> headerFields;
    // The status code of the current answer's status line.
    int sectionStatus = 0;
    // Of every answer so far.
    std::size_t headerBytes = 0;
    Bytes body;
    bool sawFirstBody = false;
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

    void cancel(std::function<void(std::optional<Bytes>)> resumeCallback);

    // A field of the current answer; the last of duplicates wins, as in HttpHeaders.
    std::optional<std::string> responseHeader(std::string_view name) const {
        for (auto it = headerFields.rbegin(); it != headerFields.rend(); ++it) {
            if (HttpHeaders::equalNames(it->first, name)) return it->second;
        }
        return std::nullopt;
    }
};

}  // namespace detail

using detail::DownloadState;
using detail::HttpTransfer;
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
    std::condition_variable driverWanted;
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
    std::vector<std::string> freedOrigins;
    // The hand-over lists' other halves, swapped with them each round.
    std::vector<std::shared_ptr<HttpTransfer>> addsBatch;
    std::vector<CancelRequest> cancelsBatch;
    std::vector<CURL*> easyPool;
    // Where handles cannot be reused, making and freeing one is about a sixth of a small request's work. Both
    // happen while the driver would otherwise sleep waiting for the network: ended transfers' handles are freed
    // then, and one handle that no transfer has touched is made ready for the next one.
    std::vector<CURL*> retiredEasy;
    CURL* spareEasy = nullptr;
    std::vector<std::pair<std::shared_ptr<DispatchQueue>, std::function<void()>>> completions;
    // When the oldest of `completions` was gathered.
    std::int64_t completionsSinceNanos = 0;
    static thread_local Impl* tlsDriving;

    explicit Impl(Configuration config) : configuration(std::move(config)) {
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

    ~Impl() {
        for (CURL* easy : easyPool) curl_easy_cleanup(easy);
        for (CURL* easy : retiredEasy) curl_easy_cleanup(easy);
        if (spareEasy) curl_easy_cleanup(spareEasy);
        curl_multi_cleanup(multi);
        curl_share_cleanup(share);
    }

    static void lockShare(CURL*, curl_lock_data, curl_lock_access, void* user) {
        static_cast<Impl*>(user)->shareMutex.lock();
    }
    static void unlockShare(CURL*, curl_lock_data, void* user) { static_cast<Impl*>(user)->shareMutex.unlock(); }

    void startThread() {
        thread = std::thread([this] { run(); });
    }

    void stop() {
        {
            std::lock_guard lock(mutex);
            stopping = true;
        }
        driverWanted.notify_all();
        curl_multi_wakeup(multi);
        if (thread.joinable()) thread.join();
    }

    // ---- any thread -----------------------------------------------------------------------------

    std::shared_ptr<HttpTransfer> makeTransfer(HttpRequest request, std::shared_ptr<DispatchQueue> queue) {
        auto transfer = std::make_shared<HttpTransfer>();
        transfer->session = weak_from_this();
        transfer->request = std::move(request);
        transfer->queue = std::move(queue);
        transfer->clock = Clock::current();
        transfer->startClockNanos = transfer->clock->uptimeNanos();
        transfer->submittedNanos = steadyNanos();
        return transfer;
    }

    enum class Submitted { refused, queued, drive };

    // Hands a transfer to the driver. With `mayDrive`, a caller that finds nobody driving takes the role
    // itself (answer `drive`) and must then call drive().
    Submitted submit(const std::shared_ptr<HttpTransfer>& transfer, bool mayDrive = false) {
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

    enum class Wake { none, poller, sessionThread };

    Wake wakeNeededLocked() {
        if (!driving) return Wake::sessionThread;
        if (wakeSent) return Wake::none;
        wakeSent = true;
        return Wake::poller;
    }

    void wakeDriver(Wake wake) {
        if (wake == Wake::poller) {
            curl_multi_wakeup(multi);
        } else if (wake == Wake::sessionThread) {
            driverWanted.notify_one();
        }
    }

    // Drives as the role holder until `done` holds, then gives the role up, handing what is left to the
    // session thread. Returns early, without the role, when the session is stopping.
    void drive(const std::atomic<std::uint32_t>& done) {
        // Entered at the first wait, not here: the request is on its way before the pool hands on deferred work.
        std::optional<BlockingScope> blocking;
        for (;;) {
            driveOnce(&done, &blocking);
            std::unique_lock lock(mutex);
            if (stopping || done.load(std::memory_order_acquire) == kSendDone) {
                // What the role holder gathered goes out before the role passes on.
                lock.unlock();
                flushCompletions();
                lock.lock();
                driving = false;
                const bool handOver = stopping || hasDriverWorkLocked();
                if (handOver) handedOver = true;
                // Signalled after the lock is let go, so the woken session thread does not wait for it at once.
                lock.unlock();
                if (handOver) driverWanted.notify_one();
                return;
            }
        }
    }

    // Called with `mutex` held by the role holder.
    bool hasDriverWorkLocked() const {
        return !pendingAdds.empty() || !pendingCancels.empty() || !running.empty() || waitingCount != 0;
    }

    void requestCancel(CancelRequest request) {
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

    // Completes a transfer that never reached (or has left) libcurl. Runs without any session lock.
    void deliver(const std::shared_ptr<HttpTransfer>& transfer, TransferOutcome outcome) {
        if (transfer->completed.exchange(true, std::memory_order_acq_rel)) return;
        activeCount.fetch_sub(1, std::memory_order_relaxed);
        auto callback = std::move(transfer->onComplete);
        if (!callback) return;
        if (!transfer->queue) {
            callback(std::move(outcome));
            return;
        }
        std::function<void()> job = [callback = std::move(callback), outcome = std::move(outcome)]() mutable {
            callback(std::move(outcome));
        };
        // The driver gathers completions and posts them together, one job per queue, in completion order;
        // the concurrent global queue gets them one by one.
        if (tlsDriving == this && transfer->queue->kind() != DispatchQueue::Kind::global) {
            if (completions.empty()) completionsSinceNanos = steadyNanos();
            completions.emplace_back(transfer->queue, std::move(job));
        } else {
            transfer->queue->async(std::move(job));
        }
    }

    // Gathered completions are due once nothing else runs (none could join them) or the oldest has waited
    // its time.
    bool completionsDue() const {
        return !completions.empty() &&
               (running.empty() || steadyNanos() - completionsSinceNanos >= kCompletionHoldNanos);
    }

    void flushCompletions() {
        if (completions.empty()) return;
        auto pending = std::move(completions);
        completions.clear();
        std::size_t begin = 0;
        while (begin < pending.size()) {
            const auto& queue = pending[begin].first;
            std::vector<std::function<void()>> jobs;
            for (std::size_t i = begin; i < pending.size(); ++i) {
                if (pending[i].first == queue && pending[i].second) jobs.push_back(std::move(pending[i].second));
            }
            queue->async([jobs = std::move(jobs)] {
                for (const auto& job : jobs) job();
            });
            while (begin < pending.size() && !pending[begin].second) ++begin;
        }
    }

    void post(const std::shared_ptr<HttpTransfer>& transfer, std::function<void()> job) {
        if (transfer->queue) {
            transfer->queue->async(std::move(job));
        } else {
            job();
        }
    }

    static TransferOutcome cancelledOutcome(const HttpTransfer& transfer) {
        TransferOutcome outcome;
        outcome.error = URLError::make(URLError::Code::cancelled, transfer.request.url);
        return outcome;
    }

    // ---- the driver ---------------------------------------------------------------------------------

    // The session thread: takes the driver role whenever work is waiting and nobody drives, gives it up
    // when nothing is left, and cancels everything when the session stops.
    void run() {
        std::unique_lock lock(mutex);
        for (;;) {
            driverWanted.wait(lock, [&] {
                return !driving && (stopping || handedOver || !pendingAdds.empty() || !pendingCancels.empty());
            });
            driving = true;
            handedOver = false;
            while (!stopping) {
                lock.unlock();
                driveOnce(nullptr);
                lock.lock();
                if (!hasDriverWorkLocked()) break;
            }
            if (!completions.empty()) {
                lock.unlock();
                flushCompletions();
                lock.lock();
            }
            if (stopping) {
                std::vector<std::shared_ptr<HttpTransfer>> adds;
                std::vector<CancelRequest> cancels;
                adds.swap(pendingAdds);
                cancels.swap(pendingCancels);
                lock.unlock();
                for (auto& cancel : cancels) processCancel(cancel);
                for (auto& transfer : adds) finishUnstarted(transfer);
                shutdownAll();
                return;
            }
            driving = false;
        }
    }

    // One round of driving: take new transfers and cancellations, let libcurl work, complete what ended,
    // then wait for sockets, wake-ups or the next deadline. The wait is skipped once `done` holds, so a
    // caller driving for its own transfer returns as soon as that transfer completes.
    void driveOnce(const std::atomic<std::uint32_t>* done, std::optional<BlockingScope>* blocking = nullptr) {
        tlsDriving = this;
        struct Leave {
            Impl* impl;
            ~Leave() {
                tlsDriving = nullptr;
                if (impl->completionsDue()) impl->flushCompletions();
            }
        } leave{this};
        driveRound(done, blocking);
    }

    void driveRound(const std::atomic<std::uint32_t>* done, std::optional<BlockingScope>* blocking) {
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

    void admit(const std::shared_ptr<HttpTransfer>& transfer) {
        // A blocking send() whose task was cancelled between arming its waker and handing the transfer over
        // has had its cancellation processed (and its completion delivered) already: nothing may go out.
        if (transfer->completed.load(std::memory_order_acquire)) return;
        Origin& origin = origins[transfer->origin];
        if (origin.active >= static_cast<std::size_t>(std::max(1L, configuration.maxConnectionsPerHost))) {
            origin.waiting.push_back(transfer);
            ++waitingCount;
            return;
        }
        ++origin.active;
        transfer->holdsSlot = true;
        begin(transfer);
    }

    void releaseSlot(HttpTransfer& transfer) {
        if (!transfer.holdsSlot) return;
        transfer.holdsSlot = false;
        auto it = origins.find(transfer.origin);
        if (it == origins.end()) return;
        --it->second.active;
        if (it->second.waiting.empty()) {
            if (it->second.active == 0 && origins.size() > kIdleOriginLimit) origins.erase(it);
        } else {
            freedOrigins.push_back(transfer.origin);
        }
    }

    // Starts waiting transfers in freed slots; answers whether any started.
    bool admitWaiting() {
        bool started = false;
        while (!freedOrigins.empty()) {
            const std::string key = std::move(freedOrigins.back());
            freedOrigins.pop_back();
            auto it = origins.find(key);
            if (it == origins.end() || it->second.waiting.empty()) continue;
            auto next = std::move(it->second.waiting.front());
            it->second.waiting.pop_front();
            --waitingCount;
            admit(next);
            started = true;
        }
        return started;
    }

    // Takes a transfer that waits for a slot out of its line; false when it is not waiting.
    bool withdrawWaiting(const std::shared_ptr<HttpTransfer>& transfer) {
        auto it = origins.find(transfer->origin);
        if (it == origins.end()) return false;
        auto& waiting = it->second.waiting;
        auto found = std::find(waiting.begin(), waiting.end(), transfer);
        if (found == waiting.end()) return false;
        waiting.erase(found);
        --waitingCount;
        if (waiting.empty() && it->second.active == 0 && origins.size() > kIdleOriginLimit) origins.erase(it);
        return true;
    }

    void finishUnstarted(const std::shared_ptr<HttpTransfer>& transfer) {
        if (transfer->completed.load(std::memory_order_acquire)) return;
        if (transfer->download) transfer->download->file.discard();
        deliver(transfer, cancelledOutcome(*transfer));
    }

    void shutdownAll() {
        auto left = std::move(running);
        running.clear();
        for (auto& transfer : left) {
            transfer->runningIndex = HttpTransfer::kNotRunning;
            curl_multi_remove_handle(multi, transfer->easy);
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

    CURL* acquireEasy() {
        if (!easyPool.empty()) {
            CURL* easy = easyPool.back();
            easyPool.pop_back();
            return easy;
        }
        if (spareEasy) return std::exchange(spareEasy, nullptr);
        return curl_easy_init();
    }

    // Runs just before the driver waits for sockets: frees ended transfers' handles and readies the next one.
    void tidyEasyHandles() {
        for (CURL* easy : retiredEasy) curl_easy_cleanup(easy);
        retiredEasy.clear();
        if (!spareEasy && !canReuseEasyHandles()) spareEasy = curl_easy_init();
    }

    void releaseEasy(HttpTransfer& transfer) {
        if (transfer.resolveList) {
            // libcurl reads the list when the transfer starts, and a reset handle still holds it: a transfer
            // taken out before it started would leave the next one on this handle the freed list.
            if (transfer.easy) curl_easy_setopt(transfer.easy, CURLOPT_RESOLVE, nullptr);
            curl_slist_free_all(transfer.resolveList);
            transfer.resolveList = nullptr;
        }
        if (!transfer.easy) return;
        if (canReuseEasyHandles() && easyPool.size() < kEasyPoolLimit) {
            curl_easy_reset(transfer.easy);
            easyPool.push_back(transfer.easy);
        } else if (!canReuseEasyHandles() && retiredEasy.size() < kRetiredEasyLimit) {
            // The transfer's error buffer goes away with it; nothing else it points at is read when freeing.
            curl_easy_setopt(transfer.easy, CURLOPT_ERRORBUFFER, nullptr);
            retiredEasy.push_back(transfer.easy);
        } else {
            curl_easy_cleanup(transfer.easy);
        }
        transfer.easy = nullptr;
    }

    // The test host's loopback route and its own certificate authority, for that name and port alone. A
    // pooled handle was reset when it was released, so nothing carries over to the next transfer.
    static void applyTestHostRoute(HttpTransfer& t) {
        if (!anyHttpTestHostRouted()) return;
        const auto url = URL::parse(t.request.url);
        const auto host = url ? url->host() : std::nullopt;
        if (!host) return;
        const std::string scheme = url->scheme().value_or("");
        const bool secure = scheme.size() == 5 && (scheme[4] == 's' || scheme[4] == 'S');
        const int port = url->port().value_or(secure ? 443 : 80);
        const TestHostRoute route = testHostRoute(*host, port);
        if (route.resolve) {
            t.resolveList = curl_slist_append(nullptr, route.resolve->c_str());
            curl_easy_setopt(t.easy, CURLOPT_RESOLVE, t.resolveList);
        }
        if (route.caPEM) {
            t.caPEM = *route.caPEM;
            curl_blob blob{t.caPEM.data(), t.caPEM.size(), CURL_BLOB_NOCOPY};
            curl_easy_setopt(t.easy, CURLOPT_CAINFO_BLOB, &blob);
            curl_easy_setopt(t.easy, CURLOPT_CAPATH, nullptr);
        }
    }

    // The request's header lines as libcurl takes them, or null when there are none. "Name;" is libcurl's
    // spelling of a header with an empty value ("Name:" would remove it); "Expect:" goes with a body, which
    // alone could make libcurl wait for "100 Continue".
    static curl_slist* buildHeaderList(HttpTransfer& t) {
        static char expectNone[] = "Expect:";
        const HttpRequest& request = t.request;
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
        curl_slist* nodes = t.headerNodes.data();
        if (count > t.headerNodes.size()) {
            t.moreHeaderNodes.resize(count);
            nodes = t.moreHeaderNodes.data();
        }
        char* text = t.headerText.data();
        if (textSize > t.headerText.size()) {
            t.longHeaderText.resize(textSize);
            text = t.longHeaderText.data();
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

    void begin(const std::shared_ptr<HttpTransfer>& transfer) {
        HttpTransfer& t = *transfer;
        const HttpRequest& request = t.request;
        const double resourceSeconds = effectiveTimeout(
            request.resourceTimeoutSeconds.value_or(0),
            effectiveTimeout(configuration.resourceTimeoutSeconds, HttpRequest::defaultResourceTimeoutSeconds));
        // A deadline, not a duration: time spent waiting in line for a connection slot is spent from it.
        const double remainingSeconds = resourceSeconds - static_cast<double>(steadyNanos() - t.submittedNanos) / 1e9;
        if (!(remainingSeconds > 0)) {
            releaseSlot(t);
            deliverError(transfer, URLError::make(URLError::Code::timedOut, request.url,
                                                  "the time limit passed while waiting for a connection"));
            return;
        }
        CURL* easy = acquireEasy();
        if (!easy) {
            releaseSlot(t);
            deliverError(transfer, URLError::make(URLError::Code::unknown, request.url, "out of memory"));
            return;
        }
        t.easy = easy;
        // Room for a usual answer's fields, so gathering them does not grow the list step by step.
        t.headerFields.reserve(16);
        const double idleSeconds = effectiveTimeout(request.timeoutSeconds, HttpRequest::defaultTimeoutSeconds);
        t.idleNanos = secondsToNanos(idleSeconds);
        t.lastActivityNanos = steadyNanos();
        const double firstByteSeconds = request.firstByteTimeoutSeconds.value_or(0);
        const bool limitsFirstByte = firstByteSeconds > 0;
        if (limitsFirstByte) t.firstByteDeadline = saturatingAdd(t.lastActivityNanos, secondsToNanos(firstByteSeconds));

        curl_easy_setopt(easy, CURLOPT_PRIVATE, &t);
        // libcurl copies the text.
        const auto rewritten = rewrittenWireURL(request.url);
        curl_easy_setopt(easy, CURLOPT_URL, rewritten ? rewritten->c_str() : request.url.c_str());
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy, CURLOPT_SHARE, share);
        restrictToHttp(easy);
        curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, request.followRedirects ? 1L : 0L);
        curl_easy_setopt(easy, CURLOPT_MAXREDIRS, kMaxRedirects);
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
        if (!t.errorBuffer) t.errorBuffer = std::make_unique<char[]>(CURL_ERROR_SIZE);
        curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, t.errorBuffer.get());
        curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Impl::onHeader);
        curl_easy_setopt(easy, CURLOPT_HEADERDATA, &t);
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Impl::onBody);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, &t);
        curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS,
                         secondsToMillis(limitsFirstByte ? std::min(idleSeconds, firstByteSeconds) : idleSeconds));
        curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, secondsToMillis(remainingSeconds));
        applyTestHostRoute(t);

        if (curl_slist* list = buildHeaderList(t)) curl_easy_setopt(easy, CURLOPT_HTTPHEADER, list);

        const std::string& method = request.method;
        if (method == "GET") {
            curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
        } else if (method == "HEAD") {
            curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
        } else if (method != "POST" && request.body.empty()) {
            curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
        } else {
            curl_easy_setopt(easy, CURLOPT_POST, 1L);
            curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
            curl_easy_setopt(easy, CURLOPT_POSTFIELDS,
                             request.body.empty() ? "" : reinterpret_cast<const char*>(request.body.data()));
            if (method != "POST") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
            // Sending the body is progress too; only uploads need the progress callback for that.
            if (!request.body.empty()) {
                curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
                curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &Impl::onProgress);
                curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &t);
            }
        }

        if (curl_multi_add_handle(multi, easy) != CURLM_OK) {
            releaseEasy(t);
            releaseSlot(t);
            deliverError(transfer,
                         URLError::make(URLError::Code::unknown, request.url, "could not start the transfer"));
            return;
        }
        t.runningIndex = running.size();
        running.push_back(transfer);
    }

    void deliverError(const std::shared_ptr<HttpTransfer>& transfer, URLError error) {
        TransferOutcome outcome;
        if (transfer->download) {
            transfer->download->file.discard();
        }
        outcome.error = std::move(error);
        deliver(transfer, std::move(outcome));
    }

    // Takes a running transfer out of libcurl; the caller completes it.
    std::shared_ptr<HttpTransfer> detach(HttpTransfer* raw) {
        const std::size_t index = raw->runningIndex;
        if (index >= running.size() || running[index].get() != raw) return nullptr;
        auto transfer = std::move(running[index]);
        if (index + 1 != running.size()) {
            running[index] = std::move(running.back());
            running[index]->runningIndex = index;
        }
        running.pop_back();
        raw->runningIndex = HttpTransfer::kNotRunning;
        curl_multi_remove_handle(multi, transfer->easy);
        releaseSlot(*transfer);
        return transfer;
    }

    void processCancel(CancelRequest& request) {
        auto& transfer = request.transfer;
        if (transfer->completed.load(std::memory_order_acquire)) {
            if (request.resumeCallback) post(transfer, [cb = std::move(request.resumeCallback)] { cb(std::nullopt); });
            return;
        }
        std::optional<Bytes> resumeData;
        if (request.wantsResumeData && transfer->download) resumeData = makeResumeData(*transfer);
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

    void readMessages() {
        int left = 0;
        while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
            if (message->msg != CURLMSG_DONE) continue;
            void* privateData = nullptr;
            curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &privateData);
            const CURLcode result = message->data.result;
            auto transfer = detach(static_cast<HttpTransfer*>(privateData));
            if (transfer) finish(transfer, result);
        }
    }

    // Fails transfers that went without progress for longer than their time limit; answers the
    // milliseconds until the next such deadline, or -1 when nothing is running.
    long expireIdle() {
        if (running.empty()) return -1;
        const auto now = steadyNanos();
        std::int64_t nearest = std::numeric_limits<std::int64_t>::max();
        std::vector<HttpTransfer*> expired;
        for (const auto& transfer : running) {
            HttpTransfer* raw = transfer.get();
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

    void finish(const std::shared_ptr<HttpTransfer>& transfer, CURLcode result) {
        HttpTransfer& t = *transfer;
        TransferOutcome outcome;
        long status = 0;
        curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &status);
        char* effectiveUrl = nullptr;
        curl_easy_getinfo(t.easy, CURLINFO_EFFECTIVE_URL, &effectiveUrl);

        if (result == CURLE_OK && status == 0 && !t.abortReason) {
            t.abortReason = URLError::Code::badServerResponse;
        }
        if (status != 0 && !t.abortReason) {
            if (auto fault = headerSectionFault(result)) {
                t.abortReason = URLError::Code::badServerResponse;
                t.abortDetail = std::move(*fault);
            }
        }
        if (result == CURLE_OK && !t.abortReason && t.download) finishDownloadBody(t);

        if (result != CURLE_OK || t.abortReason) {
            const std::string message = t.errorBuffer && t.errorBuffer[0] ? std::string(t.errorBuffer.get())
                                                                           : std::string(curl_easy_strerror(result));
            const auto code = t.abortReason ? *t.abortReason : classifyCurl(result, message);
            // When the transport stopped the transfer itself, libcurl's message only echoes that.
            std::string detail = t.abortReason ? t.abortDetail : message;
            outcome.error = URLError::make(code, t.request.url, oneLine(std::move(detail)));
            if (t.download) {
                if (code != URLError::Code::cannotWriteToFile && code != URLError::Code::cannotMoveFile) {
                    outcome.error->resumeData = makeResumeData(t);
                }
                if (outcome.error->resumeData) {
                    t.download->file.keep();
                } else {
                    t.download->file.discard();
                }
            }
        } else {
            outcome.response.statusCode = static_cast<int>(status);
            outcome.response.headers = HttpHeaders(std::move(t.headerFields));
            outcome.response.body = std::move(t.body);
            // Without a redirect the answering URL is the one asked for, which the transfer no longer needs.
            if (effectiveUrl && t.request.url != effectiveUrl) {
                outcome.response.url = effectiveUrl;
            } else {
                outcome.response.url = std::move(t.request.url);
            }
            const auto elapsed = t.clock->uptimeNanos() - t.startClockNanos;
            outcome.response.duration = elapsed > 0 ? static_cast<double>(elapsed) / 1e9 : 0.0;
            if (t.download) {
                outcome.resumed = t.download->resumed;
                if (t.download->keepBody) {
                    outcome.file = t.download->destination;
                    outcome.fileSize = t.download->file.size();
                }
            }
        }
        releaseEasy(t);
        deliver(transfer, std::move(outcome));
    }

    // A complete download: decide on an empty body, then move a 2xx body into place or drop the rest.
    static void finishDownloadBody(HttpTransfer& t) {
        DownloadState& d = *t.download;
        if (!d.decided && !decideDownload(t)) return;
        if (!d.keepBody) {
            d.file.discard();
            return;
        }
        if (auto committed = d.file.commit(d.destination); !committed) {
            t.abortReason = committed.error();
            return;
        }
        publishProgress(t);
    }

    // Decides, once the final answer's headers are in, whether the body appends to a resumed file, starts it
    // over, or is not kept. Returns false (with an abort reason) when the transfer must fail.
    static bool decideDownload(HttpTransfer& t) {
        DownloadState& d = *t.download;
        d.decided = true;
        long status = 0;
        curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &status);
        d.status = status;
        d.keepBody = status >= 200 && status < 300;
        if (!d.keepBody) return true;

        curl_off_t announced = -1;
        curl_easy_getinfo(t.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
        std::int64_t start = 0;
        std::int64_t expected = announced >= 0 ? static_cast<std::int64_t>(announced) : -1;
        if (d.resumeFrom && status == 206) {
            const auto range = parseContentRange(t.responseHeader("Content-Range").value_or(""));
            if (!range || range->first != d.resumeFrom->offset) {
                t.abortReason = URLError::Code::badServerResponse;
                t.abortDetail = "the server answered another range than the one asked for";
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
            t.abortReason = URLError::Code::cannotWriteToFile;
            return false;
        }
        if (expected >= 0 && static_cast<std::uint64_t>(expected) > t.request.maxResponseBytes) {
            refuseTooLarge(t);
            return false;
        }
        d.progress->expected.store(expected, std::memory_order_relaxed);
        d.progress->written.store(start, std::memory_order_relaxed);
        return true;
    }

    static void publishProgress(HttpTransfer& t) {
        auto channel = t.download->progress;
        if (!channel->callback) return;
        channel->written.store(t.download->file.size(), std::memory_order_seq_cst);
        if (channel->pending.exchange(true, std::memory_order_seq_cst)) return;
        auto job = [channel] {
            channel->pending.store(false, std::memory_order_seq_cst);
            HttpDownloadProgress progress;
            progress.bytesWritten = channel->written.load(std::memory_order_seq_cst);
            const auto expected = channel->expected.load(std::memory_order_relaxed);
            if (expected >= 0) progress.bytesExpected = expected;
            channel->callback(progress);
        };
        if (t.queue) {
            t.queue->async(std::move(job));
        } else {
            job();
        }
    }

    // Resume data for an interrupted download, when its answer can be continued: a GET whose final answer
    // was 200 or 206 with a strong ETag or a Last-Modified date, some body on disk, and ranges not refused.
    static std::optional<Bytes> makeResumeData(HttpTransfer& t) {
        if (!t.download) return std::nullopt;
        DownloadState& d = *t.download;
        if (!d.file.isOpen()) return std::nullopt;
        // A resumed download that ends before its answer arrived leaves the partial file as it was.
        if (!d.decided) return d.resumeFrom ? std::optional<Bytes>(d.resumeFrom->encode()) : std::nullopt;
        if (t.request.method != "GET" || !d.keepBody || d.file.size() <= 0) return std::nullopt;
        if (d.status != 200 && d.status != 206) return std::nullopt;
        if (auto ranges = t.responseHeader("Accept-Ranges");
            ranges && HttpHeaders::equalNames(trimOWS(*ranges), "none")) {
            return std::nullopt;
        }
        std::string etag = t.responseHeader("ETag").value_or("");
        std::string lastModified = t.responseHeader("Last-Modified").value_or("");
        if (d.resumed && d.resumeFrom) {
            if (etag.empty()) etag = d.resumeFrom->entityTag;
            if (lastModified.empty()) lastModified = d.resumeFrom->lastModified;
        }
        // A weak tag cannot guard a byte range (If-Range needs a strong validator).
        if (etag.starts_with("W/")) etag.clear();
        if (etag.empty() && lastModified.empty()) return std::nullopt;

        HttpResumeData data;
        data.url = t.request.url;
        data.headers = t.request.headers;
        data.headers.remove("Range");
        data.headers.remove("If-Range");
        data.timeoutSeconds = t.request.timeoutSeconds;
        data.resourceTimeoutSeconds = t.request.resourceTimeoutSeconds;
        data.maxResponseBytes = t.request.maxResponseBytes;
        data.followRedirects = t.request.followRedirects;
        data.partialFileName = d.file.name();
        data.offset = d.file.size();
        data.entityTag = std::move(etag);
        data.lastModified = std::move(lastModified);
        if (d.resumeFrom) data.url = d.resumeFrom->url;
        return data.encode();
    }

    static void refuseTooLarge(HttpTransfer& t) {
        t.abortReason = URLError::Code::dataLengthExceedsMaximum;
        t.abortDetail = "the limit is " + std::to_string(t.request.maxResponseBytes) + " bytes";
    }

    // ---- libcurl callbacks (the driver) ----------------------------------------------------------

    static std::size_t refuseHeader(HttpTransfer& t, std::string detail) {
        t.abortReason = URLError::Code::badServerResponse;
        t.abortDetail = std::move(detail);
        return 0;
    }

    // Whether the answer whose header section just ended has a body that its Content-Length would frame: not an
    // interim answer, not one that never has a body (to HEAD, 204, 304), not one framed by Transfer-Encoding.
    static bool framesBodyByLength(const HttpTransfer& t) {
        const int status = t.sectionStatus;
        if ((status >= 100 && status <= 199) || status == 204 || status == 304) return false;
        if (t.request.method == "HEAD") return false;
        return !t.responseHeader("Transfer-Encoding").has_value();
    }

    static std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* user) {
        auto& t = *static_cast<HttpTransfer*>(user);
        const std::size_t length = size * count;
        t.lastActivityNanos = steadyNanos();
        t.firstByteDeadline.reset();
        std::string_view line(data, length);
        if (line.ends_with('\n')) line.remove_suffix(1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        const bool statusLine = line.starts_with("HTTP/");
        if (statusLine) {
            // A new answer (after a redirect or an interim 1xx): only the final answer's fields count.
            t.headerFields.clear();
            t.sectionStatus = statusCodeOf(line);
        }
        t.headerBytes += length;
        if (t.headerBytes > kMaxHeaderBytes) {
            return refuseHeader(t, "the response's header sections are larger than " +
                                       std::to_string(kMaxHeaderBytes) + " bytes");
        }
        // What follows a bare CR would read as a second field to anything that splits lines at CR; RFC 9110
        // lets a recipient refuse such a message, and no sound server sends one.
        // Two memchr scans: find_first_of would test every byte against the set one call at a time.
        if (line.find('\r') != std::string_view::npos || line.find('\0') != std::string_view::npos) {
            return refuseHeader(t, "a response header line holds a bare carriage return or a NUL byte");
        }
        if (line.empty() && !statusLine && framesBodyByLength(t) && !hasValidContentLength(t.headerFields)) {
            return refuseHeader(t, "the response's Content-Length is not one decimal length");
        }
        if (statusLine || line.empty()) return length;
        if (line.front() == ' ' || line.front() == '\t') {
            // An obsolete folded continuation of the previous line's field; with no field before it, the section
            // is malformed (older libcurl refuses it itself, newer passes it on).
            if (t.headerFields.empty()) return refuseHeader(t, "a response header line is malformed");
            std::string& value = t.headerFields.back().second;
            value += ' ';
            value += trimOWS(line);
            return length;
        }
        const auto colon = line.find(':');
        if (colon == std::string_view::npos || colon == 0) return length;
        if (t.headerFields.size() == kMaxHeaderFields) {
            return refuseHeader(t, "the response has more than " + std::to_string(kMaxHeaderFields) + " header fields");
        }
        t.headerFields.emplace_back(std::string(trimOWS(line.substr(0, colon))),
                                    std::string(trimOWS(line.substr(colon + 1))));
        return length;
    }

    static std::size_t onBody(char* data, std::size_t size, std::size_t count, void* user) {
        auto& t = *static_cast<HttpTransfer*>(user);
        const std::size_t length = size * count;
        t.bytesSinceProgress += length;
        if (t.bytesSinceProgress >= t.request.minimumProgressBytes) {
            t.lastActivityNanos = steadyNanos();
            t.bytesSinceProgress = 0;
        }
        const std::size_t cap = t.request.maxResponseBytes;
        if (t.download) {
            DownloadState& d = *t.download;
            if (!d.decided && !decideDownload(t)) return 0;
            if (!d.keepBody) {
                d.discarded += length;
                if (d.discarded > cap) {
                    refuseTooLarge(t);
                    return 0;
                }
                return length;
            }
            if (static_cast<std::uint64_t>(d.file.size()) + length > cap) {
                refuseTooLarge(t);
                return 0;
            }
            if (!d.file.write(data, length)) {
                t.abortReason = URLError::Code::cannotWriteToFile;
                return 0;
            }
            publishProgress(t);
            return length;
        }
        if (!t.sawFirstBody) {
            t.sawFirstBody = true;
            curl_off_t announced = -1;
            curl_easy_getinfo(t.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
            if (announced >= 0) {
                if (static_cast<std::uint64_t>(announced) > cap) {
                    refuseTooLarge(t);
                    return 0;
                }
                t.body.reserve(static_cast<std::size_t>(announced));
            }
        }
        if (t.body.size() + length > cap) {
            refuseTooLarge(t);
            return 0;
        }
        t.body.insert(t.body.end(), data, data + length);
        return length;
    }

    static int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t uploaded) {
        auto& t = *static_cast<HttpTransfer*>(user);
        if (uploaded != t.lastUploaded) {
            t.lastUploaded = uploaded;
            t.lastActivityNanos = steadyNanos();
        }
        return 0;
    }
};

thread_local HttpSession::Impl* HttpSession::Impl::tlsDriving = nullptr;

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

void HttpSession::setLoopbackOnly(bool loopbackOnly) { loopbackOnlySetting.store(loopbackOnly); }

bool HttpSession::loopbackOnly() { return loopbackOnlySetting.load(); }

HttpSession::HttpSession(Configuration configuration) : impl_(std::make_shared<Impl>(std::move(configuration))) {
    impl_->startThread();
}

HttpSession::~HttpSession() { impl_->stop(); }

const HttpSession::Configuration& HttpSession::configuration() const { return impl_->configuration; }

std::size_t HttpSession::activeTransferCount() const { return impl_->activeCount.load(std::memory_order_relaxed); }

HttpResult HttpSession::send(HttpRequest request) {
    // Kept alive for the call: a caller that drives must never find the session's state gone.
    const auto impl = impl_;
    auto origin = validateRequest(request);
    if (!origin) return std::unexpected(std::move(origin.error()));

    // On this stack: the completing thread writes the outcome, then wakes this one through the transfer's word,
    // and touches nothing of this frame after.
    std::optional<TransferOutcome> received;
    auto transfer = impl->makeTransfer(std::move(request), nullptr);
    transfer->origin = std::move(*origin);
    transfer->onComplete = [into = &received, word = &transfer->blockingDone](TransferOutcome outcome) {
        into->emplace(std::move(outcome));
        markDone(*word);
    };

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

std::function<void(TransferOutcome)> dataCompletion(std::function<void(HttpResult)> completion) {
    return [completion = std::move(completion)](TransferOutcome outcome) {
        if (!completion) return;
        if (outcome.error) {
            completion(std::unexpected(std::move(*outcome.error)));
        } else {
            completion(std::move(outcome.response));
        }
    };
}

std::function<void(TransferOutcome)> downloadCompletion(std::function<void(HttpDownloadOutcome)> completion) {
    return [completion = std::move(completion)](TransferOutcome outcome) {
        if (!completion) return;
        if (outcome.error) {
            completion(std::unexpected(std::move(*outcome.error)));
            return;
        }
        HttpDownloadResult result;
        result.response = std::move(outcome.response);
        result.file = std::move(outcome.file);
        result.fileSize = outcome.fileSize;
        result.resumed = outcome.resumed;
        completion(std::move(result));
    };
}

void prepareDownload(HttpTransfer& transfer, std::filesystem::path destination, HttpDownloadHandlers handlers) {
    transfer.onComplete = downloadCompletion(std::move(handlers.completion));
    transfer.download = std::make_unique<DownloadState>();
    transfer.download->destination = std::move(destination);
    transfer.download->progress = std::make_shared<detail::ProgressChannel>();
    transfer.download->progress->callback = std::move(handlers.progress);
}

}  // namespace

HttpTask HttpSession::startChecked(std::shared_ptr<detail::HttpTransfer> transfer,
                                   std::expected<std::string, URLError> origin) {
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
    auto origin = validateRequest(request);
    auto transfer =
        impl_->makeTransfer(std::move(request), queue ? std::move(queue) : impl_->configuration.delegateQueue);
    transfer->onComplete = dataCompletion(std::move(completion));
    return startChecked(std::move(transfer), std::move(origin));
}

HttpTask HttpSession::download(HttpRequest request, std::filesystem::path destination, HttpDownloadHandlers handlers,
                               std::shared_ptr<DispatchQueue> queue) {
    auto origin = validateRequest(request);
    auto transfer =
        impl_->makeTransfer(std::move(request), queue ? std::move(queue) : impl_->configuration.delegateQueue);
    prepareDownload(*transfer, std::move(destination), std::move(handlers));
    if (origin) {
        auto file = DownloadFile::create(transfer->download->destination);
        if (file) {
            transfer->download->file = std::move(*file);
        } else {
            origin = std::unexpected(
                URLError::make(file.error(), transfer->request.url, transfer->download->destination.string()));
        }
    }
    return startChecked(std::move(transfer), std::move(origin));
}

HttpTask HttpSession::resumeDownload(const Bytes& resumeData, std::filesystem::path destination,
                                     HttpDownloadHandlers handlers, std::shared_ptr<DispatchQueue> queue) {
    auto data = HttpResumeData::decode(resumeData);
    HttpRequest request;
    std::expected<std::string, URLError> origin =
        std::unexpected(URLError::make(URLError::Code::unknown, {}, "the resume data is not valid"));
    if (data) {
        request.url = data->url;
        request.headers = data->headers;
        request.timeoutSeconds = data->timeoutSeconds;
        request.resourceTimeoutSeconds = data->resourceTimeoutSeconds;
        request.maxResponseBytes = data->maxResponseBytes;
        request.followRedirects = data->followRedirects;
        origin = validateRequest(request);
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
