/*
 * Builds the WebKitGTK view behind a web view, turns WebKit's signals into calls on the owning
 * WebView, and watches the page's process and loads against time limits. make() has to succeed
 * before the rest does anything useful: it creates the view, injects the page scripts and connects
 * the signals. A load then passes through decide(), loadChanged() and either loadFailed() or a
 * finish, with ownLoads, loadStarted and the owner's pending load telling its events from those of
 * replaced loads. Beside that run a repeating check of the process and one-shot timers for
 * requests and loads; these find their target by request id and do nothing once it has moved on.
 * When the process ends, terminated() resets the state tied to it and passes the reason to the
 * owner.
 */
#include "qor/platform/web/WebViewEngine.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

#include "qor/platform/device/Screen.h"
#include "qor/platform/runtime/MainLoop.h"
#include "qor/platform/script/PageValue.h"
#include "qor/platform/ui/UiLog.h"
#include "qor/platform/web/CreativeProxy.h"
#include "qor/platform/web/WebEngine.h"

namespace qor::platform::web {

namespace {

// Page errors and console lines reach the host through this handler name; pages cannot register handlers.
constexpr const char* pageHandler = "__qorPage";

// Runs first in every document's main frame: reports uncaught errors and console lines to the host.
constexpr const char* pagePrelude = R"JS((function () {
  var h = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.__qorPage;
  if (!h) return;
  var proto = Object.getPrototypeOf(h), send = proto.postMessage;
  // Bodies travel as JSON text written here: members keep their order, and a value JSON cannot carry (cyclic,
  // or over 1 MiB) makes postMessage throw in the page.
  proto.postMessage = function (value) {
    var text = JSON.stringify(value === undefined ? null : value);
    if (text === undefined) text = 'null';
    if (text.length > 1048576) throw new RangeError('the message is larger than the bridge carries');
    return send.call(this, {__qorJson: text});
  };
  var post = function (value) { return send.call(h, {__qorJson: JSON.stringify(value)}); };
  window.addEventListener('error', function (e) {
    try { post({error: String(e.message) + ' (line ' + e.lineno + ')'}); } catch (x) {}
  });
  // Parsed: what still holds the load back is the network's, not the page process's.
  document.addEventListener('DOMContentLoaded', function () {
    try { post({ready: true}); } catch (x) {}
  });
  Object.defineProperty(screen, 'width', {get: function () { return __SCREEN_WIDTH__; }});
  Object.defineProperty(screen, 'height', {get: function () { return __SCREEN_HEIGHT__; }});
  ['log', 'info', 'warn', 'error', 'debug'].forEach(function (level) {
    var original = console[level];
    console[level] = function () {
      try { post({console: level, text: Array.prototype.map.call(arguments, String).join(' ')}); } catch (x) {}
      return original.apply(console, arguments);
    };
  });
})();)JS";

// Frames of other origins get no message handlers: what counts comes from the creative's own frames.
constexpr const char* subframeGuard = R"JS((function () {
  if (window.top === window) return;
  try { void window.top.location.href; return; } catch (e) {}
  try { Object.defineProperty(window, 'webkit', {value: undefined, configurable: false, writable: false}); } catch (e) {}
})();)JS";

// The switch has no default, so a compiler can warn when WebKit adds a type; a value outside the
// list ends up as other.
NavigationType navigationTypeOf(WebKitNavigationType type) {
    switch (type) {
        case WEBKIT_NAVIGATION_TYPE_LINK_CLICKED: return NavigationType::linkActivated;
        case WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED: return NavigationType::formSubmitted;
        case WEBKIT_NAVIGATION_TYPE_BACK_FORWARD: return NavigationType::backForward;
        case WEBKIT_NAVIGATION_TYPE_RELOAD: return NavigationType::reload;
        case WEBKIT_NAVIGATION_TYPE_FORM_RESUBMITTED: return NavigationType::formResubmitted;
        case WEBKIT_NAVIGATION_TYPE_OTHER: break;
    }
    return NavigationType::other;
}

}  // namespace

// Gives back what this engine holds in shared places before it takes its own widgets down. The
// one-shot timers need no removal, since they hold the web view weakly.
WebView::Engine::~Engine() {
    if (proxy) proxy->disallow(allowed);
    // Every request still open was counted with oweReply(). Paying for each keeps the count
    // balanced; otherwise a drain would go on waiting for answers that have nobody to arrive at.
    for (std::uint64_t i = 0; i < unanswered.size(); ++i) engine::replyPaid();
    // The check timer holds a bare pointer to this engine, so it must not outlive it.
    if (checkTimer) g_source_remove(checkTimer);
    if (!view) return;
    // Signals go first: stopping the load below can emit load-failed, which would call back into
    // an engine that is being destroyed.
    g_signal_handlers_disconnect_by_data(view, this);
    g_signal_handlers_disconnect_by_data(content, this);
    webkit_web_view_stop_loading(view);
    engine::forgetView(view);
    // The view is a child of the window and is destroyed with it; the content manager has a
    // reference of its own, dropped next.
    gtk_widget_destroy(window);
    g_object_unref(content);
}

// Returns false with a message in `error` when the engine cannot start, before any widget exists.
// Later troubles, such as a bad allow-list entry or no proxy, do not make it fail.
bool WebView::Engine::make(std::string& error) {
    auto started = engine::start();
    if (!started) {
        error = started.error();
        return false;
    }
    // A malformed entry is logged and skipped, and the others still count. The parsed hosts stay
    // in `allowed` because the destructor has to hand the same list back to the proxy.
    for (const std::string& entry : owner.configuration_.privateNetworkAllowList) {
        if (auto host = privateNetwork::parseAllowedHost(entry)) {
            allowed.push_back(std::move(*host));
        } else {
            ui::uiLog("web: \"" + entry + "\" in the private-network allow list is not a host or host:port; left out");
        }
    }
    if (auto shared = CreativeProxy::engineProxy()) {
        proxy = *shared;
        proxy->allow(allowed);
    }
    // The content manager comes before the view because the view is created with it; scripts and
    // handlers added to it later apply to this view's pages.
    content = webkit_user_content_manager_new();
    view = WEBKIT_WEB_VIEW(
        engine::makeView(owner.configuration_.websiteDataStore == WebsiteDataStore::nonPersistent, content));
    WebKitSettings* settings = webkit_web_view_get_settings(view);
    webkit_settings_set_javascript_can_open_windows_automatically(
        settings, owner.configuration_.javaScriptCanOpenWindowsAutomatically);
    webkit_settings_set_media_playback_requires_user_gesture(
        settings, owner.configuration_.mediaTypesRequiringUserActionForPlayback != AudiovisualMediaTypes::none);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_enable_write_console_messages_to_stdout(settings, FALSE);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
    applyOpacity();

    // Scripts are injected at document start, so both are in place before a page's own scripts
    // run. The guard goes into every frame, the prelude into the top frame alone.
    addScript(subframeGuard, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES);
    // The page sees the platform's screen, not the private display's.
    std::string prelude = pagePrelude;
    const Screen screen = Screen::main();
    // Each placeholder must stand in the prelude: if it were gone, find() would return npos and
    // replace() would throw. Sizes are rounded to whole numbers, so 390.4 becomes 390, and a size
    // that is not finite becomes 0.
    for (auto [key, number] : {std::pair{std::string("__SCREEN_WIDTH__"), screen.width},
                               std::pair{std::string("__SCREEN_HEIGHT__"), screen.height}}) {
        const double value = std::isfinite(number) ? std::clamp(number, 0.0, 1e6) : 0.0;
        prelude.replace(prelude.find(key), key.size(), std::to_string(static_cast<long long>(std::lround(value))));
    }
    addScript(prelude.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME);
    // Connected before the name is registered below, so that no message can arrive without a
    // listener. addHandler() keeps the same order.
    g_signal_connect(content, "script-message-received::__qorPage",
                     G_CALLBACK(+[](WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
                         static_cast<Engine*>(data)->pageReport(webkit_javascript_result_get_js_value(result));
                     }),
                     this);
    webkit_user_content_manager_register_script_message_handler(content, pageHandler);
    // Takes the names registered with the controller up to now; a name added later needs its own
    // addHandler() call.
    for (const std::string& name : owner.userContentController().handlerNames()) addHandler(name);

    g_signal_connect(
        view, "decide-policy",
        G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                       gpointer data) -> gboolean { return static_cast<Engine*>(data)->decide(decision, type); }),
        this);
    g_signal_connect(view, "create", G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction*, gpointer) -> GtkWidget* {
                         return nullptr;  // no second window: an allowed window.open was answered by the policy
                     }),
                     this);
    g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                         static_cast<Engine*>(data)->loadChanged(event);
                     }),
                     this);
    // Returning TRUE marks the failure as handled, which keeps WebKit from showing its stock error
    // page in place of the document.
    g_signal_connect(view, "load-failed",
                     G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent, char*, GError* error, gpointer data) -> gboolean {
                         static_cast<Engine*>(data)->loadFailed(error);
                         return TRUE;
                     }),
                     this);
    g_signal_connect(view, "web-process-terminated",
                     G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
                         static_cast<Engine*>(data)->terminated(reason);
                     }),
                     this);
    // Notes when the process stopped responding, on the monotonic clock in microseconds. Repeated
    // notices keep the first time, so check() measures the whole silence; turning responsive again
    // clears it.
    g_signal_connect(view, "notify::is-web-process-responsive",
                     G_CALLBACK(+[](GObject* object, GParamSpec*, gpointer data) {
                         auto* e = static_cast<Engine*>(data);
                         if (webkit_web_view_get_is_web_process_responsive(WEBKIT_WEB_VIEW(object))) {
                             e->unresponsiveSince.reset();
                         } else if (!e->unresponsiveSince) {
                             e->unresponsiveSince = g_get_monotonic_time();
                         }
                     }),
                     this);
    // A script dialog (alert, confirm, prompt) would wait for a user nobody is: answer it at once.
    g_signal_connect(view, "script-dialog",
                     G_CALLBACK(+[](WebKitWebView*, WebKitScriptDialog*, gpointer) -> gboolean { return TRUE; }), this);

    // The view lives in an offscreen window, so nothing appears on a display. It is sized before
    // it is shown, so the page does not begin at a default size.
    window = gtk_offscreen_window_new();
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    resize();
    gtk_widget_show_all(window);
    return true;
}

// The content manager keeps its own reference to the script, so the one made here is released at
// once.
void WebView::Engine::addScript(const char* source, WebKitUserContentInjectedFrames frames) {
    WebKitUserScript* script =
        webkit_user_script_new(source, frames, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
}

// May be called before make() has created the view; it then does nothing, and make() applies the
// owner's current setting itself.
void WebView::Engine::applyOpacity() {
    if (!view) return;
    const GdkRGBA clear{0, 0, 0, 0};
    const GdkRGBA white{1, 1, 1, 1};
    webkit_web_view_set_background_color(view, owner.opaque_ ? &white : &clear);
}

// Brings the page's viewport to the owner's bounds, as whole pixels from 1 to 16384 a side: an
// empty view still gets 1 by 1, and a width of 320.5 becomes 321.
void WebView::Engine::resize() {
    if (!view) return;
    const ui::Size size = owner.bounds().size;
    const int width = std::max(1, static_cast<int>(std::lround(std::clamp(size.width, 0.0, 16384.0))));
    const int height = std::max(1, static_cast<int>(std::lround(std::clamp(size.height, 0.0, 16384.0))));
    gtk_widget_set_size_request(GTK_WIDGET(view), width, height);
    gtk_window_resize(GTK_WINDOW(window), width, height);
    GtkAllocation allocation{0, 0, width, height};
    // Allocates straight away, so the new size holds without waiting for GTK's next layout pass.
    gtk_widget_size_allocate(window, &allocation);
}

// Makes `name` callable from pages and routes its messages to message(). Names already registered
// are left alone, and the page's internal handler name is refused, since pageReport() already
// serves it.
void WebView::Engine::addHandler(const std::string& name) {
    if (name == pageHandler || messageSignals.contains(name)) return;
    struct Closure {
        Engine* engine;
        std::string name;
    };
    // The part after "::" is the signal's detail, so each connection hears the messages of its own
    // name and no others.
    const std::string signal = "script-message-received::" + name;
    const gulong id = g_signal_connect_data(
        content, signal.c_str(),
        G_CALLBACK(+[](WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
            auto* closure = static_cast<Closure*>(data);
            closure->engine->message(closure->name, webkit_javascript_result_get_js_value(result));
        }),
        new Closure{this, name}, [](gpointer data, GClosure*) { delete static_cast<Closure*>(data); }, GConnectFlags{});
    // Entered in the map after WebKit has accepted the name, so messageSignals lists working
    // handlers; a refused name loses its connection again, which also frees its Closure.
    if (webkit_user_content_manager_register_script_message_handler(content, name.c_str())) {
        messageSignals.emplace(name, id);
    } else {
        g_signal_handler_disconnect(content, id);
    }
}

// Undoes addHandler(); an unknown name is ignored. The internal page handler cannot be removed
// this way, because addHandler() does not enter it in the map.
void WebView::Engine::removeHandler(const std::string& name) {
    const auto it = messageSignals.find(name);
    if (it == messageSignals.end()) return;
    webkit_user_content_manager_unregister_script_message_handler(content, name.c_str());
    g_signal_handler_disconnect(content, it->second);
    messageSignals.erase(it);
}

// Opens a request the engine owes an answer to and returns its id. Each one must be closed by
// answered() or by the destructor. Ids are not reused, so a late timer cannot mistake a newer
// request for its own.
std::uint64_t WebView::Engine::request(bool watch) {
    const std::uint64_t id = nextRequest++;
    unanswered.insert(id);
    engine::oweReply();
    if (watch) this->watch(id);
    return id;
}

// The configured limit, held between 10 ms and one day. The bounds also keep the timers'
// millisecond values in range of a guint: a day is 86,400,000 ms, and watchStart() at most doubles
// that.
double WebView::Engine::responseSeconds() const {
    return std::clamp(owner.configuration_.pageResponseSeconds, 0.01, 86400.0);
}

// Asks WebKit to end the process; the outcome arrives in terminated(). The flag is set first
// because terminated() uses it to tell this ending from others, and it makes repeated calls
// harmless while the ending is under way.
void WebView::Engine::endUnresponsive() {
    if (endingUnresponsive || !view) return;
    ui::uiLog("web: the page's process did not answer in time; ending it");
    endingUnresponsive = true;
    webkit_web_view_terminate_web_process(view);
}

// A quarter of the limit, between 10 ms and 1 s: a limit of 10 s gives 1 s, a limit of 2 s gives
// 0.5 s.
double WebView::Engine::checkPeriod() const { return std::clamp(responseSeconds() / 4, 0.01, 1.0); }

// Called at each load start, but one timer serves the engine for its whole life. It also keeps
// ticking after a process has ended; check() skips those ticks until a page is live again.
void WebView::Engine::startChecks() {
    if (checkTimer) return;
    checkTimer = g_timeout_add_full(
        G_PRIORITY_DEFAULT, static_cast<guint>(checkPeriod() * 1000),
        +[](gpointer data) -> gboolean {
            static_cast<Engine*>(data)->check();
            return G_SOURCE_CONTINUE;
        },
        this, nullptr);
}

// One tick of the watchdog: it ends a process that has been silent for the limit, and otherwise
// asks a new question if none is open. With a 10 s limit, a question sent at second 3 ends the
// process at the first tick from second 13 on.
void WebView::Engine::check() {
    if (!view || !pageLive || endingUnresponsive) return;
    const gint64 now = g_get_monotonic_time();
    const auto limit = static_cast<gint64>(responseSeconds() * 1e6);
    if ((questionSentAt && now - *questionSentAt >= limit) ||
        (unresponsiveSince && now - *unresponsiveSince >= limit)) {
        endUnresponsive();
        return;
    }
    // A question still open is not asked again: a fresh send time would restart the count, and a
    // stuck process would never reach the limit.
    if (questionSentAt) return;
    questionSentAt = now;
    struct Question {
        std::weak_ptr<WebView> view;
        std::uint64_t generation;
    };
    // The editing command is a harmless round trip: whether copying is possible does not matter,
    // only that an answer comes back.
    webkit_web_view_can_execute_editing_command(
        view, WEBKIT_EDITING_COMMAND_COPY, nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<Question> question(static_cast<Question*>(data));
            webkit_web_view_can_execute_editing_command_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
            auto v = question->view.lock();
            // An answer counts for the process it was put to. After a restart the generation
            // differs, and an old reply must not clear the question open with the new process.
            if (v && v->engine_ && v->engine_->processGeneration == question->generation) {
                v->engine_->questionSentAt.reset();
            }
        },
        new Question{owner.weakSelf(), processGeneration});
}

// Arms a one-shot deadline for one request. If its id is still in `unanswered` when the time is
// up, the process is ended; an answered request makes the timer do nothing.
void WebView::Engine::watch(std::uint64_t id) {
    struct Watch {
        std::weak_ptr<WebView> view;
        std::uint64_t id;
    };
    g_timeout_add_full(
        G_PRIORITY_DEFAULT, static_cast<guint>(responseSeconds() * 1000),
        +[](gpointer data) -> gboolean {
            auto* watch = static_cast<Watch*>(data);
            auto view = watch->view.lock();
            if (view && view->engine_ && view->engine_->unanswered.contains(watch->id)) {
                view->engine_->endUnresponsive();
            }
            return G_SOURCE_REMOVE;
        },
        new Watch{owner.weakSelf(), id}, [](gpointer data) { delete static_cast<Watch*>(data); });
}

// How long a load into a fresh page may show no progress before it counts as lost: 5 s, or the
// whole limit when that is shorter.
double WebView::Engine::lostLoadSeconds() const { return std::min(responseSeconds(), 5.0); }

// Schedules one lookAtLoad() for this request. That method arms the next look itself when it needs
// one, so the looks form a chain rather than a repeating timer.
void WebView::Engine::watchLoad(std::uint64_t id, double seconds) {
    struct Watch {
        std::weak_ptr<WebView> view;
        std::uint64_t id;
    };
    g_timeout_add_full(
        G_PRIORITY_DEFAULT, static_cast<guint>(std::max(seconds, 0.01) * 1000),
        +[](gpointer data) -> gboolean {
            auto* watch = static_cast<Watch*>(data);
            if (auto view = watch->view.lock(); view && view->engine_) view->engine_->lookAtLoad(watch->id);
            return G_SOURCE_REMOVE;
        },
        new Watch{owner.weakSelf(), id}, [](gpointer data) { delete static_cast<Watch*>(data); });
}

// Decides what becomes of a load that is still pending: wait, send it again, count it as loaded,
// or fail it. With a 10 s limit, a load into a fresh page is looked at after 5 s and sent again if
// its document is not parsed; otherwise it is looked at once more at 10 s and settled. Looks for a
// replaced request fall out at the first test.
void WebView::Engine::lookAtLoad(std::uint64_t id) {
    PendingLoad* pending = owner.pending_.get();
    if (!view || !pending || pending->request != id || !loadStarted || !pending->startedAt || endingUnresponsive) {
        return;
    }
    const gint64 now = g_get_monotonic_time();
    // A question just sent is no sign; one left unanswered for a period may be the end of the process.
    if (questionSentAt && now - *questionSentAt >= static_cast<gint64>(checkPeriod() * 1e6)) {
        // Puts the verdict off by one period, so that a process that is really stuck is dealt with
        // by check() and not taken for a lost or slow load.
        watchLoad(id, checkPeriod());
        return;
    }
    const double ran = static_cast<double>(now - *pending->startedAt) / 1e6;
    // Tested before the overall limit on purpose: with a limit of 3 s both fall due together, and
    // the load should get its resends before it can fail. The resend count keeps this from going
    // on forever.
    if (!pending->documentReady && pending->intoFreshPage && pending->resent < PendingLoad::maxResends &&
        ran >= lostLoadSeconds()) {
        // Seen with loads into a page process just restarted: committed, then neither parsed nor finished.
        ui::uiLog("web: the engine made no progress with the page's document; it goes again");
        owner.resendToEngine(id, true);
        return;
    }
    // Sleeps for just the rest of the limit: after 5 s of 10, another 5 s.
    if (ran < responseSeconds()) {
        watchLoad(id, responseSeconds() - ran);
        return;
    }
    // Whatever the engine still reports of this load belongs to no load of ours.
    replacedLoadMayReport = true;
    if (pending->documentReady) {
        // As a browser shows a page whose picture is slow; the engine goes on loading what is missing.
        ui::uiLog("web: the page's resources are still loading; the page counts as loaded");
        owner.engineFinished(std::nullopt);
        return;
    }
    ui::uiLog("web: the page's document was not ready in time; its load fails");
    // Takes back the advance permission, so a later navigation to the same address is not let
    // through in decide() as if it were this load.
    ownLoads.clear();
    webkit_web_view_stop_loading(view);
    owner.engineFinished(WebError::make(WebError::Code::loadFailed, "the page's document was not ready in time"));
}

// Guards the stretch before WebKit reports a start, which lookAtLoad() does not cover. The wait is
// twice the limit and at least 10 s: a limit of 10 s gives 20 s, a limit of 3 s gives 10 s.
void WebView::Engine::watchStart(std::uint64_t id) {
    const double seconds = std::max(2 * responseSeconds(), 10.0);
    struct Watch {
        std::weak_ptr<WebView> view;
        std::uint64_t id;
    };
    g_timeout_add_full(
        G_PRIORITY_DEFAULT, static_cast<guint>(seconds * 1000),
        +[](gpointer data) -> gboolean {
            auto* watch = static_cast<Watch*>(data);
            auto view = watch->view.lock();
            if (view && view->engine_ && !view->engine_->loadStarted && view->pending_ &&
                view->pending_->request == watch->id) {
                ui::uiLog("web: the engine did not start the page's load in time; it fails");
                // A navigation the engine starts by itself later is not this load: it is asked about.
                view->engine_->ownLoads.clear();
                webkit_web_view_stop_loading(view->engine_->view);
                view->engineFinished(
                    WebError::make(WebError::Code::webContentStopped, "the engine did not start the page's load"));
            }
            return G_SOURCE_REMOVE;
        },
        new Watch{owner.weakSelf(), id}, [](gpointer data) { delete static_cast<Watch*>(data); });
}

// Closes a request and returns true the first time. A late or repeated answer gets false and pays
// nothing, so each oweReply() is matched by one replyPaid().
bool WebView::Engine::answered(std::uint64_t id) {
    if (unanswered.erase(id) == 0) return false;
    engine::replyPaid();
    return true;
}

// Sorts navigations into three kinds: the web view's own loads go ahead at once, a lost own load
// is sent again, and the rest go to the navigation delegate. Response decisions return FALSE,
// which leaves them to WebKit's default.
gboolean WebView::Engine::decide(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    auto* navigationDecision = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* navigation = webkit_navigation_policy_decision_get_navigation_action(navigationDecision);
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(navigation));
    const std::string requested = uri ? uri : "";
    const bool newWindow = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
    // The type has to be OTHER as well, so a link click or form that leads to the same address is
    // still put to the delegate.
    if (const auto own = std::ranges::find(ownLoads, requested);
        !newWindow && own != ownLoads.end() &&
        webkit_navigation_action_get_navigation_type(navigation) == WEBKIT_NAVIGATION_TYPE_OTHER) {
        // Loads sent before it that were not asked about never will be.
        ownLoads.erase(ownLoads.begin(), std::next(own));
        webkit_policy_decision_use(decision);
        return TRUE;
    }
    if (!newWindow && lostOwnLoad(requested)) {
        // The engine asks again about our document's address, after its first answer, for a navigation that
        // fetches the address from the network without the document (seen with views loading together into
        // a page process just restarted). The document goes again instead.
        webkit_policy_decision_ignore(decision);
        // Until the resent load starts, the events of the refused navigation are ignored by
        // loadChanged() and loadFailed().
        loadStarted = false;
        // Posted rather than called here, so the new load does not begin inside WebKit's policy
        // signal. lostOwnLoad() has checked that the request has a value, and the id is copied
        // now, so a load replaced meanwhile can be told apart.
        MainLoop::shared().post([weak = owner.weakSelf(), id = *owner.pending_->request] {
            if (auto v = weak.lock()) v->resendToEngine(id);
        });
        return TRUE;
    }
    NavigationAction action;
    action.requestURL = URL::parse(requested);
    action.navigationType = navigationTypeOf(webkit_navigation_action_get_navigation_type(navigation));
    action.sourceFrame = owner.mainFrameInfo();
    // The engine does not say which frame navigates: every navigation counts as the main frame's, which
    // is the stricter answer for policies that let subframes go.
    if (!newWindow) action.targetFrame = owner.mainFrameInfo();
    // The engine counts every script the host runs (evaluate_javascript) as a user gesture, and the user's
    // input never reaches the page here: a gesture it reports is never the user's.
    action.isUserInitiated = false;
    // The answer may come after this handler has returned, so the decision is kept alive until
    // then. The callback releases that reference and must therefore run exactly once.
    g_object_ref(decision);
    owner.askPolicy(std::move(action), [decision](NavigationActionPolicy policy) {
        if (policy == NavigationActionPolicy::allow) {
            webkit_policy_decision_use(decision);
        } else {
            webkit_policy_decision_ignore(decision);
        }
        g_object_unref(decision);
    });
    // TRUE tells WebKit that the decision is taken care of, even if its answer is still to come.
    return TRUE;
}

// True when the pending load was sent, is not shown yet, and its address comes up again although
// no own load is waiting to be asked about. The empty list is the sign that the first question has
// already been answered.
bool WebView::Engine::lostOwnLoad(const std::string& requested) const {
    const PendingLoad* pending = owner.pending_.get();
    if (!pending || !pending->request || pending->shown || !ownLoads.empty()) return false;
    return requested == pending->engineAddress();
}

// Follows a load through WebKit's stages. A start sets the clock that lookAtLoad() measures from,
// a commit makes the document the shown one, and a finish completes the load.
void WebView::Engine::loadChanged(WebKitLoadEvent event) {
    PendingLoad* pending = owner.pending_.get();
    if (event == WEBKIT_LOAD_STARTED) {
        loadStarted = true;
        pageLive = true;
        startChecks();
        // A pending load without a request has not been sent to the engine yet, so this start
        // belongs to another navigation and must not start its clock.
        if (pending && pending->request) {
            pending->startedAt = g_get_monotonic_time();
            // A fresh page gets its first look early, in time for a resend; other loads are first
            // looked at when the full limit is up.
            watchLoad(*pending->request, pending->intoFreshPage ? lostLoadSeconds() : responseSeconds());
        }
    }
    // Any page of the shared process that commits shows that it runs.
    if (event == WEBKIT_LOAD_COMMITTED) engine::pageCommitted(view);
    // Without a start seen since the load was sent, the event is left over from an earlier load
    // and must not complete this one.
    if (!pending || !loadStarted) return;
    if (event == WEBKIT_LOAD_COMMITTED) owner.loadCommitted();
    // A finish is ignored once progressDropped is set, as pageReport() does with the parsed
    // signal.
    if (event == WEBKIT_LOAD_FINISHED && !pending->progressDropped) owner.engineFinished(std::nullopt);
}

// Ends the pending load with WebKit's error, keeping a cancellation apart from a real failure
// through its code.
void WebView::Engine::loadFailed(const GError* error) {
    const bool cancelled = g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED);
    // The flag is used up by one cancellation, so a later one counts against the current load
    // again.
    if (cancelled && replacedLoadMayReport) {
        // The replaced load's: its start may have come after the replacing load was sent, too.
        replacedLoadMayReport = false;
        return;
    }
    // While terminated() is running, a failure reported here is skipped: the owner is about to get
    // the more precise reason why the process ended.
    if (!owner.pending_ || !loadStarted || processEnded) return;
    owner.engineFinished(WebError::make(cancelled ? WebError::Code::cancelled : WebError::Code::loadFailed,
                                        std::string("the page did not load: ") + error->message));
}

// Resets everything tied to the ended process before telling the owner, so that no old question,
// flag or load permission carries over to the next process.
void WebView::Engine::terminated(WebKitWebProcessTerminationReason reason) {
    processEnded = true;
    pageGone = true;
    // The engine forgets the loads the ended process had.
    ownLoads.clear();
    replacedLoadMayReport = false;
    pageLive = false;
    questionSentAt.reset();
    unresponsiveSince.reset();
    // Makes answers to questions put to the old process recognisable as stale in check().
    ++processGeneration;
    engine::pageProcessEnded(view);
    const bool memory = reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT;
    // Has to be read before endingUnresponsive is cleared below. An ending through the API that
    // this view did not ask for counts as webContentStopped, not as a time limit.
    const bool byUs = reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API && endingUnresponsive;
    endingUnresponsive = false;
    const WebError error = WebError::make(
        memory ? WebError::Code::javaScriptMemoryLimitExceeded
               : (byUs ? WebError::Code::javaScriptTimeLimitExceeded : WebError::Code::webContentStopped),
        memory ? "the page's process went past the engine's memory limit and was ended"
               : (byUs ? "the page's process did not answer in time and was ended"
                       : "the page's process ended (it crashed or was killed)"));
    // processEnded stays set during this call, so load-failed signals arriving meanwhile do not
    // report a second failure.
    owner.pageProcessEnded(error);
    processEnded = false;
}

// Hands a page's message to the owner as JSON. A body that cannot be converted is dropped and
// reported as a script error, so the handler is not called with half a message.
void WebView::Engine::message(const std::string& name, JSCValue* value) {
    auto body = script::jsonOfPageValue(value);
    if (!body) {
        owner.reportScriptError(WebError::make(WebError::Code::javaScriptResultTypeIsUnsupported,
                                               "a message to " + name + " was not JSON and was dropped"));
        return;
    }
    owner.deliverMessage(ScriptMessage{name, std::move(*body), owner.mainFrameInfo()});
}

// Receives what the prelude posts: the parsed signal, an uncaught error or a console line, told
// apart by the member present. Anything that is not a JSON object is ignored.
void WebView::Engine::pageReport(JSCValue* value) {
    const auto body = script::jsonOfPageValue(value);
    if (!body || !body->ifObject()) return;
    if (body->find("ready")) {
        // Only the shown document's: the one before may still speak until the engine commits the next.
        PendingLoad* pending = owner.pending_.get();
        if (pending && pending->shown && loadStarted && !pending->progressDropped) pending->documentReady = true;
        return;
    }
    if (const JsonValue* error = body->find("error")) {
        // Errors that come in while an evaluation is counted in `evaluating` are not reported from
        // here.
        if (evaluating > 0) return;
        owner.reportScriptError(
            WebError::make(WebError::Code::javaScriptExceptionOccurred, error->asString().value_or("error")));
        return;
    }
    // Without a handler the line is dropped before any lookup, so a chatty page costs little.
    if (!owner.consoleHandler_) return;
    static const std::map<std::string, ConsoleLevel, std::less<>> levels{{"log", ConsoleLevel::log},
                                                                         {"info", ConsoleLevel::info},
                                                                         {"warn", ConsoleLevel::warn},
                                                                         {"error", ConsoleLevel::error},
                                                                         {"debug", ConsoleLevel::debug}};
    const auto found = levels.find((*body)["console"].asString().value_or(""));
    // A level outside these five is dropped rather than passed on as some default.
    if (found == levels.end()) return;
    owner.consoleHandler_(found->second, (*body)["text"].asString().value_or(""));
}

}  // namespace qor::platform::web
