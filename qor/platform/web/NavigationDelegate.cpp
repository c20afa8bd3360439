/*
 * Supplies default behaviour for the delegate: a navigation is allowed at once, before the call
 * returns, and the four notifications do nothing, so a subclass overrides only the callbacks it
 * needs.
 */
#include "qor/platform/web/NavigationDelegate.h"

namespace qor::platform::web {

void NavigationDelegate::decidePolicyFor(WebView&, const NavigationAction&, PolicyDecisionHandler decisionHandler) {
    decisionHandler(NavigationActionPolicy::allow);
}

void NavigationDelegate::didFinish(WebView&, const Navigation&) {}

void NavigationDelegate::didFail(WebView&, const Navigation&, const WebError&) {}

void NavigationDelegate::didFailProvisionalNavigation(WebView&, const Navigation&, const WebError&) {}

void NavigationDelegate::webContentProcessDidTerminate(WebView&, const WebError&) {}

}  // namespace qor::platform::web
