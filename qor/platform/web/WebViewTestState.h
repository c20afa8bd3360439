// Internal: what the test controls hold for one web view.
#pragma once

#include <string>
#include <vector>

#include "qor/platform/web/WebViewTestControls.h"

// What the test controls hold for one web view, and how a web view finds it. Internal to qor/platform/web.
namespace qor::platform::web::detail {

struct WebViewTestState {
    WebViewTestControls::LoadCompletion loadCompletion = WebViewTestControls::LoadCompletion::automatic;
    bool engineDisabled = false;
    // Loads still to go to the engine whose news of progress (ready, finished) is dropped.
    int droppedProgress = 0;
    std::vector<WebViewTestControls::LoadedDocument> loadedDocuments;
    std::vector<std::string> evaluatedScripts;
    std::vector<WebViewTestControls::PolicyRecord> policies;
    std::vector<std::string> programmingErrors;
};

// The state of `view` once the controls are enabled; null before, and so always outside test programs.
WebViewTestState* testStateOf(const WebView& view);
// A web view tells the controls it was made and that it goes.
void webViewMade(const WebView& view);
void webViewGone(const WebView& view);

}  // namespace qor::platform::web::detail
