// Internal: what a WeChat mini-program link names.
#pragma once

#include <map>
#include <optional>
#include <string>

namespace qor {

// What a WeChat mini-program link names: the mini-program's account and page.
struct QORWeChatMiniProgramParseResult {
    bool isSuccess = false;
    // Why the parse failed; absent on success.
    std::optional<std::string> errorMessage;
    // The trimmed link (an empty input as given).
    std::string originalUrl;
    // The query parameters, decoded; empty when the link was not recognised.
    std::map<std::string, std::string> parameters;
    // "action".
    std::optional<std::string> action;
    // "user_name": the mini-program's account name.
    std::optional<std::string> miniProgramId;
    // "path": the page inside the mini-program.
    std::optional<std::string> miniProgramPath;
    // True exactly on success.
    bool shouldOpenInWeChat = false;

    bool operator==(const QORWeChatMiniProgramParseResult&) const = default;
};

}  // namespace qor
