// Plays arbitrary bytes to an MRAID banner in a phone-sized window as its page and its user would: messages to
// every handler of the bridge (open, close, unload, expand, resize) and to names it does not know, each from the
// creative's main frame, a subframe or another origin, with any JSON body; page scripts calling the MRAID functions
// with any JSON argument (recorded, not run: the engine stays out, see below); taps; time passing. Whatever comes, the banner's state is one MRAID knows and matches its
// overlay, an overlay lies inside the window, only the creative's main frame moves anything, a link request is a
// click only right after a tap, the banner sends the page only its own bridge calls, and once disposed it is silent.
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "fuzz/FuzzCheck.h"
#include "qor/display/QORCreativeDocument.h"
#include "qor/diagnostics/QORLogger.h"
#include "qor/platform/json/JsonValue.h"
#include "qor/platform/runtime/Clock.h"
#include "qor/platform/runtime/MainLoop.h"
#include "qor/platform/text/Text.h"
#include "qor/platform/ui/Button.h"
#include "qor/platform/ui/EventInjector.h"
#include "qor/platform/ui/Window.h"
#include "qor/platform/url/URL.h"
#include "qor/platform/web/FrameInfo.h"
#include "qor/platform/web/WebView.h"
#include "qor/platform/web/WebViewTestControls.h"
#include "qor/views/QORMRAIDBannerWebView.h"
#include "qor/views/QORMRAIDBridge.h"

using qor::fuzz::check;

namespace {

using qor::QORMRAIDBannerWebView;
using qor::platform::JsonValue;
using qor::platform::MainLoop;
using qor::platform::ui::Rect;
using qor::platform::web::FrameInfo;
using qor::platform::web::SecurityOrigin;
using qor::platform::web::WebViewTestControls;

constexpr std::string_view kUnknownHandler = "qorMraidPlayVideo";
// Page-side MRAID functions, called with the input's JSON argument; "resize" first sets its properties.
constexpr std::string_view kPageCalls[] = {
    "mraid.open(%)",
    "mraid.close(%)",
    "mraid.unload(%)",
    "mraid.expand(%)",
    "mraid.setResizeProperties(%);mraid.resize()",
    "mraid.resize(%)",
    "mraid.setExpandProperties(%)",
    "mraid.setOrientationProperties(%)",
    "mraid.useCustomClose(%)",
    "mraid.playVideo(%)",
    "mraid.storePicture(%)",
    "mraid.createCalendarEvent(%)",
    "mraid.supports(%)",
    "mraid.getDefaultPosition(%)",
};

struct Reader {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t at = 0;

    bool done() const { return at >= size; }
    std::uint8_t byte() { return at < size ? data[at++] : 0; }
    std::string_view bytes(std::size_t count) {
        const std::size_t n = count < size - at ? count : size - at;
        const std::string_view out(reinterpret_cast<const char*>(data + at), n);
        at += n;
        return out;
    }
};

// A message body as a page can post one: JSON as given, else the text, else null.
JsonValue bodyOf(std::string_view text) {
    if (auto parsed = JsonValue::parse(text)) return std::move(*parsed);
    if (qor::platform::text::isValidUtf8(text)) return JsonValue(std::string(text));
    return JsonValue();
}

bool inside(const Rect& frame, const Rect& window) {
    return frame.width() > 0 && frame.height() > 0 && frame.minX() >= window.minX() - 1e-9 &&
           frame.minY() >= window.minY() - 1e-9 && frame.maxX() <= window.maxX() + 1e-9 &&
           frame.maxY() <= window.maxY() + 1e-9;
}

struct World {
    std::shared_ptr<qor::platform::ManualClock> clock = std::make_shared<qor::platform::ManualClock>();
    qor::platform::ScopedClock scoped{clock};
    std::shared_ptr<qor::platform::ui::Window> window = qor::platform::ui::Window::make(Rect{0, 0, 375, 812});

    World() {
        qor::QORLogger::shared().setDiscardingAll(true);
        WebViewTestControls::enable();
        window->makeKeyAndVisible();
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static World world;
    auto& window = *world.window;
    const auto creativeURL = qor::creativeDocumentBaseURL();
    const auto otherURL = qor::platform::URL::parse("https://tracker.example.com/frame");
    const FrameInfo frames[] = {
        {true, creativeURL, SecurityOrigin::of(creativeURL)},
        {false, creativeURL, SecurityOrigin::of(creativeURL)},
        {true, otherURL, SecurityOrigin::of(otherURL)},
    };

    auto banner = QORMRAIDBannerWebView::make(Rect{0, 100, 320, 50});
    window.addSubview(banner);
    window.layoutIfNeeded();
    int clicks = 0;
    int closes = 0;
    bool clickInTime = true;
    std::optional<std::int64_t> lastTap;
    banner->onClick = [&] {
        ++clicks;
        const std::int64_t now = world.clock->uptimeNanos();
        clickInTime = clickInTime && lastTap && now - *lastTap <= qor::platform::secondsToNanos(1.0);
    };
    banner->onClose = [&] { ++closes; };
    // A page per input would spend the run starting pages: the bridge's decoding of page messages is fuzzed
    // with the engine kept out (page calls are recorded, not run; the shim's own handling is tested on the engine).
    WebViewTestControls(banner->webView()).setEngineDisabled(true);
    check(banner->loadCreativeHTML("<div id=\"ad\">ad</div>"));
    MainLoop::shared().drain();
    check(banner->mraidState() == "default");

    auto& web = banner->webView();
    // Indices of the scripts this input ran as the page; every other one is the banner's.
    std::set<std::size_t> pageScripts;
    Reader in{data, size};
    while (!in.done()) {
        const std::uint8_t op = in.byte();
        const std::size_t scriptsBefore = WebViewTestControls(web).evaluatedScripts().size();
        const std::string stateBefore = banner->mraidState();
        const bool overlayBefore = banner->overlayView() != nullptr;
        const int clicksBefore = clicks;
        const int closesBefore = closes;
        bool foreign = false;

        switch (op % 8) {
            case 0:
            case 1:
            case 2:
            case 3:
            case 4:
            case 5: {
                const FrameInfo& frame = frames[(op >> 3) % 3];
                foreign = &frame != &frames[0];
                const std::string_view name = op % 8 < 5 ? qor::QORMRAIDBridge::handlerNames[op % 8] : kUnknownHandler;
                WebViewTestControls(web).injectScriptMessage(std::string(name), bodyOf(in.bytes(in.byte())), frame);
                break;
            }
            case 6: {
                const std::string_view call = kPageCalls[(op >> 3) % std::size(kPageCalls)];
                const auto argument = JsonValue::parse(in.bytes(in.byte()));
                const std::string text = argument ? argument->write().value_or("") : "";
                const std::size_t hole = call.find('%');
                pageScripts.insert(WebViewTestControls(web).evaluatedScripts().size());
                web.evaluateJavaScript(std::string(call.substr(0, hole)) + text + std::string(call.substr(hole + 1)));
                break;
            }
            default: {
                qor::platform::ui::EventInjector fingers(window);
                switch ((op >> 3) % 4) {
                    case 0:
                        lastTap = world.clock->uptimeNanos();
                        fingers.tap(web);
                        break;
                    case 1:
                        if (banner->hostCloseButton()) fingers.tap(*banner->hostCloseButton());
                        break;
                    case 2: banner->setMraidViewable(!banner->requestedViewable()); break;
                    default: world.clock->advanceNanos(static_cast<std::int64_t>(in.byte()) * 10'000'000); break;
                }
                break;
            }
        }
        MainLoop::shared().drain();

        const std::string& state = banner->mraidState();
        check(state == "default" || state == "expanded" || state == "resized" || state == "hidden");
        const auto* overlay = banner->overlayView();
        check((overlay != nullptr) == (state == "expanded" || state == "resized"));
        check((banner->hostCloseButton() != nullptr) == (overlay != nullptr));
        if (overlay) {
            check(overlay->superview() == &window && web.superview() == overlay);
            check(inside(overlay->frame(), window.bounds()));
            if (state == "expanded") check(overlay->frame() == window.bounds());
        } else {
            check(web.superview() == banner.get());
        }
        check(clickInTime);
        if (foreign) {
            check(WebViewTestControls(web).evaluatedScripts().size() == scriptsBefore && state == stateBefore &&
                  (overlay != nullptr) == overlayBefore && clicks == clicksBefore && closes == closesBefore);
        }
        check(WebViewTestControls(web).programmingErrors().empty());
    }
    const auto& scripts = WebViewTestControls(web).evaluatedScripts();
    for (std::size_t i = 0; i < scripts.size(); ++i) {
        if (!pageScripts.contains(i)) check(scripts[i].starts_with("window.__qorMraid"));
    }

    banner->disposeWebView();
    check(banner->overlayView() == nullptr && web.superview() == banner.get());
    const int clicksAtDispose = clicks;
    const int closesAtDispose = closes;
    WebViewTestControls(web).injectScriptMessage(std::string(qor::QORMRAIDBridge::closeHandler), JsonValue("close"),
                                                 frames[0]);
    MainLoop::shared().drain();
    banner->hostCloseTapped();
    check(clicks == clicksAtDispose && closes == closesAtDispose);

    banner->removeFromSuperview();
    banner.reset();
    MainLoop::shared().drain();
    return 0;
}
