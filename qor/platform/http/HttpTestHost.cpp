/*
 * Holds one test host for the whole process and turns it into the libcurl settings of a transfer.
 * Setting a host also records its name and port for good, and each look-up answers from those two:
 * an entry that adds the route, one that removes it, or nothing. One mutex guards both.
 */
#include "qor/platform/http/HttpTestHost.h"

#include <atomic>
#include <mutex>
#include <set>
#include <utility>

#include "qor/platform/http/HttpTestHostRouting.h"

namespace qor::platform {

namespace {

struct TestHostState {
    std::mutex mutex;
    std::optional<HttpTestHost> current;
    // Every name and port ever routed, so a cleared route is also taken out of the transfers' name cache.
    std::set<std::pair<std::string, int>> routed;
};

// Stays true after the host is cleared, since later transfers must still ask for the entry that
// removes the route.
std::atomic<bool> testHostEverRouted{false};

TestHostState& testHostState() {
    static TestHostState state;
    return state;
}

std::string testHostLowercased(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

}  // namespace

void setHttpTestHost(std::optional<HttpTestHost> host) {
    auto& state = testHostState();
    std::lock_guard lock(state.mutex);
    if (host) {
        host->name = testHostLowercased(host->name);
        state.routed.emplace(host->name, host->port);
        // A thread that sees true early waits on the mutex in testHostRoute until the new host is
        // in place.
        testHostEverRouted.store(true, std::memory_order_release);
    }
    state.current = std::move(host);
}

std::optional<HttpTestHost> httpTestHost() {
    auto& state = testHostState();
    std::lock_guard lock(state.mutex);
    return state.current;
}

bool anyHttpTestHostRouted() { return testHostEverRouted.load(std::memory_order_acquire); }

TestHostRoute testHostRoute(const std::string& host, int port) {
    auto& state = testHostState();
    std::lock_guard lock(state.mutex);
    const std::string name = testHostLowercased(host);
    TestHostRoute route;
    if (state.current && state.current->name == name && state.current->port == port) {
        route.resolve = name + ":" + std::to_string(port) + ":127.0.0.1";
        route.caPEM = state.current->caPEM;
    } else if (state.routed.contains({name, port})) {
        route.resolve = "-" + name + ":" + std::to_string(port);
    }
    return route;
}

}  // namespace qor::platform
