// Internal: a failure of a web view.
#pragma once

#include <string>
#include <string_view>
#include <utility>

namespace qor::platform::web {

// A failure of a web view: a load that did not finish, or a page script that did not complete.
struct WebError {
    enum class Code {
        unknown,
        // The load was stopped, or replaced by another, before it finished.
        cancelled,
        // The navigation policy cancelled the load.
        frameLoadInterruptedByPolicyChange,
        // The load failed after it had started: a resource or network error (tests inject these too).
        loadFailed,
        // The script threw, or did not compile; the message says what and where.
        javaScriptExceptionOccurred,
        // The script's value is not one that can be handed back (a function, a symbol, a cyclic object).
        javaScriptResultTypeIsUnsupported,
        // The page's process did not answer in time and was ended, and with it the page.
        javaScriptTimeLimitExceeded,
        // The page's process went past the engine's memory limit and was ended, and with it the page.
        javaScriptMemoryLimitExceeded,
        // The page's process ended (it crashed or was killed) before the work was done, or the engine could not
        // start.
        webContentStopped,
        // The web view was released before the work could run.
        webViewInvalidated,
    };

    Code code = Code::unknown;
    std::string message;

    static WebError make(Code code, std::string message) { return WebError{code, std::move(message)}; }

    bool operator==(const WebError&) const = default;
};

// The code's case name ("javaScriptTimeLimitExceeded").
std::string_view toString(WebError::Code code);

}  // namespace qor::platform::web
