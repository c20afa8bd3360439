// Internal: the local SOCKS5 proxy every web view connection goes through.
#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "qor/platform/web/PrivateNetworkRules.h"

namespace qor::platform::web {

// The SOCKS5 proxy on 127.0.0.1 that every connection of the web views' network sessions goes through (documents,
// subresources, fetch, WebSocket, media, redirects: the engine hands each connection the host name, and resolves
// nothing itself). For each connection it resolves the name, drops the addresses privateNetwork::refusesAddress
// refuses and the host's own interface addresses, and connects to one of the others, the very address it checked,
// so a name that answers differently on the next lookup gains nothing. A connection with no address left is
// refused as the protocol's "not allowed by ruleset", which the engine fails the load with.
//
// Only the engine may use it: each connection must log in with the run's user name and secret, random per
// proxy, which the engine gets in the proxy's address. It is bounded: connections beyond the limit are closed at
// once, each direction of a tunnel buffers at most `bufferBytes`, and the greeting, the connect and an idle
// tunnel each have a deadline (real time: sockets do not follow the SDK's clock).
class CreativeProxy {
public:
    struct Limits {
        std::size_t connections = 256;
        std::size_t bufferBytes = 64 * 1024;
        double handshakeSeconds = 10;
        double connectSeconds = 15;
        double idleSeconds = 300;
    };
    // A name's addresses, as numeric text, for one lookup; none leaves the name to the system's resolver.
    using Resolver = std::function<std::optional<std::vector<std::string>>(const std::string& name)>;

    struct Counts {
        std::size_t tunnelled = 0;
        std::size_t refused = 0;  // every address of the name was refused
        std::size_t failed = 0;   // the name did not resolve, or no address took the connection
        std::size_t unauthenticated = 0;
        std::size_t overLimit = 0;

        bool operator==(const Counts&) const = default;
    };

    // Listens on an ephemeral port of 127.0.0.1 and serves on threads of its own.
    static std::expected<std::unique_ptr<CreativeProxy>, std::string> start(Limits limits);
    static std::expected<std::unique_ptr<CreativeProxy>, std::string> start() { return start(Limits{}); }
    // Closes the listener and every connection, and returns when its threads have ended.
    ~CreativeProxy();
    CreativeProxy(const CreativeProxy&) = delete;
    CreativeProxy& operator=(const CreativeProxy&) = delete;

    // "socks5://user:secret@127.0.0.1:port"
    std::string uri() const;
    int port() const;

    // Connections to an allowed host (the name or address the engine asked for, and the port when the entry has
    // one) skip the address check. Each allow is undone by one disallow of the same entry.
    void allow(const std::vector<privateNetwork::AllowedHost>& hosts);
    void disallow(const std::vector<privateNetwork::AllowedHost>& hosts);

    // Answers lookups before the system's resolver (tests own the answers); an empty one takes it away.
    void setResolver(Resolver resolver);

    Counts counts() const;

    // The proxy of the web views' network sessions, made when the engine starts and ended at exit. Any thread.
    static std::expected<CreativeProxy*, std::string> engineProxy();

private:
    struct Impl;
    explicit CreativeProxy(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace qor::platform::web
