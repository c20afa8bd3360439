#include "qor/platform/web/CreativeProxy.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "testing/ConnectionCounter.h"
#include "testing/TestNetworkNamespace.h"

namespace qor::platform::web {
namespace {

// The credentials in the proxy's address.
struct Login {
    std::string user;
    std::string password;
};

Login loginOf(const CreativeProxy& proxy) {
    const std::string uri = proxy.uri();
    const auto start = uri.find("://") + 3;
    const auto colon = uri.find(':', start);
    const auto at = uri.find('@');
    return {uri.substr(start, colon - start), uri.substr(colon + 1, at - colon - 1)};
}

class Socket {
public:
    explicit Socket(int port) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        timeval timeout{20, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~Socket() { ::close(fd_); }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    bool send(const std::string& bytes) const {
        return connected_ &&
               ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
    }
    // Exactly `size` bytes; none when the proxy closed first.
    std::optional<std::string> receive(std::size_t size) const {
        std::string out(size, '\0');
        std::size_t got = 0;
        while (got < size) {
            const ssize_t n = ::recv(fd_, out.data() + got, size - got, 0);
            if (n <= 0) return std::nullopt;
            got += static_cast<std::size_t>(n);
        }
        return out;
    }
    std::string receiveAll() const {
        std::string out;
        char buffer[4096];
        for (ssize_t n; (n = ::recv(fd_, buffer, sizeof buffer, 0)) > 0;)
            out.append(buffer, static_cast<std::size_t>(n));
        return out;
    }
    // Whether the other side closed or reset the connection (rather than sent something, or waited).
    bool closedByPeer() const {
        char byte = 0;
        const ssize_t n = ::recv(fd_, &byte, 1, 0);
        return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
    }

private:
    int fd_;
    bool connected_ = false;
};

std::string bytes(std::initializer_list<int> values) {
    std::string out;
    for (const int v : values) out += static_cast<char>(v);
    return out;
}

// Logs in and asks for `host`:`port` by name; the reply code, none when the proxy closed instead.
std::optional<int> askFor(const Socket& s, const Login& login, const std::string& host, int port) {
    if (!s.send(bytes({5, 1, 2}))) return std::nullopt;
    if (s.receive(2) != bytes({5, 2})) return std::nullopt;
    const std::string auth = bytes({1, static_cast<int>(login.user.size())}) + login.user +
                             bytes({static_cast<int>(login.password.size())}) + login.password;
    if (!s.send(auth) || s.receive(2) != bytes({1, 0})) return std::nullopt;
    const std::string request =
        bytes({5, 1, 0, 3, static_cast<int>(host.size())}) + host + bytes({(port >> 8) & 0xff, port & 0xff});
    if (!s.send(request)) return std::nullopt;
    const auto reply = s.receive(10);
    if (!reply) return std::nullopt;
    return static_cast<unsigned char>((*reply)[1]);
}

constexpr int kSucceeded = 0;
constexpr int kNotAllowed = 2;

struct Lookups {
    // Each name's answers, one per lookup; the last one repeats.
    std::map<std::string, std::vector<std::vector<std::string>>> table;
    std::map<std::string, std::size_t> asked;
    CreativeProxy::Resolver resolver() {
        return [this](const std::string& name) -> std::optional<std::vector<std::string>> {
            const auto it = table.find(name);
            if (it == table.end()) return std::vector<std::string>{};
            const std::size_t n = asked[name]++;
            return it->second[std::min(n, it->second.size() - 1)];
        };
    }
};

TEST(CreativeProxy, RefusesEveryNameThatResolvesToThisMachineOrAPrivateNetwork) {
    testkit::ConnectionCounter listener;
    ASSERT_TRUE(listener.start());
    auto proxy = CreativeProxy::start();
    ASSERT_TRUE(proxy) << proxy.error();
    Lookups lookups;
    lookups.table = {
        {"home.qor.test", {{"127.0.0.1"}}},
        {"home6.qor.test", {{"::1"}}},
        {"mapped.qor.test", {{"::ffff:127.0.0.1"}}},
        {"router.qor.test", {{"192.168.1.1"}}},
        {"office.qor.test", {{"10.1.2.3"}}},
        {"carrier.qor.test", {{"100.64.0.1"}}},
        {"metadata.qor.test", {{"169.254.169.254"}}},
        {"ula.qor.test", {{"fd00::1"}}},
        {"zero.qor.test", {{"0.0.0.0"}}},
        {"both.qor.test", {{"127.0.0.1", "::1"}}},
    };
    std::vector<std::string> asked;
    for (const auto& [name, answers] : lookups.table) asked.push_back(name);
    // Addresses as the engine may send them, and the loopback names, which the proxy resolves like any other.
    asked.insert(asked.end(), {"127.0.0.1", "127.1.2.3", "::1", "localhost"});
    (*proxy)->setResolver([&, table = lookups.resolver()](const std::string& name) {
        return name == "localhost" ? std::vector<std::string>{"127.0.0.1"} : table(name).value();
    });
    for (const std::string& host : asked) {
        SCOPED_TRACE(host);
        Socket s((*proxy)->port());
        EXPECT_EQ(askFor(s, loginOf(**proxy), host, listener.port()), kNotAllowed);
    }
    EXPECT_EQ(listener.count(), 0u);
    EXPECT_EQ((*proxy)->counts().refused, asked.size());
    EXPECT_EQ((*proxy)->counts().tunnelled, 0u);
}

TEST(CreativeProxy, TakesOnlyTheRunsLoginAndAllowsOnlyListedHosts) {
    testkit::ConnectionCounter listener;
    ASSERT_TRUE(listener.start());
    auto proxy = CreativeProxy::start();
    ASSERT_TRUE(proxy) << proxy.error();
    const Login login = loginOf(**proxy);
    const std::vector<privateNetwork::AllowedHost> own = {{"127.0.0.1", listener.port()}};
    (*proxy)->allow(own);
    {
        Socket withoutLogin((*proxy)->port());
        ASSERT_TRUE(withoutLogin.send(bytes({5, 1, 0})));
        EXPECT_EQ(withoutLogin.receive(2), bytes({5, 0xff}));
    }
    for (const Login& wrong :
         {Login{login.user, login.password + "x"}, Login{login.user + "x", login.password}, Login{login.user, ""}}) {
        Socket s((*proxy)->port());
        EXPECT_EQ(askFor(s, wrong, "127.0.0.1", listener.port()), std::nullopt);
    }
    EXPECT_EQ((*proxy)->counts().unauthenticated, 4u);
    EXPECT_EQ(listener.count(), 0u);

    {
        Socket s((*proxy)->port());
        EXPECT_EQ(askFor(s, login, "127.0.0.1", listener.port()), kSucceeded);
        EXPECT_TRUE(s.closedByPeer());  // the listener closes at once; the tunnel passes that on
    }
    EXPECT_EQ(listener.count(), 1u);
    // Another port of the host, and the allowance once it is taken back, are refused again.
    {
        Socket s((*proxy)->port());
        EXPECT_EQ(askFor(s, login, "127.0.0.1", listener.port() == 65535 ? 1 : listener.port() + 1), kNotAllowed);
    }
    (*proxy)->disallow(own);
    {
        Socket s((*proxy)->port());
        EXPECT_EQ(askFor(s, login, "127.0.0.1", listener.port()), kNotAllowed);
    }
    EXPECT_EQ(listener.count(), 1u);
}

TEST(CreativeProxy, ClosesConnectionsPastItsLimitsAndAllAtItsEnd) {
    CreativeProxy::Limits limits;
    limits.connections = 2;
    limits.handshakeSeconds = 1;  // long enough that the first two are still in when the third comes
    auto proxy = CreativeProxy::start(limits);
    ASSERT_TRUE(proxy) << proxy.error();
    Socket first((*proxy)->port());
    Socket second((*proxy)->port());
    // Both are taken in (the greeting is answered) before the third comes.
    ASSERT_TRUE(first.send(bytes({5, 1, 2})));
    ASSERT_TRUE(second.send(bytes({5, 1, 2})));
    ASSERT_EQ(first.receive(2), bytes({5, 2}));
    ASSERT_EQ(second.receive(2), bytes({5, 2}));
    Socket third((*proxy)->port());
    EXPECT_TRUE(third.closedByPeer());
    EXPECT_EQ((*proxy)->counts().overLimit, 1u);
    // A login that never comes ends at the greeting's deadline.
    EXPECT_TRUE(first.closedByPeer());

    Socket waiting((*proxy)->port());
    proxy->reset();
    EXPECT_TRUE(second.closedByPeer());
    EXPECT_TRUE(waiting.closedByPeer());
}

class CreativeProxyNamespace : public ::testing::Test {
public:
    void SetUp() override {
        auto made = testkit::TestNetworkNamespace::make();
        // Root may make namespaces (as CI and make test run): there, not making one is a failure, never a skip.
        ASSERT_TRUE(made || ::geteuid() != 0) << "no test network namespace: " << made.error();
        if (!made) GTEST_SKIP() << "no test network namespace (not root): " << made.error();
        where = std::move(*made);
        ASSERT_TRUE(listener.start());
        host = std::make_unique<testkit::TestNetworkNamespace::WebHost>(
            *where, listener.port(),
            std::map<std::string, testkit::TestNetworkNamespace::WebHost::Answer>{
                {"/a", {"text/plain", "public", ""}}});
        ASSERT_TRUE(host->isRunning());
        auto started = CreativeProxy::start();
        ASSERT_TRUE(started) << started.error();
        proxy = std::move(*started);
    }

    std::optional<std::string> get(const std::string& name) {
        Socket s(proxy->port());
        const auto reply = askFor(s, loginOf(*proxy), name, listener.port());
        if (reply != kSucceeded) return std::nullopt;
        if (!s.send("GET /a HTTP/1.1\r\nHost: " + name + "\r\n\r\n")) return std::nullopt;
        return s.receiveAll();
    }

    std::unique_ptr<testkit::TestNetworkNamespace> where;
    testkit::ConnectionCounter listener;
    std::unique_ptr<testkit::TestNetworkNamespace::WebHost> host;
    std::unique_ptr<CreativeProxy> proxy;
};

// Each connection is checked on the address it goes to: a name that answers a public address first and this
// machine next reaches this machine never, and a name with both kinds of address goes to the public one.
TEST_F(CreativeProxyNamespace, ConnectsOnlyToTheAddressItCheckedAtEachConnection) {
    Lookups lookups;
    lookups.table = {
        {"rebind.qor.test", {{where->address()}, {"127.0.0.1"}}},
        {"mixed.qor.test", {{"127.0.0.1", "::1", where->address()}}},
        {"public.qor.test", {{where->address()}}},
    };
    proxy->setResolver(lookups.resolver());
    const auto first = get("rebind.qor.test");
    ASSERT_TRUE(first);
    EXPECT_NE(first->find("\r\n\r\npublic"), std::string::npos) << *first;
    EXPECT_EQ(get("rebind.qor.test"), std::nullopt);
    EXPECT_EQ(get("rebind.qor.test"), std::nullopt);
    EXPECT_TRUE(get("mixed.qor.test"));
    EXPECT_TRUE(get("public.qor.test"));
    // And the address itself, as an address.
    EXPECT_TRUE(get(where->address()));
    EXPECT_EQ(lookups.asked["rebind.qor.test"], 3u);
    EXPECT_EQ(host->count("/a"), 4u);
    EXPECT_EQ(listener.count(), 0u);
    EXPECT_EQ(proxy->counts(), (CreativeProxy::Counts{.tunnelled = 4, .refused = 2}));
}

// This side of the veth pair is an address of this machine's own, outside every private range.
TEST_F(CreativeProxyNamespace, RefusesTheHostsOwnInterfaceAddresses) {
    Lookups lookups;
    lookups.table = {{"self.qor.test", {{where->hostSideAddress()}}}};
    proxy->setResolver(lookups.resolver());
    EXPECT_EQ(get("self.qor.test"), std::nullopt);
    EXPECT_EQ(get(where->hostSideAddress()), std::nullopt);
    EXPECT_EQ(proxy->counts().refused, 2u);
}

}  // namespace
}  // namespace qor::platform::web
