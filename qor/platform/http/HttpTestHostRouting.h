// Internal: the libcurl route a transfer to the test host takes.
#pragma once

#include <optional>
#include <string>

namespace qor::platform {

// What one transfer to `host`:`port` must set for the test host: a libcurl resolve entry (adding the route or,
// for a route that was cleared, removing it from the name cache) and the only certificate authority to trust.
struct TestHostRoute {
    std::optional<std::string> resolve;
    std::optional<std::string> caPEM;
};

TestHostRoute testHostRoute(const std::string& host, int port);

// False until a test host is first set: until then no transfer has a route to add or take out, and the transport
// skips the look-up (a URL parse and a lock) on every transfer.
bool anyHttpTestHostRouted();

}  // namespace qor::platform
