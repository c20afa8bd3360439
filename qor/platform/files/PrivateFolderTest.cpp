#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "qor/platform/files/PrivateFolder.h"
#include "qor/platform/files/ProcessLeftovers.h"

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

}  // namespace
}  // namespace qor::platform
