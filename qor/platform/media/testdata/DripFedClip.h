// Internal: a clip a loopback server sends slowly, for tests that end a fetch.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <string>

#include "qor/platform/files/CachesDirectory.h"
#include "qor/platform/url/URL.h"
#include "testing/LoopbackServer.h"
#include "testing/TestClips.h"

namespace qor::platform::media::testdata {

// A clip a loopback server sends a byte each tenth of a second, so its fetch is still running when a test ends it;
// the caches, where fetched copies go, in a folder of the test's own, removed afterwards.
struct DripFedClip {
    std::filesystem::path root = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "qor-drip-XXXXXX").string();
        return std::filesystem::path(::mkdtemp(pattern.data()) ? pattern : std::string());
    }();
    ScopedCachesDirectory caches{root};
    Bytes clip = testkit::testClipBytes("clip-2s.mp4");
    testkit::LoopbackServer server;

    DripFedClip() {
        server.route("GET", "/drip.mp4", [this](const auto&) {
            return testkit::LoopbackServer::Response{.body = std::string(clip.begin(), clip.begin() + 2000),
                                                     .contentType = "video/mp4",
                                                     .paceBytes = 1,
                                                     .paceSeconds = 0.1};
        });
    }
    ~DripFedClip() {
        server.stop();
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
    DripFedClip(const DripFedClip&) = delete;
    DripFedClip& operator=(const DripFedClip&) = delete;

    bool start() { return !root.empty() && server.start(); }
    URL url() const { return URL::parse(server.baseUrl() + "/drip.mp4").value(); }
    std::filesystem::path copies() const { return root / "qor-media"; }
};

}  // namespace qor::platform::media::testdata
