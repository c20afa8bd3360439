// Internal: a web view that shows a page.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "qor/platform/json/JsonValue.h"
#include "qor/platform/ui/View.h"
#include "qor/platform/url/URL.h"
#include "qor/platform/web/NavigationAction.h"
#include "qor/platform/web/NavigationDelegate.h"
#include "qor/platform/web/ScriptMessage.h"
#include "qor/platform/web/UserContentController.h"
#include "qor/platform/web/WebError.h"

namespace qor::platform::ui {
class Image;
class ScrollView;
}  // namespace qor::platform::ui

namespace qor::platform::web {

// Where a web view keeps cookies, caches and storage, each origin's apart: the engine's store on disk, or memory
// that the program's non-persistent web views share while it runs (nothing a page stores reaches the disk).
enum class WebsiteDataStore { persistent, nonPersistent };

enum class ConsoleLevel { log, info, warn, error, debug };

// Media kinds, as a set of bits.
enum class AudiovisualMediaTypes : unsigned { none = 0, audio = 1, video = 2, all = ~0u };

// The watchdog limit the SDK ships with.
inline constexpr double shippedPageResponseSeconds = 10.0;
// The watchdog limit new configurations start with (shippedPageResponseSeconds). Test programs raise it: on a
// loaded machine a page can be slow without being stuck.
double defaultPageResponseSeconds();
void setDefaultPageResponseSeconds(double seconds);

struct WebViewConfiguration {
    WebsiteDataStore websiteDataStore = WebsiteDataStore::persistent;
    bool javaScriptCanOpenWindowsAutomatically = false;
    bool allowsInlineMediaPlayback = false;
    AudiovisualMediaTypes mediaTypesRequiringUserActionForPlayback = AudiovisualMediaTypes::all;
    // Shared by every web view made with this configuration (or a copy of it).
    std::shared_ptr<UserContentController> userContentController = std::make_shared<UserContentController>();
    // How long a page's process may leave a script or the web view's own check of it unanswered (real time)
    // before the web view ends the process; the load fails, the view stays usable. Also the load limit: a load
    // whose document is parsed by then counts as loaded then, even while pictures or other resources it waits
    // for have not arrived (a slow server is no fault of the page's process, and a browser shows such a page
    // too: failing it would cost the ad for one slow picture); one whose document is not parsed by then fails
    // alone. A load the engine never starts fails after twice this, and at least 10 s. Neither ends the process,
    // which other views' pages may share.
    double pageResponseSeconds = defaultPageResponseSeconds();
    // The engine refuses the page's loads to this machine, link-local and private networks, however the page
    // spells the address and whatever address a name resolves to (see PrivateNetworkRules.h), except to the
    // hosts listed here ("host" or "host:port", as a URL writes them: "127.0.0.1:8080", "[::1]"): the program's
    // own servers, a test's or the demo's. Empty unless set. The ad views share one network session, so a listed
    // host is open to every web view's pages while a web view that lists it has its engine view.
    std::vector<std::string> privateNetworkAllowList;
};

// A web view backed by the platform's browser engine (WebKitGTK): pages get a DOM, modern scripts, styles, and
// their resources over the network. Pages run outside the program, in one engine process that the live web views
// of one store share (sandboxed where the machine allows), and draw without compositing; while another view's load
// starts that process, a view's load waits until the process runs or that load ends. The engine starts with
// the first web view that loads or runs a script (with a private X display where the process has none), and
// every engine callback arrives on the main queue.
//
// Loads, script evaluations, message deliveries and delegate calls all happen later on the main queue, as on
// the platform: a load goes policy question, then (allowed) the engine loads the document, then didFinish once
// its load event has fired. Starting a load, or stopLoading, ends the pending one with
// didFailProvisionalNavigation (not yet shown) or didFail (shown), code cancelled. MainLoop::drain waits for
// the replies the engine owes (loads, scripts, snapshots); a page's own timers run on real time.
//
// Page script errors (uncaught exceptions and failed evaluations) are reported to the script error handler and
// logged (the first few of each document); they never take the host down. From its first load on, the web view
// asks its page's process a question of its own about once a second (real time) and watches the engine's
// responsiveness flag: a process that leaves a script or that question unanswered, or that the engine flags, for
// `pageResponseSeconds` is ended, as is one past the engine's memory limit; a page process that ends fails the
// load of every web view it served and tells each one's delegate. What a page waits for from the network never
// ends its process (see pageResponseSeconds for when such a load ends). The engine can lose a document it was
// given: a load into a page just started, or just restarted with its process, that the engine starts and then
// makes no progress with (it neither parses nor finishes it) for 5 s, or the limit when that is shorter, goes to
// the engine again, at most twice.
//
// Main thread only. Like every view it lives in a shared pointer (View::make): work it leaves on the main queue
// holds it weakly and is dropped once it is gone.
class WebView : public ui::View {
public:
    using EvaluationCompletion = std::function<void(std::expected<JsonValue, WebError>)>;

    explicit WebView(const ui::Rect& frame, WebViewConfiguration configuration = {});
    ~WebView() override;
    WebView(const WebView&) = delete;
    WebView& operator=(const WebView&) = delete;

    const WebViewConfiguration& configuration() const { return configuration_; }
    UserContentController& userContentController() const { return *configuration_.userContentController; }
    // Fills the web view; holds the page's content. Its scroll and bounce settings are the page's.
    ui::ScrollView& scrollView() const { return *scrollView_; }
    bool isOpaque() const { return opaque_; }
    // A web view that is not opaque shows what lies under it where the page draws no background.
    void setOpaque(bool opaque);

    // Held weakly.
    std::shared_ptr<NavigationDelegate> navigationDelegate() const { return navigationDelegate_.lock(); }
    void setNavigationDelegate(std::weak_ptr<NavigationDelegate> delegate) {
        navigationDelegate_ = std::move(delegate);
    }

    // Loads `html` as the main frame's document with `baseURL` as its URL (about:blank without one; "" is an
    // empty document). Asks the navigation delegate first, like every navigation.
    Navigation loadHTMLString(std::string html, std::optional<URL> baseURL);
    void stopLoading();
    bool isLoading() const;
    // The shown document's URL: its base URL, or about:blank.
    std::optional<URL> url() const;
    // The shown document's title.
    std::string title() const;

    // Runs `script` in the shown document (an empty one before any load) and hands its value, or its error,
    // to `completion` when given; without a web view left to run in, the completion gets webViewInvalidated.
    // Page state persists between evaluations of one document.
    void evaluateJavaScript(std::string script, EvaluationCompletion completion = {});

    // Errors of page scripts: uncaught exceptions of inline scripts, listeners, timers and evaluated scripts,
    // and scripts stopped at a limit. Each is also logged.
    void setScriptErrorHandler(std::function<void(const WebError&)> handler) {
        scriptErrorHandler_ = std::move(handler);
    }
    // Draws what the page shows now (its viewport at the web view's size, at the main screen's scale as the
    // engine started with it) and hands it over later on the main queue; none when there is no page to draw.
    // A view in a window keeps the page's picture as its layer's contents, drawn when a load finishes and when it
    // comes into a window; one outside a window keeps none (a picture at the screen's scale is about half a MiB
    // a view), and a snapshot of the view tree draws the page afresh wherever the view is.
    void takeSnapshot(std::function<void(std::shared_ptr<const ui::Image>)> completion);
    // A snapshot of the view tree draws the page as it is then: the page's picture is taken anew.
    bool updateContentsForSnapshot(std::function<void()> done) override;

    // The page's console output; dropped without a handler.
    void setConsoleHandler(std::function<void(ConsoleLevel, const std::string&)> handler) {
        consoleHandler_ = std::move(handler);
    }

protected:
    void boundsSizeDidChange(ui::Size oldSize) override;
    void didMoveToWindow() override;

private:
    struct Engine;
    struct PendingLoad;
    friend struct Engine;
    friend class WebViewTestControls;

    std::weak_ptr<WebView> weakSelf();
    Engine* engine();

    NavigationAction mainFrameAction(const std::optional<URL>& url) const;
    FrameInfo mainFrameInfo() const;
    std::size_t askPolicy(NavigationAction action, std::function<void(NavigationActionPolicy)> then);
    void policyAnswered(std::size_t record, NavigationActionPolicy policy,
                        const std::function<void(NavigationActionPolicy)>& then);
    void recordProgrammingError(std::string text);

    void startLoad(std::uint64_t navigationId, NavigationActionPolicy policy);
    void sendLoad();
    void sendToEngine();
    void resendToEngine(std::uint64_t request, bool afterCommit = false);
    void privateNetworkRulesSettled(std::uint64_t navigationId, void* filter);
    void finishLoad(std::uint64_t navigationId, std::optional<WebError> failure);
    void cancelPendingLoad();
    void loadCommitted();
    void engineFinished(std::optional<WebError> failure);
    void pageProcessEnded(const WebError& error);

    void deliverMessage(ScriptMessage message);
    void reportScriptError(const WebError& error);
    void runScript(const std::string& script, const EvaluationCompletion& completion);
    void refreshContents();

    WebViewConfiguration configuration_;
    std::shared_ptr<ui::ScrollView> scrollView_;
    std::weak_ptr<NavigationDelegate> navigationDelegate_;
    bool opaque_ = true;
    std::uint64_t controllerObserver_ = 0;

    std::unique_ptr<Engine> engine_;
    std::unique_ptr<PendingLoad> pending_;
    std::uint64_t nextNavigationId_ = 1;
    // The shown document's URL.
    std::optional<URL> url_;
    std::size_t loggedScriptErrors_ = 0;

    std::function<void(const WebError&)> scriptErrorHandler_;
    std::function<void(ConsoleLevel, const std::string&)> consoleHandler_;
};

}  // namespace qor::platform::web
