/*
 * Counts the TCP connections that reach one loopback port, closing each as soon as it is accepted.
 * start() binds IPv4 first, tries the same port on IPv6, then hands the listening sockets to a
 * single thread that polls them until the destructor stops it. The socket list and port are set
 * before that thread starts and need no lock; the counter and stop flag are atomic because both
 * sides use them.
 */
#include "testing/ConnectionCounter.h"

#include <atomic>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace qor::testkit {

struct ConnectionCounter::Impl {
    std::vector<int> sockets;
    int port = 0;
    std::atomic<std::size_t> count{0};
    std::atomic<bool> stopping{false};
    std::thread thread;

    void serve() {
        std::vector<pollfd> fds;
        for (const int fd : sockets) fds.push_back(pollfd{fd, POLLIN, 0});
        while (!stopping.load()) {
            // The 50 ms timeout bounds how long the destructor waits for the thread; a timeout or
            // a failed poll just leads back to the stop flag.
            if (::poll(fds.data(), fds.size(), 50) <= 0) continue;
            for (const pollfd& p : fds) {
                if (!(p.revents & POLLIN)) continue;
                const int client = ::accept(p.fd, nullptr, nullptr);
                if (client < 0) continue;
                // Counted before the close, so a client that sees its connection end is already in
                // the count.
                count.fetch_add(1);
                ::close(client);
            }
        }
    }
};

ConnectionCounter::ConnectionCounter() : impl_(std::make_unique<Impl>()) {}

ConnectionCounter::~ConnectionCounter() {
    impl_->stopping.store(true);
    // Joined before the sockets are closed, so the thread never polls a descriptor number that has
    // been reused. The thread is not joinable if start() failed or was never called.
    if (impl_->thread.joinable()) impl_->thread.join();
    for (const int fd : impl_->sockets) ::close(fd);
}

bool ConnectionCounter::start() {
    const int v4 = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (v4 < 0) return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The port in `address` is still 0, so the system picks a free one; getsockname writes it back
    // for the lines below.
    if (::bind(v4, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(v4, 64) != 0 ||
        ::getsockname(v4, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(v4);
        return false;
    }
    impl_->sockets.push_back(v4);
    impl_->port = ntohs(address.sin_port);
    const int v6 = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (v6 >= 0) {
        const int on = 1;
        ::setsockopt(v6, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
        sockaddr_in6 address6{};
        address6.sin6_family = AF_INET6;
        address6.sin6_addr = in6addr_loopback;
        address6.sin6_port = htons(static_cast<std::uint16_t>(impl_->port));
        // IPv6 is optional: if this fails, start() still succeeds with IPv4 alone.
        if (::bind(v6, reinterpret_cast<sockaddr*>(&address6), sizeof address6) == 0 && ::listen(v6, 64) == 0) {
            impl_->sockets.push_back(v6);
        } else {
            ::close(v6);
        }
    }
    // Started last, because serve() copies the socket list only once.
    impl_->thread = std::thread([impl = impl_.get()] { impl->serve(); });
    return true;
}

// 0 until start() has bound a port.
int ConnectionCounter::port() const { return impl_->port; }

// Can trail a client's successful connect, which completes before the thread accepts it.
std::size_t ConnectionCounter::count() const { return impl_->count.load(); }

}  // namespace qor::testkit
