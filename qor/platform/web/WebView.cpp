#include "qor/platform/web/WebView.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <deque>
#include <map>
#include <set>
#include <utility>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "qor/platform/device/Screen.h"
#include "qor/platform/runtime/MainLoop.h"
#include "qor/platform/ui/Image.h"
#include "qor/platform/ui/Layer.h"
#include "qor/platform/ui/ScrollView.h"
#include "qor/platform/ui/UiLog.h"
#include "qor/platform/script/PageValue.h"
#include "qor/platform/web/CreativeProxy.h"
#include "qor/platform/web/PrivateNetworkRules.h"
#include "qor/platform/web/WebEngine.h"

namespace qor::platform::web {

namespace {

void onMain(std::function<void()> job) { MainLoop::shared().post(std::move(job)); }

// Per document: a broken creative throwing from a timer would otherwise fill the log.
constexpr std::size_t maxLoggedScriptErrors = 20;
// A document the engine keeps losing is given up on: the engine is failing, not racing.
constexpr int maxResends = 2;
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

std::string describe(const std::optional<URL>& url) { return url ? url->absoluteString() : "(no URL)"; }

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

// Straight RGBA from cairo's premultiplied native-endian ARGB, `scale` pixels a point.
std::shared_ptr<const ui::Image> imageOf(cairo_surface_t* surface, int scale) {
    if (!surface || cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) return nullptr;
    cairo_surface_t* image = cairo_surface_map_to_image(surface, nullptr);
    const int width = cairo_image_surface_get_width(image);
    const int height = cairo_image_surface_get_height(image);
    const int stride = cairo_image_surface_get_stride(image);
    const unsigned char* data = cairo_image_surface_get_data(image);
    std::shared_ptr<const ui::Image> result;
    if (data && width > 0 && height > 0 && cairo_image_surface_get_format(image) == CAIRO_FORMAT_ARGB32) {
        std::vector<std::uint8_t> rgba(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
        for (int y = 0; y < height; ++y) {
            const auto* row = reinterpret_cast<const std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
            for (int x = 0; x < width; ++x) {
                const std::uint32_t p = row[x];
                const unsigned a = p >> 24;
                auto straight = [a](unsigned c) { return static_cast<std::uint8_t>(a ? std::min(255u, (c * 255 + a / 2) / a) : 0); };
                std::uint8_t* out = &rgba[(static_cast<std::size_t>(y) * width + x) * 4];
                out[0] = straight((p >> 16) & 0xff);
                out[1] = straight((p >> 8) & 0xff);
                out[2] = straight(p & 0xff);
                out[3] = static_cast<std::uint8_t>(a);
            }
        }
        result = ui::Image::fromPixels(width, height, std::move(rgba), scale > 0 ? scale : 1);
    }
    cairo_surface_unmap_image(surface, image);
    return result;
}

}  // namespace

// The load in progress: asking the policy, then maybe waiting for the shared page process to run (another view's
// load starts it), then in the engine (shown once committed), then maybe waiting for completeLoad when completion
// is manual.
struct WebView::PendingLoad {
    Navigation navigation;
    std::string html;
    std::optional<URL> baseURL;
    bool shown = false;
    // The engine request for it, while one is owed.
    std::optional<std::uint64_t> request;
    // The engine is done; manual completion waits.
    bool engineDone = false;
    // Allowed, waiting for the engine's private-network rules before it goes to the engine.
    bool awaitingRules = false;
    // Times the document went to the engine again because the engine had lost it.
    int resent = 0;

    // The address the engine loads the document at, as the engine spells it in its questions.
    std::string engineAddress() const { return baseURL ? baseURL->absoluteString() : "about:blank"; }
    // The view's address once the document shows.
    std::optional<URL> shownAddress() const { return baseURL ? baseURL : URL::parse("about:blank"); }
};

// The engine's side of one web view: its WebKitWebView in an offscreen window, and the replies it owes.
struct WebView::Engine {
    WebView& owner;
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    WebKitUserContentManager* content = nullptr;
    std::map<std::string, gulong, std::less<>> messageSignals;
    // Engine requests (loads, scripts) not answered yet, by serial; the watchdog ends a process that sits on one.
    std::set<std::uint64_t> unanswered;
    std::uint64_t nextRequest = 1;
    // The addresses of our own loads sent and not asked about yet, oldest first: each was allowed already, and
    // the engine's question about it is answered without asking again. A load replaced at once is asked about
    // too, after the replacing one was sent.
    std::deque<std::string> ownLoads;
    // A load in the engine was replaced or stopped: the cancellation the engine reports for it may still come,
    // after the next load was sent. Until that load is shown.
    bool replacedLoadMayReport = false;
    // The load the engine works on for the pending navigation has started (earlier failures belong to others).
    bool loadStarted = false;
    bool processEnded = false;
    // The page's process ended and no load went to the engine since: a script has no page to run in.
    bool pageGone = false;
    // Evaluations in flight: the page's own error report of their exceptions would repeat the evaluation's.
    int evaluating = 0;
    // The web view ends the process because it stopped answering.
    bool endingUnresponsive = false;
    // The private-network rules are in the content manager.
    bool rulesAdded = false;
    // The configuration's allow list, read once; the creative proxy lets these through while the view lives.
    std::vector<privateNetwork::AllowedHost> allowed;
    CreativeProxy* proxy = nullptr;

    // The responsiveness check, while a page is shown: a repeating timer sends the page's process a question
    // it answers on its main thread (whether it could copy: no script, nothing the page sees) and ends a
    // process that leaves it unanswered, or that the engine flags unresponsive, for the response limit.
    guint checkTimer = 0;
    bool pageShown = false;
    std::optional<gint64> questionSentAt;
    std::optional<gint64> unresponsiveSince;
    // Answers to questions sent before the process last ended are not this process's.
    std::uint64_t processGeneration = 0;

    explicit Engine(WebView& view) : owner(view) {}
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    ~Engine() {
        if (proxy) proxy->disallow(allowed);
        for (std::uint64_t i = 0; i < unanswered.size(); ++i) engine::replyPaid();
        if (checkTimer) g_source_remove(checkTimer);
        if (!view) return;
        g_signal_handlers_disconnect_by_data(view, this);
        g_signal_handlers_disconnect_by_data(content, this);
        webkit_web_view_stop_loading(view);
        engine::forgetView(view);
        gtk_widget_destroy(window);
        g_object_unref(content);
    }

    bool make(std::string& error) {
        auto started = engine::start();
        if (!started) {
            error = started.error();
            return false;
        }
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
        content = webkit_user_content_manager_new();
        view = WEBKIT_WEB_VIEW(engine::makeView(owner.configuration_.websiteDataStore == WebsiteDataStore::nonPersistent, content));
        WebKitSettings* settings = webkit_web_view_get_settings(view);
        webkit_settings_set_javascript_can_open_windows_automatically(
            settings, owner.configuration_.javaScriptCanOpenWindowsAutomatically);
        webkit_settings_set_media_playback_requires_user_gesture(
            settings, owner.configuration_.mediaTypesRequiringUserActionForPlayback != AudiovisualMediaTypes::none);
        webkit_settings_set_enable_developer_extras(settings, FALSE);
        webkit_settings_set_enable_write_console_messages_to_stdout(settings, FALSE);
        webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
        applyOpacity();

        addScript(subframeGuard, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES);
        // The page sees the platform's screen, not the private display's.
        std::string prelude = pagePrelude;
        const Screen screen = Screen::main();
        for (auto [key, number] : {std::pair{std::string("__SCREEN_WIDTH__"), screen.width},
                                   std::pair{std::string("__SCREEN_HEIGHT__"), screen.height}}) {
            const double value = std::isfinite(number) ? std::clamp(number, 0.0, 1e6) : 0.0;
            prelude.replace(prelude.find(key), key.size(), std::to_string(static_cast<long long>(std::lround(value))));
        }
        addScript(prelude.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME);
        g_signal_connect(content, "script-message-received::__qorPage", G_CALLBACK(+[](WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
                             static_cast<Engine*>(data)->pageReport(webkit_javascript_result_get_js_value(result));
                         }),
                         this);
        webkit_user_content_manager_register_script_message_handler(content, pageHandler);
        for (const std::string& name : owner.userContentController().handlerNames()) addHandler(name);

        g_signal_connect(view, "decide-policy", G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data) -> gboolean {
                             return static_cast<Engine*>(data)->decide(decision, type);
                         }),
                         this);
        g_signal_connect(view, "create", G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction*, gpointer) -> GtkWidget* {
                             return nullptr;  // no second window: an allowed window.open was answered by the policy
                         }),
                         this);
        g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                             static_cast<Engine*>(data)->loadChanged(event);
                         }),
                         this);
        g_signal_connect(view, "load-failed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent, char*, GError* error, gpointer data) -> gboolean {
                             static_cast<Engine*>(data)->loadFailed(error);
                             return TRUE;
                         }),
                         this);
        g_signal_connect(view, "web-process-terminated", G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
                             static_cast<Engine*>(data)->terminated(reason);
                         }),
                         this);
        g_signal_connect(view, "notify::is-web-process-responsive", G_CALLBACK(+[](GObject* object, GParamSpec*, gpointer data) {
                             auto* e = static_cast<Engine*>(data);
                             if (webkit_web_view_get_is_web_process_responsive(WEBKIT_WEB_VIEW(object))) {
                                 e->unresponsiveSince.reset();
                             } else if (!e->unresponsiveSince) {
                                 e->unresponsiveSince = g_get_monotonic_time();
                             }
                         }),
                         this);
        // A script dialog (alert, confirm, prompt) would wait for a user nobody is: answer it at once.
        g_signal_connect(view, "script-dialog", G_CALLBACK(+[](WebKitWebView*, WebKitScriptDialog*, gpointer) -> gboolean { return TRUE; }), this);

        window = gtk_offscreen_window_new();
        gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
        resize();
        gtk_widget_show_all(window);
        return true;
    }

    // The content manager keeps its own reference.
    void addScript(const char* source, WebKitUserContentInjectedFrames frames) {
        WebKitUserScript* script =
            webkit_user_script_new(source, frames, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(content, script);
        webkit_user_script_unref(script);
    }

    void applyOpacity() {
        if (!view) return;
        const GdkRGBA clear{0, 0, 0, 0};
        const GdkRGBA white{1, 1, 1, 1};
        webkit_web_view_set_background_color(view, owner.opaque_ ? &white : &clear);
    }

    void resize() {
        if (!view) return;
        const ui::Size size = owner.bounds().size;
        const int width = std::max(1, static_cast<int>(std::lround(std::clamp(size.width, 0.0, 16384.0))));
        const int height = std::max(1, static_cast<int>(std::lround(std::clamp(size.height, 0.0, 16384.0))));
        gtk_widget_set_size_request(GTK_WIDGET(view), width, height);
        gtk_window_resize(GTK_WINDOW(window), width, height);
        GtkAllocation allocation{0, 0, width, height};
        gtk_widget_size_allocate(window, &allocation);
    }

    void addHandler(const std::string& name) {
        if (name == pageHandler || messageSignals.contains(name)) return;
        struct Closure {
            Engine* engine;
            std::string name;
        };
        const std::string signal = "script-message-received::" + name;
        const gulong id = g_signal_connect_data(
            content, signal.c_str(), G_CALLBACK(+[](WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
                auto* closure = static_cast<Closure*>(data);
                closure->engine->message(closure->name, webkit_javascript_result_get_js_value(result));
            }),
            new Closure{this, name}, [](gpointer data, GClosure*) { delete static_cast<Closure*>(data); }, GConnectFlags{});
        if (webkit_user_content_manager_register_script_message_handler(content, name.c_str())) {
            messageSignals.emplace(name, id);
        } else {
            g_signal_handler_disconnect(content, id);
        }
    }

    void removeHandler(const std::string& name) {
        const auto it = messageSignals.find(name);
        if (it == messageSignals.end()) return;
        webkit_user_content_manager_unregister_script_message_handler(content, name.c_str());
        g_signal_handler_disconnect(content, it->second);
        messageSignals.erase(it);
    }

    // ---- replies owed, and the watchdog ----

    // An engine request the main thread now waits for; `watch` starts its watchdog at once (a load's starts
    // when the engine starts it, so a page process being launched is not counted as the page's stall;
    // watchStart bounds the wait for that start).
    std::uint64_t request(bool watch) {
        const std::uint64_t id = nextRequest++;
        unanswered.insert(id);
        engine::oweReply();
        if (watch) this->watch(id);
        return id;
    }

    double responseSeconds() const { return std::clamp(owner.configuration_.pageResponseSeconds, 0.01, 86400.0); }

    void endUnresponsive() {
        if (endingUnresponsive || !view) return;
        ui::uiLog("web: the page's process did not answer in time; ending it");
        endingUnresponsive = true;
        webkit_web_view_terminate_web_process(view);
    }

    // A quarter of the limit, at most a second: a stuck page is ended at most that long after the limit.
    void startChecks() {
        if (checkTimer) return;
        const double period = std::clamp(responseSeconds() / 4, 0.01, 1.0);
        checkTimer = g_timeout_add_full(
            G_PRIORITY_DEFAULT, static_cast<guint>(period * 1000), +[](gpointer data) -> gboolean {
                static_cast<Engine*>(data)->check();
                return G_SOURCE_CONTINUE;
            },
            this, nullptr);
    }

    void check() {
        if (!view || !pageShown || endingUnresponsive) return;
        const gint64 now = g_get_monotonic_time();
        const auto limit = static_cast<gint64>(responseSeconds() * 1e6);
        if ((questionSentAt && now - *questionSentAt >= limit) || (unresponsiveSince && now - *unresponsiveSince >= limit)) {
            endUnresponsive();
            return;
        }
        if (questionSentAt) return;
        questionSentAt = now;
        struct Question {
            std::weak_ptr<WebView> view;
            std::uint64_t generation;
        };
        webkit_web_view_can_execute_editing_command(
            view, WEBKIT_EDITING_COMMAND_COPY, nullptr,
            +[](GObject* source, GAsyncResult* result, gpointer data) {
                std::unique_ptr<Question> question(static_cast<Question*>(data));
                webkit_web_view_can_execute_editing_command_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
                auto v = question->view.lock();
                if (v && v->engine_ && v->engine_->processGeneration == question->generation) {
                    v->engine_->questionSentAt.reset();
                }
            },
            new Question{owner.weakSelf(), processGeneration});
    }

    void watch(std::uint64_t id) {
        struct Watch {
            std::weak_ptr<WebView> view;
            std::uint64_t id;
        };
        g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(responseSeconds() * 1000), +[](gpointer data) -> gboolean {
                auto* watch = static_cast<Watch*>(data);
                auto view = watch->view.lock();
                if (view && view->engine_ && view->engine_->unanswered.contains(watch->id)) {
                    view->engine_->endUnresponsive();
                }
                return G_SOURCE_REMOVE;
            },
            new Watch{owner.weakSelf(), id}, [](gpointer data) { delete static_cast<Watch*>(data); });
    }

    // A load the engine has not started by twice the response limit (at least 10 s: the page's process may have
    // to start first) is failed here: the engine can end the page's process for a reason it tells nobody (its
    // network process refuses a message of the page), start the page afresh in a new process and forget the
    // load, and a view would wait for it for ever. The process is not ended: it may serve other views well.
    void watchStart(std::uint64_t id) {
        const double seconds = std::max(2 * responseSeconds(), 10.0);
        struct Watch {
            std::weak_ptr<WebView> view;
            std::uint64_t id;
        };
        g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(seconds * 1000), +[](gpointer data) -> gboolean {
                auto* watch = static_cast<Watch*>(data);
                auto view = watch->view.lock();
                if (view && view->engine_ && !view->engine_->loadStarted && view->pending_ &&
                    view->pending_->request == watch->id) {
                    ui::uiLog("web: the engine did not start the page's load in time; it fails");
                    // A navigation the engine starts by itself later is not this load: it is asked about.
                    view->engine_->ownLoads.clear();
                    webkit_web_view_stop_loading(view->engine_->view);
                    view->engineFinished(WebError::make(WebError::Code::webContentStopped,
                                                        "the engine did not start the page's load"));
                }
                return G_SOURCE_REMOVE;
            },
            new Watch{owner.weakSelf(), id}, [](gpointer data) { delete static_cast<Watch*>(data); });
    }

    // Whether the request was still owed.
    bool answered(std::uint64_t id) {
        if (unanswered.erase(id) == 0) return false;
        engine::replyPaid();
        return true;
    }

    // ---- engine callbacks ----

    gboolean decide(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
        if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
        auto* navigationDecision = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
        WebKitNavigationAction* navigation = webkit_navigation_policy_decision_get_navigation_action(navigationDecision);
        const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(navigation));
        const std::string requested = uri ? uri : "";
        const bool newWindow = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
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
            loadStarted = false;
            onMain([weak = owner.weakSelf(), id = *owner.pending_->request] {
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
        g_object_ref(decision);
        owner.askPolicy(std::move(action), [decision](NavigationActionPolicy policy) {
            if (policy == NavigationActionPolicy::allow) {
                webkit_policy_decision_use(decision);
            } else {
                webkit_policy_decision_ignore(decision);
            }
            g_object_unref(decision);
        });
        return TRUE;
    }

    // A main-frame navigation to the address of our pending document, after the engine was given the document
    // and before it showed it.
    bool lostOwnLoad(const std::string& requested) const {
        const PendingLoad* pending = owner.pending_.get();
        if (!pending || !pending->request || pending->shown || !ownLoads.empty()) return false;
        return requested == pending->engineAddress();
    }

    void loadChanged(WebKitLoadEvent event) {
        PendingLoad* pending = owner.pending_.get();
        if (event == WEBKIT_LOAD_STARTED) {
            loadStarted = true;
            if (pending && pending->request) watch(*pending->request);
        }
        // Any page of the shared process that commits shows that it runs.
        if (event == WEBKIT_LOAD_COMMITTED) engine::pageCommitted(view);
        if (!pending || !loadStarted) return;
        if (event == WEBKIT_LOAD_COMMITTED) owner.loadCommitted();
        if (event == WEBKIT_LOAD_FINISHED) owner.engineFinished(std::nullopt);
    }

    void loadFailed(const GError* error) {
        const bool cancelled = g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED);
        if (cancelled && replacedLoadMayReport) {
            // The replaced load's: its start may have come after the replacing load was sent, too.
            replacedLoadMayReport = false;
            return;
        }
        if (!owner.pending_ || !loadStarted || processEnded) return;
        owner.engineFinished(WebError::make(cancelled ? WebError::Code::cancelled : WebError::Code::loadFailed,
                                            std::string("the page did not load: ") + error->message));
    }

    void terminated(WebKitWebProcessTerminationReason reason) {
        processEnded = true;
        pageGone = true;
        // The engine forgets the loads the ended process had.
        ownLoads.clear();
        replacedLoadMayReport = false;
        pageShown = false;
        questionSentAt.reset();
        unresponsiveSince.reset();
        ++processGeneration;
        engine::pageProcessEnded(view);
        const bool memory = reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT;
        const bool byUs = reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API && endingUnresponsive;
        endingUnresponsive = false;
        const WebError error = WebError::make(
            memory ? WebError::Code::javaScriptMemoryLimitExceeded
                   : (byUs ? WebError::Code::javaScriptTimeLimitExceeded : WebError::Code::webContentStopped),
            memory ? "the page's process went past the engine's memory limit and was ended"
                   : (byUs ? "the page's process did not answer in time and was ended"
                           : "the page's process ended (it crashed or was killed)"));
        owner.pageProcessEnded(error);
        processEnded = false;
    }

    void message(const std::string& name, JSCValue* value) {
        auto body = script::jsonOfPageValue(value);
        if (!body) {
            owner.reportScriptError(WebError::make(WebError::Code::javaScriptResultTypeIsUnsupported,
                                                   "a message to " + name + " was not JSON and was dropped"));
            return;
        }
        owner.deliverMessage(ScriptMessage{name, std::move(*body), owner.mainFrameInfo()});
    }

    void pageReport(JSCValue* value) {
        const auto body = script::jsonOfPageValue(value);
        if (!body || !body->ifObject()) return;
        if (const JsonValue* error = body->find("error")) {
            if (evaluating > 0) return;
            owner.reportScriptError(
                WebError::make(WebError::Code::javaScriptExceptionOccurred, error->asString().value_or("error")));
            return;
        }
        if (!owner.consoleHandler_) return;
        static const std::map<std::string, ConsoleLevel, std::less<>> levels{{"log", ConsoleLevel::log},
                                                                           {"info", ConsoleLevel::info},
                                                                           {"warn", ConsoleLevel::warn},
                                                                           {"error", ConsoleLevel::error},
                                                                           {"debug", ConsoleLevel::debug}};
        const auto found = levels.find((*body)["console"].asString().value_or(""));
        if (found == levels.end()) return;
        owner.consoleHandler_(found->second, (*body)["text"].asString().value_or(""));
    }
};

namespace {
std::atomic<double> gDefaultPageResponseSeconds{10.0};
}  // namespace

double defaultPageResponseSeconds() { return gDefaultPageResponseSeconds.load(); }
void setDefaultPageResponseSeconds(double seconds) { gDefaultPageResponseSeconds.store(seconds); }

WebView::WebView(const ui::Rect& frame, WebViewConfiguration configuration)
    : View(frame), configuration_(std::move(configuration)) {
    if (!configuration_.userContentController) {
        configuration_.userContentController = std::make_shared<UserContentController>();
    }
    scrollView_ = std::make_shared<ui::ScrollView>(bounds());
    scrollView_->setAutoresizingMask(ui::AutoresizingMask::flexibleWidth | ui::AutoresizingMask::flexibleHeight);
    addSubview(scrollView_);
    controllerObserver_ = configuration_.userContentController->addObserver([this](const std::string& name, bool added) {
        if (!engine_ || !engine_->view) return;
        if (added) {
            engine_->addHandler(name);
        } else {
            engine_->removeHandler(name);
        }
    });
}

WebView::~WebView() {
    configuration_.userContentController->removeObserver(controllerObserver_);
    pending_.reset();
    engine_.reset();
}

std::weak_ptr<WebView> WebView::weakSelf() {
    return std::static_pointer_cast<WebView>(weak_from_this().lock());
}

WebView::Engine* WebView::engine() {
    if (engineDisabled_) return nullptr;
    if (engine_) return engine_->view ? engine_.get() : nullptr;
    engine_ = std::make_unique<Engine>(*this);
    std::string error;
    if (!engine_->make(error)) {
        ui::uiLog("web: the browser engine could not start: " + error);
        return nullptr;
    }
    return engine_.get();
}

void WebView::setOpaque(bool opaque) {
    opaque_ = opaque;
    if (engine_) engine_->applyOpacity();
}

void WebView::boundsSizeDidChange(ui::Size oldSize) {
    View::boundsSizeDidChange(oldSize);
    if (engine_) engine_->resize();
}

FrameInfo WebView::mainFrameInfo() const { return FrameInfo{true, url_, SecurityOrigin::of(url_)}; }

// ---- loading ------------------------------------------------------------------------------------------------

Navigation WebView::loadHTMLString(std::string html, std::optional<URL> baseURL) {
    loadedDocuments_.push_back({html, baseURL});
    cancelPendingLoad();
    const Navigation navigation{nextNavigationId_++};
    pending_ = std::make_unique<PendingLoad>(PendingLoad{navigation, std::move(html), std::move(baseURL)});
    onMain([weak = weakSelf(), id = navigation.id] {
        auto view = weak.lock();
        if (!view || !view->pending_ || view->pending_->navigation.id != id) return;
        view->askPolicy(view->mainFrameAction(view->pending_->baseURL), [weak, id](NavigationActionPolicy policy) {
            if (auto v = weak.lock()) v->startLoad(id, policy);
        });
    });
    return navigation;
}

NavigationAction WebView::mainFrameAction(const std::optional<URL>& url) const {
    NavigationAction action;
    action.requestURL = url ? url : URL::parse("about:blank");
    action.navigationType = NavigationType::other;
    const FrameInfo current = mainFrameInfo();
    action.sourceFrame = current;
    action.targetFrame = current;
    action.isUserInitiated = false;
    return action;
}

std::size_t WebView::askPolicy(NavigationAction action, std::function<void(NavigationActionPolicy)> then) {
    const std::size_t record = policies_.size();
    policies_.push_back({action, std::nullopt});
    const std::string subject = describe(action.requestURL);
    auto weak = weakSelf();
    // An engine decision must be answered even when the web view goes first.
    auto answer = std::make_shared<std::function<void(NavigationActionPolicy)>>(std::move(then));
    PolicyDecisionHandler handler(
        [weak, record, answer](NavigationActionPolicy policy) {
            onMain([weak, record, answer, policy] {
                if (auto view = weak.lock()) {
                    view->policyAnswered(record, policy, *answer);
                } else if (*answer) {
                    (*answer)(NavigationActionPolicy::cancel);
                }
            });
        },
        [weak, subject](NavigationActionPolicy policy) {
            onMain([weak, subject, policy] {
                if (auto view = weak.lock()) {
                    view->recordProgrammingError("the navigation policy for " + subject + " was answered again (" +
                                                 toString(policy) + ") after its first answer");
                }
            });
        },
        [weak, record, answer, subject] {
            onMain([weak, record, answer, subject] {
                if (auto view = weak.lock()) {
                    view->recordProgrammingError("the navigation policy for " + subject +
                                                 " was never answered; it counts as cancelled");
                    view->policyAnswered(record, NavigationActionPolicy::cancel, *answer);
                } else if (*answer) {
                    (*answer)(NavigationActionPolicy::cancel);
                }
            });
        });
    if (auto delegate = navigationDelegate()) {
        delegate->decidePolicyFor(*this, action, std::move(handler));
    } else {
        handler(NavigationActionPolicy::allow);
    }
    return record;
}

void WebView::policyAnswered(std::size_t record, NavigationActionPolicy policy,
                             const std::function<void(NavigationActionPolicy)>& then) {
    if (record < policies_.size()) policies_[record].policy = policy;
    if (then) then(policy);
}

void WebView::recordProgrammingError(std::string text) {
    ui::uiLog("web: programming error: " + text);
    programmingErrors_.push_back(std::move(text));
}

void WebView::startLoad(std::uint64_t navigationId, NavigationActionPolicy policy) {
    if (!pending_ || pending_->navigation.id != navigationId || pending_->shown || pending_->request ||
        pending_->awaitingRules) {
        return;
    }
    if (policy == NavigationActionPolicy::cancel) {
        const Navigation navigation = pending_->navigation;
        pending_.reset();
        if (auto delegate = navigationDelegate()) {
            delegate->didFailProvisionalNavigation(
                *this, navigation,
                WebError::make(WebError::Code::frameLoadInterruptedByPolicyChange,
                               "the navigation policy cancelled the load"));
        }
        return;
    }
    Engine* e = engine();
    if (!e) {
        // Without an engine the document counts as shown at once; it finishes as completion says.
        pending_->shown = true;
        url_ = pending_->shownAddress();
        loggedScriptErrors_ = 0;
        if (engineDisabled_) {
            if (loadCompletion_ == LoadCompletion::automatic) {
                onMain([weak = weakSelf(), navigationId] {
                    if (auto view = weak.lock()) view->finishLoad(navigationId, std::nullopt);
                });
            }
        } else {
            pending_->engineDone = true;
            finishLoad(navigationId, WebError::make(WebError::Code::webContentStopped, "the browser engine could not start"));
        }
        return;
    }
    if (!e->rulesAdded) {
        // Nothing of the page may load before the rules are in place.
        pending_->awaitingRules = true;
        engine::withPrivateNetworkFilter(e->allowed, [weak = weakSelf(), navigationId](void* filter) {
            if (auto view = weak.lock()) view->privateNetworkRulesSettled(navigationId, filter);
        });
        return;
    }
    sendLoad();
}

void WebView::privateNetworkRulesSettled(std::uint64_t navigationId, void* filter) {
    if (!engine_ || !engine_->view) return;
    if (filter && !engine_->rulesAdded) {
        webkit_user_content_manager_add_filter(engine_->content, static_cast<WebKitUserContentFilter*>(filter));
        engine_->rulesAdded = true;
    }
    if (!pending_ || pending_->navigation.id != navigationId || !pending_->awaitingRules) return;
    pending_->awaitingRules = false;
    if (!filter) {
        pending_->engineDone = true;
        finishLoad(navigationId, WebError::make(WebError::Code::webContentStopped,
                                                "the engine could not set up its private-network rules"));
        return;
    }
    sendLoad();
}

void WebView::sendLoad() {
    engine::joinWhenRunning(engine_->view, [weak = weakSelf(), id = pending_->navigation.id] {
        auto view = weak.lock();
        if (!view || !view->engine_ || !view->engine_->view || !view->pending_ || view->pending_->navigation.id != id ||
            view->pending_->request) {
            return false;
        }
        view->sendToEngine();
        return true;
    });
}

void WebView::sendToEngine() {
    Engine* e = engine_.get();
    const std::string base = pending_->engineAddress();
    e->ownLoads.push_back(base);
    // Loads the engine never asks about must not pile up.
    if (e->ownLoads.size() > 8) e->ownLoads.pop_front();
    e->loadStarted = false;
    e->pageGone = false;
    pending_->request = e->request(false);
    e->watchStart(*pending_->request);
    webkit_web_view_load_html(e->view, pending_->html.c_str(), pending_->baseURL ? base.c_str() : nullptr);
}

void WebView::resendToEngine(std::uint64_t request) {
    if (!engine_ || !engine_->view || !pending_ || pending_->request != request || pending_->shown) return;
    if (pending_->resent >= maxResends) {
        engineFinished(WebError::make(WebError::Code::webContentStopped,
                                      "the engine lost the page's document again and again"));
        return;
    }
    ++pending_->resent;
    engine_->answered(request);
    pending_->request.reset();
    sendToEngine();
}

void WebView::loadCommitted() {
    if (engine_) {
        engine_->replacedLoadMayReport = false;
        engine_->pageShown = true;
        engine_->startChecks();
    }
    if (!pending_ || pending_->shown) return;
    pending_->shown = true;
    url_ = pending_->shownAddress();
    loggedScriptErrors_ = 0;
}

void WebView::engineFinished(std::optional<WebError> failure) {
    if (!pending_ || !pending_->request) return;
    if (engine_) engine_->answered(*pending_->request);
    if (engine_ && engine_->view) engine::loadEnded(engine_->view);
    pending_->request.reset();
    pending_->engineDone = true;
    if (failure || loadCompletion_ == LoadCompletion::automatic) finishLoad(pending_->navigation.id, std::move(failure));
}

void WebView::finishLoad(std::uint64_t navigationId, std::optional<WebError> failure) {
    if (!pending_ || pending_->navigation.id != navigationId) return;
    const Navigation navigation = pending_->navigation;
    const bool shown = pending_->shown;
    if (pending_->request && engine_) engine_->answered(*pending_->request);
    pending_.reset();
    if (engine_ && engine_->view) engine::loadEnded(engine_->view);
    if (!failure) refreshContents();
    auto delegate = navigationDelegate();
    if (!delegate) return;
    if (failure && !shown) {
        delegate->didFailProvisionalNavigation(*this, navigation, *failure);
    } else if (failure) {
        delegate->didFail(*this, navigation, *failure);
    } else {
        delegate->didFinish(*this, navigation);
    }
}

void WebView::cancelPendingLoad() {
    if (!pending_) return;
    const Navigation navigation = pending_->navigation;
    const bool shown = pending_->shown;
    const bool inEngine = pending_->request.has_value();
    if (inEngine && engine_) engine_->answered(*pending_->request);
    pending_.reset();
    if (engine_ && engine_->view) engine::loadEnded(engine_->view);
    if (inEngine && engine_ && engine_->view) {
        engine_->replacedLoadMayReport = true;
        webkit_web_view_stop_loading(engine_->view);
    }
    onMain([weak = weakSelf(), navigation, shown] {
        auto view = weak.lock();
        if (!view) return;
        auto delegate = view->navigationDelegate();
        if (!delegate) return;
        const WebError error = WebError::make(WebError::Code::cancelled, "the load was stopped before it finished");
        if (shown) {
            delegate->didFail(*view, navigation, error);
        } else {
            delegate->didFailProvisionalNavigation(*view, navigation, error);
        }
    });
}

void WebView::pageProcessEnded(const WebError& error) {
    ui::uiLog("web: " + error.message);
    if (engine_) {
        for (const std::uint64_t id : std::set<std::uint64_t>(engine_->unanswered)) {
            if (!pending_ || pending_->request != id) engine_->answered(id);
        }
    }
    if (pending_ && pending_->request) engineFinished(error);
    if (auto delegate = navigationDelegate()) delegate->webContentProcessDidTerminate(*this, error);
}

void WebView::stopLoading() { cancelPendingLoad(); }

bool WebView::isLoading() const { return pending_ != nullptr; }

std::optional<URL> WebView::url() const { return url_; }

std::string WebView::title() const {
    if (!engine_ || !engine_->view) return "";
    const char* title = webkit_web_view_get_title(engine_->view);
    return title ? title : "";
}

bool WebView::completeLoad() {
    if (!pending_ || !pending_->shown || !pending_->engineDone) {
        if (!(pending_ && engineDisabled_ && pending_->shown)) return false;
    }
    finishLoad(pending_->navigation.id, std::nullopt);
    return true;
}

bool WebView::failLoad(WebError error) {
    if (!pending_ || !pending_->shown || !(pending_->engineDone || engineDisabled_)) return false;
    finishLoad(pending_->navigation.id, std::move(error));
    return true;
}

bool WebView::terminatePageProcess() {
    if (!engine_ || !engine_->view) return false;
    webkit_web_view_terminate_web_process(engine_->view);
    return true;
}

// ---- scripts, messages and pictures -------------------------------------------------------------------------

void WebView::evaluateJavaScript(std::string script, EvaluationCompletion completion) {
    evaluatedScripts_.push_back(script);
    onMain([weak = weakSelf(), script = std::move(script), completion = std::move(completion)] {
        auto view = weak.lock();
        if (!view) {
            if (completion) {
                completion(std::unexpected(WebError::make(WebError::Code::webViewInvalidated,
                                                          "the web view was released before the script ran")));
            }
            return;
        }
        view->runScript(script, completion);
    });
}

void WebView::runScript(const std::string& script, const EvaluationCompletion& completion) {
    if (engineDisabled_) {
        if (completion) completion(JsonValue{});
        return;
    }
    Engine* e = engine();
    if (!e) {
        if (completion) {
            completion(std::unexpected(WebError::make(WebError::Code::webContentStopped, "the browser engine could not start")));
        }
        return;
    }
    // The engine would answer with a value it cannot hand back, as if the script had returned one.
    if (e->pageGone) {
        if (completion) {
            completion(std::unexpected(WebError::make(WebError::Code::webContentStopped,
                                                      "the page's process ended; there is no page to run the script in")));
        }
        return;
    }
    struct Call {
        std::weak_ptr<WebView> view;
        std::uint64_t request;
        EvaluationCompletion completion;
    };
    auto* call = new Call{weakSelf(), e->request(true), completion};
    ++e->evaluating;
    webkit_web_view_evaluate_javascript(
        e->view, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<Call> call(static_cast<Call*>(data));
            GError* error = nullptr;
            JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
            auto view = call->view.lock();
            if (view && view->engine_) --view->engine_->evaluating;
            const bool owed = view && view->engine_ && view->engine_->answered(call->request);
            std::expected<JsonValue, WebError> outcome = JsonValue{};
            if (!view) {
                outcome = std::unexpected(WebError::make(WebError::Code::webViewInvalidated,
                                                         "the web view was released before the script ran"));
            } else if (!owed) {
                outcome = std::unexpected(
                    WebError::make(WebError::Code::webContentStopped, "the page's process ended before the script finished"));
            } else if (error) {
                const bool unsupported = g_error_matches(error, WEBKIT_JAVASCRIPT_ERROR, WEBKIT_JAVASCRIPT_ERROR_INVALID_RESULT);
                outcome = std::unexpected(WebError::make(unsupported ? WebError::Code::javaScriptResultTypeIsUnsupported
                                                                     : WebError::Code::javaScriptExceptionOccurred,
                                                         error->message));
            } else if (auto json = script::jsonOfPageValue(value)) {
                outcome = std::move(*json);
            } else {
                outcome = std::unexpected(WebError::make(WebError::Code::javaScriptResultTypeIsUnsupported,
                                                         "the script's value cannot be handed back"));
            }
            if (value) g_object_unref(value);
            if (error) g_error_free(error);
            // A value that cannot be handed back is the caller's concern, not an error of the page.
            if (view && !outcome && outcome.error().code == WebError::Code::javaScriptExceptionOccurred) {
                view->reportScriptError(outcome.error());
            }
            if (call->completion) call->completion(std::move(outcome));
        },
        call);
}

void WebView::takeSnapshot(std::function<void(std::shared_ptr<const ui::Image>)> completion) {
    Engine* e = engineDisabled_ || !engine_ ? nullptr : engine();
    if (!e) {
        onMain([completion = std::move(completion)] {
            if (completion) completion(nullptr);
        });
        return;
    }
    struct Call {
        std::function<void(std::shared_ptr<const ui::Image>)> completion;
    };
    engine::oweReply();
    webkit_web_view_get_snapshot(
        e->view, WEBKIT_SNAPSHOT_REGION_VISIBLE,
        opaque_ ? WEBKIT_SNAPSHOT_OPTIONS_NONE : WEBKIT_SNAPSHOT_OPTIONS_TRANSPARENT_BACKGROUND, nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<Call> call(static_cast<Call*>(data));
            engine::replyPaid();
            GError* error = nullptr;
            cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &error);
            std::shared_ptr<const ui::Image> image = imageOf(surface, gtk_widget_get_scale_factor(GTK_WIDGET(source)));
            if (surface) cairo_surface_destroy(surface);
            if (error) g_error_free(error);
            if (call->completion) call->completion(std::move(image));
        },
        new Call{std::move(completion)});
}

void WebView::refreshContents() {
    if (engineDisabled_ || !engine_ || !engine_->view) return;
    takeSnapshot([weak = weakSelf()](std::shared_ptr<const ui::Image> image) {
        if (auto view = weak.lock(); view && image) view->layer().setContents(std::move(image));
    });
}

bool WebView::updateContentsForSnapshot(std::function<void()> done) {
    if (engineDisabled_ || !engine_ || !engine_->view || !url_) return false;
    takeSnapshot([weak = weakSelf(), done = std::move(done)](std::shared_ptr<const ui::Image> image) {
        if (auto view = weak.lock(); view && image) view->layer().setContents(std::move(image));
        done();
    });
    return true;
}

void WebView::deliverMessage(ScriptMessage message) {
    const auto controller = configuration_.userContentController;
    if (auto handler = controller->handler(message.name)) handler->userContentController(*controller, message);
}

void WebView::reportScriptError(const WebError& error) {
    if (loggedScriptErrors_ < maxLoggedScriptErrors) {
        ++loggedScriptErrors_;
        ui::uiLog("web: page script error (" + std::string(toString(error.code)) + "): " + error.message +
                  (loggedScriptErrors_ == maxLoggedScriptErrors ? " (further errors of this document are not logged)"
                                                                : ""));
    }
    if (scriptErrorHandler_) scriptErrorHandler_(error);
}

// ---- test controls ----------------------------------------------------------------------------------------

void WebView::injectNavigationAction(NavigationAction action) {
    onMain([weak = weakSelf(), action = std::move(action)] {
        if (auto view = weak.lock()) view->askPolicy(action, nullptr);
    });
}

void WebView::injectScriptMessage(std::string name, JsonValue body, FrameInfo frameInfo) {
    onMain([weak = weakSelf(), message = ScriptMessage{std::move(name), std::move(body), std::move(frameInfo)}]() mutable {
        if (auto view = weak.lock()) view->deliverMessage(std::move(message));
    });
}

}  // namespace qor::platform::web
