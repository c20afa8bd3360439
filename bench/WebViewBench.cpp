// Web views on the browser engine. The first page ready (the engine's start: display, toolkit, page process) is
// timed once; then each next page ready in the same web view, a message round trip (the host asks the page to
// post, the page posts, the handler answers the page, the page's answer comes back) and an evaluateJavaScript
// round trip. The bare pairs drive a WebKitWebView directly with GLib's loop doing the same work, so the ratios
// show what the web view adds (main-queue hops, policy questions, JSON into JsonValue, the watchdog).
// Budgets on a quiet machine: first page under 1.5 s, next pages under 150 ms, round trips under 2 ms.
//
// BM_*NetworkPage*: a page with a picture and a script from a server on this machine (fresh addresses each time,
// so nothing comes from a cache), where each connection goes through the creative proxy that checks the address
// it connects to. The SDK's web view (its server on the allow list) and a bare WebKitGTK view whose network session
// uses a proxy of its own, each beside a bare view connecting directly: the check's cost is the ratio of the bare
// pair (goal: next page at most 1.2x), the SDK's path beside the direct view shows the whole of it.
//
// BM_WebViewMemory: what each shown ad web view costs in memory, as the proportional set size (PSS) of a program
// and every process it started (the engine's page and network processes; a private X server is not counted),
// measured in a fresh program per side so neither inherits the other's engine: the banner's web view (320x50, the
// ad configuration) against a bare WebKitGTK view tuned as the web views tune theirs (see tunedBareContext), each
// loading the page and drawing it into a snapshot. Counters in MiB, medians of a few rounds: first_view_mib (the
// first view, toolkit and engine processes included) and next_view_mib (the mean over views 2-4), their bare_
// pairs and ratios (goals: first at most 1.1x, next at most 1.2x), and host_next_view_mib: what the program itself
// (not the engine's processes) grows by per next view. The PSS is taken as if only the program and its display ran
// (see treeKiB): other programs of the engine on the machine do not lower it, and the rounds agree to within a MiB.
//
// BM_SdkFirstBannerMainQueue: in a fresh program, so the engine is cold, a main-queue timer ticks every 4 ms while
// the first MRAID banner view loads its creative; worst_late_ms is the longest the main queue kept a tick waiting
// (goal: at most 16, one frame at 60 Hz), ready_ms the time to the banner's ready.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bench/BenchRatio.h"
#include "testing/LoopbackServer.h"
#include "qor/platform/runtime/DispatchQueue.h"
#include "qor/platform/runtime/MainLoop.h"
#include "qor/platform/web/CreativeProxy.h"
#include "qor/platform/web/WebEngine.h"
#include "qor/platform/web/WebView.h"
#include "qor/views/QORMRAIDBannerWebView.h"

extern char** environ;

namespace {

using namespace qor::platform;
using namespace qor::platform::web;

const std::string kPage =
    "<html><head><style>b{color:#1f6feb}</style></head><body><b>ad</b><script>"
    "window.answer = (n) => n + 1;</script></body></html>";

class Counter : public NavigationDelegate, public ScriptMessageHandler {
public:
    void didFinish(WebView&, const Navigation&) override { ++finished; }
    void userContentController(UserContentController&, const ScriptMessage& message) override {
        ++received;
        // The host answers the page at once.
        if (web)
            web->evaluateJavaScript("answer(" + message.body.write().value_or("0") + ")", [this](auto r) {
                if (r) ++answered;
            });
    }
    WebView* web = nullptr;
    std::int64_t finished = 0;
    std::int64_t received = 0;
    std::int64_t answered = 0;
};

struct Fixture {
    std::shared_ptr<WebView> web = ui::View::make<WebView>(ui::Rect{0, 0, 320, 50});
    std::shared_ptr<Counter> counter = std::make_shared<Counter>();
    Fixture() {
        counter->web = web.get();
        web->setNavigationDelegate(counter);
        web->userContentController().addScriptMessageHandler(counter, "bench");
    }
    bool load() {
        const auto before = counter->finished;
        web->loadHTMLString(kPage, URL::parse("https://creative.qor.invalid/"));
        MainLoop::shared().drain();
        return counter->finished == before + 1;
    }
};

Fixture& shared() {
    static Fixture* fixture = new Fixture;
    return *fixture;
}

// ---- memory: PSS of this program and the processes it started, per web view ----

constexpr int kMemoryViews = 4;
constexpr const char* kMemorySideFlag = "--qor-memory-side=";

// This process and its descendants, and apart from them a private X server started here: it stands in for the
// phone's display, and is not counted.
struct Tree {
    std::vector<pid_t> measured;
    std::vector<pid_t> display;
};

Tree processTree() {
    std::map<pid_t, std::vector<pid_t>> children;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line)) continue;
        // pid (comm) state ppid ...: comm may hold spaces and parentheses.
        const auto close = line.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(line.substr(close + 2));
        char state = 0;
        pid_t parent = 0;
        rest >> state >> parent;
        children[parent].push_back(static_cast<pid_t>(std::stol(name)));
    }
    Tree tree;
    std::vector<pid_t> pending{getpid()};
    while (!pending.empty()) {
        const pid_t pid = pending.back();
        pending.pop_back();
        for (const pid_t child : children[pid]) pending.push_back(child);
        std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
        std::string name;
        std::getline(comm, name);
        (name == "Xvfb" ? tree.display : tree.measured).push_back(pid);
    }
    return tree;
}

// Reads a process's mappings: adds what only it maps to `alone` (KiB), and the page frame of each other page it
// maps to `frames`, once per mapping. Returns false when the frames cannot be read (they need CAP_SYS_ADMIN).
bool readFrames(pid_t pid, double& alone, std::vector<std::uint64_t>& frames, double& pss) {
    const auto pageBytes = static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
    const std::string dir = "/proc/" + std::to_string(pid);
    std::ifstream smaps(dir + "/smaps");
    std::ifstream pagemap(dir + "/pagemap", std::ios::binary);
    std::uint64_t from = 0;
    std::uint64_t to = 0;
    std::map<std::string, double, std::less<>> area;
    std::vector<std::uint64_t> entries;
    bool known = true;
    for (std::string line; std::getline(smaps, line);) {
        const auto colon = line.find(':');
        const auto dash = line.find('-');
        if (dash != std::string::npos && dash < colon && dash < line.find(' ')) {
            from = std::stoull(line.substr(0, dash), nullptr, 16);
            to = std::stoull(line.substr(dash + 1), nullptr, 16);
            area.clear();
            continue;
        }
        if (colon == std::string::npos) continue;
        const std::string key = line.substr(0, colon);
        if (key != "VmFlags") {
            area[key] = std::atof(line.c_str() + colon + 1);
            continue;
        }
        // The area's last line.
        pss += area["Pss"];
        if (area["Shared_Clean"] + area["Shared_Dirty"] == 0) {
            // Nothing in it is shared: the engine's vast reservations are such areas, and cost nothing to read.
            alone += area["Private_Clean"] + area["Private_Dirty"];
            continue;
        }
        const auto pages = static_cast<std::size_t>((to - from) / pageBytes);
        entries.resize(pages);
        pagemap.seekg(static_cast<std::streamoff>(from / pageBytes * 8));
        pagemap.read(reinterpret_cast<char*>(entries.data()), static_cast<std::streamsize>(pages * 8));
        if (!pagemap) {
            pagemap.clear();  // unmapped since smaps was read
            continue;
        }
        for (const std::uint64_t entry : entries) {
            if (!(entry >> 63 & 1)) continue;  // not present
            const std::uint64_t frame = entry & ((std::uint64_t{1} << 55) - 1);
            known = known && frame != 0;
            frames.push_back(frame);
        }
    }
    return known;
}

// The tree's PSS, in KiB, as it would be with only the tree and its display running: each page is split among
// the mappings of it in the tree and the display server (which maps the same GL driver here), and no other
// program's. Plain PSS also splits a shared library's pages with every other program of the engine on the machine
// (another test's page process, the other side's processes still exiting), so it moves with what else runs.
// Where the page frames cannot be read, plain PSS is all there is.
// With `self`, also this program's own part of it (the host's share, without the engine's processes), alike.
double treeKiB(double* self = nullptr) {
    const Tree tree = processTree();
    double alone = 0;
    double pss = 0;
    double ignored = 0;
    double selfAlone = 0;
    double selfPss = 0;
    std::vector<std::uint64_t> frames;
    std::vector<std::uint64_t> displayFrames;
    std::vector<std::uint64_t> selfFrames;
    bool known = true;
    for (const pid_t pid : tree.measured) known = readFrames(pid, alone, frames, pss) && known;
    for (const pid_t pid : tree.display) known = readFrames(pid, ignored, displayFrames, ignored) && known;
    if (self) known = readFrames(getpid(), selfAlone, selfFrames, selfPss) && known;
    if (!known) {
        if (self) *self = selfPss;
        return pss;
    }
    std::ranges::sort(frames);
    std::ranges::sort(displayFrames);
    const auto mappings = [&](std::uint64_t frame) {
        const auto [low, high] = std::equal_range(frames.begin(), frames.end(), frame);
        const auto [dlow, dhigh] = std::equal_range(displayFrames.begin(), displayFrames.end(), frame);
        return static_cast<double>((high - low) + (dhigh - dlow));
    };
    const double pageKiB = static_cast<double>(sysconf(_SC_PAGESIZE)) / 1024;
    double shared = 0;
    for (auto at = frames.begin(); at != frames.end();) {
        const auto next = std::upper_bound(at, frames.end(), *at);
        const auto inTree = static_cast<double>(next - at);
        shared += inTree / mappings(*at);
        at = next;
    }
    if (self) {
        double selfShared = 0;
        for (const std::uint64_t frame : selfFrames) selfShared += 1 / mappings(frame);
        *self = selfAlone + selfShared * pageKiB;
    }
    return alone + shared * pageKiB;
}

// The program's own part beside each sample of the tree.
std::vector<double>& selfSamples() {
    static std::vector<double> samples;
    return samples;
}

// Lets the engine's processes finish what a shown page starts (first paint, caches), then takes the median of a
// few samples a tenth of a second apart, so a page caught mid-step counts for one sample at most.
double settledKiB(const std::function<void(double)>& turn) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(700);
    while (std::chrono::steady_clock::now() < until) turn(0.05);
    std::vector<double> samples;
    std::vector<double> self;
    for (int i = 0; i < 5; ++i) {
        if (i > 0) turn(0.1);
        samples.push_back(treeKiB(&self.emplace_back()));
    }
    std::ranges::sort(samples);
    std::ranges::sort(self);
    selfSamples().push_back(self[self.size() / 2]);
    return samples[samples.size() / 2];
}

// The side's samples: before any web view, then after each one is shown.
std::vector<double> measureSdkSide() {
    std::vector<double> samples{treeKiB(&selfSamples().emplace_back())};
    std::vector<std::shared_ptr<WebView>> views;
    auto counter = std::make_shared<Counter>();
    const auto turn = [](double seconds) { MainLoop::shared().runUntil([] { return false; }, seconds); };
    for (int i = 0; i < kMemoryViews; ++i) {
        // The banner's configuration: an ad's web view.
        WebViewConfiguration configuration;
        configuration.websiteDataStore = WebsiteDataStore::nonPersistent;
        auto web = ui::View::make<WebView>(ui::Rect{0, 0, 320, 50}, configuration);
        web->setNavigationDelegate(counter);
        const auto before = counter->finished;
        web->loadHTMLString(kPage, URL::parse("https://creative.qor.invalid/"));
        MainLoop::shared().drain();
        if (counter->finished != before + 1) return {};
        views.push_back(web);
        samples.push_back(settledKiB(turn));
    }
    return samples;
}

// The bare view tuned the way the web views tune theirs, so the pair compares like with like: the same
// environment (the engine's start sets it, and brings up the display and the toolkit), one ephemeral context with
// the same process model, memory limits, cache model, proxy and sandbox, views 2-4 related to the first (one page
// process), the same settings, each in an offscreen window, loaded and drawn into a snapshot. What the web views
// add on top (their scripts, rules, policy questions, watchdog) is what the ratio shows.
WebKitWebContext* tunedBareContext(const engine::Facts& facts) {
    WebKitMemoryPressureSettings* memory = webkit_memory_pressure_settings_new();
    webkit_memory_pressure_settings_set_memory_limit(memory, 512);
    webkit_memory_pressure_settings_set_kill_threshold(memory, 1.0);
    webkit_memory_pressure_settings_set_strict_threshold(memory, 0.75);
    webkit_memory_pressure_settings_set_conservative_threshold(memory, 0.5);
    webkit_memory_pressure_settings_set_poll_interval(memory, 0.5);
    WebKitWebsiteDataManager* data = webkit_website_data_manager_new_ephemeral();
    auto* context = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data,
                                                    "process-swap-on-cross-site-navigation-enabled", FALSE,
                                                    "memory-pressure-settings", memory, nullptr));
    g_object_unref(data);
    webkit_memory_pressure_settings_free(memory);
    if (auto proxy = CreativeProxy::engineProxy()) {
        WebKitNetworkProxySettings* settings = webkit_network_proxy_settings_new((*proxy)->uri().c_str(), nullptr);
        webkit_website_data_manager_set_network_proxy_settings(webkit_web_context_get_website_data_manager(context),
                                                               WEBKIT_NETWORK_PROXY_MODE_CUSTOM, settings);
        webkit_network_proxy_settings_free(settings);
    }
    if (facts.sandboxed) webkit_web_context_set_sandbox_enabled(context, TRUE);
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    return context;
}

WebKitWebView* tunedBareView(WebKitWebContext* context, WebKitWebView* first) {
    WebKitSettings* settings = webkit_settings_new_with_settings(
        "hardware-acceleration-policy", WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER,
        "javascript-can-open-windows-automatically", FALSE, "media-playback-requires-user-gesture", TRUE,
        "enable-developer-extras", FALSE, "enable-write-console-messages-to-stdout", FALSE,
        "enable-back-forward-navigation-gestures", FALSE, nullptr);
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    auto* view = WEBKIT_WEB_VIEW(first ? g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", first, "settings", settings,
                                                      "user-content-manager", content, nullptr)
                                       : g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "settings",
                                                      settings, "user-content-manager", content, nullptr));
    g_object_unref(settings);
    g_object_unref(content);
    return view;
}

std::vector<double> measureBareSide() {
    std::vector<double> samples{treeKiB(&selfSamples().emplace_back())};
    const auto facts = engine::start();
    if (!facts) return {};
    const auto turn = [](double seconds) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < until) g_main_context_iteration(nullptr, FALSE);
    };
    WebKitWebContext* context = tunedBareContext(*facts);
    WebKitWebView* first = nullptr;
    for (int i = 0; i < kMemoryViews; ++i) {
        auto* view = tunedBareView(context, first);
        if (!first) first = view;
        GtkWidget* window = gtk_offscreen_window_new();
        gtk_widget_set_size_request(GTK_WIDGET(view), 320, 50);
        gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
        gtk_widget_show_all(window);
        int finished = 0;
        g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent e, gpointer data) {
                             if (e == WEBKIT_LOAD_FINISHED) ++*static_cast<int*>(data);
                         }),
                         &finished);
        webkit_web_view_load_html(view, kPage.c_str(), "https://creative.qor.invalid/");
        while (finished == 0) g_main_context_iteration(nullptr, TRUE);
        g_signal_handlers_disconnect_by_data(view, &finished);
        bool drawn = false;
        webkit_web_view_get_snapshot(
            view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
            +[](GObject* source, GAsyncResult* result, gpointer data) {
                auto* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
                if (surface) cairo_surface_destroy(surface);
                *static_cast<bool*>(data) = true;
            },
            &drawn);
        while (!drawn) g_main_context_iteration(nullptr, TRUE);
        samples.push_back(settledKiB(turn));
    }
    return samples;
}

// Waits until the processes a side listed have exited (their pages freed), so none is alive while the next side
// is measured. The engine's processes end once their program's connection closes; a few seconds at most.
void waitUntilGone(const std::string& text) {
    const auto at = text.find("processes:");
    if (at == std::string::npos) return;
    std::istringstream in(text.substr(at + 10, text.find('\n', at) - at - 10));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (int pid = 0; in >> pid;) {
        for (;;) {
            std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
            std::string line;
            const bool gone = !std::getline(stat, line) || line.find(") Z ") != std::string::npos ||
                              line.find(") X ") != std::string::npos;
            if (gone || std::chrono::steady_clock::now() > deadline) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
}

// Runs this program afresh with `flag` and returns what it printed.
std::string runChild(const std::string& flag) {
    int out[2];
    if (pipe(out) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::array<char*, 3> argv{const_cast<char*>("qor_bench_WebViewBench"), const_cast<char*>(flag.c_str()), nullptr};
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    std::string text;
    if (spawned == 0) {
        std::array<char, 512> buffer{};
        for (ssize_t got; (got = read(out[0], buffer.data(), buffer.size())) > 0;) {
            text.append(buffer.data(), static_cast<std::size_t>(got));
        }
        waitpid(pid, nullptr, 0);
    }
    close(out[0]);
    waitUntilGone(text);
    return text;
}

// The numbers a child printed after `label`, on that line.
std::vector<double> printed(const std::string& text, std::string_view label) {
    std::vector<double> values;
    const auto at = text.rfind(label);
    if (at == std::string::npos) return values;
    std::istringstream in(text.substr(at + label.size(), text.find('\n', at) - at - label.size()));
    for (double value; in >> value;) values.push_back(value);
    return values;
}

// Runs one side in a fresh copy of this program and reads its samples.
struct SideSamples {
    std::vector<double> tree;
    std::vector<double> self;
};

SideSamples runMemorySide(const std::string& side) {
    const std::string text = runChild(kMemorySideFlag + side);
    return {printed(text, "samples:"), printed(text, "self:")};
}

int memorySideMain(std::string_view side) {
    MainLoop::shared().adoptCurrentThread();
    const std::vector<double> samples = side == "sdk" ? measureSdkSide() : measureBareSide();
    std::printf("processes:");
    for (const pid_t pid : processTree().measured) std::printf(" %d", static_cast<int>(pid));
    std::printf("\nsamples:");
    for (const double value : samples) std::printf(" %.0f", value);
    std::printf("\nself:");
    for (const double value : selfSamples()) std::printf(" %.0f", value);
    std::printf("\n");
    std::fflush(stdout);
    // The engine's processes and the toolkit go with the program.
    _exit(samples.size() == kMemoryViews + 1 ? 0 : 1);
}

// The sides take turns, each alone: the last one's processes have ended before the next starts. Each counter is
// the median of a few rounds, against a page that is caught doing more in one of them.
void BM_WebViewMemory(benchmark::State& state) {
    constexpr int kRounds = 3;
    for (auto _ : state) {
        std::map<std::string, std::vector<double>> rounds;
        for (int round = 0; round < kRounds; ++round) {
            for (const char* side : {"sdk", "bare"}) {
                const auto [s, self] = runMemorySide(side);
                if (s.size() != kMemoryViews + 1 || self.size() != kMemoryViews + 1) {
                    state.SkipWithError("a side did not show its web views");
                    return;
                }
                const std::string prefix = side == std::string_view("sdk") ? "" : "bare_";
                rounds[prefix + "first_view_mib"].push_back((s[1] - s[0]) / 1024);
                rounds[prefix + "next_view_mib"].push_back((s[kMemoryViews] - s[1]) / 1024 / (kMemoryViews - 1));
                rounds[prefix + "host_next_view_mib"].push_back((self[kMemoryViews] - self[1]) / 1024 /
                                                                (kMemoryViews - 1));
            }
        }
        for (auto& [name, values] : rounds) {
            std::ranges::sort(values);
            state.counters[name] = values[values.size() / 2];
        }
        // Goals: first at most 1.1, next at most 1.2.
        state.counters["first_view_ratio"] = state.counters["first_view_mib"] / state.counters["bare_first_view_mib"];
        state.counters["next_view_ratio"] = state.counters["next_view_mib"] / state.counters["bare_next_view_mib"];
    }
}
BENCHMARK(BM_WebViewMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

// ---- the first banner: how late the host's main queue runs while the engine starts cold ----

constexpr const char* kFirstBannerFlag = "--qor-first-banner";
constexpr double kTickSeconds = 0.004;

const std::string kMraidCreative =
    "<div id='ad' style='width:320px;height:50px;background:#1f6feb'>ad</div>"
    "<script>mraid.addEventListener('ready', () => { document.getElementById('ad').textContent = 'ready'; });"
    "</script>";

// In a fresh program, so the engine starts cold: a main-queue timer ticks every 4 ms from before the banner is made
// until its page is ready; the worst gap between two ticks beyond the interval is how late the host's main queue
// ran. Prints the lateness and the time to ready, in ms.
int firstBannerMain() {
    MainLoop::shared().adoptCurrentThread();
    using Steady = std::chrono::steady_clock;
    std::optional<Steady::time_point> last;
    double worstLate = 0;
    int ticks = 0;
    auto timer = DispatchTimer::repeating(DispatchQueue::main(), kTickSeconds, [&] {
        const auto now = Steady::now();
        if (last) worstLate = std::max(worstLate, std::chrono::duration<double>(now - *last).count() - kTickSeconds);
        last = now;
        ++ticks;
    });
    MainLoop::shared().runUntil([&] { return ticks >= 5; }, 5);
    const auto begin = Steady::now();
    auto banner = qor::QORMRAIDBannerWebView::make(ui::Rect{0, 0, 320, 50});
    bool ready = false;
    bool failed = false;
    banner->onReady = [&] { ready = true; };
    banner->onFailure = [&] { failed = true; };
    banner->loadCreativeHTML(kMraidCreative);
    MainLoop::shared().runUntil([&] { return ready || failed; }, 60);
    const double readyMs = std::chrono::duration<double, std::milli>(Steady::now() - begin).count();
    // A few more ticks: the page's first steps after ready belong to the banner's load too.
    const int until = ticks + 10;
    MainLoop::shared().runUntil([&] { return ticks >= until; }, 5);
    timer->cancel();
    std::printf("processes:");
    for (const pid_t pid : processTree().measured) std::printf(" %d", static_cast<int>(pid));
    std::printf("\nfirst-banner: %.3f %.3f\n", worstLate * 1000, readyMs);
    std::fflush(stdout);
    _exit(ready ? 0 : 1);
}

// Goal: worst_late_ms at most 16 (a frame at 60 Hz).
void BM_SdkFirstBannerMainQueue(benchmark::State& state) {
    for (auto _ : state) {
        const auto values = printed(runChild(kFirstBannerFlag), "first-banner:");
        if (values.size() != 2) {
            state.SkipWithError("the first banner did not get ready");
            return;
        }
        state.counters["worst_late_ms"] = values[0];
        state.counters["ready_ms"] = values[1];
    }
}
BENCHMARK(BM_SdkFirstBannerMainQueue)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_SdkFirstPageReady(benchmark::State& state) {
    for (auto _ : state) {
        if (!shared().load()) state.SkipWithError("the first page did not finish");
    }
}
BENCHMARK(BM_SdkFirstPageReady)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_SdkNextPageReady(benchmark::State& state) {
    for (auto _ : state) {
        if (!shared().load()) state.SkipWithError("a page did not finish");
    }
}
BENCHMARK(BM_SdkNextPageReady)->Unit(benchmark::kMillisecond);

void BM_SdkMessageRoundTrip(benchmark::State& state) {
    auto& f = shared();
    const auto before = f.counter->answered;
    for (auto _ : state) {
        f.web->evaluateJavaScript("webkit.messageHandlers.bench.postMessage(41)");
        MainLoop::shared().drain();
    }
    if (f.counter->answered - before != state.iterations()) state.SkipWithError("answers were lost");
}
BENCHMARK(BM_SdkMessageRoundTrip)->Unit(benchmark::kMicrosecond);

void BM_SdkEvaluateRoundTrip(benchmark::State& state) {
    auto& f = shared();
    std::int64_t done = 0;
    for (auto _ : state) {
        f.web->evaluateJavaScript("answer(1)", [&](auto r) { done += r.has_value(); });
        MainLoop::shared().drain();
    }
    if (done != state.iterations()) state.SkipWithError("evaluations failed");
}
BENCHMARK(BM_SdkEvaluateRoundTrip)->Unit(benchmark::kMicrosecond);

// ---- pages with resources from a server, through the creative proxy ----

struct NetworkServer {
    qor::testkit::LoopbackServer server;
    std::int64_t serial = 0;
    NetworkServer() {
        server.route("GET", "/pic.png", [](const auto&) {
            static const std::string png = [] {
                // A 1x1 PNG.
                const unsigned char bytes[] = {0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d,
                                               0x49, 0x48, 0x44, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01,
                                               0x08, 0x06, 0x00, 0x00, 0x00, 0x1f, 0x15, 0xc4, 0x89, 0x00, 0x00, 0x00,
                                               0x0d, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0xf8, 0xcf, 0xc0, 0xf0,
                                               0x1f, 0x00, 0x05, 0x00, 0x01, 0xff, 0x89, 0x99, 0x3d, 0x1d, 0x00, 0x00,
                                               0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};
                return std::string(reinterpret_cast<const char*>(bytes), sizeof bytes);
            }();
            qor::testkit::LoopbackServer::Response r{200, png, "image/png"};
            r.headers.push_back({"Cache-Control", "no-store"});
            return r;
        });
        server.route("GET", "/s.js", [](const auto&) {
            qor::testkit::LoopbackServer::Response r{200, "window.loaded = true;", "text/javascript"};
            r.headers.push_back({"Cache-Control", "no-store"});
            return r;
        });
        server.start();
    }
    // Addresses no earlier page used, so the engine's memory cache answers none of them.
    std::string page() {
        const std::string n = std::to_string(++serial);
        return "<html><body><img src='" + server.baseUrl() + "/pic.png?n=" + n + "'><script src='" + server.baseUrl() +
               "/s.js?n=" + n + "'></script></body></html>";
    }
    static NetworkServer& shared() {
        static auto* instance = new NetworkServer;
        return *instance;
    }
};

// The page's own address is of the same machine: a page of a public host loading from it would be refused.
const char* kNetworkPageBase = "http://127.0.0.1/creative";

struct SdkNetworkFixture {
    std::shared_ptr<WebView> web;
    std::shared_ptr<Counter> counter = std::make_shared<Counter>();
    SdkNetworkFixture() {
        WebViewConfiguration configuration;
        configuration.websiteDataStore = WebsiteDataStore::nonPersistent;
        configuration.privateNetworkAllowList = {"127.0.0.1:" + std::to_string(NetworkServer::shared().server.port())};
        web = ui::View::make<WebView>(ui::Rect{0, 0, 320, 50}, configuration);
        web->setNavigationDelegate(counter);
    }
    bool load() {
        const auto before = counter->finished;
        web->loadHTMLString(NetworkServer::shared().page(), URL::parse(kNetworkPageBase));
        MainLoop::shared().runUntil([&] { return counter->finished == before + 1; }, 30);
        return counter->finished == before + 1;
    }
};

SdkNetworkFixture& sdkNetwork() {
    static auto* fixture = new SdkNetworkFixture;
    return *fixture;
}

void BM_SdkNetworkFirstPageReady(benchmark::State& state) {
    for (auto _ : state) {
        if (!sdkNetwork().load()) state.SkipWithError("the first page did not finish");
    }
}
BENCHMARK(BM_SdkNetworkFirstPageReady)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_SdkNetworkNextPageReady(benchmark::State& state) {
    for (auto _ : state) {
        if (!sdkNetwork().load()) state.SkipWithError("a page did not finish");
    }
}
BENCHMARK(BM_SdkNetworkNextPageReady)->Unit(benchmark::kMillisecond);

// ---- bare WebKitGTK: one view in an offscreen window on the display the web views started ----

struct Bare {
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    WebKitWebView* view = nullptr;
    int finished = 0;
    int received = 0;
    int answered = 0;
    // A view of a context of its own when given one.
    explicit Bare(WebKitWebContext* context = nullptr) {
        view = WEBKIT_WEB_VIEW(context ? g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content,
                                                      "web-context", context, nullptr)
                                       : g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content, nullptr));
        GtkWidget* window = gtk_offscreen_window_new();
        gtk_widget_set_size_request(GTK_WIDGET(view), 320, 50);
        gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
        gtk_widget_show_all(window);
        g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent e, gpointer data) {
                             if (e == WEBKIT_LOAD_FINISHED) ++static_cast<Bare*>(data)->finished;
                         }),
                         this);
        g_signal_connect(content, "script-message-received::bench",
                         G_CALLBACK(+[](WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
                             auto* bare = static_cast<Bare*>(data);
                             ++bare->received;
                             char* json = jsc_value_to_json(webkit_javascript_result_get_js_value(result), 0);
                             const std::string script = std::string("answer(") + (json ? json : "0") + ")";
                             g_free(json);
                             bare->evaluate(script.c_str(), &bare->answered);
                         }),
                         this);
        webkit_user_content_manager_register_script_message_handler(content, "bench");
    }
    void evaluate(const char* script, int* counter) {
        webkit_web_view_evaluate_javascript(
            view, script, -1, nullptr, nullptr, nullptr,
            +[](GObject* source, GAsyncResult* result, gpointer data) {
                JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
                if (value) {
                    ++*static_cast<int*>(data);
                    g_object_unref(value);
                }
            },
            counter);
    }
    void until(const int& counter, int value) {
        while (counter < value) g_main_context_iteration(nullptr, TRUE);
    }
    void load(const std::string& page = kPage, const char* base = "https://creative.qor.invalid/") {
        const int want = finished + 1;
        webkit_web_view_load_html(view, page.c_str(), base);
        until(finished, want);
    }
};

// A bare view in a context of its own, ephemeral as the ad views' is; through a proxy of its own when asked.
Bare* bareNetworkView(qor::platform::web::CreativeProxy* proxy) {
    WebKitWebsiteDataManager* data = webkit_website_data_manager_new_ephemeral();
    if (proxy) {
        WebKitNetworkProxySettings* settings = webkit_network_proxy_settings_new(proxy->uri().c_str(), nullptr);
        webkit_website_data_manager_set_network_proxy_settings(data, WEBKIT_NETWORK_PROXY_MODE_CUSTOM, settings);
        webkit_network_proxy_settings_free(settings);
    }
    auto* context = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data, nullptr));
    g_object_unref(data);
    return new Bare(context);
}

struct BareNetwork {
    Bare* view = nullptr;
    void load() { view->load(NetworkServer::shared().page(), kNetworkPageBase); }
};

BareNetwork& bareDirect() {
    static auto* instance = [] {
        shared();
        return new BareNetwork{bareNetworkView(nullptr)};
    }();
    return *instance;
}

BareNetwork& bareThroughProxy() {
    static auto* instance = [] {
        shared();
        static auto proxy = qor::platform::web::CreativeProxy::start();
        if (!proxy) std::abort();
        (*proxy)->allow({{"127.0.0.1", NetworkServer::shared().server.port()}});
        return new BareNetwork{bareNetworkView(proxy->get())};
    }();
    return *instance;
}

void BM_BareNetworkFirstPageReady(benchmark::State& state) {
    for (auto _ : state) bareDirect().load();
}
BENCHMARK(BM_BareNetworkFirstPageReady)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_BareNetworkNextPageReady(benchmark::State& state) {
    for (auto _ : state) bareDirect().load();
}
BENCHMARK(BM_BareNetworkNextPageReady)->Unit(benchmark::kMillisecond);

void BM_BareProxiedFirstPageReady(benchmark::State& state) {
    for (auto _ : state) bareThroughProxy().load();
}
BENCHMARK(BM_BareProxiedFirstPageReady)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_BareProxiedNextPageReady(benchmark::State& state) {
    for (auto _ : state) bareThroughProxy().load();
}
BENCHMARK(BM_BareProxiedNextPageReady)->Unit(benchmark::kMillisecond);

Bare& bare() {
    static Bare* instance = [] {
        shared();  // the web views' engine brings up the display and the toolkit
        auto* b = new Bare;
        b->load();
        return b;
    }();
    return *instance;
}

void BM_BareNextPageReady(benchmark::State& state) {
    auto& b = bare();
    for (auto _ : state) b.load();
}
BENCHMARK(BM_BareNextPageReady)->Unit(benchmark::kMillisecond);

void BM_BareMessageRoundTrip(benchmark::State& state) {
    auto& b = bare();
    int evaluated = 0;
    for (auto _ : state) {
        const int want = b.answered + 1;
        b.evaluate("webkit.messageHandlers.bench.postMessage(41)", &evaluated);
        b.until(b.answered, want);
    }
}
BENCHMARK(BM_BareMessageRoundTrip)->Unit(benchmark::kMicrosecond);

void BM_BareEvaluateRoundTrip(benchmark::State& state) {
    auto& b = bare();
    int done = 0;
    for (auto _ : state) {
        const int want = done + 1;
        b.evaluate("answer(1)", &done);
        b.until(done, want);
    }
}
BENCHMARK(BM_BareEvaluateRoundTrip)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::string_view(argv[1]) == kFirstBannerFlag) return firstBannerMain();
    if (argc == 2 && std::string_view(argv[1]).starts_with(kMemorySideFlag)) {
        return memorySideMain(std::string_view(argv[1]).substr(std::string_view(kMemorySideFlag).size()));
    }
    MainLoop::shared().adoptCurrentThread();
    return qor::bench::runWithRatios(argc, argv,
                                     {{"BM_SdkNextPageReady", "BM_BareNextPageReady"},
                                      {"BM_SdkNetworkNextPageReady", "BM_BareNetworkNextPageReady"},
                                      {"BM_BareProxiedFirstPageReady", "BM_BareNetworkFirstPageReady"},
                                      {"BM_BareProxiedNextPageReady", "BM_BareNetworkNextPageReady"},
                                      {"BM_SdkMessageRoundTrip", "BM_BareMessageRoundTrip"},
                                      {"BM_SdkEvaluateRoundTrip", "BM_BareEvaluateRoundTrip"}});
}
