// Internal: hears about a web view's navigations.
#pragma once

#include "qor/platform/web/NavigationAction.h"
#include "qor/platform/web/PolicyDecisionHandler.h"
#include "qor/platform/web/WebError.h"

namespace qor::platform::web {

class WebView;

// Hears about a web view's navigations, on the main thread. Every navigation ends in exactly one of didFinish,
// didFail and didFailProvisionalNavigation (none once the web view is gone).
class NavigationDelegate {
public:
    virtual ~NavigationDelegate() = default;

    // Asked before every navigation: loads of the web view's own, and what the page or the user asks for. The
    // handler must be answered exactly once, now or later. Without an override, everything is allowed.
    virtual void decidePolicyFor(WebView& webView, const NavigationAction& action,
                                 PolicyDecisionHandler decisionHandler);
    // The main frame's document finished loading (its load event has fired).
    virtual void didFinish(WebView& webView, const Navigation& navigation);
    // The document had been shown, then its load failed or was stopped.
    virtual void didFail(WebView& webView, const Navigation& navigation, const WebError& error);
    // The load ended before its document was shown: refused by the policy, stopped, or replaced.
    virtual void didFailProvisionalNavigation(WebView& webView, const Navigation& navigation, const WebError& error);
    // The page's process ended (crashed, killed, or ended for not answering); after any load it ended, which
    // heard its failure first. The web view stays usable: the next load starts a new process.
    virtual void webContentProcessDidTerminate(WebView& webView, const WebError& error);
};

}  // namespace qor::platform::web
