// Internal: an HTTP server on 127.0.0.1 for tests, the demo and benchmarks.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace qor::testkit {

// An HTTP server on 127.0.0.1 with an ephemeral port, for tests, the demo and benchmarks. Routes answer from
// handlers; a test can queue one-off answers for a path that take precedence over its route.
class LoopbackServer {
public:
    struct Request {
        std::string method;
        std::string path;
        std::string target;  // the request target as sent: path and query, still percent-encoded
        std::string body;
        std::multimap<std::string, std::string> headers;  // names lower-cased
        std::multimap<std::string, std::string> query;
        int remotePort = -1;  // the client's port: one per connection
        std::string header(const std::string& lowerName) const;
    };

    // A 206 answer carries the whole representation: the server cuts the range the request asked for and
    // adds Content-Range. Other statuses ignore a Range header.
    struct Response {
        int status = 200;
        std::string body;
        std::string contentType = "application/json";
        std::vector<std::pair<std::string, std::string>> headers;
        double delaySeconds = 0;  // real time, before answering
        // A trickling answer, as from a slow or hostile server: the body goes out `paceBytes` at a time, each
        // piece after `paceSeconds` of real time (so n pieces take n times that). Off while `paceBytes` is 0.
        std::size_t paceBytes = 0;
        double paceSeconds = 0;
        // Runs before each piece of a trickling body, on the server's thread, with the bytes sent so far: a test
        // holds the body at a byte count there (and lets it go before the server stops).
        std::function<void(std::size_t sent)> beforePiece;
    };

    using Handler = std::function<Response(const Request&)>;

    LoopbackServer();
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    // How long an idle kept-alive connection stays open: 5 s unless set (before start()).
    void setKeepAliveTimeout(std::chrono::seconds timeout);
    // How many requests one connection serves before the server closes it: 1000 unless set (before start()).
    void setKeepAliveMaxCount(std::size_t count);
    // Binds and starts serving; returns false when no port could be bound.
    bool start();
    // Closes idle connections at once (a client's kept-alive ones too), lets answers in progress finish (a
    // trickling body stops at its next piece), and returns when every connection is closed.
    void stop();
    bool isRunning() const;

    int port() const;
    std::string baseUrl() const;  // "http://127.0.0.1:<port>"

    // Method "*" matches any method. Later routes for the same method and path replace earlier ones.
    void route(const std::string& method, const std::string& path, Handler handler);
    // Answers every path that starts with `prefix` and has no route of its own; the longest prefix wins.
    void routePrefix(const std::string& method, const std::string& prefix, Handler handler);
    // The next request to `path` gets `response`, once; several queue in order.
    void scriptNext(const std::string& path, Response response);

    std::vector<Request> received() const;
    std::size_t requestCount(const std::string& path) const;
    // Requests to `path` whose answer has been written in full.
    std::size_t answeredCount(const std::string& path) const;
    // Trickling answers to `path` that ended before their last piece: the client went away or the server stopped.
    std::size_t abandonedCount(const std::string& path) const;
    void clearReceived();
    // "METHOD /path" of every route and "METHOD /prefix*" of every prefix route, sorted.
    std::vector<std::string> routes() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace qor::testkit
