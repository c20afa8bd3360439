#include "qor/platform/web/WebEngine.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <expected>
#include <filesystem>
#include <functional>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "qor/platform/runtime/MainLoop.h"
#include "qor/platform/web/WebView.h"
#include "qor/platform/web/WebViewTestControls.h"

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
            // The host's own toolkit theme stays, in place of the one the engine would pick.
            ::setenv("GTK_THEME", "HighContrast", 1);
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
            if (entriesNamed("GTK_THEME") != 1 || std::string_view(std::getenv("GTK_THEME")) != "HighContrast") {
                std::_Exit(8);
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

// The engine's start, in a fresh program each, so it is cold. Each failed check exits with its own code.
class WebEngineColdStart : public ::testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }

    // In the fresh program: an empty display names none, so the engine starts its own, whose name it sets with the
    // rest of its environment as the toolkit starts.
    static void withoutDisplay() {
        ::setenv("DISPLAY", "", 1);
        ::unsetenv("WAYLAND_DISPLAY");
    }
    static bool toolkitStarted() {
        const char* display = std::getenv("DISPLAY");
        return display && *display;
    }

    static std::shared_ptr<WebView> loadingView(const std::shared_ptr<CountingDelegate>& delegate) {
        auto web = ui::View::make<WebView>(ui::Rect{0, 0, 320, 50});
        web->setNavigationDelegate(delegate);
        web->loadHTMLString("<p>ad</p>", URL::parse("https://creative.qor.invalid/"));
        return web;
    }
};

// A first load starts the engine; the host's jobs run between the start's steps on the main thread (a start that
// held the main queue would let none run between the toolkit's start and the engine's), and the load finishes.
TEST_F(WebEngineColdStart, AFirstLoadStartsTheEngineInStepsThatLetTheHostsJobsRunBetweenThem) {
    EXPECT_EXIT(
        {
            withoutDisplay();
            auto delegate = std::make_shared<CountingDelegate>();
            auto web = loadingView(delegate);
            if (engine::hasStarted()) std::_Exit(2);
            // A host job that queues itself again until the engine is there.
            int runsWithToolkitUp = 0;
            std::function<void()> hostJob = [&] {
                if (engine::hasStarted()) return;
                if (toolkitStarted()) ++runsWithToolkitUp;
                MainLoop::shared().post(hostJob);
            };
            MainLoop::shared().post(hostJob);
            MainLoop::shared().drain();
            if (!engine::hasStarted() || !engine::start()) std::_Exit(3);
            if (delegate->finished != 1) std::_Exit(4);
            // The steps after the toolkit's, each a turn of its own: the engine's proxy, its rules, the context, the
            // theme, the drop targets, the first view.
            if (runsWithToolkitUp < 6) std::_Exit(5);
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

// A view that goes while the engine starts: its script's completion says so, once; the start goes on, and the next
// view's load finishes.
TEST_F(WebEngineColdStart, AViewReleasedWhileTheEngineStartsAnswersItsScriptAndTheNextViewLoads) {
    EXPECT_EXIT(
        {
            auto delegate = std::make_shared<CountingDelegate>();
            auto web = loadingView(delegate);
            int answers = 0;
            bool invalidated = false;
            web->evaluateJavaScript("1 + 1", [&](const std::expected<JsonValue, WebError>& result) {
                ++answers;
                invalidated = !result && result.error().code == WebError::Code::webViewInvalidated;
            });
            // After the load and the script have asked for the engine.
            MainLoop::shared().post([&] { web.reset(); });
            MainLoop::shared().drain();
            if (answers != 1 || !invalidated) std::_Exit(2);
            if (delegate->finished != 0 || !engine::hasStarted()) std::_Exit(3);
            auto next = loadingView(delegate);
            MainLoop::shared().drain();
            if (delegate->finished != 1) std::_Exit(4);
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

// Something that needs the engine at once while its steps are under way finishes them there; the load that began
// the start goes on, once.
TEST_F(WebEngineColdStart, StartAskedForDuringTheStepsFinishesThemAtOnce) {
    EXPECT_EXIT(
        {
            auto delegate = std::make_shared<CountingDelegate>();
            auto web = loadingView(delegate);
            bool startedThere = false;
            // After the load's policy answer, which begins the start.
            MainLoop::shared().post([&] { startedThere = engine::start().has_value() && engine::hasStarted(); });
            MainLoop::shared().drain();
            if (!startedThere) std::_Exit(2);
            if (delegate->finished != 1) std::_Exit(3);
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

// Rules the engine compiles reach each waiter as a main-queue job of its own, outside the engine's events (a view's
// first load, sent from there, is the longest call of a cold start, and it joins nothing the engine dispatches),
// and each waiter gets the compiled rules.
TEST_F(WebEngineColdStart, CompiledRulesReachEachWaiterInAMainQueueJobOfItsOwn) {
    EXPECT_EXIT(
        {
            if (!engine::start()) std::_Exit(2);
            // Allow lists no view used: each is compiled now.
            struct Answer {
                bool filter = false;
                int dispatchDepth = -1;
            };
            std::vector<Answer> answers;
            for (const char* host : {"a.qor.invalid", "b.qor.invalid"}) {
                engine::withPrivateNetworkFilter({{host, std::nullopt}}, [&](void* filter) {
                    answers.push_back({filter != nullptr, g_main_depth()});
                });
            }
            if (!answers.empty()) std::_Exit(3);
            MainLoop::shared().drain();
            if (answers.size() != 2) std::_Exit(4);
            for (const Answer& answer : answers) {
                if (!answer.filter) std::_Exit(5);
                if (answer.dispatchDepth != 0) std::_Exit(6);
            }
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

// Views that load nothing, and views whose engine the test controls keep out, start no engine: no display is
// started, no toolkit brought up.
TEST_F(WebEngineColdStart, ViewsThatLoadNothingOrKeepTheEngineOutStartNone) {
    EXPECT_EXIT(
        {
            withoutDisplay();
            WebViewTestControls::enable();
            auto idle = ui::View::make<WebView>(ui::Rect{0, 0, 320, 50});
            auto delegate = std::make_shared<CountingDelegate>();
            auto keptOut = ui::View::make<WebView>(ui::Rect{0, 0, 320, 50});
            WebViewTestControls(*keptOut).setEngineDisabled(true);
            keptOut->setNavigationDelegate(delegate);
            keptOut->loadHTMLString("<p>ad</p>", URL::parse("https://creative.qor.invalid/"));
            keptOut->evaluateJavaScript("1 + 1");
            MainLoop::shared().drain();
            if (delegate->finished != 1) std::_Exit(2);
            if (engine::hasStarted() || toolkitStarted()) std::_Exit(3);
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace qor::platform::web
