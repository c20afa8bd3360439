#pragma once

#include <string>
#include <vector>

// Which loads of a page the engine refuses because they would reach this machine or a private network:
// loopback, unspecified, private, shared (carrier NAT) and link-local IPv4; loopback, unspecified, mapped,
// NAT64, unique-local, link-local and multicast IPv6; and the loopback names ("localhost" and the names under
// it, the Debian IPv6 loopback names). The engine matches the patterns against each request's URL in its own
// canonical form, in which every spelling of an IPv4 address (a single number, hex or octal parts, fewer than
// four parts) is already written out as four decimal parts and IPv6 addresses are compressed and lower-case, so
// no text a page assembles reaches such an address literally. A host name that resolves to such an address
// (through the machine's hosts file or a public DNS name) is not seen here: the engine resolves names itself.
namespace qor::platform::web::privateNetwork {

// In the engine's content-rule dialect (a subset of ECMAScript regular expressions: no alternation, no counted
// repetition), each anchored at the start of the URL.
const std::vector<std::string>& urlPatterns();

// The rule list the engine compiles: one blocking rule per pattern, for every kind of load.
std::string contentRuleList();

}  // namespace qor::platform::web::privateNetwork
