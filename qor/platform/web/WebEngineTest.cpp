#include "qor/platform/web/WebEngine.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "qor/platform/runtime/MainLoop.h"
#include "qor/platform/web/WebView.h"

extern char** environ;

namespace qor::platform::web {
namespace {

class CountingDelegate : public NavigationDelegate {
public:
    void didFinish(WebView&, const Navigation&) override { ++finished; }
    int finished = 0;
};

int entriesNamed(std::string_view name) {
    int count = 0;
    for (char** entry = environ; *entry; ++entry) {
        const std::string_view text(*entry);
        count += text.starts_with(name) && text.size() > name.size() && text[name.size()] == '=';
    }
    return count;
}

bool mapsGraphicsDriver() {
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);) {
        if (line.find("libLLVM") != std::string::npos || line.find("_dri.so") != std::string::npos ||
            line.find("libEGL_mesa") != std::string::npos || line.find("libGLX_mesa") != std::string::npos) {
            return true;
        }
    }
    return false;
}

// In a fresh program, where the engine brings up the toolkit itself: a shown page leaves the GL driver out of this
// process, a value the host set wins, the private display replaces an empty one, and the rest of the environment
// is as it was. Each failed check exits with its own code.
TEST(WebEngineStart, AProgramWhoseToolkitTheEngineStartsShowsPagesWithoutTheGraphicsDriver) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            // An empty display names none: the engine starts its own, on every machine alike.
            ::setenv("DISPLAY", "", 1);
            ::setenv("WEBKIT_WEB_RENDER_DEVICE_FILE", "/dev/dri/the-hosts-node", 1);
            ::setenv("QOR_HOSTS_OWN", "kept", 1);
            ::unsetenv("WAYLAND_DISPLAY");
            ::unsetenv("GDK_GL");
            ::unsetenv("WEBKIT_DISABLE_DMABUF_RENDERER");
            auto web = ui::View::make<WebView>(ui::Rect{0, 0, 320, 50});
            auto delegate = std::make_shared<CountingDelegate>();
            web->setNavigationDelegate(delegate);
            web->loadHTMLString("<p>ad</p>", URL::parse("https://creative.qor.invalid/"));
            MainLoop::shared().drain();
            if (delegate->finished != 1) std::_Exit(2);
            if (mapsGraphicsDriver()) std::_Exit(3);
            const char* gl = std::getenv("GDK_GL");
            const char* dmabuf = std::getenv("WEBKIT_DISABLE_DMABUF_RENDERER");
            if (!gl || std::string_view(gl) != "disable" || !dmabuf || std::string_view(dmabuf) != "1") std::_Exit(4);
            if (std::string_view(std::getenv("WEBKIT_WEB_RENDER_DEVICE_FILE")) != "/dev/dri/the-hosts-node") {
                std::_Exit(5);
            }
            const char* display = std::getenv("DISPLAY");
            if (entriesNamed("DISPLAY") != 1 || !display || !std::string_view(display).starts_with(':')) {
                std::_Exit(6);
            }
            if (entriesNamed("QOR_HOSTS_OWN") != 1 || std::string_view(std::getenv("QOR_HOSTS_OWN")) != "kept") {
                std::_Exit(7);
            }
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

// The engine takes the runtime dir from the environment once per process, so the run is a fresh program, given a
// runtime dir of its own. Where the sandbox runs, the folder it left for an ended run is gone once the engine has
// started, the folder it makes for this run's page process lands beside it (the folder swept is the one the engine
// uses), and the run's exit takes that one too: nothing is left.
TEST(WebEngineStart, TheSandboxsFoldersOfAnEndedRunGoWhenTheEngineStartsAndThoseOfARunAtItsExit) {
    namespace fs = std::filesystem;
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Made by the test's process; the fresh program, which runs this test's body again, finds it named.
    if (!std::getenv("QOR_TEST_RUNTIME_DIR")) {
        std::string made = (fs::temp_directory_path() / "qor-runtime-XXXXXX").string();
        ASSERT_NE(::mkdtemp(made.data()), nullptr);
        ::setenv("QOR_TEST_RUNTIME_DIR", made.c_str(), 1);
    }
    const fs::path runtime = std::getenv("QOR_TEST_RUNTIME_DIR");
    const fs::path sandbox = runtime / ".flatpak";
    const fs::path unsandboxed = runtime / "unsandboxed";
    EXPECT_EXIT(
        {
            ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
            const pid_t ended = ::fork();
            if (ended == 0) ::_exit(0);
            int status = 0;
            ::waitpid(ended, &status, 0);
            const fs::path leftover = sandbox / ("webkit-" + std::to_string(ended) + "-4");
            fs::create_directories(leftover);
            std::ofstream(leftover / "bwrapinfo.json") << "{\"child-pid\": 1}";
            auto web = ui::View::make<WebView>(ui::Rect{0, 0, 320, 50});
            auto delegate = std::make_shared<CountingDelegate>();
            web->setNavigationDelegate(delegate);
            web->loadHTMLString("<p>ad</p>", URL::parse("https://creative.qor.invalid/"));
            MainLoop::shared().drain();
            const auto facts = engine::start();
            if (!facts || delegate->finished != 1) std::_Exit(3);
            if (!facts->sandboxed) {
                std::ofstream{unsandboxed};
                std::exit(0);
            }
            bool ownFolder = false;
            std::error_code error;
            for (const auto& entry : fs::directory_iterator(sandbox, error)) {
                ownFolder |= entry.path().filename().string().starts_with("webkit-" + std::to_string(::getpid()) + "-");
            }
            if (fs::exists(leftover) || !ownFolder) std::_Exit(4);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    std::vector<std::string> left;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(sandbox, error)) left.push_back(entry.path().filename().string());
    // Without the sandbox nothing is swept: the leftover stays as it was made.
    if (fs::exists(unsandboxed)) {
        EXPECT_EQ(left.size(), 1U);
    } else {
        EXPECT_EQ(left, std::vector<std::string>{});
    }
    ::unsetenv("QOR_TEST_RUNTIME_DIR");
    fs::remove_all(runtime, error);
}

}  // namespace
}  // namespace qor::platform::web
