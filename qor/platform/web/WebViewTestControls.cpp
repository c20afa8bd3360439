/*
 * Keeps a side table of test state per web view, through which tests steer loads and read back
 * what was recorded. The detail functions are the web view's side: they add, find and erase
 * entries, and do nothing until the controls are enabled. WebViewTestControls is the test's side:
 * its setters and getters work on the same entry, while other methods act on the view itself,
 * directly or through a main loop task.
 */
#include "qor/platform/web/WebViewTestControls.h"

#include <atomic>
#include <unordered_map>
#include <utility>

#include "qor/platform/runtime/MainLoop.h"
#include "qor/platform/web/WebView.h"
#include "qor/platform/web/WebViewEngine.h"
#include "qor/platform/web/WebViewTestState.h"

namespace qor::platform::web {

namespace {

std::atomic<bool> testControlsEnabled{false};

// By web view; main thread only, as web views are. Never destroyed: web views may still go as the process exits.
std::unordered_map<const WebView*, detail::WebViewTestState>& testStates() {
    static auto* const states = new std::unordered_map<const WebView*, detail::WebViewTestState>();
    return *states;
}

}  // namespace

namespace detail {

// Null means that controls are off or the view has no entry, so callers must check. The pointer
// stays good while other views come and go, since unordered_map doesn't move its elements, but
// ends when this view's entry is erased.
WebViewTestState* testStateOf(const WebView& view) {
    if (!testControlsEnabled.load(std::memory_order_relaxed)) return nullptr;
    const auto found = testStates().find(&view);
    return found == testStates().end() ? nullptr : &found->second;
}

void webViewMade(const WebView& view) {
    if (testControlsEnabled.load(std::memory_order_relaxed)) testStates().try_emplace(&view);
}

// Entries are keyed by address, so one left behind would pass its settings and records to a later
// view allocated at the same place.
void webViewGone(const WebView& view) {
    if (testControlsEnabled.load(std::memory_order_relaxed)) testStates().erase(&view);
}

}  // namespace detail

void WebViewTestControls::enable() { testControlsEnabled.store(true); }

WebViewTestControls::WebViewTestControls(WebView& view) : view_(view) {
    enable();
    // A view made before enabling has no entry yet. If there is one, try_emplace keeps it, so a
    // second controls object for the same view shares its state.
    testStates().try_emplace(&view_);
}

// Throws std::out_of_range once the view's entry is erased.
detail::WebViewTestState& WebViewTestControls::state() const { return testStates().at(&view_); }

void WebViewTestControls::setLoadCompletion(LoadCompletion mode) { state().loadCompletion = mode; }

bool WebViewTestControls::completeLoad() {
    const auto& pending = view_.pending_;
    // The load must be shown, and the engine must be done with it unless it is disabled for this
    // view.
    if (!pending || !pending->shown || !(pending->engineDone || state().engineDisabled)) return false;
    view_.finishLoad(pending->navigation.id, std::nullopt);
    return true;
}

bool WebViewTestControls::failLoad(WebError error) {
    const auto& pending = view_.pending_;
    if (!pending || !pending->shown || !(pending->engineDone || state().engineDisabled)) return false;
    view_.finishLoad(pending->navigation.id, std::move(error));
    return true;
}

void WebViewTestControls::setEngineDisabled(bool disabled) { state().engineDisabled = disabled; }

bool WebViewTestControls::terminatePageProcess() {
    if (!view_.engine_ || !view_.engine_->view) return false;
    webkit_web_view_terminate_web_process(view_.engine_->view);
    return true;
}

// Replaces the count rather than adding to it: 3 followed by 1 leaves 1.
void WebViewTestControls::dropProgressOfNextLoads(int loads) { state().droppedProgress = loads; }

void WebViewTestControls::injectNavigationAction(NavigationAction action) {
    // Runs from a later main loop task, by which time the view may be gone; the weak reference
    // then drops the action.
    MainLoop::shared().post([weak = view_.weakSelf(), action = std::move(action)] {
        if (auto view = weak.lock()) view->askPolicy(action, nullptr);
    });
}

void WebViewTestControls::injectScriptMessage(std::string name, JsonValue body, FrameInfo frameInfo) {
    ScriptMessage message{std::move(name), std::move(body), std::move(frameInfo)};
    // The lambda is mutable so that the message can be moved out of its capture.
    MainLoop::shared().post([weak = view_.weakSelf(), message = std::move(message)]() mutable {
        if (auto view = weak.lock()) view->deliverMessage(std::move(message));
    });
}

const std::vector<WebViewTestControls::LoadedDocument>& WebViewTestControls::loadedDocuments() const {
    return state().loadedDocuments;
}

const std::vector<std::string>& WebViewTestControls::evaluatedScripts() const { return state().evaluatedScripts; }

const std::vector<WebViewTestControls::PolicyRecord>& WebViewTestControls::navigationPolicies() const {
    return state().policies;
}

const std::vector<std::string>& WebViewTestControls::programmingErrors() const { return state().programmingErrors; }

}  // namespace qor::platform::web
