// Internal: a loopback listener that counts connections.
#pragma once

#include <cstddef>
#include <memory>

namespace qor::testkit {

// A TCP listener on one port of both loopback addresses (127.0.0.1 and, where the machine has IPv6, [::1]) that
// accepts and closes every connection and counts them: for tests that no client reaches this machine.
class ConnectionCounter {
public:
    ConnectionCounter();
    ~ConnectionCounter();
    ConnectionCounter(const ConnectionCounter&) = delete;
    ConnectionCounter& operator=(const ConnectionCounter&) = delete;

    // Binds and starts accepting; false when no port could be bound.
    bool start();
    int port() const;
    std::size_t count() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace qor::testkit
