// Internal: a failure of URL loading, classified.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "qor/platform/Bytes.h"

namespace qor::platform {

// A failure of URL loading, classified the way the SDK's error mappers expect: a code from the URL-loading
// error domain (the numeric values are that domain's, so code -1001 is a timeout everywhere), the URL that
// failed and a one-line description. A failed download may carry resume data to continue it later.
struct URLError {
    enum class Code : int {
        unknown = -1,
        cancelled = -999,
        badURL = -1000,
        timedOut = -1001,
        unsupportedURL = -1002,
        cannotFindHost = -1003,
        cannotConnectToHost = -1004,
        networkConnectionLost = -1005,
        httpTooManyRedirects = -1007,
        badServerResponse = -1011,
        dataLengthExceedsMaximum = -1103,
        secureConnectionFailed = -1200,
        cannotCreateFile = -3000,
        cannotOpenFile = -3001,
        cannotWriteToFile = -3003,
        cannotMoveFile = -3005,
    };

    // The error domain of every URLError.
    static constexpr std::string_view domain = "NSURLErrorDomain";

    Code code = Code::unknown;
    std::string failingURL;
    // Detail from the transport (e.g. the connection's own message); may be empty.
    std::string detail;
    std::optional<Bytes> resumeData;

    int codeValue() const { return static_cast<int>(code); }
    // One line: the code's sentence, then the detail in parentheses when there is one.
    std::string localizedDescription() const;

    static URLError make(Code code, std::string failingURL = {}, std::string detail = {});

    bool operator==(const URLError&) const = default;
};

// The code's case name ("timedOut"); "unknown" for values outside the enumeration.
std::string_view toString(URLError::Code code);
// The fixed sentence of a code ("The request timed out.").
std::string_view describe(URLError::Code code);

}  // namespace qor::platform
