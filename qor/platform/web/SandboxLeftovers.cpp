#include "qor/platform/web/SandboxLeftovers.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "qor/platform/files/ProcessLeftovers.h"

namespace qor::platform::web::sandbox {

namespace {

constexpr const char* kFactsFile = "bwrapinfo.json";
// The facts are a handful of namespace ids: anything larger is not the sandbox's.
constexpr off_t kFactsMaxBytes = 4096;

// The process id of a name that is exactly "webkit-<digits>-<digits>".
std::optional<pid_t> instanceProcess(std::string_view name) {
    const auto named = leftovers::namedFor(name, "webkit-");
    const std::string_view serial = named ? named->rest : std::string_view();
    if (serial.empty() || serial.size() > 18 || serial.find_first_not_of("0123456789") != std::string_view::npos) {
        return std::nullopt;
    }
    return named->process;
}

// Removes the sandbox's facts from the instance folder `name` of `parent` when they are all it holds. The folder
// opened must be the one `seen` described, so a folder swapped for another meanwhile is left alone.
bool removeOnlyFacts(int parent, const char* name, const struct stat& seen) {
    const int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat opened {};
    DIR* listing = nullptr;
    if (::fstat(fd, &opened) == 0 && opened.st_dev == seen.st_dev && opened.st_ino == seen.st_ino) {
        listing = ::fdopendir(fd);
    }
    if (!listing) {
        ::close(fd);
        return false;
    }
    bool facts = false;
    bool other = false;
    while (const dirent* entry = ::readdir(listing)) {
        const std::string_view entryName(entry->d_name);
        if (entryName == "." || entryName == "..") continue;
        if (entryName != kFactsFile) {
            other = true;
            break;
        }
        facts = true;
    }
    struct stat file {};
    const bool removed = facts && !other && ::fstatat(fd, kFactsFile, &file, AT_SYMLINK_NOFOLLOW) == 0 &&
                         S_ISREG(file.st_mode) && file.st_uid == ::geteuid() && file.st_size <= kFactsMaxBytes &&
                         ::unlinkat(fd, kFactsFile, 0) == 0;
    ::closedir(listing);
    return removed;
}

std::size_t removeInstances(const std::filesystem::path& folder, std::size_t limit, bool own) {
    const pid_t self = ::getpid();
    return leftovers::forEachNamed(
        folder, limit,
        [&](std::string_view name) -> std::optional<pid_t> {
            const auto pid = instanceProcess(name);
            if (!pid || (!own && *pid == self)) return std::nullopt;
            return pid;
        },
        [self](int fd, const std::string& name, pid_t pid) {
            if (pid != self && !leftovers::hasEnded(pid)) return false;
            struct stat seen {};
            if (::fstatat(fd, name.c_str(), &seen, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(seen.st_mode) ||
                seen.st_uid != ::geteuid()) {
                return false;
            }
            // An empty folder goes at once; rmdir removes no folder that holds anything and follows no link.
            return ::unlinkat(fd, name.c_str(), AT_REMOVEDIR) == 0 ||
                   (removeOnlyFacts(fd, name.c_str(), seen) && ::unlinkat(fd, name.c_str(), AT_REMOVEDIR) == 0);
        });
}

}  // namespace

std::size_t removeEndedInstances(const std::filesystem::path& folder, std::size_t limit) {
    return removeInstances(folder, limit, false);
}

std::size_t removeInstancesAtExit(const std::filesystem::path& folder, std::size_t limit) {
    return removeInstances(folder, limit, true);
}

}  // namespace qor::platform::web::sandbox
