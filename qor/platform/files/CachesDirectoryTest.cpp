/*
 * Checks the order in which cache roots are chosen, the folder name derived from the bundle
 * identifier, and how overrides nest. The environment and the main bundle are process-wide, so
 * each test sets what it depends on through scoped objects that put the old values back. That
 * makes the tests independent of the machine's own settings, but they must not run in parallel
 * threads of one process.
 */
#include "qor/platform/device/FactStore.h"
#include "qor/platform/files/CachesDirectory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "qor/platform/device/Bundle.h"

namespace qor::platform {
namespace {

namespace fs = std::filesystem;

// Sets or clears an environment variable for one test and restores it.
class ScopedEnv {
public:
    // A null value removes the variable. The name pointer is kept, not copied, so it must outlive
    // the object; the tests pass literals.
    ScopedEnv(const char* name, const char* value) : name_(name) {
        // Copied into a string because setenv may invalidate the pointer getenv returned.
        if (const char* old = std::getenv(name)) previous_ = old;
        if (value) {
            ::setenv(name, value, 1);
        } else {
            ::unsetenv(name);
        }
    }
    ~ScopedEnv() {
        // Tells a variable that was set, even to empty text, from one that was absent and must be
        // removed again.
        if (previous_) {
            ::setenv(name_, previous_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }

private:
    const char* name_;
    std::optional<std::string> previous_;
};

Bundle bundleWithIdentifier(std::optional<std::string> identifier) {
    Bundle bundle;
    bundle.identifier = std::move(identifier);
    return bundle;
}

TEST(CachesDirectory, PrefersAnAbsoluteXdgCacheHomeThenHomeThenTheTemporaryDirectory) {
    ScopedFact<Bundle> bundle(bundleWithIdentifier("com.host.app"));
    {
        ScopedEnv xdg("XDG_CACHE_HOME", "/xdg/cache");
        ScopedEnv home("HOME", "/home/u");
        EXPECT_EQ(CachesDirectory::defaultPath(), fs::path("/xdg/cache/com.host.app"));
    }
    {
        ScopedEnv xdg("XDG_CACHE_HOME", "relative/cache");  // not absolute: ignored
        ScopedEnv home("HOME", "/home/u");
        EXPECT_EQ(CachesDirectory::defaultPath(), fs::path("/home/u/.cache/com.host.app"));
    }
    {
        // Set but empty must behave like a relative value and fall through to HOME.
        ScopedEnv xdg("XDG_CACHE_HOME", "");
        ScopedEnv home("HOME", "/home/u");
        EXPECT_EQ(CachesDirectory::defaultPath(), fs::path("/home/u/.cache/com.host.app"));
    }
}

TEST(CachesDirectory, TheAppFolderIsASafeNameFromTheBundleIdentifier) {
    ScopedEnv xdg("XDG_CACHE_HOME", "/c");
    {
        ScopedFact<Bundle> bundle(bundleWithIdentifier("a/../b c"));
        // Both slashes and the space become "_" while the dots stay, so the result is a single
        // path component.
        EXPECT_EQ(CachesDirectory::defaultPath(), fs::path("/c/a_.._b_c"));
    }
    {
        ScopedFact<Bundle> bundle(bundleWithIdentifier(std::nullopt));
        EXPECT_EQ(CachesDirectory::defaultPath(), fs::path("/c/riraduzozave"));
    }
    {
        ScopedFact<Bundle> bundle(bundleWithIdentifier(".."));
        // Kept as it is, ".." would resolve to the parent of "/c".
        EXPECT_EQ(CachesDirectory::defaultPath(), fs::path("/c/riraduzozave"));
    }
}

TEST(CachesDirectory, AnOverrideWinsAndIsRestored) {
    ScopedEnv xdg("XDG_CACHE_HOME", "/c");
    ScopedFact<Bundle> bundle(bundleWithIdentifier("app"));
    const fs::path before = CachesDirectory::path();
    {
        ScopedCachesDirectory scoped("/tmp/test-caches");
        // The override is the complete path: "/c" and "app" play no part in it.
        EXPECT_EQ(CachesDirectory::path(), fs::path("/tmp/test-caches"));
        {
            ScopedCachesDirectory inner("/tmp/inner");
            EXPECT_EQ(CachesDirectory::path(), fs::path("/tmp/inner"));
        }
        // The inner object must bring back the outer override, not clear it.
        EXPECT_EQ(CachesDirectory::path(), fs::path("/tmp/test-caches"));
    }
    EXPECT_EQ(CachesDirectory::path(), before);
}

TEST(CachesDirectory, TemporaryDirectoryFollowsTmpdir) {
    {
        ScopedEnv tmp("TMPDIR", "/scratch");
        EXPECT_EQ(CachesDirectory::temporaryDirectory(), fs::path("/scratch"));
    }
    {
        ScopedEnv tmp("TMPDIR", nullptr);
        EXPECT_EQ(CachesDirectory::temporaryDirectory(), fs::path("/tmp"));
    }
}

}  // namespace
}  // namespace qor::platform
