#include "qor/platform/web/SandboxLeftovers.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <system_error>
#include <vector>

namespace qor::platform::web::sandbox {
namespace {

namespace fs = std::filesystem;

pid_t endedProcess() {
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(0);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return pid;
}

void write(const fs::path& file, std::size_t bytes) { std::ofstream(file) << std::string(bytes, 'x'); }

// Every path under `root` (links not followed), each with its kind after a tab.
std::set<std::string> tree(const fs::path& root) {
    std::set<std::string> paths;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const auto kind = entry.symlink_status().type();
        const char* mark = kind == fs::file_type::symlink     ? "\tlink"
                           : kind == fs::file_type::directory ? "\tfolder"
                                                              : "\tfile";
        paths.insert(entry.path().lexically_relative(root).string() + mark);
    }
    return paths;
}

struct TemporaryFolder {
    fs::path path;
    TemporaryFolder() {
        std::string name = (fs::temp_directory_path() / "qor-sandbox-XXXXXX").string();
        if (::mkdtemp(name.data())) path = name;
    }
    ~TemporaryFolder() {
        std::error_code ignored;
        if (!path.empty()) fs::remove_all(path, ignored);
    }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;
};

// Only folders of ended processes (and at exit this one's) that hold nothing or the sandbox's facts alone go;
// everything else under the folder, and everything a link there points at, stays as it was.
TEST(SandboxLeftovers, OnlyFoldersOfEndedProcessesHoldingAtMostTheSandboxsFactsAreRemoved) {
    const std::string dead = std::to_string(endedProcess());
    const std::string parent = std::to_string(::getppid());
    const std::string self = std::to_string(::getpid());

    // Each makes the entry `p`; `elsewhere` is a folder beside the one swept.
    const auto empty = [](const fs::path& p, const fs::path&) { fs::create_directory(p); };
    const auto factsOnly = [](const fs::path& p, const fs::path&) {
        fs::create_directory(p);
        write(p / "bwrapinfo.json", 159);
    };
    const auto factsAndMore = [&](const fs::path& p, const fs::path& elsewhere) {
        factsOnly(p, elsewhere);
        write(p / "more", 1);
    };
    // Removed by both sweeps, by the one at exit only (this process's own), or by neither.
    enum Fate { removed, removedAtExit, kept };
    struct Case {
        std::string name;
        std::function<void(const fs::path&, const fs::path&)> make;
        Fate fate;
    };
    const std::vector<Case> cases = {
        {"webkit-" + dead + "-4", empty, removed},
        {"webkit-" + dead + "-5", factsOnly, removed},
        {"webkit-" + dead + "-6", factsAndMore, kept},
        {"webkit-" + dead + "-7",
         [](const fs::path& p, const fs::path&) {
             fs::create_directory(p);
             write(p / "more", 1);
         },
         kept},
        {"webkit-" + dead + "-8",
         [](const fs::path& p, const fs::path& elsewhere) {
             fs::create_directory(p);
             fs::create_symlink(elsewhere / "facts", p / "bwrapinfo.json");
         },
         kept},
        {"webkit-" + dead + "-9",
         [](const fs::path& p, const fs::path&) { fs::create_directories(p / "bwrapinfo.json"); }, kept},
        {"webkit-" + dead + "-10",
         [](const fs::path& p, const fs::path&) {
             fs::create_directory(p);
             write(p / "bwrapinfo.json", 5000);
         },
         kept},
        {"webkit-" + dead + "-11",
         [](const fs::path& p, const fs::path& elsewhere) { fs::create_directory_symlink(elsewhere / "empty", p); },
         kept},
        {"webkit-" + dead + "-12", [](const fs::path& p, const fs::path&) { write(p, 0); }, kept},
        {"webkit-" + parent + "-4", empty, kept},
        {"webkit-" + parent + "-5", factsOnly, kept},
        {"webkit-" + self + "-4", factsOnly, removedAtExit},
        {"webkit-" + self + "-5", factsAndMore, kept},
        {"webkit-" + dead, empty, kept},
        {"webkit-" + dead + "-", empty, kept},
        {"webkit--4", empty, kept},
        {"webkit-" + dead + "-4x", empty, kept},
        {"webkit-" + dead + "-4-1", empty, kept},
        {"webkit-+" + dead + "-4", empty, kept},
        {"webkit-" + dead + "-4 ", empty, kept},
        {"Webkit-" + dead + "-4", empty, kept},
        {"xwebkit-" + dead + "-4", empty, kept},
        {"webkit-0-4", empty, kept},
        {"webkit-1234567890-4", empty, kept},
    };
    for (const bool atExit : {false, true}) {
        SCOPED_TRACE(atExit ? "at exit" : "at start");
        TemporaryFolder root;
        ASSERT_FALSE(root.path.empty());
        const fs::path folder = root.path / ".flatpak";
        const fs::path elsewhere = root.path / "elsewhere";
        fs::create_directories(folder);
        fs::create_directories(elsewhere / "empty");
        write(elsewhere / "facts", 100);
        for (const Case& c : cases) c.make(folder / c.name, elsewhere);
        const std::set<std::string> before = tree(root.path);
        const auto goes = [&](const Case& c) { return c.fate == removed || (atExit && c.fate == removedAtExit); };

        EXPECT_EQ(atExit ? removeInstancesAtExit(folder) : removeEndedInstances(folder), atExit ? 3U : 2U);

        std::set<std::string> expected;
        for (const std::string& path : before) {
            const bool underRemoved = std::ranges::any_of(cases, [&](const Case& c) {
                const std::string prefix = ".flatpak/" + c.name;
                return goes(c) && path.starts_with(prefix) &&
                       (path[prefix.size()] == '\t' || path[prefix.size()] == '/');
            });
            if (!underRemoved) expected.insert(path);
        }
        EXPECT_EQ(tree(root.path), expected);
        // Nothing more goes on another pass.
        EXPECT_EQ(removeEndedInstances(folder), 0U);
    }
}

TEST(SandboxLeftovers, AFolderThatIsMissingOrALinkIsLeftAlone) {
    TemporaryFolder root;
    ASSERT_FALSE(root.path.empty());
    const std::string leftover = "webkit-" + std::to_string(endedProcess()) + "-4";
    fs::create_directories(root.path / "real" / leftover);
    fs::create_directory_symlink(root.path / "real", root.path / ".flatpak");
    EXPECT_EQ(removeEndedInstances(root.path / ".flatpak"), 0U);
    EXPECT_TRUE(fs::is_directory(root.path / "real" / leftover));
    EXPECT_EQ(removeEndedInstances(root.path / "missing"), 0U);
}

}  // namespace
}  // namespace qor::platform::web::sandbox
