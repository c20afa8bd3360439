// Web views on the browser engine. The first page ready (the engine's start: display, toolkit, page process) is
// timed once; then each next page ready in the same web view, a message round trip (the host asks the page to
// post, the page posts, the handler answers the page, the page's answer comes back) and an evaluateJavaScript
// round trip. The bare pairs drive a WebKitWebView directly with GLib's loop doing the same work, so the ratios
// show what the web view adds (main-queue hops, policy questions, JSON into JsonValue, the watchdog).
// Budgets on a quiet machine: first page under 1.5 s, next pages under 150 ms, round trips under 2 ms.
#include <benchmark/benchmark.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <memory>
#include <string>

#include "bench/BenchRatio.h"
#include "qor/platform/runtime/MainLoop.h"
#include "qor/platform/web/WebView.h"

namespace {

using namespace qor::platform;
using namespace qor::platform::web;

const std::string kPage = "<html><head><style>b{color:#1f6feb}</style></head><body><b>ad</b><script>"
                          "window.answer = (n) => n + 1;</script></body></html>";

class Counter : public NavigationDelegate, public ScriptMessageHandler {
public:
    void didFinish(WebView&, const Navigation&) override { ++finished; }
    void userContentController(UserContentController&, const ScriptMessage& message) override {
        ++received;
        // The host answers the page at once.
        if (web) web->evaluateJavaScript("answer(" + message.body.write().value_or("0") + ")", [this](auto r) {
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

// ---- bare WebKitGTK: one view in an offscreen window on the display the web views started ----

struct Bare {
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    WebKitWebView* view = nullptr;
    int finished = 0;
    int received = 0;
    int answered = 0;
    Bare() {
        view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content, nullptr));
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
    void load() {
        const int want = finished + 1;
        webkit_web_view_load_html(view, kPage.c_str(), "https://creative.qor.invalid/");
        until(finished, want);
    }
};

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
    MainLoop::shared().adoptCurrentThread();
    return qor::bench::runWithRatios(argc, argv,
                                     {{"BM_SdkNextPageReady", "BM_BareNextPageReady"},
                                      {"BM_SdkMessageRoundTrip", "BM_BareMessageRoundTrip"},
                                      {"BM_SdkEvaluateRoundTrip", "BM_BareEvaluateRoundTrip"}});
}
