#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace qor {

// What went wrong. The string value of each code is its case name and is part of the public surface: it appears
// in log lines, traces, the debug dump and the host's results.
enum class QORErrorCode {
    configurationMissing,
    invalidBaseURL,
    invalidAESKey,
    missingAppInfo,
    missingPlacementInfo,
    requestBuildFailed,
    requestTimeout,
    requestCancelled,
    networkUnavailable,
    invalidHTTPStatus,
    emptyResponseData,
    gzipCompressionFailed,
    gzipDecompressionFailed,
    jsonEncodingFailed,
    jsonDecodingFailed,
    invalidResponseFormat,
    missingRequiredField,
    emptySeatBid,
    emptyBid,
    invalidTrackingURL,
    trackingPermissionDenied,
    locationPermissionDenied,
    fieldAssembleFailed,
    noFill,
    reportPartiallyFailed,
    reportAllFailed,
    sdkDisabled,
    placementDisabled,
    duplicateRequest,
    duplicatePresentation,
    mainThreadViolation,
    lifecycleReleased,
    strategyFetchFailed,
    strategyDecodeFailed,
    strategyCacheMiss,
    strategyCacheExpired,
    strategyCacheCorrupted,
    strategyPlacementNotFound,
    strategyPlacementDisabled,
    strategyFrequencyLimited,
    strategyFallbackNotAllowed,
    strategyNoSupportedSupplier,
    strategyFallbackUsed,
    strategyDecisionFailed,
    missingSizeAfterStrategyDecision,
    unknown,
};

inline constexpr std::size_t kQORErrorCodeCount = 46;

constexpr std::string_view toString(QORErrorCode code) {
    constexpr std::array<std::string_view, kQORErrorCodeCount> names = {
        "configurationMissing",
        "invalidBaseURL",
        "invalidAESKey",
        "missingAppInfo",
        "missingPlacementInfo",
        "requestBuildFailed",
        "requestTimeout",
        "requestCancelled",
        "networkUnavailable",
        "invalidHTTPStatus",
        "emptyResponseData",
        "gzipCompressionFailed",
        "gzipDecompressionFailed",
        "jsonEncodingFailed",
        "jsonDecodingFailed",
        "invalidResponseFormat",
        "missingRequiredField",
        "emptySeatBid",
        "emptyBid",
        "invalidTrackingURL",
        "trackingPermissionDenied",
        "locationPermissionDenied",
        "fieldAssembleFailed",
        "noFill",
        "reportPartiallyFailed",
        "reportAllFailed",
        "sdkDisabled",
        "placementDisabled",
        "duplicateRequest",
        "duplicatePresentation",
        "mainThreadViolation",
        "lifecycleReleased",
        "strategyFetchFailed",
        "strategyDecodeFailed",
        "strategyCacheMiss",
        "strategyCacheExpired",
        "strategyCacheCorrupted",
        "strategyPlacementNotFound",
        "strategyPlacementDisabled",
        "strategyFrequencyLimited",
        "strategyFallbackNotAllowed",
        "strategyNoSupportedSupplier",
        "strategyFallbackUsed",
        "strategyDecisionFailed",
        "missingSizeAfterStrategyDecision",
        "unknown",
    };
    return names[static_cast<std::size_t>(code)];
}

// Every code in declaration order, the order of the per-code tables.
inline constexpr std::array<QORErrorCode, kQORErrorCodeCount> kAllQORErrorCodes = [] {
    std::array<QORErrorCode, kQORErrorCodeCount> codes{};
    for (std::size_t i = 0; i < kQORErrorCodeCount; ++i) codes[i] = static_cast<QORErrorCode>(i);
    return codes;
}();

// Exact, case-sensitive match of a case name; any other text gives no value.
template <class E>
std::optional<E> fromString(std::string_view text);
template <>
constexpr std::optional<QORErrorCode> fromString<QORErrorCode>(std::string_view text) {
    for (auto code : kAllQORErrorCodes) {
        if (toString(code) == text) return code;
    }
    return std::nullopt;
}

}  // namespace qor
