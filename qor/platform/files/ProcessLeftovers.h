// Internal: what an ended process left behind, and how a later start sweeps it.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

// What a process leaves behind when it ends before it can clean up: items named after its process id, which a
// later start of the SDK recognises and removes once that process is gone. A process id alone cannot say so
// where hosts in other pid namespaces share the folder, so a file also stays while anyone holds an advisory lock
// (flock) on it: its writer (platform::DownloadFile) and its reader (holdShared) take one for as long as they
// use it.
namespace qor::platform::leftovers {

struct Named {
    pid_t process = 0;
    // What follows "<prefix><digits>-".
    std::string_view rest;
};

// The process id of a name "<prefix><digits>-<rest>" (at most nine digits, not 0); none for any other name.
std::optional<Named> namedFor(std::string_view name, std::string_view prefix);

// Whether `pid` is no running process. A process of another user answers EPERM: it runs.
bool hasEnded(pid_t pid);

// Whether another open file description holds a lock on the open file `file`. When it answers false this
// description holds the file's exclusive lock until it closes.
bool isHeld(int file);
// Takes a shared lock on the open file `file` that keeps it from a sweep until the descriptor closes; false
// when the file system or an exclusive holder refuses it.
bool holdShared(int file);

// Opens `folder` without following a link, reads at most `limit` of its entries, and then, with the listing read,
// calls `act` with the folder's descriptor for each entry whose name `processOf` gives a process id. Returns how
// many calls answered true.
std::size_t forEachNamed(const std::filesystem::path& folder, std::size_t limit,
                         const std::function<std::optional<pid_t>(std::string_view)>& processOf,
                         const std::function<bool(int folder, const std::string& name, pid_t process)>& act);

// Removes from `folder` the plain files (not links, not folders) owned by this user, named "<prefix><pid>-<rest>"
// with a `rest` of its own, whose process has ended and is not this one, and that nobody holds locked. The folder is opened without following
// a link and worked in through its descriptor. Looks at most at `limit` entries. Returns how many it removed.
std::size_t removeEndedFiles(const std::filesystem::path& folder, std::string_view prefix, std::size_t limit = 512);

}  // namespace qor::platform::leftovers
