#pragma once

#include <map>
#include <mutex>
#include <string>

#include "qor/platform/media/MediaScript.h"
#include "qor/platform/url/URL.h"

namespace qor::platform::media {

// The process-wide scripts of the simulated media platform, keyed by URL text, with a default for every URL
// without one of its own. A player item takes its script when it is made. Tests and the demo set them.
//
// Without a script of its own, a file URL whose file does not exist fails ("Cannot Open"), and so does a URL
// whose scheme is not http, https or file; everything else plays by the default script.
class MediaScriptRegistry {
public:
    static constexpr const char* cannotOpenDescription = "Cannot Open";

    static MediaScriptRegistry& shared();

    void setScript(const URL& url, MediaScript script);
    void removeScript(const URL& url);
    void setDefaultScript(MediaScript script);
    MediaScript defaultScript() const;
    // Forgets every script of a URL and restores the built-in default.
    void reset();

    MediaScript scriptFor(const URL& url) const;

private:
    mutable std::mutex mutex_;
    std::map<std::string, MediaScript> scripts_;
    MediaScript default_;
};

}  // namespace qor::platform::media
