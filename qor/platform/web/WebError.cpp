/*
 * Turns a web view's failure code into its case name, returned as a view of a string literal, so
 * the text stays valid for the whole run and nobody has to free it.
 */
#include "qor/platform/web/WebError.h"

namespace qor::platform::web {

std::string_view toString(WebError::Code code) {
    using C = WebError::Code;
    switch (code) {
        case C::unknown: return "unknown";
        case C::cancelled: return "cancelled";
        case C::frameLoadInterruptedByPolicyChange: return "frameLoadInterruptedByPolicyChange";
        case C::loadFailed: return "loadFailed";
        case C::javaScriptExceptionOccurred: return "javaScriptExceptionOccurred";
        case C::javaScriptResultTypeIsUnsupported: return "javaScriptResultTypeIsUnsupported";
        case C::javaScriptTimeLimitExceeded: return "javaScriptTimeLimitExceeded";
        case C::javaScriptMemoryLimitExceeded: return "javaScriptMemoryLimitExceeded";
        case C::webContentStopped: return "webContentStopped";
        case C::webViewInvalidated: return "webViewInvalidated";
    }
    // Reached only by a value that matches no enumerator, such as one cast from an integer; the
    // switch has no default, so a compiler can warn about an unhandled code.
    return "unknown";
}

}  // namespace qor::platform::web
