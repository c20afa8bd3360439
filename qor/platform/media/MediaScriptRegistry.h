// Internal: scripted media per URL, a test facility.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "qor/platform/media/MediaScript.h"
#include "qor/platform/url/URL.h"

namespace qor::platform::media {

// Scripted media, a test facility: scripts keyed by URL text, and optionally a default for every URL without
// one of its own, for what a real file cannot show (a stall at a given second, a platform pause, loading that
// takes a while or never ends, observers on a background thread). A player item or image generator takes its
// script when it is made; media without a script is decoded from the file or URL (see VideoDecoder).
//
// Under the default script, a file URL whose file does not exist fails ("Cannot Open"), and so does a URL
// whose scheme is not http, https or file.
class MediaScriptRegistry {
public:
    static constexpr const char* cannotOpenDescription = "Cannot Open";

    static MediaScriptRegistry& shared();

    void setScript(const URL& url, MediaScript script);
    void removeScript(const URL& url);
    void setDefaultScript(MediaScript script);
    // Forgets every script, the default's too.
    void reset();

    // The URL's script, else the default; none: the media is decoded.
    std::optional<MediaScript> scriptFor(const URL& url) const;

private:
    mutable std::mutex mutex_;
    std::map<std::string, MediaScript> scripts_;
    std::optional<MediaScript> default_;
};

}  // namespace qor::platform::media
