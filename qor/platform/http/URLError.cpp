/*
 * Turns URL error codes into text and builds the error values that carry them. One switch gives a
 * code's short identifier, another its English sentence, and the full description starts from that
 * sentence and adds the error's own detail. Nothing here keeps state between calls, so no order of
 * calls is needed.
 */
#include "qor/platform/http/URLError.h"

#include <utility>

namespace qor::platform {

// The view points at a string literal, so it stays valid for the whole run and callers may keep it
// without copying.
std::string_view toString(URLError::Code code) {
    using C = URLError::Code;
    // No default case, so a compiler that checks enum switches can report a newly added code that
    // has no name here.
    switch (code) {
        case C::unknown: return "unknown";
        case C::cancelled: return "cancelled";
        case C::badURL: return "badURL";
        case C::timedOut: return "timedOut";
        case C::unsupportedURL: return "unsupportedURL";
        case C::cannotFindHost: return "cannotFindHost";
        case C::cannotConnectToHost: return "cannotConnectToHost";
        case C::networkConnectionLost: return "networkConnectionLost";
        case C::httpTooManyRedirects: return "httpTooManyRedirects";
        case C::badServerResponse: return "badServerResponse";
        case C::dataLengthExceedsMaximum: return "dataLengthExceedsMaximum";
        case C::secureConnectionFailed: return "secureConnectionFailed";
        case C::cannotCreateFile: return "cannotCreateFile";
        case C::cannotOpenFile: return "cannotOpenFile";
        case C::cannotWriteToFile: return "cannotWriteToFile";
        case C::cannotMoveFile: return "cannotMoveFile";
    }
    // Reached only by a value outside the cases above, such as a cast integer; without it the
    // function would run off its end, which is undefined behaviour.
    return "unknown";
}

std::string_view describe(URLError::Code code) {
    using C = URLError::Code;
    switch (code) {
        case C::unknown: return "The URL request failed for an unknown reason.";
        case C::cancelled: return "The request was cancelled.";
        case C::badURL: return "The URL is malformed.";
        case C::timedOut: return "The request timed out.";
        case C::unsupportedURL: return "The URL's scheme is not supported; only http and https are allowed.";
        case C::cannotFindHost: return "The server's host name could not be resolved.";
        case C::cannotConnectToHost: return "The connection to the server could not be established.";
        case C::networkConnectionLost: return "The network connection was lost before the response was complete.";
        case C::httpTooManyRedirects: return "The request was redirected too many times.";
        case C::badServerResponse: return "The server sent a response that could not be understood.";
        case C::dataLengthExceedsMaximum: return "The response body is larger than the allowed maximum.";
        case C::secureConnectionFailed: return "A secure (TLS) connection to the server could not be established.";
        case C::cannotCreateFile: return "The download file could not be created.";
        case C::cannotOpenFile: return "The partially downloaded file could not be opened.";
        case C::cannotWriteToFile: return "The download could not be written to its file.";
        case C::cannotMoveFile: return "The finished download could not be moved into place.";
    }
    // Same text as for `unknown`, so change both together.
    return "The URL request failed for an unknown reason.";
}

// With code timedOut and detail "connect" this gives "The request timed out. (connect)"; an empty
// detail leaves the bare sentence. The failing URL is not included, so callers must add it
// themselves.
std::string URLError::localizedDescription() const {
    std::string text(describe(code));
    if (!detail.empty()) {
        text += " (";
        text += detail;
        text += ")";
    }
    return text;
}

// Takes both strings by value and moves them in, so a caller passing temporaries pays for no copy.
URLError URLError::make(Code code, std::string failingURL, std::string detail) {
    URLError error;
    error.code = code;
    error.failingURL = std::move(failingURL);
    error.detail = std::move(detail);
    return error;
}

}  // namespace qor::platform
