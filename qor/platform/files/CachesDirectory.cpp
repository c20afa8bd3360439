/*
 * Works out where caches live: an override if one is set, otherwise an app-named folder below the
 * first usable root. Environment values count only when they are absolute paths. The override is
 * shared by the whole process and guarded by one mutex, and the scoped class saves and restores
 * it. Paths are only computed here; no directory is created.
 */
#include "qor/platform/files/CachesDirectory.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "qor/platform/device/Bundle.h"

namespace qor::platform {
namespace fs = std::filesystem;
namespace {

// Never destroyed: a worker may still ask for the caches folder while the process exits.
std::mutex& overrideMutex() {
    static std::mutex* const m = new std::mutex();
    return *m;
}

// Hold overrideMutex while using the returned reference.
std::optional<fs::path>& overrideSlot() {
    static std::optional<fs::path>* const slot = new std::optional<fs::path>();
    return *slot;
}

std::optional<fs::path> absoluteFromEnvironment(const char* name) {
    const char* value = std::getenv(name);
    // An unset, empty or relative value counts as absent; a relative one would make the result
    // depend on the working directory.
    if (value == nullptr || value[0] != '/') return std::nullopt;
    return fs::path(value);
}

std::optional<fs::path> homeDirectory() {
    if (auto home = absoluteFromEnvironment("HOME")) return home;
    const long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf may answer -1 when it has no limit to suggest, hence the fixed size.
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    struct passwd entry {};
    struct passwd* result = nullptr;
    // getpwuid_r returns 0 with a null result when the user has no entry, so both are tested.
    // pw_dir points into buffer, and the returned path copies it.
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &result) == 0 && result != nullptr &&
        result->pw_dir != nullptr && result->pw_dir[0] == '/') {
        return fs::path(result->pw_dir);
    }
    return std::nullopt;
}

// The app's folder name: its bundle identifier with anything but letters, digits, ".", "-" and "_" replaced.
std::string appFolderName() {
    const auto identifier = Bundle::main().identifier;
    if (!identifier || identifier->empty()) return "riraduzozave";
    std::string name;
    for (char c : *identifier) {
        const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                          c == '-' || c == '_';
        name.push_back(keep ? c : '_');
    }
    // These pass the character filter but would name the cache root itself or its parent.
    if (name == "." || name == "..") return "riraduzozave";
    return name;
}

}  // namespace

fs::path CachesDirectory::temporaryDirectory() {
    if (auto tmp = absoluteFromEnvironment("TMPDIR")) return *tmp;
    return fs::path("/tmp");
}

fs::path CachesDirectory::defaultPath() {
    fs::path root;
    if (auto xdg = absoluteFromEnvironment("XDG_CACHE_HOME")) {
        root = *xdg;
    } else if (auto home = homeDirectory()) {
        root = *home / ".cache";
    } else {
        root = temporaryDirectory();
    }
    return root / appFolderName();
}

fs::path CachesDirectory::path() {
    // An override is used as it stands, with no app folder added.
    if (auto current = currentOverride()) return *current;
    return defaultPath();
}

void CachesDirectory::setOverride(std::optional<fs::path> directory) {
    std::lock_guard lock(overrideMutex());
    overrideSlot() = std::move(directory);
}

std::optional<fs::path> CachesDirectory::currentOverride() {
    std::lock_guard lock(overrideMutex());
    return overrideSlot();
}

// The earlier value is captured before the new one is set. Nested objects must end in reverse
// order, or an outer value would be restored too soon.
ScopedCachesDirectory::ScopedCachesDirectory(fs::path directory) : previous_(CachesDirectory::currentOverride()) {
    CachesDirectory::setOverride(std::move(directory));
}

ScopedCachesDirectory::~ScopedCachesDirectory() { CachesDirectory::setOverride(std::move(previous_)); }

}  // namespace qor::platform
