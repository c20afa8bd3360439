// Internal: the bounded excerpt of a server's answer that errors and logs carry.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "qor/platform/Bytes.h"

// How much of a server's answer body goes into an error's text or a log line: enough to see what the server
// said, without copying a large error page into every error and log line.
namespace qor::ServerBodyExcerpt {

inline constexpr std::size_t kMaxBytes = 1024;

// The body whole when it has at most kMaxBytes bytes; else its first kMaxBytes bytes, cut back to the start of
// a UTF-8 sequence, followed by "… (truncated, N bytes)" with N the body's full size.
std::string of(std::string_view body);

// The debug text of a non-2xx answer: the body's excerpt when the body is well-formed UTF-8, else
// "http status error".
std::string ofStatusError(const platform::Bytes& body);

}  // namespace qor::ServerBodyExcerpt
