/*
 * Turns a NetworkError into readable text: the kind selects the case name, and text and number
 * fill in the payload where the case has one.
 */
#include "qor/base/NetworkError.h"

#include "qor/base/ServerBodyExcerpt.h"

namespace qor {
namespace {

// Adds only the outer quotes; quotes already inside the text are not escaped.
std::string quoted(const std::string& text) { return "\"" + text + "\""; }

}  // namespace

std::string NetworkError::description() const {
    switch (kind) {
        case Kind::invalidURL: return "invalidURL(" + quoted(text) + ")";
        case Kind::requestBuild: return "requestBuild(" + quoted(text) + ")";
        case Kind::transport: return "transport(" + quoted(text) + ")";
        case Kind::badStatusCode:
            // Only the excerpt of the body goes into the description; the whole body stays in
            // text.
            return "badStatusCode(status: " + std::to_string(number) +
                   ", body: " + quoted(ServerBodyExcerpt::of(text)) + ")";
        case Kind::businessError:
            return "businessError(code: " + std::to_string(number) + ", message: " + quoted(text) + ")";
        case Kind::gzipCompress: return "gzipCompress(" + quoted(text) + ")";
        case Kind::gzipDecompress: return "gzipDecompress(" + quoted(text) + ")";
        case Kind::jsonEncode: return "jsonEncode(" + quoted(text) + ")";
        case Kind::jsonDecode: return "jsonDecode(" + quoted(text) + ")";
        case Kind::requestTimeout: return "requestTimeout";
        case Kind::invalidResponse: return text.empty() ? "invalidResponse" : "invalidResponse(" + quoted(text) + ")";
    }
    // Reached only when kind holds a value outside the enumerators; without it the function could
    // end without returning a string.
    return "invalidResponse";
}

}  // namespace qor
