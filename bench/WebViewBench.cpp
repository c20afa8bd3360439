// A page-script message round trip: the app evaluates a script that posts a message back to a handler. The SDK
// path goes through the web view (main-queue hops, the page surface, JSON into JsonValue, the handler); the bare
// path is Duktape evaluating the same script with a native function that reads the same body into a JSON value.
// A second pair compares setting up a page (a fresh heap running the creative's inline script) with a bare
// Duktape heap doing the same. Prints SDK/bare time ratios at the end.
#include <benchmark/benchmark.h>
#include <duktape.h>

#include <nlohmann/json.hpp>

#include <memory>
#include <string>

#include "bench/BenchRatio.h"
#include "qor/platform/runtime/MainLoop.h"
#include "qor/platform/web/WebView.h"

namespace {

using namespace qor::platform;
using namespace qor::platform::web;

constexpr const char* postScript =
    "webkit.messageHandlers.bench.postMessage({percentage: 50.0, width: 320.0, height: 50.0, state: 'default'})";
constexpr const char* barePostScript = "post({percentage: 50.0, width: 320.0, height: 50.0, state: 'default'})";

constexpr const char* creativeScript =
    "var mraidState = 'loading'; var listeners = {};"
    "function fire(name) { (listeners[name] || []).forEach(function (f) { f(); }); }"
    "this.__ready = function (w, h) { mraidState = 'default'; fire('ready'); };";

class CountingHandler : public ScriptMessageHandler {
public:
    void userContentController(UserContentController&, const ScriptMessage& message) override {
        ++received;
        benchmark::DoNotOptimize(message.body);
    }
    benchmark::IterationCount received = 0;
};

class FinishCounter : public NavigationDelegate {
public:
    void didFinish(WebView&, const Navigation&) override { ++finished; }
    benchmark::IterationCount finished = 0;
};

void BM_SdkMessageRoundTrip(benchmark::State& state) {
    auto web = ui::View::make<WebView>(ui::Rect{0, 0, 320, 50});
    auto handler = std::make_shared<CountingHandler>();
    web->userContentController().addScriptMessageHandler(handler, "bench");
    web->loadHTMLString("", URL::parse("https://creative.qor.invalid/"));
    MainLoop::shared().drain();
    for (auto _ : state) {
        web->evaluateJavaScript(postScript);
        MainLoop::shared().drain();
    }
    if (handler->received != state.iterations()) state.SkipWithError("messages were lost");
}
BENCHMARK(BM_SdkMessageRoundTrip);

duk_ret_t barePost(duk_context* ctx) {
    auto body = nlohmann::json::parse(duk_json_encode(ctx, 0), nullptr, false);
    benchmark::DoNotOptimize(body);
    return 0;
}

void BM_BareDuktapeRoundTrip(benchmark::State& state) {
    duk_context* ctx = duk_create_heap_default();
    duk_push_c_function(ctx, barePost, 1);
    duk_put_global_string(ctx, "post");
    for (auto _ : state) {
        if (duk_peval_string(ctx, barePostScript) != 0) state.SkipWithError("script failed");
        duk_pop(ctx);
    }
    duk_destroy_heap(ctx);
}
BENCHMARK(BM_BareDuktapeRoundTrip);

void BM_SdkPageSetUp(benchmark::State& state) {
    auto web = ui::View::make<WebView>(ui::Rect{0, 0, 320, 50});
    auto delegate = std::make_shared<FinishCounter>();
    web->setNavigationDelegate(delegate);
    const std::string html = std::string("<html><head><script>") + creativeScript + "</script></head></html>";
    const auto base = URL::parse("https://creative.qor.invalid/");
    for (auto _ : state) {
        web->loadHTMLString(html, base);
        MainLoop::shared().drain();
    }
    if (delegate->finished != state.iterations()) state.SkipWithError("loads did not finish");
}
BENCHMARK(BM_SdkPageSetUp);

void BM_BareDuktapePageSetUp(benchmark::State& state) {
    for (auto _ : state) {
        duk_context* ctx = duk_create_heap_default();
        if (duk_peval_string(ctx, creativeScript) != 0) state.SkipWithError("script failed");
        duk_destroy_heap(ctx);
    }
}
BENCHMARK(BM_BareDuktapePageSetUp);

}  // namespace

int main(int argc, char** argv) {
    MainLoop::shared().adoptCurrentThread();
    return qor::bench::runWithRatios(argc, argv,
                                     {{"BM_SdkMessageRoundTrip", "BM_BareDuktapeRoundTrip"},
                                      {"BM_SdkPageSetUp", "BM_BareDuktapePageSetUp"}});
}
