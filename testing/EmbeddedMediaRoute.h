// Internal: video files served under /media/ for tests, the demo and benchmarks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

#include "qor/platform/Bytes.h"
#include "testing/Creatives.h"
#include "testing/LoopbackServer.h"

namespace qor::testkit {

// Video files for tests, the demo and benchmarks, under "/media/": every path answers GET with bytes of the size
// its query asks for ("size", 65536 unless given), the same bytes for the same path each time, with an ETag and a
// Last-Modified validator. A matching If-None-Match or If-Modified-Since gets 304; a Range gets 206 (the server
// cuts it) unless an If-Range names another validator. Query items: "digest=sha256" adds X-Content-SHA256,
// "digest=header" a Digest header; "pace=<bytes>" with "paceMs=<ms>" trickles the body. A path can be scripted to
// answer another status. Cut bodies and stalls come from ScriptedSocketServer. "clip=<name>" answers with a test
// clip of testing/media instead (a real video, its size its own; 404 for a clip that does not exist).
class EmbeddedMediaRoute {
public:
    static constexpr const char* kPrefix = "/media/";
    static constexpr const char* kDefaultClip = "clip-8s.mp4";
    static constexpr const char* kLastModified = "Wed, 01 Jan 2025 00:00:00 GMT";

    // The bytes the route serves for `path` (without query).
    static platform::Bytes bytes(std::string_view path, std::size_t size);
    static std::string eTag(std::string_view path, std::size_t size);

    void install(LoopbackServer& server);

    // A "clip=" request is answered with one of the creatives' clips from now on, chosen by its path.
    void serveCreatives(Creatives creatives);
    // Every later request to `path` gets `status` with an empty body.
    void setStatus(const std::string& path, int status);
    // The most media answers in progress at once so far, per host of the loopback server.
    std::size_t maxConcurrent() const;
    // Requests answered 200, 206 and 304 so far.
    std::size_t count(int status) const;
    void clear();

private:
    LoopbackServer::Response handle(const LoopbackServer::Request& request);

    LoopbackServer* server_ = nullptr;
    mutable std::mutex mutex_;
    std::map<std::string, int> statusByPath_;
    std::set<std::string> paths_;
    std::size_t started_ = 0;
    std::size_t maxConcurrent_ = 0;
    std::map<int, std::size_t> counts_;
    std::optional<Creatives> creatives_;
};

}  // namespace qor::testkit
