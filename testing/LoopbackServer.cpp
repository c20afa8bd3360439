#include "testing/LoopbackServer.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

namespace qor::testkit {

namespace {
std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// The client's port when `fd` is the server's side of a connection to 127.0.0.1:port (the listening socket
// has no peer).
std::optional<int> clientPortOf(int fd, int port) {
    sockaddr_in local{};
    socklen_t length = sizeof local;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0 || length != sizeof local ||
        local.sin_family != AF_INET || ntohs(local.sin_port) != port ||
        local.sin_addr.s_addr != htonl(INADDR_LOOPBACK)) {
        return std::nullopt;
    }
    sockaddr_in peer{};
    length = sizeof peer;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0) return std::nullopt;
    return ntohs(peer.sin_port);
}

// cpp-httplib gives no access to the sockets it accepted, and its worker waits on an idle kept-alive
// connection until the keep-alive timeout passes; stopping waits for the workers. Shutting down the receiving
// side of an idle connection ends that wait at once. Connections with an answer in progress (named by their
// client ports) are left alone: their answer is still written (cpp-httplib writes nothing to a socket it
// cannot read from), and their worker closes them after it. The connections are found among the process's
// open descriptors.
void endIdleWaits(int port, const std::set<int>& answering) {
    DIR* directory = ::opendir("/proc/self/fd");
    if (directory == nullptr) return;
    std::vector<int> descriptors;
    while (const dirent* entry = ::readdir(directory)) {
        int fd = -1;
        const char* end = entry->d_name + std::strlen(entry->d_name);
        if (std::from_chars(entry->d_name, end, fd).ptr == end && fd != ::dirfd(directory)) descriptors.push_back(fd);
    }
    ::closedir(directory);
    for (const int fd : descriptors) {
        // A duplicate holds on to the socket the number names now, so the check and the shutdown act on
        // one socket even if a worker closes the number and it is reused meanwhile.
        const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
        if (copy < 0) continue;
        if (const auto client = clientPortOf(copy, port); client && !answering.contains(*client)) {
            ::shutdown(copy, SHUT_RD);
        }
        ::close(copy);
    }
}

}  // namespace

std::string LoopbackServer::Request::header(const std::string& lowerName) const {
    auto it = headers.find(lowerName);
    return it == headers.end() ? std::string() : it->second;
}

struct LoopbackServer::Impl {
    httplib::Server server;
    std::thread thread;
    int port = -1;
    bool running = false;

    mutable std::mutex mutex;
    // Client ports of the connections whose request is being answered: from the handler until the answer
    // is written.
    std::set<int> answering;
    std::map<std::pair<std::string, std::string>, Handler> routes;
    std::map<std::pair<std::string, std::string>, Handler> prefixRoutes;
    std::map<std::string, std::size_t> answered;
    std::map<std::string, std::size_t> abandoned;
    // Set while stop() runs: trickling answers end at their next piece.
    bool stopping = false;
    std::condition_variable stoppingChanged;
    std::map<std::string, std::deque<Response>> scripted;
    std::vector<Request> received;

    // The route of the longest prefix of the request's path; called with the mutex held.
    Handler prefixHandler(const Request& request) const {
        const Handler* best = nullptr;
        std::size_t bestLength = 0;
        for (const auto& [key, handler] : prefixRoutes) {
            const auto& [method, prefix] = key;
            if ((method == request.method || method == "*") && request.path.starts_with(prefix) &&
                (best == nullptr || prefix.size() > bestLength)) {
                best = &handler;
                bestLength = prefix.size();
            }
        }
        return best != nullptr ? *best : Handler();
    }

    void handle(const httplib::Request& in, httplib::Response& out) {
        Request request;
        request.method = in.method;
        request.path = in.path;
        request.target = in.target;
        request.body = in.body;
        request.remotePort = in.remote_port;
        for (const auto& [name, value] : in.headers) request.headers.emplace(lower(name), value);
        for (const auto& [name, value] : in.params) request.query.emplace(name, value);

        Response response;
        bool found = false;
        Handler handler;
        {
            std::lock_guard lock(mutex);
            answering.insert(request.remotePort);
            received.push_back(request);
            auto scriptedIt = scripted.find(request.path);
            if (scriptedIt != scripted.end() && !scriptedIt->second.empty()) {
                response = std::move(scriptedIt->second.front());
                scriptedIt->second.pop_front();
                found = true;
            } else {
                auto it = routes.find({request.method, request.path});
                if (it == routes.end()) it = routes.find({"*", request.path});
                if (it != routes.end()) {
                    handler = it->second;
                } else {
                    handler = prefixHandler(request);
                }
            }
        }
        if (!found && handler) {
            response = handler(request);
            found = true;
        }
        if (!found) {
            response.status = 404;
            response.contentType = "text/plain";
            response.body = "no route for " + request.method + " " + request.path;
        }
        // Cut short when the server stops: a test that gave up on a slow answer would otherwise wait it out as it
        // stops the server.
        if (response.delaySeconds > 0) pause(response.delaySeconds);
        // The server applies a request's ranges to whatever body it sends; only a 206 should be cut. The
        // request object is the server's own mutable one, handed to handlers as const.
        if (response.status != 206) const_cast<httplib::Request&>(in).ranges.clear();
        out.status = response.status;
        for (const auto& [name, value] : response.headers) out.set_header(name, value);
        if (response.paceBytes > 0) {
            trickle(out, std::move(response), request.path);
        } else {
            out.set_content(response.body, response.contentType);
        }
    }

    // False when the server began stopping before `seconds` passed.
    bool pause(double seconds) {
        std::unique_lock lock(mutex);
        return !stoppingChanged.wait_for(lock, std::chrono::duration<double>(std::max(seconds, 0.0)),
                                         [&] { return stopping; });
    }

    void trickle(httplib::Response& out, Response response, std::string path) {
        auto body = std::make_shared<const std::string>(std::move(response.body));
        const std::size_t piece = response.paceBytes;
        const double seconds = response.paceSeconds;
        out.set_content_provider(
            body->size(), response.contentType,
            [this, body, piece, seconds, before = std::move(response.beforePiece), path = std::move(path)](
                std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                if (before) before(offset);
                if (pause(seconds) && sink.write(body->data() + offset, std::min(piece, length))) return true;
                std::lock_guard lock(mutex);
                ++abandoned[path];
                return false;
            });
    }
};

LoopbackServer::LoopbackServer() : impl_(std::make_unique<Impl>()) {
    auto handler = [impl = impl_.get()](const httplib::Request& in, httplib::Response& out) { impl->handle(in, out); };
    impl_->server.Get(".*", handler);
    impl_->server.Post(".*", handler);
    impl_->server.Put(".*", handler);
    impl_->server.Delete(".*", handler);
    impl_->server.Patch(".*", handler);
    // Called once an answer is written.
    impl_->server.set_logger([impl = impl_.get()](const httplib::Request& in, const httplib::Response&) {
        std::lock_guard lock(impl->mutex);
        impl->answering.erase(in.remote_port);
        ++impl->answered[in.path];
    });
    impl_->server.set_keep_alive_max_count(1000);
    // The server writes headers and body separately; without this, Nagle's algorithm holds the body back
    // until the client's delayed ACK of the headers on a warm keep-alive connection (about 40 ms).
    impl_->server.set_tcp_nodelay(true);
}

LoopbackServer::~LoopbackServer() { stop(); }

bool LoopbackServer::start() {
    if (impl_->running) return true;
    {
        std::lock_guard lock(impl_->mutex);
        impl_->stopping = false;
    }
    impl_->port = impl_->server.bind_to_any_port("127.0.0.1");
    if (impl_->port <= 0) return false;
    impl_->thread = std::thread([impl = impl_.get()] { impl->server.listen_after_bind(); });
    // The socket is bound and listening already; wait so that stop() never races the listener's start.
    while (!impl_->server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    impl_->running = true;
    return true;
}

void LoopbackServer::setKeepAliveTimeout(std::chrono::seconds timeout) {
    impl_->server.set_keep_alive_timeout(static_cast<time_t>(timeout.count()));
}

void LoopbackServer::setKeepAliveMaxCount(std::size_t count) { impl_->server.set_keep_alive_max_count(count); }

void LoopbackServer::stop() {
    if (!impl_->running) return;
    {
        std::lock_guard lock(impl_->mutex);
        impl_->stopping = true;
    }
    impl_->stoppingChanged.notify_all();
    // No connection is accepted once the listening socket is closed, so every one is open when looked for.
    impl_->server.stop();
    std::set<int> answering;
    {
        std::lock_guard lock(impl_->mutex);
        answering = impl_->answering;
    }
    endIdleWaits(impl_->port, answering);
    if (impl_->thread.joinable()) impl_->thread.join();
    impl_->running = false;
}

bool LoopbackServer::isRunning() const { return impl_->running; }

int LoopbackServer::port() const { return impl_->port; }

std::string LoopbackServer::baseUrl() const { return "http://127.0.0.1:" + std::to_string(impl_->port); }

void LoopbackServer::route(const std::string& method, const std::string& path, Handler handler) {
    std::lock_guard lock(impl_->mutex);
    impl_->routes[{method, path}] = std::move(handler);
}

void LoopbackServer::routePrefix(const std::string& method, const std::string& prefix, Handler handler) {
    std::lock_guard lock(impl_->mutex);
    impl_->prefixRoutes[{method, prefix}] = std::move(handler);
}

void LoopbackServer::scriptNext(const std::string& path, Response response) {
    std::lock_guard lock(impl_->mutex);
    impl_->scripted[path].push_back(std::move(response));
}

std::vector<LoopbackServer::Request> LoopbackServer::received() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->received;
}

std::size_t LoopbackServer::requestCount(const std::string& path) const {
    std::lock_guard lock(impl_->mutex);
    return static_cast<std::size_t>(std::count_if(impl_->received.begin(), impl_->received.end(),
                                                  [&](const Request& r) { return r.path == path; }));
}

std::size_t LoopbackServer::answeredCount(const std::string& path) const {
    std::lock_guard lock(impl_->mutex);
    const auto it = impl_->answered.find(path);
    return it == impl_->answered.end() ? 0 : it->second;
}

std::size_t LoopbackServer::abandonedCount(const std::string& path) const {
    std::lock_guard lock(impl_->mutex);
    const auto it = impl_->abandoned.find(path);
    return it == impl_->abandoned.end() ? 0 : it->second;
}

void LoopbackServer::clearReceived() {
    std::lock_guard lock(impl_->mutex);
    impl_->received.clear();
    impl_->answered.clear();
    impl_->abandoned.clear();
}

std::vector<std::string> LoopbackServer::routes() const {
    std::lock_guard lock(impl_->mutex);
    std::vector<std::string> out;
    for (const auto& [key, handler] : impl_->routes) out.push_back(key.first + " " + key.second);
    for (const auto& [key, handler] : impl_->prefixRoutes) out.push_back(key.first + " " + key.second + "*");
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace qor::testkit
