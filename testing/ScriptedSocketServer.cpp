/*
 * A small server on the loopback address that answers connections with raw bytes queued
 * beforehand. One background thread accepts and serves a single connection at a time: it reads the
 * request head, records it, sends the next queued reply and closes. The queue, the recorded heads
 * and the two flags are shared with the caller's thread under one mutex. start() must succeed
 * before port() and baseUrl() mean anything.
 */
#include "testing/ScriptedSocketServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace qor::testkit {

struct ScriptedSocketServer::Impl {
    int listenFd = -1;
    int wakeRead = -1;
    int wakeWrite = -1;
    int port = -1;
    std::thread thread;

    mutable std::mutex mutex;
    std::condition_variable changed;
    std::deque<Reply> replies;
    std::vector<std::string> requests;
    bool released = false;
    bool stopping = false;

    // Waits for `fd` to become readable or the server to stop; false when stopping.
    bool waitReadable(int fd) {
        for (;;) {
            pollfd fds[2] = {{fd, POLLIN, 0}, {wakeRead, POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) continue;
            // The wake pipe is looked at first, so stopping wins over pending data. Its byte is
            // never read, so every later wait answers false as well.
            if (fds[1].revents) return false;
            if (fds[0].revents) return true;
        }
    }

    void serve(int client) {
        std::string head;
        char buffer[4096];
        // The head may arrive in several pieces, so the blank line is searched for in all that has
        // been gathered.
        while (head.find("\r\n\r\n") == std::string::npos) {
            if (!waitReadable(client)) return;
            const auto n = ::recv(client, buffer, sizeof buffer, 0);
            if (n <= 0) return;
            head.append(buffer, static_cast<std::size_t>(n));
        }
        // Cuts off the blank line and whatever body bytes came with it.
        head.resize(head.find("\r\n\r\n"));
        Reply reply;
        bool scripted = false;
        {
            std::lock_guard lock(mutex);
            requests.push_back(head);
            if (!replies.empty()) {
                reply = std::move(replies.front());
                replies.pop_front();
                scripted = true;
            }
        }
        // With nothing queued the client sees the connection close without a reply, though its
        // request is recorded.
        if (!scripted) return;
        std::size_t sent = 0;
        while (sent < reply.bytes.size()) {
            // send may take only part of the bytes, and MSG_NOSIGNAL turns a client that hung up
            // into an error instead of a SIGPIPE.
            const auto n = ::send(client, reply.bytes.data() + sent, reply.bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) return;
            sent += static_cast<std::size_t>(n);
        }
        if (reply.hold) {
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] { return released || stopping; });
            // Each release lets one held reply go. One that comes early is kept for the next hold,
            // but two early ones count as one.
            released = false;
        }
    }

    void run() {
        for (;;) {
            if (!waitReadable(listenFd)) return;
            const int client = ::accept(listenFd, nullptr, nullptr);
            if (client < 0) continue;
            serve(client);
            ::close(client);
        }
    }
};

ScriptedSocketServer::ScriptedSocketServer() : impl_(std::make_unique<Impl>()) {}

ScriptedSocketServer::~ScriptedSocketServer() { stop(); }

bool ScriptedSocketServer::start() {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return false;
    impl_->wakeRead = pipeFds[0];
    impl_->wakeWrite = pipeFds[1];
    impl_->listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (impl_->listenFd < 0) return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system pick a free port, which getsockname then reads back.
    address.sin_port = 0;
    if (::bind(impl_->listenFd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return false;
    if (::listen(impl_->listenFd, 16) != 0) return false;
    socklen_t length = sizeof address;
    ::getsockname(impl_->listenFd, reinterpret_cast<sockaddr*>(&address), &length);
    impl_->port = ntohs(address.sin_port);
    impl_->thread = std::thread([impl = impl_.get()] { impl->run(); });
    return true;
}

void ScriptedSocketServer::stop() {
    // Makes a second call harmless, such as the destructor's after an explicit stop().
    if (!impl_->thread.joinable()) return;
    {
        std::lock_guard lock(impl_->mutex);
        impl_->stopping = true;
    }
    // The thread may be waiting in either of two places: the notification ends a held reply, the
    // pipe byte ends a poll.
    impl_->changed.notify_all();
    const char byte = 0;
    [[maybe_unused]] const auto written = ::write(impl_->wakeWrite, &byte, 1);
    // Joined before the descriptors are closed, since the thread polls them until it returns.
    impl_->thread.join();
    ::close(impl_->listenFd);
    ::close(impl_->wakeRead);
    ::close(impl_->wakeWrite);
}

int ScriptedSocketServer::port() const { return impl_->port; }

std::string ScriptedSocketServer::baseUrl() const { return "http://127.0.0.1:" + std::to_string(impl_->port); }

void ScriptedSocketServer::script(Reply reply) {
    std::lock_guard lock(impl_->mutex);
    impl_->replies.push_back(std::move(reply));
}

void ScriptedSocketServer::release() {
    {
        std::lock_guard lock(impl_->mutex);
        impl_->released = true;
    }
    impl_->changed.notify_all();
}

std::vector<std::string> ScriptedSocketServer::requests() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->requests;
}

}  // namespace qor::testkit
