/*
 * Drives a WebKitGTK view through page loads, script evaluation and snapshots, and reports the
 * results to a navigation delegate or a completion. A load goes from loadHTMLString through
 * askPolicy and startLoad, waits there for the engine and the private-network rules, then reaches
 * sendToEngine and ends in finishLoad or cancelPendingLoad. `pending_` holds the one load in
 * progress, and late callbacks compare its navigation id with their own, so steps of a replaced
 * load drop out. Posted work holds the view weakly and locks it when it runs. Test controls can
 * keep the engine out; loads and scripts are then settled without it.
 */
#include "qor/platform/web/WebView.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <set>
#include <utility>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "qor/platform/runtime/MainLoop.h"
#include "qor/platform/ui/Image.h"
#include "qor/platform/ui/Layer.h"
#include "qor/platform/ui/ScrollView.h"
#include "qor/platform/ui/UiLog.h"
#include "qor/platform/script/PageValue.h"
#include "qor/platform/web/WebEngine.h"
#include "qor/platform/web/WebViewEngine.h"
#include "qor/platform/web/WebViewTestState.h"

namespace qor::platform::web {

namespace {

void onMain(std::function<void()> job) { MainLoop::shared().post(std::move(job)); }

// Per document: a broken creative throwing from a timer would otherwise fill the log.
constexpr std::size_t maxLoggedScriptErrors = 20;

std::string describe(const std::optional<URL>& url) { return url ? url->absoluteString() : "(no URL)"; }

// What the test controls set for a view; without them the engine runs and loads finish by themselves.
bool engineKeptOut(const WebView& view) {
    const auto* test = detail::testStateOf(view);
    return test && test->engineDisabled;
}

// A view without test state counts as automatic. With any other completion setting, engineFinished
// leaves a successful load in `pending_` with engineDone set, until finishLoad is called
// separately.
bool finishesLoadsItself(const WebView& view) {
    const auto* test = detail::testStateOf(view);
    return !test || test->loadCompletion == WebViewTestControls::LoadCompletion::automatic;
}

// Straight RGBA from cairo's premultiplied native-endian ARGB, `scale` pixels a point.
std::shared_ptr<const ui::Image> imageOf(cairo_surface_t* surface, int scale) {
    if (!surface || cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) return nullptr;
    // Mapping gives readable pixels whatever kind of surface WebKit returned. The pixels are
    // copied into `rgba` before the unmap below, so the resulting image does not depend on the
    // surface.
    cairo_surface_t* image = cairo_surface_map_to_image(surface, nullptr);
    const int width = cairo_image_surface_get_width(image);
    const int height = cairo_image_surface_get_height(image);
    const int stride = cairo_image_surface_get_stride(image);
    const unsigned char* data = cairo_image_surface_get_data(image);
    std::shared_ptr<const ui::Image> result;
    if (data && width > 0 && height > 0 && cairo_image_surface_get_format(image) == CAIRO_FORMAT_ARGB32) {
        std::vector<std::uint8_t> rgba(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
        for (int y = 0; y < height; ++y) {
            // The stride is in bytes and may exceed width * 4, so the row start is found on the
            // byte pointer before the cast to 32-bit pixels.
            const auto* row = reinterpret_cast<const std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
            for (int x = 0; x < width; ++x) {
                const std::uint32_t p = row[x];
                const unsigned a = p >> 24;
                // Undoes the premultiplication, with a / 2 added to round to nearest: a = 128 and
                // c = 64 give (16320 + 64) / 128 = 128. Zero alpha gives 0 and avoids dividing by
                // zero; the min keeps a channel larger than its alpha from wrapping, as c = 129
                // with a = 128 would give 257.
                auto straight = [a](unsigned c) {
                    return static_cast<std::uint8_t>(a ? std::min(255u, (c * 255 + a / 2) / a) : 0);
                };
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

namespace {
// Atomic, so that setting it on one thread while another reads it is not a data race.
std::atomic<double> gDefaultPageResponseSeconds{shippedPageResponseSeconds};
}  // namespace

double defaultPageResponseSeconds() { return gDefaultPageResponseSeconds.load(); }
void setDefaultPageResponseSeconds(double seconds) { gDefaultPageResponseSeconds.store(seconds); }

WebView::WebView(const ui::Rect& frame, WebViewConfiguration configuration)
    : View(frame), configuration_(std::move(configuration)) {
    // The destructor and deliverMessage use the controller without a null check, so a
    // configuration that came without one gets its own here.
    if (!configuration_.userContentController) {
        configuration_.userContentController = std::make_shared<UserContentController>();
    }
    scrollView_ = std::make_shared<ui::ScrollView>(bounds());
    scrollView_->setAutoresizingMask(ui::AutoresizingMask::flexibleWidth | ui::AutoresizingMask::flexibleHeight);
    addSubview(scrollView_);
    // The observer captures a raw `this`, which is why the destructor must remove it. A change
    // that comes while there is no engine view is passed over here.
    controllerObserver_ =
        configuration_.userContentController->addObserver([this](const std::string& name, bool added) {
            if (!engine_ || !engine_->view) return;
            if (added) {
                engine_->addHandler(name);
            } else {
                engine_->removeHandler(name);
            }
        });
    detail::webViewMade(*this);
}

WebView::~WebView() {
    // Goes first, because the observer's lambda holds a raw `this` and reads `engine_`, which is
    // released two lines below.
    configuration_.userContentController->removeObserver(controllerObserver_);
    pending_.reset();
    engine_.reset();
    detail::webViewGone(*this);
}

// Empty while no shared_ptr owns the view, as during construction and destruction; posted jobs
// then fail to lock it and take their path for a released view.
std::weak_ptr<WebView> WebView::weakSelf() { return std::static_pointer_cast<WebView>(weak_from_this().lock()); }

// Makes the engine on first need and at most once. If an engine object exists but has no view,
// callers get null and no second attempt is made, so every caller must handle null.
WebView::Engine* WebView::engine() {
    if (engineKeptOut(*this)) return nullptr;
    if (engine_) return engine_->view ? engine_.get() : nullptr;
    engine_ = std::make_unique<Engine>(*this);
    std::string error;
    if (!engine_->make(error)) {
        ui::uiLog("web: the browser engine could not start: " + error);
        return nullptr;
    }
    return engine_.get();
}

// The flag is kept even without an engine; takeSnapshot also reads it to choose between a normal
// and a transparent background.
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
    // Recorded before `html` and `baseURL` are moved into the pending load below.
    if (auto* test = detail::testStateOf(*this)) test->loadedDocuments.push_back({html, baseURL});
    // Must come before the new `pending_` is set, or it would cancel the new load. It also posts
    // the old load's failure ahead of the new load's policy question.
    cancelPendingLoad();
    const Navigation navigation{nextNavigationId_++};
    pending_ = std::make_unique<PendingLoad>(PendingLoad{navigation, std::move(html), std::move(baseURL)});
    // With two calls in a row, say ids 4 and 5, `pending_` holds 5 by the time the jobs run; the
    // job for 4 sees the mismatch and asks no policy.
    onMain([weak = weakSelf(), id = navigation.id] {
        auto view = weak.lock();
        if (!view || !view->pending_ || view->pending_->navigation.id != id) return;
        view->askPolicy(view->mainFrameAction(view->pending_->baseURL), [weak, id](NavigationActionPolicy policy) {
            if (auto v = weak.lock()) v->startLoad(id, policy);
        });
    });
    return navigation;
}

// Both frames describe the main frame with the address of the document shown now, since `url_`
// changes only when the new one is shown. Without a base URL the request address is about:blank.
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

// Puts the question to the delegate and runs `then` with the outcome later on the main loop.
// Returns the index of the test record, or the largest size_t when there is none, which
// policyAnswered's range check rejects.
std::size_t WebView::askPolicy(NavigationAction action, std::function<void(NavigationActionPolicy)> then) {
    // Where the test controls keep the question, when they do; past their records when they do not.
    std::size_t record = std::numeric_limits<std::size_t>::max();
    if (auto* test = detail::testStateOf(*this)) {
        record = test->policies.size();
        test->policies.push_back({action, std::nullopt});
    }
    const std::string subject = describe(action.requestURL);
    auto weak = weakSelf();
    // An engine decision must be answered even when the web view goes first.
    auto answer = std::make_shared<std::function<void(NavigationActionPolicy)>>(std::move(then));
    // The three callbacks cover the first answer, a repeated answer and a handler that was never
    // answered. A repeat is only logged and does not reach `then`; a missing answer counts as
    // cancel. If the view is gone, `then` gets cancel whatever the delegate chose.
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
        // Without a delegate nothing can object, so the load is allowed, through the same handler
        // and thus also by way of the main loop.
        handler(NavigationActionPolicy::allow);
    }
    return record;
}

void WebView::policyAnswered(std::size_t record, NavigationActionPolicy policy,
                             const std::function<void(NavigationActionPolicy)>& then) {
    if (auto* test = detail::testStateOf(*this); test && record < test->policies.size()) {
        test->policies[record].policy = policy;
    }
    if (then) then(policy);
}

void WebView::recordProgrammingError(std::string text) {
    ui::uiLog("web: programming error: " + text);
    if (auto* test = detail::testStateOf(*this)) test->programmingErrors.push_back(std::move(text));
}

// Entered once the policy is answered, and again when an awaited engine start is over. The guard
// lets through only the current load, and only while it is not shown, not sent and not waiting, so
// one load cannot be sent twice from here.
void WebView::startLoad(std::uint64_t navigationId, NavigationActionPolicy policy) {
    if (!pending_ || pending_->navigation.id != navigationId || pending_->shown || pending_->request ||
        pending_->awaitingRules || pending_->awaitingEngine) {
        return;
    }
    if (policy == NavigationActionPolicy::cancel) {
        // Copied out because `pending_` is cleared before the delegate is called; the delegate may
        // then start a new load from inside the callback without it being wiped afterwards.
        const Navigation navigation = pending_->navigation;
        pending_.reset();
        if (auto delegate = navigationDelegate()) {
            delegate->didFailProvisionalNavigation(*this, navigation,
                                                   WebError::make(WebError::Code::frameLoadInterruptedByPolicyChange,
                                                                  "the navigation policy cancelled the load"));
        }
        return;
    }
    if (!engineKeptOut(*this) && !engine_ && !engine::hasStarted()) {
        // The engine starts without holding the main queue; the load goes on once it has.
        pending_->awaitingEngine = true;
        engine::whenStarted([weak = weakSelf(), navigationId, policy] {
            auto view = weak.lock();
            if (!view || !view->pending_ || view->pending_->navigation.id != navigationId) return;
            // Must be cleared before startLoad is called again, as its guard returns while this
            // flag is set.
            view->pending_->awaitingEngine = false;
            view->startLoad(navigationId, policy);
        });
        return;
    }
    Engine* e = engine();
    if (!e) {
        // Without an engine the document counts as shown at once; it finishes as completion says.
        pending_->shown = true;
        url_ = pending_->shownAddress();
        loggedScriptErrors_ = 0;
        // When the engine is kept out on purpose, the finish is posted, or left to the test if
        // completion is not automatic. An engine that failed to start ends the load at once; as
        // `shown` is already true, the delegate gets didFail and not didFailProvisionalNavigation.
        if (engineKeptOut(*this)) {
            if (finishesLoadsItself(*this)) {
                onMain([weak = weakSelf(), navigationId] {
                    if (auto view = weak.lock()) view->finishLoad(navigationId, std::nullopt);
                });
            }
        } else {
            pending_->engineDone = true;
            finishLoad(navigationId,
                       WebError::make(WebError::Code::webContentStopped, "the browser engine could not start"));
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
    // Done before checking which load asked, because the filter belongs to the engine's content
    // manager and serves later loads too. The flag keeps it from being added twice when two loads
    // have both asked for it.
    if (filter && !engine_->rulesAdded) {
        webkit_user_content_manager_add_filter(engine_->content, static_cast<WebKitUserContentFilter*>(filter));
        engine_->rulesAdded = true;
    }
    if (!pending_ || pending_->navigation.id != navigationId || !pending_->awaitingRules) return;
    pending_->awaitingRules = false;
    // A null filter ends the load with an error instead of letting the page load without the
    // rules. Nothing is shown yet, so this is reported as a provisional failure.
    if (!filter) {
        pending_->engineDone = true;
        finishLoad(navigationId, WebError::make(WebError::Code::webContentStopped,
                                                "the engine could not set up its private-network rules"));
        return;
    }
    sendLoad();
}

// Sending may be put off, so the callback checks everything again when it runs. It returns false
// if the load was replaced, was already sent or lost its engine view, and true once the document
// has been handed over.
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
    // Must be worked out before `sentAny` and `pageGone` are overwritten below. Once true it stays
    // true for this load, even if the document is sent again to a page that is no longer fresh.
    pending_->intoFreshPage = pending_->intoFreshPage || e->pageGone || !e->sentAny;
    // The same pending load can pass through here again after a resend, so the marks left by the
    // previous attempt are cleared.
    pending_->startedAt.reset();
    pending_->documentReady = false;
    if (auto* test = detail::testStateOf(*this); test && test->droppedProgress > 0) {
        --test->droppedProgress;
        pending_->progressDropped = true;
    } else {
        pending_->progressDropped = false;
    }
    e->sentAny = true;
    e->pageGone = false;
    // Set before the load call, so that whatever the engine reports during that call finds the
    // request in place. A set request also means the load is with the engine, which
    // cancelPendingLoad and startLoad rely on.
    pending_->request = e->request(false);
    e->watchStart(*pending_->request);
    webkit_web_view_load_html(e->view, pending_->html.c_str(), pending_->baseURL ? base.c_str() : nullptr);
}

// Sends the pending document again under a new request. A report about an older request is
// ignored, and so is one for a document already shown, unless `afterCommit` says the loss came
// after the commit.
void WebView::resendToEngine(std::uint64_t request, bool afterCommit) {
    if (!engine_ || !engine_->view || !pending_ || pending_->request != request || (pending_->shown && !afterCommit)) {
        return;
    }
    // Bounds the retries: once `resent` has reached maxResends the load fails instead of looping.
    if (pending_->resent >= PendingLoad::maxResends) {
        engineFinished(
            WebError::make(WebError::Code::webContentStopped, "the engine lost the page's document again and again"));
        return;
    }
    ++pending_->resent;
    // The old request is settled before its id is dropped; otherwise it would stay owed, since
    // sendToEngine takes a new one.
    engine_->answered(request);
    pending_->request.reset();
    // The engine may still report the end of the load this one replaces.
    if (afterCommit) engine_->replacedLoadMayReport = true;
    sendToEngine();
}

void WebView::loadCommitted() {
    if (engine_) {
        engine_->replacedLoadMayReport = false;
        engine_->pageLive = true;
        engine_->startChecks();
    }
    // A document sent again after its commit arrives here with `shown` already true, so its
    // address and its count of logged script errors are kept.
    if (!pending_ || pending_->shown) return;
    pending_->shown = true;
    url_ = pending_->shownAddress();
    loggedScriptErrors_ = 0;
}

// Takes the engine's verdict on the request in flight; with no request, the report belongs to a
// load already settled or cancelled and is ignored. A failure ends the load at once, while a
// success may still wait for the test's completion.
void WebView::engineFinished(std::optional<WebError> failure) {
    if (!pending_ || !pending_->request) return;
    if (engine_) engine_->answered(*pending_->request);
    if (engine_ && engine_->view) engine::loadEnded(engine_->view);
    pending_->request.reset();
    pending_->engineDone = true;
    if (failure || finishesLoadsItself(*this)) finishLoad(pending_->navigation.id, std::move(failure));
}

void WebView::finishLoad(std::uint64_t navigationId, std::optional<WebError> failure) {
    if (!pending_ || pending_->navigation.id != navigationId) return;
    const Navigation navigation = pending_->navigation;
    const bool shown = pending_->shown;
    if (pending_->request && engine_) engine_->answered(*pending_->request);
    // Cleared before the delegate hears of the end, so isLoading() is already false in its
    // callback and a load started there survives. What the report needs was copied above.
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
    // Read now because `pending_` is gone when the posted job runs; it decides between didFail and
    // didFailProvisionalNavigation.
    const bool shown = pending_->shown;
    const bool inEngine = pending_->request.has_value();
    if (inEngine && engine_) engine_->answered(*pending_->request);
    pending_.reset();
    if (engine_ && engine_->view) engine::loadEnded(engine_->view);
    if (inEngine && engine_ && engine_->view) {
        // Set before the stop, since WebKit reports a stopped load as failed and that report must
        // not be taken for the next load's.
        engine_->replacedLoadMayReport = true;
        webkit_web_view_stop_loading(engine_->view);
    }
    // Posted so that the delegate is not called from inside stopLoading or loadHTMLString.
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
        // Walks a copy, because answering a request may change the set. Scripts settled here later
        // find their request no longer owed and fail with webContentStopped. The pending load's
        // own request is left out, as engineFinished answers it and needs it still set.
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
    // WebKit owns this string and gives null when there is no title, so it is copied into the
    // result.
    const char* title = webkit_web_view_get_title(engine_->view);
    return title ? title : "";
}

// ---- scripts, messages and pictures -------------------------------------------------------------------------

void WebView::evaluateJavaScript(std::string script, EvaluationCompletion completion) {
    if (auto* test = detail::testStateOf(*this)) test->evaluatedScripts.push_back(script);
    // Neither the script nor its completion runs inside this call. If the view is released first,
    // the completion still hears of it, as webViewInvalidated.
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
    // Without an engine the script counts as having succeeded with a default JsonValue.
    if (engineKeptOut(*this)) {
        if (completion) completion(JsonValue{});
        return;
    }
    // The script waits for the engine to start without blocking and then passes through all the
    // checks here again.
    if (!engine_ && !engine::hasStarted()) {
        engine::whenStarted([weak = weakSelf(), script, completion] {
            if (auto view = weak.lock()) {
                view->runScript(script, completion);
            } else if (completion) {
                completion(std::unexpected(WebError::make(WebError::Code::webViewInvalidated,
                                                          "the web view was released before the script ran")));
            }
        });
        return;
    }
    Engine* e = engine();
    if (!e) {
        if (completion) {
            completion(std::unexpected(
                WebError::make(WebError::Code::webContentStopped, "the browser engine could not start")));
        }
        return;
    }
    // The engine would answer with a value it cannot hand back, as if the script had returned one.
    if (e->pageGone) {
        if (completion) {
            completion(std::unexpected(WebError::make(
                WebError::Code::webContentStopped, "the page's process ended; there is no page to run the script in")));
        }
        return;
    }
    struct Call {
        std::weak_ptr<WebView> view;
        std::uint64_t request;
        EvaluationCompletion completion;
    };
    // Owned by the callback, which frees it through a unique_ptr. The view is held weakly, so a
    // running script does not keep it alive.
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
            // False when pageProcessEnded has already settled this request; whatever WebKit
            // returned is then replaced by webContentStopped.
            const bool owed = view && view->engine_ && view->engine_->answered(call->request);
            std::expected<JsonValue, WebError> outcome = JsonValue{};
            if (!view) {
                outcome = std::unexpected(WebError::make(WebError::Code::webViewInvalidated,
                                                         "the web view was released before the script ran"));
            } else if (!owed) {
                outcome = std::unexpected(WebError::make(WebError::Code::webContentStopped,
                                                         "the page's process ended before the script finished"));
            } else if (error) {
                // Only WebKit's invalid-result error means that the value had an unsupported type;
                // any other error is reported as a script exception.
                const bool unsupported =
                    g_error_matches(error, WEBKIT_JAVASCRIPT_ERROR, WEBKIT_JAVASCRIPT_ERROR_INVALID_RESULT);
                outcome = std::unexpected(WebError::make(unsupported ? WebError::Code::javaScriptResultTypeIsUnsupported
                                                                     : WebError::Code::javaScriptExceptionOccurred,
                                                         error->message));
            } else if (auto json = script::jsonOfPageValue(value)) {
                outcome = std::move(*json);
            } else {
                outcome = std::unexpected(WebError::make(WebError::Code::javaScriptResultTypeIsUnsupported,
                                                         "the script's value cannot be handed back"));
            }
            // Released only after `outcome` has taken its own copy of the value or of the error's
            // message.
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
    // Checks `engine_` before calling engine(), so asking for a picture never starts an engine;
    // the completion gets null instead.
    Engine* e = engineKeptOut(*this) || !engine_ ? nullptr : engine();
    if (!e) {
        onMain([completion = std::move(completion)] {
            if (completion) completion(nullptr);
        });
        return;
    }
    struct Call {
        std::function<void(std::shared_ptr<const ui::Image>)> completion;
    };
    // Paired with replyPaid() in the callback, which runs whether or not the snapshot succeeded.
    engine::oweReply();
    webkit_web_view_get_snapshot(
        e->view, WEBKIT_SNAPSHOT_REGION_VISIBLE,
        opaque_ ? WEBKIT_SNAPSHOT_OPTIONS_NONE : WEBKIT_SNAPSHOT_OPTIONS_TRANSPARENT_BACKGROUND, nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<Call> call(static_cast<Call*>(data));
            engine::replyPaid();
            GError* error = nullptr;
            cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &error);
            // The snapshot is in device pixels: at a scale factor of 2, a view 100 points wide
            // gives 200 pixels, and the image records that scale.
            std::shared_ptr<const ui::Image> image = imageOf(surface, gtk_widget_get_scale_factor(GTK_WIDGET(source)));
            if (surface) cairo_surface_destroy(surface);
            if (error) g_error_free(error);
            if (call->completion) call->completion(std::move(image));
        },
        new Call{std::move(completion)});
}

void WebView::refreshContents() {
    if (engineKeptOut(*this) || !engine_ || !engine_->view || !window()) return;
    // When the snapshot fails, the image is null and the previous picture stays on the layer.
    takeSnapshot([weak = weakSelf()](std::shared_ptr<const ui::Image> image) {
        // It may have left its window while the engine drew.
        if (auto view = weak.lock(); view && image && view->window()) view->layer().setContents(std::move(image));
    });
}

// The picture is dropped when the view leaves its window, and a new one is taken on return if a
// document has been shown.
void WebView::didMoveToWindow() {
    View::didMoveToWindow();
    if (!window()) {
        layer().setContents(nullptr);
    } else if (url_) {
        refreshContents();
    }
}

// On false, `done` is never called and the caller must go on by itself. On true, `done` runs when
// the snapshot is over, even if it gave no image or the view was released meanwhile.
bool WebView::updateContentsForSnapshot(std::function<void()> done) {
    if (engineKeptOut(*this) || !engine_ || !engine_->view || !url_) return false;
    takeSnapshot([weak = weakSelf(), done = std::move(done)](std::shared_ptr<const ui::Image> image) {
        if (auto view = weak.lock(); view && image) view->layer().setContents(std::move(image));
        done();
    });
    return true;
}

void WebView::deliverMessage(ScriptMessage message) {
    // Holds its own reference, so the controller outlives the handler's call even if that call
    // releases the view. A message whose name has no handler is dropped.
    const auto controller = configuration_.userContentController;
    if (auto handler = controller->handler(message.name)) handler->userContentController(*controller, message);
}

void WebView::reportScriptError(const WebError& error) {
    // The count rises before the comparison, so the twentieth logged error carries the closing
    // note and later ones are not logged. The handler below still gets every error.
    if (loggedScriptErrors_ < maxLoggedScriptErrors) {
        ++loggedScriptErrors_;
        ui::uiLog(
            "web: page script error (" + std::string(toString(error.code)) + "): " + error.message +
            (loggedScriptErrors_ == maxLoggedScriptErrors ? " (further errors of this document are not logged)" : ""));
    }
    if (scriptErrorHandler_) scriptErrorHandler_(error);
}

}  // namespace qor::platform::web
