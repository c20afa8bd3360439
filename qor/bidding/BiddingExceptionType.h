// Internal: what went wrong while bidding with an outside platform.
#pragma once

#include <string_view>

#include "qor/base/EnumNames.h"
#include "qor/base/QORLogLevel.h"

namespace qor {

// What went wrong while bidding with an outside platform, with the level its log line is written at.
enum class BiddingExceptionType {
    networkTimeout,
    networkError,
    parameterError,
    platformError,
    permissionDenied,
    sdkNotReady,
    unknown,
};

struct BiddingExceptionTypeRow {
    BiddingExceptionType value;
    std::string_view name;
    QORLogLevel logLevel;
};

template <>
struct EnumNames<BiddingExceptionType> {
    static constexpr std::array<BiddingExceptionTypeRow, 7> table{{
        {BiddingExceptionType::networkTimeout, "NETWORK_TIMEOUT", QORLogLevel::warning},
        {BiddingExceptionType::networkError, "NETWORK_ERROR", QORLogLevel::warning},
        {BiddingExceptionType::parameterError, "PARAMETER_ERROR", QORLogLevel::error},
        {BiddingExceptionType::platformError, "PLATFORM_ERROR", QORLogLevel::warning},
        {BiddingExceptionType::permissionDenied, "PERMISSION_DENIED", QORLogLevel::error},
        {BiddingExceptionType::sdkNotReady, "SDK_NOT_READY", QORLogLevel::error},
        {BiddingExceptionType::unknown, "UNKNOWN", QORLogLevel::error},
    }};
};

}  // namespace qor
