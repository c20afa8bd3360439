// Internal: what a Taobao wake-up link stands for.
#pragma once

#include <map>
#include <optional>
#include <string>

namespace qor {

// What a Taobao wake-up link ("tbopen://...") stands for: the URL to open and whether that URL is meant for the
// app or is the web page the link carries in "h5Url".
struct QORTaobaoLinkParseResult {
    bool isSuccess = false;
    // Why the parse failed; absent on success.
    std::optional<std::string> errorMessage;
    // The trimmed link (an empty input as given).
    std::string originalUrl;
    // Absent on failure.
    std::optional<std::string> targetUrl;
    // The link's query parameters with those of its "h5Url" page merged in; empty on failure.
    std::map<std::string, std::string> parameters;
    // False when the target is the "h5Url" web page; true when it is the wake-up link itself, and on failure.
    bool shouldOpenInApp = true;

    bool operator==(const QORTaobaoLinkParseResult&) const = default;
};

}  // namespace qor
