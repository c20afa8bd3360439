// Internal: the web view's WebKitGTK side.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "qor/platform/url/URL.h"
#include "qor/platform/web/PrivateNetworkRules.h"
#include "qor/platform/web/WebView.h"

// The web view's WebKitGTK side. Internal to qor/platform/web: the engine's headers reach no other folder.
namespace qor::platform::web {

class CreativeProxy;

// The load in progress: asking the policy, then maybe waiting for the engine to start, then for the shared page
// process to run (another view's load starts it), then in the engine (shown once committed), then maybe waiting for
// the test controls' completeLoad when they make completion manual.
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
    // Allowed, waiting for the engine's start (a first load starts it).
    bool awaitingEngine = false;
    // Times the document went to the engine again because the engine had lost it.
    int resent = 0;
    // A document the engine keeps losing is given up on: the engine is failing, not racing.
    static constexpr int maxResends = 2;
    // The first load of the view's page, or the first since its process ended: the engine can lose one of
    // these after it committed it.
    bool intoFreshPage = false;
    // The engine's start of the load it works on for this document (monotonic microseconds).
    std::optional<std::int64_t> startedAt;
    // The document has been parsed (its DOMContentLoaded): only subresources can still hold its load back.
    bool documentReady = false;
    // Tests: the engine's news that this document is ready or loaded is dropped, as if it never came.
    bool progressDropped = false;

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
    // A document went to the engine in this view's page already.
    bool sentAny = false;
    // The private-network rules are in the content manager.
    bool rulesAdded = false;
    // The configuration's allow list, read once; the creative proxy lets these through while the view lives.
    std::vector<privateNetwork::AllowedHost> allowed;
    CreativeProxy* proxy = nullptr;

    // The responsiveness check, from a page's first load on: a repeating timer sends the page's process a question
    // it answers on its main thread (whether it could copy: no script, nothing the page sees) and ends a
    // process that leaves it unanswered, or that the engine flags unresponsive, for the response limit. Only
    // this, a script's evaluation left unanswered or the engine's own flag end a process: a page waiting for its
    // network is not stuck.
    guint checkTimer = 0;
    bool pageLive = false;
    std::optional<gint64> questionSentAt;
    std::optional<gint64> unresponsiveSince;
    // Answers to questions sent before the process last ended are not this process's.
    std::uint64_t processGeneration = 0;

    explicit Engine(WebView& view) : owner(view) {}
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    ~Engine();

    // Starts the engine and makes the view's WebKitWebView; false, with `error`, when the engine cannot start.
    bool make(std::string& error);
    // The content manager keeps its own reference.
    void addScript(const char* source, WebKitUserContentInjectedFrames frames);
    void applyOpacity();
    void resize();
    void addHandler(const std::string& name);
    void removeHandler(const std::string& name);

    // ---- replies owed, and the watchdog ----

    // An engine request the main thread now waits for; `watch` starts its watchdog at once (a script's; a load
    // is bounded by watchStart and watchLoad instead, and never ends the process).
    std::uint64_t request(bool watch);
    double responseSeconds() const;
    void endUnresponsive();

    // A quarter of the limit, at most a second: a stuck page is ended at most that long after the limit.
    double checkPeriod() const;
    void startChecks();
    void check();
    void watch(std::uint64_t id);

    // A load the engine has started, looked at `seconds` later (see WebView.h): a document of a fresh page that
    // shows no progress goes again, a ready one whose resources are still loading counts as loaded once the
    // load has run the response limit, and one not ready by then fails alone. While the web view's question to
    // the page's process has been unanswered for a check period the look waits: the check decides about a stuck
    // process.
    void watchLoad(std::uint64_t id, double seconds);
    void lookAtLoad(std::uint64_t id);
    // How long a fresh page's document may show no progress before it goes again.
    double lostLoadSeconds() const;

    // A load the engine has not started by twice the response limit (at least 10 s: the page's process may have
    // to start first) is failed here: the engine can end the page's process for a reason it tells nobody (its
    // network process refuses a message of the page), start the page afresh in a new process and forget the
    // load, and a view would wait for it for ever. The process is not ended: it may serve other views well.
    void watchStart(std::uint64_t id);

    // Whether the request was still owed.
    bool answered(std::uint64_t id);

    // ---- engine callbacks ----

    gboolean decide(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type);

    // A main-frame navigation to the address of our pending document, after the engine was given the document
    // and before it showed it.
    bool lostOwnLoad(const std::string& requested) const;

    void loadChanged(WebKitLoadEvent event);
    void loadFailed(const GError* error);
    void terminated(WebKitWebProcessTerminationReason reason);
    void message(const std::string& name, JSCValue* value);
    void pageReport(JSCValue* value);
};

}  // namespace qor::platform::web
