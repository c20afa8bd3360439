// Internal: where the SDK keeps its caches.
#pragma once

#include <filesystem>
#include <optional>

namespace qor::platform {

// Where the SDK keeps its caches. By default a folder of this app's own under the user's cache root:
// $XDG_CACHE_HOME (when absolute), else $HOME/.cache, else the temporary directory; the folder is named after
// the main bundle's identifier (or "riraduzozave"), so the cleaning and trimming that caches do never touch
// other programs' files. A host or a test may set the directory outright.
class CachesDirectory {
public:
    static std::filesystem::path path();
    // The path without any override.
    static std::filesystem::path defaultPath();
    // Sets the caches directory itself; none restores the default.
    static void setOverride(std::optional<std::filesystem::path> directory);
    static std::optional<std::filesystem::path> currentOverride();

    // $TMPDIR when set, else /tmp.
    static std::filesystem::path temporaryDirectory();
};

// Sets the caches directory for the lifetime of the object and restores the earlier setting afterwards.
class ScopedCachesDirectory {
public:
    explicit ScopedCachesDirectory(std::filesystem::path directory);
    ~ScopedCachesDirectory();
    ScopedCachesDirectory(const ScopedCachesDirectory&) = delete;
    ScopedCachesDirectory& operator=(const ScopedCachesDirectory&) = delete;

private:
    std::optional<std::filesystem::path> previous_;
};

}  // namespace qor::platform
