#include "qor/platform/files/ProcessLeftovers.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <string>
#include <vector>

namespace qor::platform::leftovers {

std::optional<Named> namedFor(std::string_view name, std::string_view prefix) {
    if (!name.starts_with(prefix)) return std::nullopt;
    name.remove_prefix(prefix.size());
    const auto dash = name.find('-');
    if (dash == 0 || dash == std::string_view::npos || dash > 9) return std::nullopt;
    const std::string_view id = name.substr(0, dash);
    if (id.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
    pid_t pid = 0;
    std::from_chars(id.data(), id.data() + id.size(), pid);
    if (pid <= 0) return std::nullopt;
    return Named{pid, name.substr(dash + 1)};
}

bool hasEnded(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

bool isHeld(int file) {
    if (::flock(file, LOCK_EX | LOCK_NB) == 0) return false;
    // Only a holder's lock keeps the file; a file system that refuses locks leaves the name's process to decide.
    return errno == EWOULDBLOCK;
}

bool holdShared(int file) { return ::flock(file, LOCK_SH | LOCK_NB) == 0; }

std::size_t forEachNamed(const std::filesystem::path& folder, std::size_t limit,
                         const std::function<std::optional<pid_t>(std::string_view)>& processOf,
                         const std::function<bool(int, const std::string&, pid_t)>& act) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return 0;
    DIR* listing = ::fdopendir(fd);
    if (!listing) {
        ::close(fd);
        return 0;
    }
    // Named first and acted on after, so the listing is never read while it changes.
    std::vector<std::pair<std::string, pid_t>> candidates;
    for (std::size_t looked = 0; looked < limit; ++looked) {
        const dirent* entry = ::readdir(listing);
        if (!entry) break;
        if (const auto pid = processOf(entry->d_name)) candidates.emplace_back(entry->d_name, *pid);
    }
    std::size_t done = 0;
    for (const auto& [name, pid] : candidates) done += act(fd, name, pid) ? 1 : 0;
    ::closedir(listing);
    return done;
}

std::size_t removeEndedFiles(const std::filesystem::path& folder, std::string_view prefix, std::size_t limit) {
    const pid_t self = ::getpid();
    return forEachNamed(
        folder, limit,
        [&](std::string_view name) -> std::optional<pid_t> {
            const auto named = namedFor(name, prefix);
            if (!named || named->process == self || named->rest.empty()) return std::nullopt;
            return named->process;
        },
        [](int fd, const std::string& name, pid_t pid) {
            if (!hasEnded(pid)) return false;
            // The id is this namespace's view only: a host in another pid namespace sharing the folder names its
            // files with ids that mean nothing here. What a live owner holds decides.
            const int file = ::openat(fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
            if (file < 0) return false;
            struct stat seen {};
            const bool removed = ::fstat(file, &seen) == 0 && S_ISREG(seen.st_mode) && seen.st_uid == ::geteuid() &&
                                 !isHeld(file) && ::unlinkat(fd, name.c_str(), 0) == 0;
            ::close(file);
            return removed;
        });
}

}  // namespace qor::platform::leftovers
