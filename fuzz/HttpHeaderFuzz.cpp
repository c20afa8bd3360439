// Serves arbitrary bytes as the header block and body of an HTTP answer from a loopback server and reads them
// through the HTTP session: the first byte picks the status line and whether the request is a plain GET or a
// download resumed at byte 10, whose answer is a 206 with a Content-Range. For a plain request, every gathered
// field has a trimmed name of its own without colons, no CR, LF or NUL anywhere and, unless lines are folded,
// a trimmed value, and where the block is plainly well formed the fields, the status and the body agree with an
// independent reading of the bytes, and no answer whose Content-Length is not a decimal number arrives. For a resumed download, the download continues exactly when the answer's
// range starts at byte 10: then the file is the partial file followed by the body, and a range starting
// elsewhere, or none, fails it.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>

#include "fuzz/FuzzCheck.h"
#include "qor/platform/http/HttpResumeData.h"
#include "qor/platform/http/HttpSession.h"

using qor::fuzz::check;

namespace {

using qor::platform::HttpSession;

std::string lowered(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// Answers every connection with the current reply, then closes it. Lives as long as the process.
class LoopbackServer {
public:
    LoopbackServer() {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener_, 16) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            std::abort();
        }
        port_ = ntohs(address.sin_port);
        std::thread([this] { serve(); }).detach();
    }

    int port() const { return port_; }

    void setReply(std::string reply) {
        std::lock_guard guard(mutex_);
        reply_ = std::move(reply);
    }

private:
    void serve() {
        while (true) {
            const int connection = ::accept(listener_, nullptr, nullptr);
            if (connection < 0) continue;
            timeval limit{2, 0};
            ::setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
            // The request is a GET without a body: its header block is all there is to read.
            std::string request;
            char buffer[4096];
            while (request.find("\r\n\r\n") == std::string::npos) {
                const ssize_t got = ::recv(connection, buffer, sizeof buffer, 0);
                if (got <= 0) break;
                request.append(buffer, static_cast<std::size_t>(got));
            }
            std::string reply;
            {
                std::lock_guard guard(mutex_);
                reply = reply_;
            }
            for (std::size_t sent = 0; sent < reply.size();) {
                const ssize_t put = ::send(connection, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
                if (put <= 0) break;
                sent += static_cast<std::size_t>(put);
            }
            ::shutdown(connection, SHUT_WR);
            ::close(connection);
        }
    }

    int listener_ = -1;
    int port_ = 0;
    std::mutex mutex_;
    std::string reply_;
};

// The bytes after the status line read by the rules of HTTP/1.1, for blocks plainly well formed: every line a
// token name, a colon and a value of visible characters, spaces and tabs, ended by LF or CRLF, then an empty line.
struct Reading {
    bool wellFormed = false;
    std::map<std::string, std::pair<std::string, std::string>> fields;  // lower-case name -> (name, value)
    std::string body;
    // The body is whatever follows the header block (no length or transfer coding announced).
    bool bodyToClose = false;
};

bool isTokenChar(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
           std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

std::string_view trimmedBlanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

Reading readBlock(std::string_view raw) {
    Reading reading;
    std::size_t position = 0;
    while (true) {
        const auto newline = raw.find('\n', position);
        if (newline == std::string_view::npos) return reading;
        std::string_view line = raw.substr(position, newline - position);
        position = newline + 1;
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (line.empty()) break;
        const auto colon = line.find(':');
        if (colon == 0 || colon == std::string_view::npos) return reading;
        const std::string_view name = line.substr(0, colon);
        for (unsigned char c : name) {
            if (!isTokenChar(c)) return reading;
        }
        const std::string_view value = line.substr(colon + 1);
        for (unsigned char c : value) {
            if (c != '\t' && (c < 0x20 || c > 0x7E)) return reading;
        }
        reading.fields[lowered(name)] = {std::string(name), std::string(trimmedBlanks(value))};
    }
    reading.wellFormed = true;
    reading.body = std::string(raw.substr(position));
    reading.bodyToClose = !reading.fields.contains("content-length") && !reading.fields.contains("transfer-encoding");
    return reading;
}

// The first byte position of a Content-Range value, read leniently ("bytes" then digits up to "-").
std::optional<std::int64_t> rangeStart(std::string_view value) {
    value = trimmedBlanks(value);
    if (value.size() < 6 || lowered(value.substr(0, 6)) != "bytes ") return std::nullopt;
    value = trimmedBlanks(value.substr(6));
    std::int64_t start = 0;
    std::size_t i = 0;
    for (; i < value.size() && value[i] >= '0' && value[i] <= '9'; ++i) {
        if (start > (INT64_MAX - 9) / 10) return std::nullopt;
        start = start * 10 + (value[i] - '0');
    }
    if (i == 0 || i >= value.size() || value[i] != '-') return std::nullopt;
    return start;
}

struct Range {
    std::int64_t first = 0;
    std::optional<std::int64_t> complete;
};

// A value of exactly the form "bytes first-last/complete" (or "/*") with first <= last < complete.
std::optional<Range> strictRange(std::string_view value) {
    value = trimmedBlanks(value);
    if (!value.starts_with("bytes ")) return std::nullopt;
    value.remove_prefix(6);
    auto number = [&](char end) -> std::optional<std::int64_t> {
        std::int64_t n = 0;
        std::size_t i = 0;
        for (; i < value.size() && value[i] >= '0' && value[i] <= '9' && i < 15; ++i) n = n * 10 + (value[i] - '0');
        if (i == 0 || (end != 0 ? i >= value.size() || value[i] != end : i != value.size())) return std::nullopt;
        value.remove_prefix(end != 0 ? i + 1 : i);
        return n;
    };
    const auto first = number('-');
    const auto last = first ? number('/') : std::nullopt;
    if (!first || !last || *last < *first) return std::nullopt;
    if (value == "*") return Range{*first, std::nullopt};
    const auto complete = number(0);
    if (!complete || *complete <= *last) return std::nullopt;
    return Range{*first, complete};
}

struct Setup {
    LoopbackServer server;
    HttpSession session;
    std::filesystem::path folder;
    std::string url;

    Setup() {
        // Nothing may leave the machine: no proxy, and redirects are never followed.
        for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
            ::unsetenv(name);
        }
        std::string pattern = (std::filesystem::temp_directory_path() / "qor-fuzz-http-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        folder = pattern;
        url = "http://127.0.0.1:" + std::to_string(server.port()) + "/v";
    }
    ~Setup() {
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
};

constexpr std::string_view kStatusLines[] = {
    "HTTP/1.1 200 OK\r\n",
    "HTTP/1.1 404 Not Found\r\n",
    "HTTP/1.0 200 OK\r\n",
    "HTTP/1.1 302 Found\r\n",
    "HTTP/1.1 500 Internal Server Error\r\n",
    "HTTP/1.1 206 Partial Content\r\n",
};
constexpr std::string_view kPartial = "0123456789";

void checkPlainAnswer(Setup& setup, int statusIndex, std::string_view raw) {
    const std::string_view statusLine = kStatusLines[statusIndex];
    setup.server.setReply(std::string(statusLine) + std::string(raw));
    qor::platform::HttpRequest request;
    request.url = setup.url;
    request.timeoutSeconds = 30;
    request.followRedirects = false;
    const auto result = setup.session.send(request);
    if (!result) return;

    check(result->statusCode == std::stoi(std::string(statusLine.substr(9, 3))));
    // How folded lines are joined is left to the gathering's own rules.
    const bool folded = raw.find("\n ") != std::string_view::npos || raw.find("\n\t") != std::string_view::npos;
    const std::string_view lineBreaks("\r\n\0", 3);
    std::set<std::string> names;
    for (const auto& [name, value] : result->headers.fields()) {
        check(!name.empty() && name == trimmedBlanks(name) && name.find(':') == std::string::npos);
        check(name.find_first_of(lineBreaks) == std::string::npos);
        check(value.find_first_of(lineBreaks) == std::string::npos);
        check(names.insert(lowered(name)).second);
        check(folded || value == trimmedBlanks(value));
    }

    const Reading reading = readBlock(raw);
    // A chunked body may end in trailer fields, which are gathered with the header fields today.
    if (!reading.wellFormed || reading.fields.contains("transfer-encoding")) return;
    if (const auto length = reading.fields.find("content-length"); length != reading.fields.end()) {
        const std::string& value = length->second.second;
        std::int64_t number = 0;
        const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), number);
        const bool digits = !value.empty() && value.find_first_not_of("0123456789") == std::string::npos;
        check(digits && ec == std::errc() && end == value.data() + value.size());
    }
    check(result->headers.size() == reading.fields.size());
    for (const auto& [lower, field] : reading.fields) check(result->headers.get(lower) == field.second);
    if (reading.bodyToClose) {
        check(std::string(result->body.begin(), result->body.end()) == reading.body);
    }
}

void checkResumedDownload(Setup& setup, std::string_view raw) {
    const auto partial = setup.folder / "clip.partial";
    const auto destination = setup.folder / "clip.mp4";
    std::filesystem::remove(destination);
    std::ofstream(partial, std::ios::binary | std::ios::trunc) << kPartial;
    setup.server.setReply("HTTP/1.1 206 Partial Content\r\n" + std::string(raw));

    qor::platform::HttpResumeData data;
    data.url = setup.url;
    data.timeoutSeconds = 30;
    data.maxResponseBytes = 1 << 20;
    data.followRedirects = false;
    data.partialFileName = partial.filename().string();
    data.offset = static_cast<std::int64_t>(kPartial.size());
    data.entityTag = "\"v1\"";
    std::promise<qor::platform::HttpDownloadOutcome> done;
    qor::platform::HttpDownloadHandlers handlers;
    handlers.completion = [&done](qor::platform::HttpDownloadOutcome outcome) { done.set_value(std::move(outcome)); };
    setup.session.resumeDownload(data.encode(), destination, std::move(handlers));
    const auto outcome = done.get_future().get();

    const Reading reading = readBlock(raw);
    const auto* range = reading.wellFormed && reading.fields.contains("content-range")
                            ? &reading.fields.at("content-range").second
                            : nullptr;
    if (outcome) {
        check(outcome->resumed && outcome->response.statusCode == 206);
        if (!reading.wellFormed) return;
        check(range != nullptr && rangeStart(*range) == data.offset);
        if (reading.bodyToClose) {
            std::ifstream in(destination, std::ios::binary);
            const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            check(file == std::string(kPartial) + reading.body);
        }
    } else if (reading.wellFormed && reading.bodyToClose && range != nullptr) {
        // A well-formed range that starts where the partial file ends, of a size within the limit, continues it.
        const auto strict = strictRange(*range);
        check(!strict || strict->first != data.offset ||
              strict->complete.value_or(0) > static_cast<std::int64_t>(data.maxResponseBytes));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Setup setup;
    if (size == 0) return 0;
    const std::string_view raw(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::size_t choice = data[0] % (std::size(kStatusLines) + 1);
    if (choice == std::size(kStatusLines)) {
        checkResumedDownload(setup, raw);
    } else {
        checkPlainAnswer(setup, static_cast<int>(choice), raw);
    }
    return 0;
}
