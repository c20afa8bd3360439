// Internal: removes the web engine's sandbox folders of ended processes.
#pragma once

#include <cstddef>
#include <filesystem>

// The engine's sandbox makes a folder "webkit-<process id>-<n>" in <runtime dir>/.flatpak for every page process
// it launches, holding the sandbox's facts (bwrapinfo.json), and never removes it. Where the user has no runtime
// dir (servers, CI, containers) GLib puts it in the user's cache dir, which nothing clears: each run of a host
// would leave its folders in the user's home for good.
namespace qor::platform::web::sandbox {

// Removes from `folder` the instance folders of this user's processes that have ended: a real folder (not a link)
// named exactly "webkit-<digits>-<digits>", owned by this user, whose process id is not a running process nor this
// one, and that holds nothing or only the sandbox's facts file (a small plain file). Anything else is left as it
// is; nothing is followed or removed recursively. Looks at most at `limit` entries, so a huge folder costs a start
// little (a later start takes the rest). Returns how many folders it removed; no failure is reported.
std::size_t removeEndedInstances(const std::filesystem::path& folder, std::size_t limit = 512);
// As removeEndedInstances, and this process's own folders too: for its exit, when its page processes end with it.
std::size_t removeInstancesAtExit(const std::filesystem::path& folder, std::size_t limit = 512);

}  // namespace qor::platform::web::sandbox
