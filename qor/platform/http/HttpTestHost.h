// Internal: a stand-in https host for tests and the demo.
#pragma once

#include <optional>
#include <string>

namespace qor::platform {

// A stand-in https host for tests and the demo: transfers to exactly `name` and `port` connect to 127.0.0.1 and
// trust only the certificate authority in `caPEM` (peer and host verification stay on). Other hosts are not
// touched. Only the test support sets it; the SDK never does.
struct HttpTestHost {
    std::string name;
    int port = 0;
    std::string caPEM;

    bool operator==(const HttpTestHost&) const = default;
};

// Replaces the test host; none clears it, after which its name no longer resolves to the loopback address.
void setHttpTestHost(std::optional<HttpTestHost> host);
std::optional<HttpTestHost> httpTestHost();

}  // namespace qor::platform
