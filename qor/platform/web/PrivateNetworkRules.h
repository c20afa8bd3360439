// Internal: the loads a page may not make to this machine or a private network.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct sockaddr;

// Which loads of a page the engine refuses because they would reach this machine or a private network:
// loopback, unspecified, private, shared (carrier NAT) and link-local IPv4; loopback, unspecified, mapped,
// NAT64, unique-local, link-local and multicast IPv6; and the loopback names ("localhost" and the names under
// it, the Debian IPv6 loopback names). Two checks refuse them. First the engine matches the patterns against
// each request's URL in its own canonical form, in which every spelling of an IPv4 address (a single number, hex
// or octal parts, fewer than four parts) is already written out as four decimal parts and IPv6 addresses are
// compressed and lower-case, so no text a page assembles reaches such an address literally. Then every
// connection the engine opens goes through the creative proxy (CreativeProxy.h), which resolves the name itself
// and connects only to an address that `refusesAddress` lets through: a name that resolves to such an address
// (the machine's hosts file, a public DNS name pointing at one, an answer that changes between lookups) reaches
// nothing either.
namespace qor::platform::web::privateNetwork {

// A host whose loads may reach this machine and private networks: the program's own servers (a test's, the
// demo's). Written as the engine writes the host in a URL ("127.0.0.1", "[::1]", "media.qor.test"), with a
// port ("127.0.0.1:8080") or without (every port of the host).
struct AllowedHost {
    std::string host;
    std::optional<int> port;

    bool operator==(const AllowedHost&) const = default;
};

// "host" or "host:port", lower-cased; none for anything else (a path, user information, a pattern, a bad port).
std::optional<AllowedHost> parseAllowedHost(std::string_view text);

// In the engine's content-rule dialect (a subset of ECMAScript regular expressions: no alternation, no counted
// repetition), each anchored at the start of the URL.
const std::vector<std::string>& urlPatterns();

// The rule list the engine compiles: one blocking rule per pattern, for every kind of load, then one rule per
// allowed host that lifts them for its URLs.
std::string contentRuleList(const std::vector<AllowedHost>& allowed = {});

// Whether a connection to `address` (an IPv4 or IPv6 socket address) is refused: the ranges above, IPv4
// multicast, reserved and broadcast, and every IPv6 address that embeds an IPv4 one (mapped, compatible,
// NAT64). The host's own interface addresses are refused by the proxy beside these.
bool refusesAddress(const sockaddr& address);

}  // namespace qor::platform::web::privateNetwork
