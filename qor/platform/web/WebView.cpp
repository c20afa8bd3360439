#include "qor/platform/web/WebView.h"

#include <map>
#include <utility>

#include "qor/platform/runtime/DispatchQueue.h"
#include "qor/platform/runtime/MainLoop.h"
#include "qor/platform/ui/ScrollView.h"
#include "qor/platform/ui/UiLog.h"
#include "qor/platform/web/InlineScripts.h"

namespace qor::platform::web {

namespace {

void onMain(std::function<void()> job) { MainLoop::shared().post(std::move(job)); }

constexpr std::size_t maxWaitingMessages = 1000;
constexpr std::size_t maxWaitingMessageBytes = 8u * 1024u * 1024u;
constexpr std::size_t maxWaitingConsoleLines = 1000;
// Per document: a broken creative throwing from a timer would otherwise fill the log.
constexpr std::size_t maxLoggedScriptErrors = 20;

std::string describe(const std::optional<URL>& url) { return url ? url->absoluteString() : "(no URL)"; }

}  // namespace

// One shown document: its URL and origin, its script heap and the timers its scripts set.
class WebView::Page final : public ScriptHost {
public:
    Page(WebView& view, std::uint64_t generation, std::optional<URL> url)
        : view_(view), generation_(generation), url_(std::move(url)), origin_(SecurityOrigin::of(url_)) {
        auto made = ScriptEngine::make(*this, view.configuration_.scriptLimits);
        if (!made) {
            startError_ = std::move(made.error());
            return;
        }
        engine_ = std::move(*made);
        for (const std::string& name : view.userContentController().handlerNames()) {
            if (!checked(engine_->addMessageHandler(name))) break;
        }
    }

    ~Page() override { stopTimers(); }

    Page(const Page&) = delete;
    Page& operator=(const Page&) = delete;

    std::uint64_t generation() const { return generation_; }
    const std::optional<URL>& url() const { return url_; }
    FrameInfo frameInfo() const { return FrameInfo{true, url_, origin_}; }

    // The page's engine, or why it has none (it could not start).
    ScriptEngine* engine() const { return engine_.get(); }
    const std::optional<WebError>& startError() const { return startError_; }

    // Reports a failed run; a run that halted the page also ends its timers. Returns whether it succeeded.
    template <class T>
    bool checked(const std::expected<T, WebError>& outcome) {
        if (outcome) return true;
        view_.reportScriptError(outcome.error());
        if (engine_ && engine_->isHalted()) stopTimers();
        return false;
    }

    void fireTimer(std::uint64_t id) {
        timers_.erase(id);
        if (engine_) checked(engine_->fireTimer(id));
    }

    void stopTimers() {
        for (auto& [id, item] : timers_) item->cancel();
        timers_.clear();
    }

    // ---- ScriptHost ----

    // What waits on the main queue lives outside the page's memory cap, so a page posting in a loop is held to
    // a backlog.
    bool postScriptMessage(std::string name, JsonValue body, std::size_t jsonBytes) override {
        Backlog& backlog = view_.backlog_;
        if (backlog.messages >= maxWaitingMessages || jsonBytes > maxWaitingMessageBytes - backlog.messageBytes) {
            return false;
        }
        ++backlog.messages;
        backlog.messageBytes += jsonBytes;
        ScriptMessage message{std::move(name), std::move(body), frameInfo()};
        onMain([weak = view_.weakSelf(), message = std::move(message), jsonBytes]() mutable {
            auto view = weak.lock();
            if (!view) return;
            --view->backlog_.messages;
            view->backlog_.messageBytes -= jsonBytes;
            view->deliverMessage(std::move(message));
        });
        return true;
    }

    // Lines past the backlog are dropped, as a console drops what nobody reads.
    void consoleMessage(ConsoleLevel level, std::string text) override {
        if (!view_.consoleHandler_ || view_.backlog_.consoleLines >= maxWaitingConsoleLines) return;
        ++view_.backlog_.consoleLines;
        onMain([weak = view_.weakSelf(), level, text = std::move(text)] {
            auto view = weak.lock();
            if (!view) return;
            --view->backlog_.consoleLines;
            if (view->consoleHandler_) view->consoleHandler_(level, text);
        });
    }

    void uncaughtScriptError(WebError error) override { view_.reportScriptError(error); }

    void scheduleTimer(std::uint64_t id, double delaySeconds) override {
        cancelTimer(id);
        auto item = WorkItem::make([weak = view_.weakSelf(), generation = generation_, id] {
            auto view = weak.lock();
            if (view && view->page_ && view->page_->generation() == generation) view->page_->fireTimer(id);
        });
        timers_[id] = item;
        DispatchQueue::main()->asyncAfter(delaySeconds, item);
    }

    void cancelTimer(std::uint64_t id) override {
        const auto it = timers_.find(id);
        if (it == timers_.end()) return;
        it->second->cancel();
        timers_.erase(it);
    }

    ui::Size viewportSize() const override { return view_.bounds().size; }

private:
    WebView& view_;
    std::uint64_t generation_;
    std::optional<URL> url_;
    SecurityOrigin origin_;
    std::map<std::uint64_t, std::shared_ptr<WorkItem>> timers_;
    std::optional<WebError> startError_;
    // Last, so it goes first: the heap must not outlive the host it calls.
    std::unique_ptr<ScriptEngine> engine_;
};

// The load in progress: asking the policy, then shown and waiting to finish.
struct WebView::PendingLoad {
    Navigation navigation;
    std::string html;
    std::optional<URL> baseURL;
    bool shown = false;
};

WebView::WebView(const ui::Rect& frame, WebViewConfiguration configuration)
    : View(frame), configuration_(std::move(configuration)) {
    if (!configuration_.userContentController) {
        configuration_.userContentController = std::make_shared<UserContentController>();
    }
    scrollView_ = std::make_shared<ui::ScrollView>(bounds());
    scrollView_->setAutoresizingMask(ui::AutoresizingMask::flexibleWidth | ui::AutoresizingMask::flexibleHeight);
    addSubview(scrollView_);
    controllerObserver_ = configuration_.userContentController->addObserver([this](const std::string& name, bool added) {
        ScriptEngine* engine = page_ ? page_->engine() : nullptr;
        if (!engine || engine->isHalted()) return;
        page_->checked(added ? engine->addMessageHandler(name) : engine->removeMessageHandler(name));
    });
}

WebView::~WebView() { configuration_.userContentController->removeObserver(controllerObserver_); }

std::shared_ptr<WebView> WebView::self() { return std::static_pointer_cast<WebView>(weak_from_this().lock()); }

std::weak_ptr<WebView> WebView::weakSelf() { return self(); }

WebView::Page& WebView::currentPage() {
    if (!page_) replacePage(std::nullopt);
    return *page_;
}

void WebView::replacePage(std::optional<URL> url) {
    page_.reset();
    loggedScriptErrors_ = 0;
    page_ = std::make_unique<Page>(*this, nextPageGeneration_++, std::move(url));
    if (page_->startError()) reportScriptError(*page_->startError());
}

// ---- loading ------------------------------------------------------------------------------------------------

Navigation WebView::loadHTMLString(std::string html, std::optional<URL> baseURL) {
    loadedDocuments_.push_back({html, baseURL});
    cancelPendingLoad();
    const Navigation navigation{nextNavigationId_++};
    pending_ = std::make_unique<PendingLoad>(PendingLoad{navigation, std::move(html), std::move(baseURL), false});
    onMain([weak = weakSelf(), id = navigation.id] {
        auto view = weak.lock();
        if (!view || !view->pending_ || view->pending_->navigation.id != id) return;
        view->askPolicy(view->mainFrameAction(view->pending_->baseURL),
                        [weak, id](NavigationActionPolicy policy) {
                            if (auto v = weak.lock()) v->startLoad(id, policy);
                        });
    });
    return navigation;
}

NavigationAction WebView::mainFrameAction(const std::optional<URL>& url) const {
    NavigationAction action;
    action.requestURL = url ? url : URL::parse("about:blank");
    action.navigationType = NavigationType::other;
    FrameInfo current = page_ ? page_->frameInfo() : FrameInfo{};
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
    PolicyDecisionHandler handler(
        [weak, record, then](NavigationActionPolicy policy) {
            onMain([weak, record, then, policy] {
                if (auto view = weak.lock()) view->policyAnswered(record, policy, then);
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
        [weak, record, then, subject] {
            onMain([weak, record, then, subject] {
                if (auto view = weak.lock()) {
                    view->recordProgrammingError("the navigation policy for " + subject +
                                                 " was never answered; it counts as cancelled");
                    view->policyAnswered(record, NavigationActionPolicy::cancel, then);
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
    if (!pending_ || pending_->navigation.id != navigationId || pending_->shown) return;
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
    showDocument(navigationId);
}

void WebView::showDocument(std::uint64_t navigationId) {
    pending_->shown = true;
    const std::string html = pending_->html;
    replacePage(pending_->baseURL ? pending_->baseURL : URL::parse("about:blank"));
    Page& page = *page_;
    if (page.engine()) {
        std::size_t index = 0;
        for (const std::string& script : inlineScripts(html)) {
            ++index;
            if (page.engine()->isHalted()) break;
            page.checked(page.engine()->run(script, "inline script " + std::to_string(index)));
        }
        if (!page.engine()->isHalted()) page.checked(page.engine()->setReadyState(ReadyState::interactive));
    }
    if (loadCompletion_ == LoadCompletion::automatic) {
        onMain([weak = weakSelf(), navigationId] {
            if (auto view = weak.lock()) view->finishLoad(navigationId, std::nullopt);
        });
    }
}

void WebView::finishLoad(std::uint64_t navigationId, std::optional<WebError> failure) {
    if (!pending_ || pending_->navigation.id != navigationId || !pending_->shown) return;
    const Navigation navigation = pending_->navigation;
    pending_.reset();
    if (!failure && page_ && page_->engine() && !page_->engine()->isHalted()) {
        page_->checked(page_->engine()->setReadyState(ReadyState::complete));
    }
    auto delegate = navigationDelegate();
    if (!delegate) return;
    if (failure) {
        delegate->didFail(*this, navigation, *failure);
    } else {
        delegate->didFinish(*this, navigation);
    }
}

void WebView::cancelPendingLoad() {
    if (!pending_) return;
    const Navigation navigation = pending_->navigation;
    const bool shown = pending_->shown;
    pending_.reset();
    onMain([weak = weakSelf(), navigation, shown] {
        auto view = weak.lock();
        if (!view) return;
        auto delegate = view->navigationDelegate();
        if (!delegate) return;
        const WebError error =
            WebError::make(WebError::Code::cancelled, "the load was stopped before it finished");
        if (shown) {
            delegate->didFail(*view, navigation, error);
        } else {
            delegate->didFailProvisionalNavigation(*view, navigation, error);
        }
    });
}

void WebView::stopLoading() { cancelPendingLoad(); }

bool WebView::isLoading() const { return pending_ != nullptr; }

std::optional<URL> WebView::url() const { return page_ ? page_->url() : std::nullopt; }

bool WebView::completeLoad() {
    if (!pending_ || !pending_->shown) return false;
    finishLoad(pending_->navigation.id, std::nullopt);
    return true;
}

bool WebView::failLoad(WebError error) {
    if (!pending_ || !pending_->shown) return false;
    finishLoad(pending_->navigation.id, std::move(error));
    return true;
}

// ---- scripts and messages ---------------------------------------------------------------------------------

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
    Page& page = currentPage();
    std::expected<JsonValue, WebError> result = std::unexpected(page.startError().value_or(WebError{}));
    if (page.engine()) {
        result = page.engine()->evaluate(script, "evaluated script");
        // A value that cannot be handed back is the caller's concern, not an error of the page; a stopped page
        // was reported when it stopped.
        const bool pageError = !result && result.error().code != WebError::Code::javaScriptResultTypeIsUnsupported &&
                               result.error().code != WebError::Code::webContentStopped;
        if (pageError) page.checked(result);
    }
    if (completion) completion(std::move(result));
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
    onMain([weak = weakSelf(), error] {
        auto view = weak.lock();
        if (view && view->scriptErrorHandler_) view->scriptErrorHandler_(error);
    });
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
