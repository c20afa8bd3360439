#include "qor/platform/web/CreativeProxy.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <utility>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include "qor/platform/crypto/SecureRandom.h"

namespace qor::platform::web {

namespace {

using SteadyClock = std::chrono::steady_clock;

// The protocol's replies (RFC 1928).
enum Reply : std::uint8_t {
    kSucceeded = 0x00,
    kGeneralFailure = 0x01,
    kNotAllowed = 0x02,
    kHostUnreachable = 0x04,
    kConnectionRefused = 0x05,
    kTimedOut = 0x06,
    kCommandNotSupported = 0x07,
    kAddressTypeNotSupported = 0x08,
};

SteadyClock::time_point after(double seconds) {
    const auto span = std::chrono::duration_cast<SteadyClock::duration>(std::chrono::duration<double>(seconds));
    return SteadyClock::now() + span;
}

int millisecondsUntil(SteadyClock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, 60'000));
}

// Reads exactly `size` bytes before the deadline.
bool readExactly(int fd, std::uint8_t* out, std::size_t size, SteadyClock::time_point deadline) {
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = ::recv(fd, out + got, size - got, 0);
        if (n > 0) {
            got += static_cast<std::size_t>(n);
            continue;
        }
        if (n == 0 || (errno != EAGAIN && errno != EINTR)) return false;
        pollfd p{fd, POLLIN, 0};
        if (SteadyClock::now() >= deadline || ::poll(&p, 1, millisecondsUntil(deadline)) < 0) return false;
    }
    return true;
}

bool writeAll(int fd, const std::uint8_t* data, std::size_t size, SteadyClock::time_point deadline) {
    std::size_t sent = 0;
    while (sent < size) {
        const ssize_t n = ::send(fd, data + sent, size - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        if (n == 0 || (errno != EAGAIN && errno != EINTR)) return false;
        pollfd p{fd, POLLOUT, 0};
        if (SteadyClock::now() >= deadline || ::poll(&p, 1, millisecondsUntil(deadline)) < 0) return false;
    }
    return true;
}

bool sameBytes(const std::string& a, const std::string& b) {
    // Constant time in the secret's content.
    if (a.size() != b.size()) return false;
    unsigned char differ = 0;
    for (std::size_t i = 0; i < a.size(); ++i) differ |= static_cast<unsigned char>(a[i] ^ b[i]);
    return differ == 0;
}

std::string randomToken(std::size_t bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    auto random = SecureRandom::bytes(bytes);
    if (!random) return {};
    std::string out;
    for (const std::uint8_t b : *random) {
        out += kDigits[b >> 4];
        out += kDigits[b & 15];
    }
    return out;
}

struct Address {
    sockaddr_storage storage{};
    socklen_t length = 0;
    const sockaddr& get() const { return reinterpret_cast<const sockaddr&>(storage); }
};

std::optional<Address> numericAddress(const std::string& text, int port) {
    Address out;
    auto* v4 = reinterpret_cast<sockaddr_in*>(&out.storage);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&out.storage);
    if (::inet_pton(AF_INET, text.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(static_cast<std::uint16_t>(port));
        out.length = sizeof(sockaddr_in);
        return out;
    }
    out.storage = {};
    if (::inet_pton(AF_INET6, text.c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(static_cast<std::uint16_t>(port));
        out.length = sizeof(sockaddr_in6);
        return out;
    }
    return std::nullopt;
}

bool sameHost(const sockaddr& a, const sockaddr& b) {
    if (a.sa_family != b.sa_family) return false;
    if (a.sa_family == AF_INET) {
        const auto& x = reinterpret_cast<const sockaddr_in&>(a);
        const auto& y = reinterpret_cast<const sockaddr_in&>(b);
        return x.sin_addr.s_addr == y.sin_addr.s_addr;
    }
    if (a.sa_family == AF_INET6) {
        const auto& x = reinterpret_cast<const sockaddr_in6&>(a);
        const auto& y = reinterpret_cast<const sockaddr_in6&>(b);
        return std::memcmp(&x.sin6_addr, &y.sin6_addr, sizeof(in6_addr)) == 0;
    }
    return false;
}

// The host's own addresses, read at each connection: interfaces come and go.
bool isOwnInterfaceAddress(const sockaddr& address) {
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return true;  // unknown: refused
    bool own = false;
    for (const ifaddrs* i = list; i && !own; i = i->ifa_next) {
        if (i->ifa_addr && sameHost(*i->ifa_addr, address)) own = true;
    }
    ::freeifaddrs(list);
    return own;
}

void closeQuietly(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

}  // namespace

struct CreativeProxy::Impl {
    Limits limits;
    std::string user;
    std::string secret;
    int listener = -1;
    int wake = -1;  // an eventfd: the accept loop ends when it is signalled
    int port = 0;
    std::thread acceptor;
    std::atomic<bool> stopping{false};

    mutable std::mutex mutex;
    std::map<std::pair<std::string, int>, int> allowed;  // port 0: every port; value: how many allow it
    Resolver resolver;
    Counts counts;
    // The sockets of live connections, so stopping can wake each one.
    std::set<int> liveSockets;
    std::size_t live = 0;
    struct Worker {
        std::thread thread;
        std::atomic<bool> done{false};
    };
    std::list<Worker> workers;

    ~Impl() {
        stopping.store(true);
        if (wake >= 0) {
            const std::uint64_t one = 1;
            [[maybe_unused]] const ssize_t written = ::write(wake, &one, sizeof one);
        }
        if (acceptor.joinable()) acceptor.join();
        {
            std::lock_guard lock(mutex);
            for (const int fd : liveSockets) ::shutdown(fd, SHUT_RDWR);
        }
        for (Worker& w : workers) {
            if (w.thread.joinable()) w.thread.join();
        }
        closeQuietly(listener);
        closeQuietly(wake);
    }

    void count(std::size_t Counts::*which) {
        std::lock_guard lock(mutex);
        ++(counts.*which);
    }

    void track(int fd, bool add) {
        std::lock_guard lock(mutex);
        if (add) {
            liveSockets.insert(fd);
            // Stopping may have woken the others before this one was known.
            if (stopping.load()) ::shutdown(fd, SHUT_RDWR);
        } else {
            liveSockets.erase(fd);
        }
    }

    bool isAllowed(const std::string& host, int targetPort) const {
        std::lock_guard lock(mutex);
        return allowed.contains({host, targetPort}) || allowed.contains({host, 0});
    }

    std::vector<std::string> lookUp(const std::string& name) const {
        Resolver hook;
        {
            std::lock_guard lock(mutex);
            hook = resolver;
        }
        if (hook) {
            if (auto answer = hook(name)) return std::move(*answer);
        }
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* found = nullptr;
        std::vector<std::string> out;
        if (::getaddrinfo(name.c_str(), nullptr, &hints, &found) != 0) return out;
        for (const addrinfo* a = found; a; a = a->ai_next) {
            if (a->ai_family != AF_INET && a->ai_family != AF_INET6) continue;
            char text[INET6_ADDRSTRLEN] = {};
            const void* raw = a->ai_family == AF_INET
                                  ? static_cast<const void*>(&reinterpret_cast<sockaddr_in*>(a->ai_addr)->sin_addr)
                                  : static_cast<const void*>(&reinterpret_cast<sockaddr_in6*>(a->ai_addr)->sin6_addr);
            if (::inet_ntop(a->ai_family, raw, text, sizeof text)) out.emplace_back(text);
        }
        ::freeaddrinfo(found);
        return out;
    }

    void acceptLoop() {
        for (;;) {
            pollfd fds[2] = {{listener, POLLIN, 0}, {wake, POLLIN, 0}};
            if (::poll(fds, 2, 1000) < 0 && errno != EINTR) break;
            if (stopping.load()) break;
            reapWorkers();
            if (!(fds[0].revents & POLLIN)) continue;
            const int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (client < 0) continue;
            {
                std::lock_guard lock(mutex);
                if (live >= limits.connections) {
                    ++counts.overLimit;
                    ::close(client);
                    continue;
                }
                ++live;
            }
            Worker& worker = workers.emplace_back();
            worker.thread = std::thread([this, client, &worker] {
                serve(client);
                {
                    std::lock_guard lock(mutex);
                    --live;
                }
                worker.done.store(true);
            });
        }
    }

    void reapWorkers() {
        for (auto it = workers.begin(); it != workers.end();) {
            if (!it->done.load()) {
                ++it;
                continue;
            }
            it->thread.join();
            it = workers.erase(it);
        }
    }

    void serve(int client) {
        // Small writes of either side go on at once: Nagle's wait would add to every request and answer.
        const int on = 1;
        ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        track(client, true);
        int target = -1;
        handle(client, target);
        if (target >= 0) track(target, false);
        closeQuietly(target);
        track(client, false);
        ::close(client);
    }

    // The greeting, the login and the request; then the tunnel.
    void handle(int client, int& target) {
        const auto deadline = after(limits.handshakeSeconds);
        std::array<std::uint8_t, 512> b{};
        if (!readExactly(client, b.data(), 2, deadline) || b[0] != 5 || b[1] == 0) return;
        const std::size_t methods = b[1];
        if (!readExactly(client, b.data(), methods, deadline)) return;
        const bool offersLogin = std::find(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(methods), 2) !=
                                 b.begin() + static_cast<std::ptrdiff_t>(methods);
        if (!offersLogin) {
            count(&Counts::unauthenticated);
            const std::uint8_t none[] = {5, 0xff};
            writeAll(client, none, sizeof none, deadline);
            return;
        }
        const std::uint8_t login[] = {5, 2};
        if (!writeAll(client, login, sizeof login, deadline)) return;
        // RFC 1929: version 1, the user name, the password.
        if (!readExactly(client, b.data(), 2, deadline) || b[0] != 1) return;
        std::string user(b[1], '\0');
        if (!readExactly(client, reinterpret_cast<std::uint8_t*>(user.data()), user.size(), deadline) ||
            !readExactly(client, b.data(), 1, deadline)) {
            return;
        }
        std::string password(b[0], '\0');
        if (!readExactly(client, reinterpret_cast<std::uint8_t*>(password.data()), password.size(), deadline)) return;
        const bool userMatches = sameBytes(user, this->user);
        const bool loggedIn = sameBytes(password, secret) && userMatches;
        // Counted before the answer goes, as every refusal is: whoever hears it finds it counted.
        if (!loggedIn) count(&Counts::unauthenticated);
        const std::uint8_t status[] = {1, static_cast<std::uint8_t>(loggedIn ? 0 : 1)};
        writeAll(client, status, sizeof status, deadline);
        if (!loggedIn) return;

        if (!readExactly(client, b.data(), 4, deadline) || b[0] != 5) return;
        const std::uint8_t command = b[1];
        const std::uint8_t type = b[3];
        std::string host;
        if (type == 1 || type == 4) {
            const std::size_t size = type == 1 ? 4 : 16;
            if (!readExactly(client, b.data(), size, deadline)) return;
            char text[INET6_ADDRSTRLEN] = {};
            ::inet_ntop(type == 1 ? AF_INET : AF_INET6, b.data(), text, sizeof text);
            host = text;
        } else if (type == 3) {
            if (!readExactly(client, b.data(), 1, deadline)) return;
            host.resize(b[0]);
            if (!readExactly(client, reinterpret_cast<std::uint8_t*>(host.data()), host.size(), deadline)) return;
        } else {
            reply(client, kAddressTypeNotSupported, deadline);
            return;
        }
        if (!readExactly(client, b.data(), 2, deadline)) return;
        const int targetPort = (b[0] << 8) | b[1];
        if (command != 1) {
            reply(client, kCommandNotSupported, deadline);
            return;
        }
        std::ranges::transform(host, host.begin(),
                               [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
        if (host.ends_with('.')) host.pop_back();
        // The allow list names hosts as URLs write them: IPv6 addresses in brackets.
        const bool allowedHost = isAllowed(type == 4 ? "[" + host + "]" : host, targetPort);

        std::vector<Address> candidates;
        if (auto literal = numericAddress(host, targetPort)) {
            candidates.push_back(*literal);
        } else {
            for (const std::string& text : lookUp(host)) {
                if (auto address = numericAddress(text, targetPort)) candidates.push_back(*address);
            }
        }
        if (candidates.empty()) {
            count(&Counts::failed);
            reply(client, kHostUnreachable, deadline);
            return;
        }
        if (!allowedHost) {
            std::erase_if(candidates, [](const Address& a) {
                return privateNetwork::refusesAddress(a.get()) || isOwnInterfaceAddress(a.get());
            });
            if (candidates.empty()) {
                count(&Counts::refused);
                reply(client, kNotAllowed, deadline);
                return;
            }
        }
        const Reply connected = connectToOne(candidates, target);
        if (connected != kSucceeded) {
            count(&Counts::failed);
            reply(client, connected, deadline);
            return;
        }
        count(&Counts::tunnelled);
        if (!reply(client, kSucceeded, deadline)) return;
        relay(client, target);
    }

    bool reply(int client, Reply code, SteadyClock::time_point deadline) {
        // The bound address is not the engine's concern: zeros.
        const std::uint8_t answer[] = {5, code, 0, 1, 0, 0, 0, 0, 0, 0};
        return writeAll(client, answer, sizeof answer, deadline);
    }

    Reply connectToOne(const std::vector<Address>& candidates, int& target) {
        const auto deadline = after(limits.connectSeconds);
        Reply last = kHostUnreachable;
        for (const Address& address : candidates) {
            int fd = ::socket(address.get().sa_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            if (fd < 0) continue;
            track(fd, true);
            const int on = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            bool ok = ::connect(fd, &address.get(), address.length) == 0;
            if (!ok && errno == EINPROGRESS) {
                pollfd p{fd, POLLOUT, 0};
                const int ready = ::poll(&p, 1, millisecondsUntil(deadline));
                int error = 0;
                socklen_t length = sizeof error;
                if (ready > 0 && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0) {
                    ok = true;
                } else {
                    last = ready == 0 ? kTimedOut : (error == ECONNREFUSED ? kConnectionRefused : kHostUnreachable);
                }
            } else if (!ok) {
                last = errno == ECONNREFUSED ? kConnectionRefused : kHostUnreachable;
            }
            if (ok && !stopping.load()) {
                target = fd;
                return kSucceeded;
            }
            track(fd, false);
            closeQuietly(fd);
            if (SteadyClock::now() >= deadline || stopping.load()) break;
        }
        return last;
    }

    // Copies both ways through a bounded buffer each, until both sides are done, a side fails, or the tunnel
    // stays idle past its limit.
    void relay(int client, int target) {
        struct Direction {
            int from;
            int to;
            std::vector<std::uint8_t> buffer;
            std::size_t start = 0;
            std::size_t end = 0;
            bool readEnded = false;
            bool writeShut = false;
        };
        Direction up{client, target, std::vector<std::uint8_t>(limits.bufferBytes)};
        Direction down{target, client, std::vector<std::uint8_t>(limits.bufferBytes)};
        auto idleDeadline = after(limits.idleSeconds);
        while (!stopping.load()) {
            pollfd fds[2] = {{client, 0, 0}, {target, 0, 0}};
            for (Direction* d : {&up, &down}) {
                pollfd& from = d->from == client ? fds[0] : fds[1];
                pollfd& to = d->to == client ? fds[0] : fds[1];
                if (!d->readEnded && d->end == 0) from.events |= POLLIN;
                if (d->end > d->start) to.events |= POLLOUT;
            }
            const int ready = ::poll(fds, 2, millisecondsUntil(idleDeadline));
            if (ready < 0 && errno != EINTR) return;
            if (ready == 0 && SteadyClock::now() >= idleDeadline) return;
            bool moved = false;
            for (Direction* d : {&up, &down}) {
                if (!d->readEnded && d->end == 0) {
                    const ssize_t n = ::recv(d->from, d->buffer.data(), d->buffer.size(), 0);
                    if (n > 0) {
                        d->start = 0;
                        d->end = static_cast<std::size_t>(n);
                        moved = true;
                    } else if (n == 0) {
                        d->readEnded = true;
                    } else if (errno != EAGAIN && errno != EINTR) {
                        return;
                    }
                }
                if (d->end > d->start) {
                    const ssize_t n = ::send(d->to, d->buffer.data() + d->start, d->end - d->start, MSG_NOSIGNAL);
                    if (n > 0) {
                        d->start += static_cast<std::size_t>(n);
                        if (d->start == d->end) d->start = d->end = 0;
                        moved = true;
                    } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
                        return;
                    }
                }
                if (d->readEnded && d->end == 0 && !d->writeShut) {
                    ::shutdown(d->to, SHUT_WR);
                    d->writeShut = true;
                }
            }
            if (up.writeShut && down.writeShut) return;
            // A side that hung up or failed, with nothing moving, would wake every poll at once.
            if (!moved && ((fds[0].revents | fds[1].revents) & (POLLERR | POLLHUP | POLLNVAL))) return;
            if (moved) idleDeadline = after(limits.idleSeconds);
        }
    }
};

CreativeProxy::CreativeProxy(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

CreativeProxy::~CreativeProxy() = default;

std::expected<std::unique_ptr<CreativeProxy>, std::string> CreativeProxy::start(Limits limits) {
    auto impl = std::make_unique<Impl>();
    impl->limits = limits;
    impl->limits.bufferBytes = std::max<std::size_t>(impl->limits.bufferBytes, 1024);
    impl->user = "qor-" + randomToken(4);
    impl->secret = randomToken(24);
    if (impl->secret.empty()) return std::unexpected(std::string("no random secret"));
    impl->listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (impl->listener < 0) return std::unexpected(std::string("socket: ") + std::strerror(errno));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(impl->listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(impl->listener, 128) != 0 ||
        ::getsockname(impl->listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        return std::unexpected(std::string("listen: ") + std::strerror(errno));
    }
    impl->port = ntohs(address.sin_port);
    impl->wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (impl->wake < 0) return std::unexpected(std::string("eventfd: ") + std::strerror(errno));
    Impl* raw = impl.get();
    impl->acceptor = std::thread([raw] { raw->acceptLoop(); });
    return std::unique_ptr<CreativeProxy>(new CreativeProxy(std::move(impl)));
}

std::string CreativeProxy::uri() const {
    return "socks5://" + impl_->user + ":" + impl_->secret + "@127.0.0.1:" + std::to_string(impl_->port);
}

int CreativeProxy::port() const { return impl_->port; }

void CreativeProxy::allow(const std::vector<privateNetwork::AllowedHost>& hosts) {
    std::lock_guard lock(impl_->mutex);
    for (const auto& host : hosts) ++impl_->allowed[{host.host, host.port.value_or(0)}];
}

void CreativeProxy::disallow(const std::vector<privateNetwork::AllowedHost>& hosts) {
    std::lock_guard lock(impl_->mutex);
    for (const auto& host : hosts) {
        const auto it = impl_->allowed.find({host.host, host.port.value_or(0)});
        if (it != impl_->allowed.end() && --it->second == 0) impl_->allowed.erase(it);
    }
}

void CreativeProxy::setResolver(Resolver resolver) {
    std::lock_guard lock(impl_->mutex);
    impl_->resolver = std::move(resolver);
}

CreativeProxy::Counts CreativeProxy::counts() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->counts;
}

std::expected<CreativeProxy*, std::string> CreativeProxy::engineProxy() {
    static const std::expected<CreativeProxy*, std::string> proxy = []() -> std::expected<CreativeProxy*, std::string> {
        auto started = start();
        if (!started) return std::unexpected(started.error());
        // Ended at exit: its threads end before the program's other statics go.
        static const std::unique_ptr<CreativeProxy> owned = std::move(*started);
        return owned.get();
    }();
    return proxy;
}

}  // namespace qor::platform::web
