/*
 * Builds a second network on this machine with the ip command and serves canned HTTP answers from
 * it. make() clears namespaces whose process is gone, adds a namespace and a veth pair, then gives
 * both ends an address; Impl records what was made step by step, so its destructor undoes a
 * partial setup too. A WebHost opens its listening socket through runInside() and then serves from
 * an ordinary thread, since a socket stays in the namespace it was made in.
 */
#include "testing/TestNetworkNamespace.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <sched.h>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace qor::testkit {

namespace {

constexpr const char* kPrefix = "qor-test-";

// Runs a command found through PATH with its output discarded, and waits for it. Only a normal
// exit with status 0 gives true; a failed spawn or a death by signal gives false. The arguments
// come by value because argv needs writable pointers into strings that outlive the spawn.
bool run(std::vector<std::string> arguments) {
    std::vector<char*> argv;
    for (std::string& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int spawned = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return false;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string dotted(std::uint32_t address) {
    in_addr a{htonl(address)};
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &a, text, sizeof text);
    return text;
}

// Namespaces of runs that have ended (their process is gone).
void removeEnded() {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/run/netns", error)) {
        const std::string name = entry.path().filename().string();
        if (!name.starts_with(kPrefix)) continue;
        const std::size_t from = std::strlen(kPrefix);
        // For qor-test-1234-7 this takes 1234. Without a second dash the length is larger than the
        // rest, and substr stops at the end of the name.
        const std::string pid = name.substr(from, name.find('-', from) - from);
        if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) continue;
        // A live process keeps its namespaces, which protects test programs running in parallel.
        if (std::filesystem::exists("/proc/" + pid, error)) continue;
        run({"ip", "netns", "delete", name});
    }
}

}  // namespace

struct TestNetworkNamespace::Impl {
    std::string name;
    std::string link;
    std::string address;
    std::string hostSide;

    // Deleting the outer end removes its peer in the namespace too. An empty string means that
    // step was not reached, so there is nothing to undo.
    ~Impl() {
        if (!link.empty()) run({"ip", "link", "delete", link});
        if (!name.empty()) run({"ip", "netns", "delete", name});
    }
};

TestNetworkNamespace::TestNetworkNamespace(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
TestNetworkNamespace::~TestNetworkNamespace() = default;

std::expected<std::unique_ptr<TestNetworkNamespace>, std::string> TestNetworkNamespace::make() {
    if (::geteuid() != 0) return std::unexpected(std::string("making a network namespace needs root"));
    removeEnded();
    static std::atomic<unsigned> made{0};
    // The remainder keeps the serial within two hex digits for the link name below; it starts over
    // after 256 calls.
    const unsigned serial = made.fetch_add(1) % 256u;
    const unsigned pid = static_cast<unsigned>(::getpid());
    auto impl = std::make_unique<Impl>();
    const std::string name = kPrefix + std::to_string(pid) + "-" + std::to_string(serial);
    if (!run({"ip", "netns", "add", name})) {
        return std::unexpected("ip netns add " + name + " failed (is iproute2 there, may this process make them?)");
    }
    impl->name = name;
    char link[16];
    // Linux allows 15 characters in an interface name. At most q, six digits, a dash and two
    // digits make 10, and the o or i added below makes 11.
    std::snprintf(link, sizeof link, "q%x-%x", pid & 0xffffffu, serial);
    const std::string outside = std::string(link) + "o";
    const std::string inside = std::string(link) + "i";
    if (!run({"ip", "link", "add", outside, "type", "veth", "peer", "name", inside})) {
        return std::unexpected(std::string("ip link add ... type veth failed"));
    }
    impl->link = outside;
    // A /30 of 198.18.0.0/15 picked by the process id and the serial, so parallel test programs do not share one.
    const std::uint32_t base = 0xC6120000u + ((pid * 8u + serial) % 32768u) * 4u;
    impl->hostSide = dotted(base + 1);
    impl->address = dotted(base + 2);
    // The inner end is moved before it gets its address, because a move to another namespace drops
    // the addresses of an interface. The chain stops at the first failure, and impl then removes
    // the link and the namespace.
    const bool configured =
        run({"ip", "link", "set", inside, "netns", name}) &&
        run({"ip", "addr", "add", impl->hostSide + "/30", "dev", outside}) &&
        run({"ip", "link", "set", outside, "up"}) &&
        run({"ip", "netns", "exec", name, "ip", "addr", "add", impl->address + "/30", "dev", inside}) &&
        run({"ip", "netns", "exec", name, "ip", "link", "set", inside, "up"}) &&
        run({"ip", "netns", "exec", name, "ip", "link", "set", "lo", "up"});
    if (!configured) return std::unexpected(std::string("the veth pair could not be configured"));
    return std::unique_ptr<TestNetworkNamespace>(new TestNetworkNamespace(std::move(impl)));
}

const std::string& TestNetworkNamespace::address() const { return impl_->address; }
const std::string& TestNetworkNamespace::hostSideAddress() const { return impl_->hostSide; }

// setns moves only the calling thread, so a short-lived thread enters and the caller's own
// namespace is untouched. False means work was not run. An exception must not leave work, as it
// would end the process.
bool TestNetworkNamespace::runInside(const std::function<void()>& work) const {
    const int fd = ::open(("/run/netns/" + impl_->name).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    bool entered = false;
    std::thread([&] {
        entered = ::setns(fd, CLONE_NEWNET) == 0;
        if (entered) work();
    }).join();
    ::close(fd);
    return entered;
}

struct TestNetworkNamespace::WebHost::Impl {
    std::map<std::string, Answer> routes;
    int listener = -1;
    std::atomic<bool> stopping{false};
    std::thread thread;
    mutable std::mutex mutex;
    std::map<std::string, std::size_t> counts;

    void serve() {
        while (!stopping.load()) {
            pollfd p{listener, POLLIN, 0};
            // Waking after 50 ms without a client lets the loop see stopping; a blocking accept
            // would hold up the destructor's join.
            if (::poll(&p, 1, 50) <= 0) continue;
            const int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) continue;
            // One thread serves one client at a time, so a silent client is given up after 2 s per
            // read instead of blocking the rest.
            timeval timeout{2, 0};
            ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
            std::string request;
            char buffer[4096];
            while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
                const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
                if (n <= 0) break;
                request.append(buffer, static_cast<std::size_t>(n));
            }
            const auto space = request.find(' ');
            // GET /a.html?x=1 HTTP/1.1 has its spaces at 3 and 15, which gives /a.html?x=1, and
            // /a.html once the query is cut. A request without two spaces gets the empty path.
            const auto end = request.find(' ', space + 1);
            const bool parsed = space != std::string::npos && end != std::string::npos;
            std::string path = parsed ? request.substr(space + 1, end - space - 1) : "";
            const auto query = path.find('?');
            if (query != std::string::npos) path.resize(query);
            {
                // Counted before the answer goes out, so a client that has its answer is already
                // in the counts. routes needs no lock: it is not changed once the thread runs.
                std::lock_guard lock(mutex);
                ++counts[path];
            }
            const auto route = routes.find(path);
            const Answer answer = route == routes.end() ? Answer{"text/plain", "missing", ""} : route->second;
            const bool routed = route != routes.end();
            const std::string status = !routed ? "404 Not Found" : answer.location.empty() ? "200 OK" : "302 Found";
            const std::string location = answer.location.empty() ? "" : "\r\nLocation: " + answer.location;
            const std::string response = "HTTP/1.1 " + status + location + "\r\nContent-Type: " + answer.contentType +
                                         "\r\nContent-Length: " + std::to_string(answer.body.size()) +
                                         "\r\nAccess-Control-Allow-Origin: *\r\nConnection: close\r\n\r\n" +
                                         answer.body;
            ::send(client, response.data(), response.size(), MSG_NOSIGNAL);
            ::shutdown(client, SHUT_WR);
            ::close(client);
        }
    }
};

TestNetworkNamespace::WebHost::WebHost(const TestNetworkNamespace& where, int port,
                                       std::map<std::string, Answer> routes)
    : impl_(std::make_unique<Impl>()) {
    impl_->routes = std::move(routes);
    where.runInside([&] {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return;
        const int on = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        ::inet_pton(AF_INET, where.address().c_str(), &address.sin_addr);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 64) != 0) {
            ::close(fd);
            return;
        }
        impl_->listener = fd;
    });
    // If any step inside failed, listener is still -1, no thread starts and isRunning() stays
    // false.
    if (impl_->listener >= 0) impl_->thread = std::thread([impl = impl_.get()] { impl->serve(); });
}

TestNetworkNamespace::WebHost::~WebHost() {
    impl_->stopping.store(true);
    // Joined before the listener is closed, so the thread cannot poll a closed descriptor.
    if (impl_->thread.joinable()) impl_->thread.join();
    if (impl_->listener >= 0) ::close(impl_->listener);
}

bool TestNetworkNamespace::WebHost::isRunning() const { return impl_->listener >= 0; }

std::size_t TestNetworkNamespace::WebHost::count(const std::string& path) const {
    std::lock_guard lock(impl_->mutex);
    const auto it = impl_->counts.find(path);
    return it == impl_->counts.end() ? 0 : it->second;
}

std::size_t TestNetworkNamespace::WebHost::total() const {
    std::lock_guard lock(impl_->mutex);
    std::size_t sum = 0;
    for (const auto& [path, n] : impl_->counts) sum += n;
    return sum;
}

}  // namespace qor::testkit
