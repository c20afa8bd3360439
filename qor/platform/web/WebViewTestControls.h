// Internal: test controls of one web view.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "qor/platform/json/JsonValue.h"
#include "qor/platform/url/URL.h"
#include "qor/platform/web/FrameInfo.h"
#include "qor/platform/web/NavigationAction.h"
#include "qor/platform/web/WebError.h"

namespace qor::platform::web {

class WebView;

namespace detail {
struct WebViewTestState;
}

// Test controls of one web view, for tests and fuzz targets: how its loads complete, an engine kept out, actions
// and messages as if a page had sent them, and records of what callers asked of the view. Web views keep records
// only once enable() has been called (test programs call it first thing); a program that never calls it, as the
// SDK never does, keeps none. Main thread only, like web views.
class WebViewTestControls {
public:
    enum class LoadCompletion {
        automatic,  // a shown document finishes on the next turn of the main queue
        manual,     // it waits for completeLoad or failLoad
    };
    struct LoadedDocument {
        std::string html;
        std::optional<URL> baseURL;

        bool operator==(const LoadedDocument&) const = default;
    };
    struct PolicyRecord {
        NavigationAction action;
        // Absent until answered.
        std::optional<NavigationActionPolicy> policy;
    };

    // Web views made from now on keep records and take the controls; one made before takes them from the first
    // controls made on it.
    static void enable();

    explicit WebViewTestControls(WebView& view);

    void setLoadCompletion(LoadCompletion mode);
    // Finishes (load event, didFinish) or fails (didFail) the shown document that waits; false when none does.
    bool completeLoad();
    bool failLoad(WebError error);
    // Keeps the engine out: loads wait for completeLoad or failLoad once allowed, and scripts are recorded and
    // answer null. For fuzzing what callers do with a web view without starting a page for every input.
    void setEngineDisabled(bool disabled);
    // Ends the page's process as a crash would, and with it the pages of the web views that share it; false when
    // it has none.
    bool terminatePageProcess();
    // The engine's news that the next `loads` documents sent to it are parsed or loaded never reaches the web view,
    // as the engine can fail to send it for a page whose process was just started.
    void dropProgressOfNextLoads(int loads);

    // Asks the navigation delegate about `action` as if the page or the user had started it, and records the
    // answer. Nothing is loaded.
    void injectNavigationAction(NavigationAction action);
    // Delivers a message as if a frame had posted it (later, on the main queue, to the handler of that name).
    void injectScriptMessage(std::string name, JsonValue body, FrameInfo frameInfo);

    // Every loadHTMLString, in call order.
    const std::vector<LoadedDocument>& loadedDocuments() const;
    // Every evaluateJavaScript, in call order.
    const std::vector<std::string>& evaluatedScripts() const;
    // Every navigation question, in the order asked.
    const std::vector<PolicyRecord>& navigationPolicies() const;
    // Misuse by callers that the platform would trap on: a policy answered twice, or never.
    const std::vector<std::string>& programmingErrors() const;

private:
    detail::WebViewTestState& state() const;

    WebView& view_;
};

}  // namespace qor::platform::web
