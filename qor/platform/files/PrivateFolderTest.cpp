#include <gtest/gtest.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "qor/platform/files/PrivateFolder.h"
#include "qor/platform/files/ProcessLeftovers.h"
#include "qor/platform/http/DownloadFile.h"

namespace qor::platform {
namespace {

namespace fs = std::filesystem;

class PrivateFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "qor-private-folder-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root = pattern;
    }
    void TearDown() override { fs::remove_all(root); }

    static unsigned modeOf(const fs::path& path) {
        struct stat info {};
        return ::lstat(path.c_str(), &info) == 0 ? info.st_mode : 0;
    }

    fs::path root;
};

// What stands at the folder's name decides: nothing or a folder of ours is made (or kept) ours alone; a link, a
// file, or a folder of another user is refused and left as it was.
TEST_F(PrivateFolderTest, MakesOrClosesOurFolderAndRefusesAnyOther) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> plant;
        bool usable;
    };
    const fs::path elsewhere = root / "elsewhere";
    fs::create_directory(elsewhere);
    fs::permissions(elsewhere, fs::perms::all);
    const bool asRoot = ::geteuid() == 0;
    for (const Case& c : {
             Case{"missing, parents too", [](const fs::path&) {}, true},
             Case{"open to all",
                  [](const fs::path& at) {
                      fs::create_directories(at);
                      fs::permissions(at, fs::perms::all);
                  },
                  true},
             Case{"a link to a folder",
                  [&](const fs::path& at) {
                      fs::create_directories(at.parent_path());
                      fs::create_directory_symlink(elsewhere, at);
                  },
                  false},
             Case{"a file",
                  [](const fs::path& at) {
                      fs::create_directories(at.parent_path());
                      std::ofstream(at) << "x";
                  },
                  false},
             Case{"another user's",
                  [&](const fs::path& at) {
                      fs::create_directories(at);
                      fs::permissions(at, fs::perms::all);
                      if (asRoot) {
                          ASSERT_EQ(::chown(at.c_str(), 65534, 65534), 0);
                      }
                  },
                  !asRoot},
         }) {
        SCOPED_TRACE(c.name);
        const fs::path folder = root / c.name / "deeper" / "media";
        c.plant(folder);
        const unsigned before = modeOf(folder);
        const auto made = ensurePrivateFolder(folder);
        EXPECT_EQ(made.has_value(), c.usable);
        if (c.usable) {
            EXPECT_EQ(modeOf(folder), S_IFDIR | 0700u);
        } else {
            EXPECT_EQ(modeOf(folder), before);
        }
    }
    EXPECT_EQ(modeOf(elsewhere), S_IFDIR | 0777u);
}

TEST(ProcessLeftoversTest, KnowsTheProcessOfAName) {
    struct Case {
        const char* name;
        pid_t process;  // 0: not a leftover
        const char* rest;
    };
    for (const Case& c : {Case{"fetched-123-abc", 123, "abc"}, Case{"fetched-123-", 123, ""},
                          Case{"fetched-999999999-x.partial", 999999999, "x.partial"}, Case{"fetched-0-x", 0, ""},
                          Case{"fetched-1234567890-x", 0, ""}, Case{"fetched--x", 0, ""}, Case{"fetched-12a-x", 0, ""},
                          Case{"fetched-123", 0, ""}, Case{"webkit-123-4", 0, ""}}) {
        SCOPED_TRACE(c.name);
        const auto named = leftovers::namedFor(c.name, "fetched-");
        ASSERT_EQ(named.has_value(), c.process != 0);
        if (!named) continue;
        EXPECT_EQ(named->process, c.process);
        EXPECT_EQ(named->rest, c.rest);
    }
    EXPECT_FALSE(leftovers::hasEnded(::getpid()));
    EXPECT_TRUE(leftovers::hasEnded(999999999));
}

// A process of this namespace that has ended: its id is what a writer's own id looks like from another pid
// namespace, where nothing runs under it.
pid_t endedProcess() {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
}

// Runs `body` in a child process and answers its exit status (-1 when it did not exit).
int inChild(const std::function<int()>& body) {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(body());
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class SharedFetchFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "qor-leftovers-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root = pattern;
    }
    void TearDown() override { fs::remove_all(root); }
    std::size_t files() const { return static_cast<std::size_t>(std::distance(fs::directory_iterator(root), {})); }

    fs::path root;
};

// Two hosts share the folder; each names its download after its process id as its own namespace numbers it,
// which the other's sweep takes for an ended process. Each writes while the other sweeps, and neither loses its
// partial file until its writer is done with it.
TEST_F(SharedFetchFolderTest, APartialFileItsWriterHoldsSurvivesASweepThatCannotSeeTheWriter) {
    const std::string prefix = "fetched-" + std::to_string(endedProcess()) + "-";
    auto ours = DownloadFile::create(root / (prefix + "ours"));
    ASSERT_TRUE(ours);
    ASSERT_TRUE(ours->write("body", 4));
    EXPECT_EQ(inChild([&] { return static_cast<int>(leftovers::removeEndedFiles(root, "fetched-")); }), 0);
    EXPECT_TRUE(fs::exists(ours->path()));

    int ready[2];
    int done[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(done), 0);
    const pid_t writer = ::fork();
    if (writer == 0) {
        auto theirs = DownloadFile::create(root / (prefix + "theirs"));
        const bool written = theirs && theirs->write("body", 4);
        char byte = written ? 1 : 0;
        (void)!::write(ready[1], &byte, 1);
        (void)!::read(done[0], &byte, 1);
        // Ends without cleaning up, as a host that is killed does.
        ::_exit(0);
    }
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ASSERT_EQ(byte, 1);
    EXPECT_EQ(leftovers::removeEndedFiles(root, "fetched-"), 0u);
    EXPECT_EQ(files(), 2u);
    (void)!::write(done[1], &byte, 1);
    ::waitpid(writer, nullptr, 0);
    for (const int fd : {ready[0], ready[1], done[0], done[1]}) ::close(fd);

    // Their writer is gone, ours leaves its file for a resume: both are leftovers now.
    ours->keep();
    EXPECT_EQ(leftovers::removeEndedFiles(root, "fetched-"), 2u);
    EXPECT_EQ(files(), 0u);
}

// The same with a real second pid namespace, where the system allows one (root, or user namespaces).
TEST_F(SharedFetchFolderTest, AHostInAnotherPidNamespaceLeavesARunningDownloadAlone) {
    auto ours = DownloadFile::create(root / ("fetched-" + std::to_string(::getpid()) + "-ours"));
    ASSERT_TRUE(ours);
    ASSERT_TRUE(ours->write("body", 4));
    const int swept = inChild([&] {
        // As root a pid namespace alone; otherwise inside a user namespace of our own, which Debian allows.
        if (::unshare(CLONE_NEWPID) != 0 && ::unshare(CLONE_NEWUSER | CLONE_NEWPID) != 0) return 100;
        // The first child in the namespace is its process 1; this process's id means nothing there.
        return inChild([&] {
            if (::getpid() != 1) return 101;
            return static_cast<int>(leftovers::removeEndedFiles(root, "fetched-"));
        });
    });
    ASSERT_NE(swept, 100) << "this system allows no new pid namespace, with or without a user namespace";
    EXPECT_EQ(swept, 0);
    EXPECT_TRUE(fs::exists(ours->path()));
}

}  // namespace
}  // namespace qor::platform
