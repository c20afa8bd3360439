// Internal: what a WeChat callback said.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "qor/base/EnumNames.h"

namespace qor {

enum class QORWeChatCallbackType { entry, pay, unknown };

template <>
struct EnumNames<QORWeChatCallbackType> {
    static constexpr std::array<EnumName<QORWeChatCallbackType>, 3> table{{
        {QORWeChatCallbackType::entry, "entry"},
        {QORWeChatCallbackType::pay, "pay"},
        {QORWeChatCallbackType::unknown, "unknown"},
    }};
};

enum class QORWeChatCallbackStatus { request, success, error, cancelled, unknown };

template <>
struct EnumNames<QORWeChatCallbackStatus> {
    static constexpr std::array<EnumName<QORWeChatCallbackStatus>, 5> table{{
        {QORWeChatCallbackStatus::request, "request"},
        {QORWeChatCallbackStatus::success, "success"},
        {QORWeChatCallbackStatus::error, "error"},
        {QORWeChatCallbackStatus::cancelled, "cancelled"},
        {QORWeChatCallbackStatus::unknown, "unknown"},
    }};
};

// What a WeChat callback URL or request claims. ADVISORY ONLY: the callback arrives as a URL that any app or web
// page can open, so nothing in it is authenticated. A `success` status, for a payment above all, is the claim of
// whoever opened the URL; the host must confirm a payment with its own server before acting on it.
struct QORWeChatCallbackResult {
    // Nothing here verifies the sender, so a result is never verified.
    static constexpr bool verified = false;

    QORWeChatCallbackType callbackType = QORWeChatCallbackType::unknown;
    // Derived from errCode; `request` for a request.
    QORWeChatCallbackStatus status = QORWeChatCallbackStatus::unknown;
    std::optional<std::int64_t> errCode;
    // Never empty.
    std::optional<std::string> command;
    // The callback URL's text; absent when there was none.
    std::optional<std::string> originalURL;
    // The callback URL's query parameters; empty for a request.
    std::map<std::string, std::string> parameters;

    bool operator==(const QORWeChatCallbackResult&) const = default;
};

}  // namespace qor
