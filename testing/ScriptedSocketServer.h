// Internal: a loopback TCP server that answers with scripted raw bytes.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace qor::testkit {

// A TCP server on 127.0.0.1 that answers connections, one at a time, with scripted raw bytes: for tests of
// what a well-behaved HTTP server never does (a connection cut mid-body, a malformed reply, a body that
// stalls halfway). Each connection reads one request head, writes the next scripted reply and closes,
// or, when the reply is held, stays open until release().
class ScriptedSocketServer {
public:
    struct Reply {
        std::string bytes;
        bool hold = false;
    };

    ScriptedSocketServer();
    ~ScriptedSocketServer();
    ScriptedSocketServer(const ScriptedSocketServer&) = delete;
    ScriptedSocketServer& operator=(const ScriptedSocketServer&) = delete;

    bool start();
    void stop();
    int port() const;
    std::string baseUrl() const;  // "http://127.0.0.1:<port>"

    // The reply to the next connection; a connection without a scripted reply is closed at once.
    void script(Reply reply);
    // Lets a held connection close.
    void release();
    // The request heads received so far (request line and header lines, CRLF-separated).
    std::vector<std::string> requests() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace qor::testkit
