// Internal: looks at an answer's body before anyone decodes it.
#pragma once

#include <optional>
#include <string>

#include "qor/platform/Bytes.h"
#include "qor/platform/http/HttpHeaders.h"

namespace qor {

// Looks at an answer's body before anyone decodes it; shared by the ad and strategy answers.
namespace AdResponseHandling {

// Some "Content-Encoding" header (any case) lists the token gzip (any case, blanks around it).
bool isGzipContentEncoding(const platform::HttpHeaders& headers);
// After leading blanks, "{" or "[" and the whole buffer parses as JSON.
bool payloadLooksLikeJSON(const platform::Bytes& bytes);
// A JSON object or array pretty-printed on one line, else the bytes as UTF-8 text, else nothing.
std::optional<std::string> jsonStringForLog(const platform::Bytes& bytes);

}  // namespace AdResponseHandling

}  // namespace qor
