// Internal: a network namespace of the test's own, reached through a veth pair.
#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace qor::testkit {

// A network namespace of the test's own, reached from this one through a veth pair on a /30 of 198.18.0.0/15
// (the range set aside for test networks): an address that is not this machine's and not private, so the web
// views' proxy lets it through, while nothing outside the machine is ever contacted. Needs root (the tests run as
// root in CI); make() says why when it cannot. Removed with the object; a namespace left by a killed run is
// named after its process and removed by a later run's make().
class TestNetworkNamespace {
public:
    static std::expected<std::unique_ptr<TestNetworkNamespace>, std::string> make();
    ~TestNetworkNamespace();
    TestNetworkNamespace(const TestNetworkNamespace&) = delete;
    TestNetworkNamespace& operator=(const TestNetworkNamespace&) = delete;

    // The namespace's address, and this side's (an address of one of this machine's interfaces).
    const std::string& address() const;
    const std::string& hostSideAddress() const;

    // Runs `work` on a thread that has entered the namespace, and waits for it: sockets it makes stay there.
    bool runInside(const std::function<void()>& work) const;

    // An HTTP server on a port of the namespace's address: answers each request of a routed path with its body
    // (or a redirect to its location), and 404 otherwise, one request per connection, and counts the requests of
    // each path.
    class WebHost {
    public:
        struct Answer {
            std::string contentType;
            std::string body;
            std::string location;  // a 302 to it when set
        };
        WebHost(const TestNetworkNamespace& where, int port, std::map<std::string, Answer> routes);
        ~WebHost();
        WebHost(const WebHost&) = delete;
        WebHost& operator=(const WebHost&) = delete;
        bool isRunning() const;
        std::size_t count(const std::string& path) const;
        std::size_t total() const;

    private:
        struct Impl;
        std::unique_ptr<Impl> impl_;
    };

private:
    struct Impl;
    explicit TestNetworkNamespace(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace qor::testkit
