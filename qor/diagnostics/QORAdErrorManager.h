// Internal: ad failures in the older numeric form and the reaction to each.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "qor/base/EnumNames.h"
#include "qor/diagnostics/QORError.h"

namespace qor {

// An ad failure in the older form: a numeric server or SDK code and its message.
struct QORAdErrorInfo {
    std::int64_t code = 0;
    std::string message;  // empty when the caller passed none

    QORAdErrorInfo(std::int64_t code, std::optional<std::string> message = std::nullopt);
    // The code text is read by the integer text rule (optional sign, ASCII digits, within 64 bits); an empty text
    // or any other text gives -999.
    QORAdErrorInfo(std::string_view codeText, std::optional<std::string> message = std::nullopt);

    bool operator==(const QORAdErrorInfo&) const = default;
};

// The recommended reaction to an ad failure; the string value equals the case name.
enum class QORAdErrorAction { retryableServerError, invalidAdSpace, generalError };

template <>
struct EnumNames<QORAdErrorAction> {
    static constexpr std::array<EnumName<QORAdErrorAction>, 3> table{{
        {QORAdErrorAction::retryableServerError, "retryableServerError"},
        {QORAdErrorAction::invalidAdSpace, "invalidAdSpace"},
        {QORAdErrorAction::generalError, "generalError"},
    }};
};

struct QORAdErrorHandlingResult {
    std::int64_t code = 0;
    std::string adSpotId;  // trimmed
    std::string originalMessage;
    std::string userMessage;
    std::string detailMessage;
    QORAdErrorAction action = QORAdErrorAction::generalError;
    bool retryTriggered = false;

    bool shouldOfferRetry() const { return action == QORAdErrorAction::retryableServerError; }

    bool operator==(const QORAdErrorHandlingResult&) const = default;
};

// Implemented by the host; held only for the duration of one call.
class QORAdErrorRetryCallback {
public:
    virtual ~QORAdErrorRetryCallback() = default;
    virtual void onRetry() = 0;
};

// For hosts written against the Android-style API: turns an ad failure into a user message, a detail message and a
// recommended action, and for server code 500 may start the host's retry at once. The SDK itself never calls it.
// Stateless; every operation runs on the caller's thread, only its log line is written later.
class QORAdErrorManager {
public:
    static constexpr std::int64_t serverErrorCode = 500;
    static constexpr std::int64_t invalidAdSpaceCode = 40001;
    static constexpr std::int64_t adSpaceNotFoundCode = 40002;
    static constexpr std::int64_t unknownErrorCode = -999;

    static QORAdErrorManager& shared();
    static QORAdErrorManager& getInstance() { return shared(); }

    // `context` stands for the host's Android-style context and is ignored.
    QORAdErrorHandlingResult handleAdError(const void* context, const QORAdErrorInfo& error, std::string_view adSpotId,
                                           QORAdErrorRetryCallback* retryCallback, bool autoRetry) const;
    // Reduces the QORError to a numeric code with its debug description as the message, then as above.
    QORAdErrorHandlingResult handleAdError(const void* context, const QORError& error, std::string_view adSpotId,
                                           QORAdErrorRetryCallback* retryCallback, bool autoRetry) const;

    void triggerRetry(QORAdErrorRetryCallback* callback) const;

    // The numeric code of a QORError: the HTTP status read from the debug description for invalidHTTPStatus
    // (500 when none can be read), the ad-space codes for placement failures, -2 for a timeout, else -999.
    static std::int64_t numericCode(const QORError& error);
};

}  // namespace qor
