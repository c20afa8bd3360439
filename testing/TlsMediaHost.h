// Internal: an https media host under a reserved name, for tests and the demo.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "testing/Creatives.h"

namespace qor::testkit {

// An https media host under the reserved name media.qor.test for tests and the demo: at start it makes a
// throwaway certificate authority and a leaf certificate for that name (nothing is kept on disk), serves on
// 127.0.0.1 at an ephemeral port and installs itself as the platform's test host, so the SDK reaches it by name
// with verification on. It serves companion pictures ("/companion/<name>.png", a "/slow/..." one waits until
// released) and videos ("/video/...", the 8 s test clip of TestClips.h), answers "/missing/..." with 404 and every other GET (tracking,
// landing pages) with 204, and records every hit.
class TlsMediaHost {
public:
    static constexpr const char* kHostName = "media.qor.test";

    struct Hit {
        std::string method;
        std::string path;
        bool operator==(const Hit&) const = default;
    };

    TlsMediaHost();
    // Stops serving and clears the test host if it is still this one's.
    ~TlsMediaHost();
    TlsMediaHost(const TlsMediaHost&) = delete;
    TlsMediaHost& operator=(const TlsMediaHost&) = delete;

    int port() const;
    // "https://media.qor.test:<port>"
    std::string baseUrl() const;
    std::string url(const std::string& path) const { return baseUrl() + path; }
    const std::string& caPEM() const;

    // Routes the test host to this server (done at start) or takes the route away.
    void install() const;
    void uninstall() const;

    std::vector<Hit> hits() const;
    std::size_t count(const std::string& path) const;
    void clearHits();
    void releaseSlowPictures();
    // Videos and companion pictures come from the advertisers' creatives from now on, chosen by the path's name
    // ("/video/running-tall.mp4", "/companion/coffee-icon.png"; see Creatives), in place of the test patterns.
    void serveCreatives(const Creatives& creatives);

    // A certificate authority of its own, as PEM, that signed nothing this host serves.
    static std::string unrelatedCAPEM();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace qor::testkit
