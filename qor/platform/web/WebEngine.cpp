#include "qor/platform/web/WebEngine.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <future>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#if defined(__SANITIZE_ADDRESS__)
#define QOR_LEAK_CHECKED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QOR_LEAK_CHECKED 1
#endif
#endif
#ifdef QOR_LEAK_CHECKED
#include <sanitizer/lsan_interface.h>
#endif

#include "qor/platform/device/Screen.h"
#include "qor/platform/files/CachesDirectory.h"
#include "qor/platform/runtime/MainLoop.h"
#include "qor/platform/ui/Snapshot.h"
#include "qor/platform/ui/UiLog.h"
#include "qor/platform/web/CreativeProxy.h"
#include "qor/platform/web/PrivateNetworkRules.h"
#include "qor/platform/web/SandboxLeftovers.h"

extern char** environ;
// The toolkit theme compiled into the library (WebTheme.gresource.xml).
extern "C" void qor_web_theme_register_resource(void);

namespace qor::platform::web::engine {

namespace {

std::atomic<int> owedReplies{0};

// How long one turn of the main queue dispatches the engine's events before the queue's own jobs run again.
constexpr std::chrono::milliseconds kDispatchTurn{2};

// While the helper thread brings up the toolkit the main thread leaves GLib's main context alone: the display's
// event source joins it before the display is ready for anyone but the thread opening it.
std::atomic<bool> toolkitOnHelper{false};

// GLib's main context, run by the main loop: every engine callback arrives on the main thread between jobs.
class GlibEvents final : public MainLoopEvents {
public:
    bool dispatchReady() override {
        if (toolkitOnHelper.load(std::memory_order_acquire)) return false;
        bool any = false;
        // Bounded in count, so a source that is always ready cannot hold the main queue, and in time, so the
        // engine's slow callbacks (a page process launched, a first layout) do not add up in one turn.
        const auto until = std::chrono::steady_clock::now() + kDispatchTurn;
        for (int i = 0; i < 64 && std::chrono::steady_clock::now() < until; ++i) {
            if (!g_main_context_iteration(nullptr, FALSE)) break;
            any = true;
        }
        return any;
    }
    void waitFor(double maxSeconds) override {
        if (toolkitOnHelper.load(std::memory_order_acquire)) {
            std::this_thread::sleep_for(std::chrono::duration<double>(std::clamp(maxSeconds, 0.0, 0.001)));
            return;
        }
        // At most an hour (the caller waits again), so no wait is too long for the milliseconds' type.
        const double milliseconds = std::min(std::max(0.0, maxSeconds), 3600.0) * 1000.0;
        GSource* timeout = g_timeout_source_new(static_cast<guint>(std::lround(milliseconds)));
        g_source_set_callback(
            timeout, [](gpointer) -> gboolean { return G_SOURCE_REMOVE; }, nullptr, nullptr);
        g_source_attach(timeout, nullptr);
        g_main_context_iteration(nullptr, TRUE);
        g_source_destroy(timeout);
        g_source_unref(timeout);
    }
    void wake() override { g_main_context_wakeup(nullptr); }
    bool owesReplies() const override { return owedReplies.load(std::memory_order_acquire) > 0; }
};

pid_t xvfbPid = -1;

void endXvfb() {
    if (xvfbPid <= 0) return;
    ::kill(xvfbPid, SIGTERM);
    int status = 0;
    ::waitpid(xvfbPid, &status, 0);
    xvfbPid = -1;
}

// Starts Xvfb on a display number it picks itself and reports through a pipe (-displayfd), so parallel test
// programs never race for one. It dies with the thread that forks it, so the main thread forks it (the display must
// outlive any helper thread), even when this process is killed. Returns the pipe's reading end.
std::expected<int, std::string> forkXvfb() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(std::string("pipe: ") + std::strerror(errno));
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return std::unexpected(std::string("fork: ") + std::strerror(errno));
    }
    if (pid == 0) {
        // Only async-signal-safe calls until exec.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent) ::_exit(126);
        const int out = ::dup(fds[1]);  // without close-on-exec
        const int null = ::open("/dev/null", O_RDWR);
        if (null >= 0) {
            ::dup2(null, 0);
            ::dup2(null, 1);
            ::dup2(null, 2);
        }
        char fdText[16];
        int n = out, len = 0;
        char digits[16];
        do {
            digits[len++] = static_cast<char>('0' + n % 10);
            n /= 10;
        } while (n > 0 && len < 15);
        for (int i = 0; i < len; ++i) fdText[i] = digits[len - 1 - i];
        fdText[len] = '\0';
        const char* argv[] = {"Xvfb",         "-displayfd", fdText, "-screen", "0",
                              "1280x1024x24", "-nolisten",  "tcp",  nullptr};
        ::execvp("Xvfb", const_cast<char* const*>(argv));
        ::_exit(127);
    }
    ::close(fds[1]);
    xvfbPid = pid;
    std::atexit(endXvfb);
    return fds[0];
}

// Waits for the display number the Xvfb forked above reports on `pipe`, and closes it. Any thread.
std::expected<std::string, std::string> xvfbDisplay(int pipe) {
    std::string number;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd p{pipe, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
        char buffer[32];
        const ssize_t got = ::read(pipe, buffer, sizeof buffer);
        if (got <= 0) break;
        number.append(buffer, static_cast<std::size_t>(got));
        if (number.find('\n') != std::string::npos) break;
    }
    ::close(pipe);
    while (!number.empty() && (number.back() == '\n' || number.back() == '\r')) number.pop_back();
    if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) {
        endXvfb();
        return std::unexpected("Xvfb did not start (is the xvfb package installed?)");
    }
    return ":" + number;
}

// Whether bubblewrap can make the namespaces the engine's sandbox needs here (containers often forbid them).
bool sandboxWorks() {
    const char* argv[] = {"bwrap", "--ro-bind", "/", "/", "--unshare-all", "--die-with-parent", "true", nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int spawned = ::posix_spawnp(&pid, "bwrap", &actions, nullptr, const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return false;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// What the sandbox left for earlier runs goes now, and this run's at its exit (a run that ends otherwise leaves
// its own to the next). The folder is the one the engine takes from GLib.
void removeSandboxLeftovers() {
    static const std::filesystem::path folder = std::filesystem::path(g_get_user_runtime_dir()) / ".flatpak";
    sandbox::removeEndedInstances(folder);
    std::atexit([] { sandbox::removeInstancesAtExit(folder); });
}

bool hasDisplay() {
    const char* x = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x && *x) || (wayland && *wayland);
}

struct Variable {
    std::string name;
    std::string value;
    bool replace = false;  // else a value already set, even an empty one, wins
};

// Adds the engine's variables to this process's environment in one step. Threads already run (the network's,
// GLib's), and they read the environment at any time (proxies, locale, settings); setenv may move the array of
// entries and free the old one under such a reader. Here a whole new array takes the old one's place in one
// pointer store, and no array is ever freed, so a reader walks one or the other, complete.
void addToEnvironment(const std::vector<Variable>& variables) {
    static auto* replaced = new std::vector<char**>;  // kept for readers still walking them
    std::vector<char*> entries;
    for (char** entry = environ; entry && *entry; ++entry) {
        const std::string_view text(*entry);
        const bool dropped = std::ranges::any_of(variables, [&](const Variable& v) {
            return v.replace && text.starts_with(v.name) && text.size() > v.name.size() && text[v.name.size()] == '=';
        });
        if (!dropped) entries.push_back(*entry);
    }
    for (const Variable& v : variables) {
        if (!v.replace && std::getenv(v.name.c_str())) continue;
        entries.push_back(::strdup((v.name + "=" + v.value).c_str()));
    }
    entries.push_back(nullptr);
    auto** array = new char*[entries.size()];
    std::ranges::copy(entries, array);
    replaced->push_back(environ);
    __atomic_store_n(&environ, array, __ATOMIC_RELEASE);
}

// The views draw without compositing, so this process never draws with GL; yet the toolkit probes GLX when it
// opens the display, the engine's DMA-BUF renderer opens EGL, and the engine opens an EGL display only to learn
// which DRM render node its page process should use. Each loads the GL driver, and mesa's brings LLVM: about
// 55 MiB resident in this process. Named here, the render node needs no EGL: the machine's first one, as the
// engine picks when EGL names none, or a path that opens nothing where there is no GPU (the page process then
// makes its software EGL display as before). The page process keeps its own EGL display, and the driver with it:
// the engine cannot start one without.
std::vector<Variable> graphicsDriverKeptOut() {
    std::vector<std::string> nodes;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", error)) {
        if (entry.path().filename().string().starts_with("renderD")) nodes.push_back(entry.path().string());
    }
    std::ranges::sort(nodes);
    return {{"GDK_GL", "disable"},
            {"WEBKIT_DISABLE_DMABUF_RENDERER", "1"},
            {"WEBKIT_WEB_RENDER_DEVICE_FILE", nodes.empty() ? "/dev/dri/no-render-node" : nodes.front()}};
}

// What the page process the web views share may hold before the engine ends it, as its resident size (shared
// libraries included: about 150 MiB with a few small pages shown). An ad lives in a phone app beside the app's own
// pages, and a phone gives a whole app a few hundred MiB to a few GiB before the system ends it: 512 MiB holds the
// ads one screen shows, tens of MiB each; pages that need more together are broken or hostile. The engine starts
// releasing its caches at a half and works hard at three quarters; past the limit the process is ended, and with
// it each page it holds (every view hears it and can load again). A page that allocates as fast as script can
// (about 1 GiB a second on a desktop core) is caught within a poll or two of half a second, so it stays within
// about a GiB and a half; measuring the footprint twice a second costs a page process next to nothing.
constexpr unsigned kPageMemoryLimitMiB = 512;
constexpr double kPageMemoryConservative = 0.5;
constexpr double kPageMemoryStrict = 0.75;
constexpr double kPageMemoryKill = 1.0;
constexpr double kPageMemoryPollSeconds = 0.5;

// Whether the page process of one store's views runs, and the loads waiting for it to.
struct ProcessGate {
    enum class State { fresh, starting, running };
    State state = State::fresh;
    // The view whose load starts the process.
    WebKitWebView* starter = nullptr;
    struct Waiting {
        WebKitWebView* view;
        std::function<bool()> send;
    };
    std::deque<Waiting> waiting;
    bool pumpPosted = false;
};

struct Filter {
    WebKitUserContentFilter* filter = nullptr;
    bool settled = false;
    std::vector<std::function<void(void*)>> waiters;
};

struct Engine {
    std::expected<Facts, std::string> facts = std::unexpected(std::string("not started"));
    // One context per kind of store, each made when a web view first needs it: a page process serves one store,
    // and only views of one context's own store can share one.
    WebKitWebContext* persistent = nullptr;
    WebKitWebContext* ephemeral = nullptr;
    // The live views of each context, oldest first: a new view shares the oldest one's page process.
    std::vector<WebKitWebView*> persistentViews;
    std::vector<WebKitWebView*> ephemeralViews;
    ProcessGate persistentGate;
    ProcessGate ephemeralGate;
    GlibEvents events;

    // The compiled private-network rules of each allow list, by their rule list, once the engine has compiled
    // them (settled); null while it works and after a failure.
    std::map<std::string, Filter> filters;
    // Every connection of the views' network sessions goes through it.
    CreativeProxy* proxy = nullptr;
};

void settleFilter(Filter& f, WebKitUserContentFilter* filter, const std::string& failure) {
    f.filter = filter;
    f.settled = true;
    if (!filter) {
        ui::uiLog("web: the private-network rules did not compile (" + failure +
                  "); pages that must not reach private networks do not load");
    }
    replyPaid();
    // Each on a turn of its own, after the jobs the host queued while the engine's events ran (a frame's timer): a
    // waiter may send its view's first load, which launches the page process, the longest call of a cold start.
    auto waiters = std::exchange(f.waiters, {});
    oweReply();
    MainLoop::shared().post([waiters = std::move(waiters), filter]() mutable {
        for (auto& waiter : waiters) MainLoop::shared().post([waiter = std::move(waiter), filter] { waiter(filter); });
        replyPaid();
    });
}

// The engine compiles the rules into a store of its own on disk, in this app's caches, one entry per rule list.
void compileFilter(Filter& f, const std::string& rules) {
    std::error_code ignored;
    const std::filesystem::path folder = CachesDirectory::path() / "web-content-rules";
    std::filesystem::create_directories(folder, ignored);
    WebKitUserContentFilterStore* store = webkit_user_content_filter_store_new(folder.c_str());
    const std::string identifier = "private-network-" + std::to_string(std::hash<std::string>{}(rules));
    GBytes* source = g_bytes_new(rules.data(), rules.size());
    oweReply();
    webkit_user_content_filter_store_save(
        store, identifier.c_str(), source, nullptr,
        +[](GObject* object, GAsyncResult* result, gpointer data) {
            GError* error = nullptr;
            WebKitUserContentFilter* filter =
                webkit_user_content_filter_store_save_finish(WEBKIT_USER_CONTENT_FILTER_STORE(object), result, &error);
            const std::string failure = error ? error->message : "";
            if (error) g_error_free(error);
            settleFilter(*static_cast<Filter*>(data), filter, failure);
            g_object_unref(object);
        },
        &f);
    g_bytes_unref(source);
}

WebKitWebContext* makeContext(bool ephemeral, bool sandboxed, const CreativeProxy& proxy);

// What the start finds off the main thread: the display, the sandbox, the engine's variables. Slow parts (the
// private display's start, the sandbox probe, GIO's modules and the picture loaders the engine's first view loads,
// and the toolkit's start where the host has not started it) take a helper thread, not the host's main queue.
struct Prepared {
    Facts facts;
    std::vector<Variable> variables;
    std::optional<std::string> error;
    // Whether the helper brought up the toolkit (where the host had not), and whether it opened the display.
    bool toolkitStartedHere = false;
    bool toolkitUp = false;
};

// The process's environment gets the engine's variables, then the toolkit comes up and opens the display.
bool startToolkit(const std::vector<Variable>& variables) {
    addToEnvironment(variables);
    ui::Snapshot::shareFontCachesWithToolkit();
    return gtk_init_check(nullptr, nullptr);
}

// Every web view takes file drops, and the toolkit asks the session bus once whether a portal passes files on;
// with no bus GLib tries to launch one, a fork and a wait (about 5 ms). Asked here, the first view does not.
void probeDropTargets() {
    GtkTargetList* targets = gtk_target_list_new(nullptr, 0);
    gtk_target_list_add_uri_targets(targets, 0);
    gtk_target_list_unref(targets);
}

// What the engine's first page process launch asks the toolkit about the screens (each monitor's work area and
// geometry, the visual): without a window manager each question is a round trip to the X server, which a busy
// machine answers late, and the toolkit keeps the answers (its atoms for good, the window manager's absence for
// some seconds).
void askScreens() {
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return;
    for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
        GdkRectangle area;
        gdk_monitor_get_workarea(gdk_display_get_monitor(display, i), &area);
        gdk_monitor_get_geometry(gdk_display_get_monitor(display, i), &area);
    }
    gdk_display_get_primary_monitor(display);
    gdk_screen_get_system_visual(gdk_display_get_default_screen(display));
}

// The name the library's own theme resource is registered under.
constexpr const char* kWebTheme = "QorWebViews";

Prepared prepare(std::optional<int> xvfbPipe, bool hostStartedToolkit, long pixelsPerPoint) {
    Prepared p;
    if (xvfbPipe) {
        auto display = xvfbDisplay(*xvfbPipe);
        if (!display) {
            p.error = display.error();
            return p;
        }
        p.variables.push_back({"DISPLAY", *display, true});
        p.facts.privateDisplay = true;
    }
    // No accessibility bus exists on a headless machine; GTK and the page processes would each warn. Page
    // processes ignore NO_AT_BRIDGE: an empty bus address is what keeps them from trying.
    p.variables.push_back({"NO_AT_BRIDGE", "1"});
    if (!std::getenv("DBUS_SESSION_BUS_ADDRESS") && !std::getenv("AT_SPI_BUS_ADDRESS")) {
        p.variables.push_back({"WEBKIT_A11Y_BUS_ADDRESS", ""});
    }
    // Pages draw at the main screen's scale (whole pixels per point, as GTK takes it), as on the phone: their
    // pictures in snapshots are as sharp as the views around them.
    p.variables.push_back({"GDK_SCALE", std::to_string(pixelsPerPoint)});
    if (!hostStartedToolkit) {
        std::ranges::move(graphicsDriverKeptOut(), std::back_inserter(p.variables));
        // The toolkit's default theme is parsed on the main thread for the first widget's style, and the views
        // show no widget of it. A theme the host names keeps its place.
        qor_web_theme_register_resource();
        p.variables.push_back({"GTK_THEME", kWebTheme});
    }
    p.facts.sandboxed = sandboxWorks();
    if (p.facts.sandboxed) removeSandboxLeftovers();
    // Both load once per process, under their own locks, and the engine's first view would load them on the main
    // thread: GIO's modules (TLS, proxies, network monitor) and the picture loaders' list.
    g_tls_backend_get_default();
    g_slist_free(gdk_pixbuf_get_formats());
    if (!hostStartedToolkit) {
        // Opening the display takes tens of round trips to the X server (10 ms, several times that on a busy
        // machine). Here the main thread touches no part of the toolkit until it has the toolkit from this one.
        p.toolkitStartedHere = true;
        p.toolkitUp = startToolkit(p.variables);
        if (p.toolkitUp) {
            probeDropTargets();
            askScreens();
        }
    }
    // Its sockets and threads, here rather than in a step of the main thread's, which takes it as made.
    if (hostStartedToolkit || p.toolkitUp) (void)CreativeProxy::engineProxy();
    return p;
}

// The start's steps. The helper thread prepares; then each step is one job of its own on the main queue, so the
// host's jobs and the engine's events run between them; the last one hands the engine to whoever waits.
enum class Step { idle, preparing, toolkit, engine, rules, context, theme, dragTargets, firstView, done };

struct Start {
    Step step = Step::idle;
    // The reply the start owes the main thread, from its beginning to its end.
    bool owing = false;
    std::shared_future<Prepared> prepared;
    std::vector<std::function<void()>> waiters;
};

Start& startState() {
    static auto* state = new Start;  // main thread only
    return *state;
}

Engine& engineState() {
    static auto* engine = new Engine;  // never destroyed: GTK and the engine live until exit
    return *engine;
}

void settle(Engine& e, std::string error) {
    e.facts = std::unexpected(std::move(error));
    startState().step = Step::done;
}

// Runs the step the start is at; false when there is nothing to run on the main thread now (the helper thread
// still prepares, or the start is done). A start finished `atOnce` waits for the helper and leaves out the warming
// steps: the view that needs the engine now pays for its first view itself.
bool runStep(bool atOnce) {
    Start& s = startState();
    Engine& e = engineState();
    if (atOnce && s.step >= Step::rules && s.step < Step::done) {
        s.step = Step::done;
        return true;
    }
    switch (s.step) {
        case Step::idle:
        case Step::done: return false;
        case Step::preparing:
            if (!atOnce && s.prepared.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return false;
            s.prepared.wait();
            s.step = Step::toolkit;
            return true;
        case Step::toolkit: {
            const Prepared& p = s.prepared.get();
            if (p.error) {
                settle(e, *p.error);
                return true;
            }
            const bool up = p.toolkitStartedHere ? p.toolkitUp : startToolkit(p.variables);
            const char* display = std::getenv("DISPLAY");
            const std::string name = display ? display : std::getenv("WAYLAND_DISPLAY");
            if (!up) {
                settle(e, "GTK could not open the display " + name);
                return true;
            }
            Facts facts = p.facts;
            facts.display = name;
            e.facts = facts;
            s.step = Step::engine;
            return true;
        }
        case Step::engine: {
            if (!e.facts->sandboxed) {
                ui::uiLog(
                    "web: the engine's sandbox cannot run on this machine (bubblewrap cannot create namespaces); "
                    "page processes run unsandboxed");
            }
            if (::geteuid() == 0) {
                ui::uiLog(
                    "web: this program runs as root: the page processes' sandbox cannot take root's capabilities "
                    "from them; run the host as an ordinary user");
            }
            auto proxy = CreativeProxy::engineProxy();
            if (!proxy) {
                settle(e, "the creative proxy could not start: " + proxy.error());
                return true;
            }
            e.proxy = *proxy;
            s.step = Step::rules;
            return true;
        }
        case Step::rules:
            // The engine compiles on a thread of its own; starting it (its work queue, its store) is a step.
            if (!e.filters.contains(privateNetwork::contentRuleList())) {
                compileFilter(e.filters[privateNetwork::contentRuleList()], privateNetwork::contentRuleList());
            }
            s.step = Step::context;
            return true;
        case Step::context:
            // The ads' store: their views are the ones a host shows first.
            e.ephemeral = makeContext(true, e.facts->sandboxed, *e.proxy);
            s.step = Step::theme;
            return true;
        case Step::theme:
            // The toolkit's settings and its theme, which its first widget's style needs: a step of its own.
            gtk_settings_get_default();
            if (!s.prepared.get().toolkitStartedHere) askScreens();
            s.step = Step::dragTargets;
            return true;
        case Step::dragTargets:
            // A step of its own where the host started the toolkit; the toolkit keeps the answer, so it costs
            // nothing once the helper asked.
            probeDropTargets();
            s.step = Step::firstView;
            return true;
        case Step::firstView: {
            // The engine's first view brings up the engine's side in this process (about 12 ms more, once); a view
            // of no use, made and dropped here, takes that from the first ad's view. It starts no process.
#ifdef QOR_LEAK_CHECKED
            __lsan_disable();  // the constructor's own blocks, as in makeView
#endif
            GtkWidget* spare = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", e.ephemeral, nullptr));
#ifdef QOR_LEAK_CHECKED
            __lsan_enable();
#endif
            g_object_ref_sink(spare);
            gtk_widget_destroy(spare);
            g_object_unref(spare);
            s.step = Step::done;
            return true;
        }
    }
    return false;
}

void handWaitersOn() {
    Start& s = startState();
    if (s.step != Step::done) return;
    if (std::exchange(s.owing, false)) replyPaid();
    // Each on its own turn of the main queue: each may make its view.
    for (auto& waiter : std::exchange(s.waiters, {})) MainLoop::shared().post(std::move(waiter));
}

void runStepLater() {
    MainLoop::shared().post([] {
        const Step before = startState().step;
        if (before == Step::done) return;
        runStep(false);
        if (startState().step == Step::done) {
            handWaitersOn();
        } else if (startState().step != Step::preparing) {
            runStepLater();
        }
    });
}

void beginStart() {
    Start& s = startState();
    if (s.step != Step::idle) return;
    s.step = Step::preparing;
    // The reply the start owes keeps MainLoop::drain turning until the engine is there.
    s.owing = true;
    oweReply();
    MainLoop::shared().attachEvents(&engineState().events);
    // A host that brought up the toolkit itself keeps its own choices: the toolkit has read GDK_GL already, and
    // the engine's variables hold for the whole process, the host's own web views too.
    const bool hostStartedToolkit = gdk_display_get_default() != nullptr;
    const double scale = Screen::main().scale;
    const long pixelsPerPoint = std::isfinite(scale) ? std::clamp(std::lround(std::ceil(scale)), 1L, 4L) : 1L;
    std::optional<int> xvfbPipe;
    if (!hasDisplay()) {
        auto pipe = forkXvfb();
        if (!pipe) {
            settle(engineState(), pipe.error());
            handWaitersOn();
            return;
        }
        xvfbPipe = *pipe;
    }
    auto promise = std::make_shared<std::promise<Prepared>>();
    s.prepared = promise->get_future().share();
    if (!hostStartedToolkit) toolkitOnHelper.store(true, std::memory_order_release);
    std::thread([promise, xvfbPipe, hostStartedToolkit, pixelsPerPoint] {
        Prepared prepared = prepare(xvfbPipe, hostStartedToolkit, pixelsPerPoint);
        toolkitOnHelper.store(false, std::memory_order_release);
        promise->set_value(std::move(prepared));
        runStepLater();
    }).detach();
}

// The whole start at once, for callers that need the engine now.
Engine& startOnce() {
    if (startState().step != Step::done) {
        beginStart();
        while (runStep(true)) {
        }
        handWaitersOn();
    }
    return engineState();
}

// Pages of one view stay in one process across sites: the views are ads of one app, and a swap per navigation
// would double the cost of each page. The memory limit holds for the process the views share.
WebKitWebContext* makeContext(bool ephemeral, bool sandboxed, const CreativeProxy& proxy) {
    WebKitMemoryPressureSettings* memory = webkit_memory_pressure_settings_new();
    webkit_memory_pressure_settings_set_memory_limit(memory, kPageMemoryLimitMiB);
    // Each threshold must stay below the one above it at every step: they are set from the top down.
    webkit_memory_pressure_settings_set_kill_threshold(memory, kPageMemoryKill);
    webkit_memory_pressure_settings_set_strict_threshold(memory, kPageMemoryStrict);
    webkit_memory_pressure_settings_set_conservative_threshold(memory, kPageMemoryConservative);
    webkit_memory_pressure_settings_set_poll_interval(memory, kPageMemoryPollSeconds);
    WebKitWebsiteDataManager* data = ephemeral ? webkit_website_data_manager_new_ephemeral() : nullptr;
    auto* context = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data,
                                                    "process-swap-on-cross-site-navigation-enabled", FALSE,
                                                    "memory-pressure-settings", memory, nullptr));
    if (data) g_object_unref(data);
    webkit_memory_pressure_settings_free(memory);
    // No host is left out: loopback names go to the proxy too, which refuses them.
    WebKitNetworkProxySettings* proxySettings = webkit_network_proxy_settings_new(proxy.uri().c_str(), nullptr);
    webkit_website_data_manager_set_network_proxy_settings(webkit_web_context_get_website_data_manager(context),
                                                           WEBKIT_NETWORK_PROXY_MODE_CUSTOM, proxySettings);
    webkit_network_proxy_settings_free(proxySettings);
    if (sandboxed) webkit_web_context_set_sandbox_enabled(context, TRUE);
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    return context;
}

ProcessGate* gateOf(Engine& e, WebKitWebView* view) {
    if (std::ranges::find(e.persistentViews, view) != e.persistentViews.end()) return &e.persistentGate;
    if (std::ranges::find(e.ephemeralViews, view) != e.ephemeralViews.end()) return &e.ephemeralGate;
    return nullptr;
}

// Sends waiting loads while the process runs, or the first of them into a process none starts. Later on the
// main queue: the engine calls in here from its own signals.
void pump(ProcessGate& g) {
    g.pumpPosted = false;
    while (g.state != ProcessGate::State::starting && !g.waiting.empty()) {
        ProcessGate::Waiting next = std::move(g.waiting.front());
        g.waiting.pop_front();
        replyPaid();
        const bool starts = g.state == ProcessGate::State::fresh;
        if (starts) {
            g.state = ProcessGate::State::starting;
            g.starter = next.view;
        }
        if (!next.send() && starts) {
            g.state = ProcessGate::State::fresh;
            g.starter = nullptr;
        }
    }
}

void pumpLater(ProcessGate& g) {
    if (g.pumpPosted || g.waiting.empty()) return;
    g.pumpPosted = true;
    MainLoop::shared().post([&g] { pump(g); });
}

void dropWaiting(ProcessGate& g, WebKitWebView* view) {
    const auto dropped = std::erase_if(g.waiting, [view](const ProcessGate::Waiting& w) { return w.view == view; });
    for (std::size_t i = 0; i < dropped; ++i) replyPaid();
}

void restart(ProcessGate& g) {
    g.state = ProcessGate::State::fresh;
    g.starter = nullptr;
    pumpLater(g);
}

}  // namespace

std::expected<Facts, std::string> start() { return startOnce().facts; }

void whenStarted(std::function<void()> then) {
    if (startState().step == Step::done) {
        then();
        return;
    }
    startState().waiters.push_back(std::move(then));
    beginStart();
}

bool hasStarted() { return startState().step == Step::done; }

void* makeView(bool ephemeral, void* contentManager) {
    Engine& e = startOnce();
    WebKitWebContext*& context = ephemeral ? e.ephemeral : e.persistent;
    if (!context) context = makeContext(ephemeral, e.facts && e.facts->sandboxed, *e.proxy);
    std::vector<WebKitWebView*>& views = ephemeral ? e.ephemeralViews : e.persistentViews;
    // The views only draw into snapshots: compositing would be work and memory for nothing.
    WebKitSettings* settings = webkit_settings_new_with_settings("hardware-acceleration-policy",
                                                                 WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER, nullptr);
#ifdef QOR_LEAK_CHECKED
    // The engine's web view constructor keeps four small blocks per view that it never frees (a plain WebKitGTK
    // program shows them too), and its frames have no names a suppression could match without matching the whole
    // engine. Only the constructor is left out: everything the web views make is checked.
    __lsan_disable();
#endif
    // A related view brings its context.
    auto* view =
        WEBKIT_WEB_VIEW(views.empty() ? g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "settings", settings,
                                                     "user-content-manager", contentManager, nullptr)
                                      : g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", views.front(), "settings",
                                                     settings, "user-content-manager", contentManager, nullptr));
#ifdef QOR_LEAK_CHECKED
    __lsan_enable();
#endif
    g_object_unref(settings);
    views.push_back(view);
    return view;
}

void forgetView(void* view) {
    Engine& e = startOnce();
    loadEnded(view);
    for (auto [views, gate] :
         {std::pair{&e.persistentViews, &e.persistentGate}, std::pair{&e.ephemeralViews, &e.ephemeralGate}}) {
        std::erase(*views, static_cast<WebKitWebView*>(view));
        // The next view is made with a context of its own again, and may bring a new process.
        if (views->empty()) restart(*gate);
    }
}

void joinWhenRunning(void* view, std::function<bool()> send) {
    auto* v = static_cast<WebKitWebView*>(view);
    ProcessGate* g = gateOf(startOnce(), v);
    if (!g || g->state == ProcessGate::State::running ||
        (g->state == ProcessGate::State::starting && g->starter == v)) {
        send();
        return;
    }
    if (g->state == ProcessGate::State::fresh && g->waiting.empty()) {
        g->state = ProcessGate::State::starting;
        g->starter = v;
        if (!send()) restart(*g);
        return;
    }
    dropWaiting(*g, v);
    oweReply();
    g->waiting.push_back({v, std::move(send)});
    pumpLater(*g);
}

void loadEnded(void* view) {
    auto* v = static_cast<WebKitWebView*>(view);
    ProcessGate* g = gateOf(startOnce(), v);
    if (!g) return;
    dropWaiting(*g, v);
    if (g->state == ProcessGate::State::starting && g->starter == v) restart(*g);
}

void pageCommitted(void* view) {
    ProcessGate* g = gateOf(startOnce(), static_cast<WebKitWebView*>(view));
    if (!g) return;
    g->state = ProcessGate::State::running;
    g->starter = nullptr;
    pumpLater(*g);
}

void pageProcessEnded(void* view) {
    ProcessGate* g = gateOf(startOnce(), static_cast<WebKitWebView*>(view));
    if (g && g->state != ProcessGate::State::fresh) restart(*g);
}

void withPrivateNetworkFilter(const std::vector<privateNetwork::AllowedHost>& allowed,
                              std::function<void(void*)> then) {
    Engine& e = startOnce();
    if (!e.facts) {
        then(nullptr);
        return;
    }
    const std::string rules = privateNetwork::contentRuleList(allowed);
    const bool known = e.filters.contains(rules);
    Filter& f = e.filters[rules];
    if (f.settled) {
        then(f.filter);
        return;
    }
    f.waiters.push_back(std::move(then));
    if (!known) compileFilter(f, rules);
}

void oweReply() { owedReplies.fetch_add(1, std::memory_order_acq_rel); }

void replyPaid() { owedReplies.fetch_sub(1, std::memory_order_acq_rel); }

}  // namespace qor::platform::web::engine
