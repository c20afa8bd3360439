// Public: what went wrong: the error codes and their fixed texts.
#pragma once

#include <string_view>

#include "qor/base/EnumNames.h"
#include "qor/diagnostics/QORErrorDomain.h"
#include "qor/diagnostics/QORErrorLevel.h"
#include "qor/diagnostics/QORErrorStage.h"

namespace qor {

// What went wrong. The string value of each code is its case name and is part of the public surface: it appears
// in log lines, traces, the debug dump and the host's results.
enum class QORErrorCode {
    // The enumerators stand in the same order as the 46 rows of the table below, so a new code
    // needs a row there and a larger array size. This first one has the value zero, so a
    // value-initialised code reads as configurationMissing and not as unknown.
    configurationMissing,
    // The only code in the NetworkError mapping whose default domain is sdk; the others it picks
    // carry request.
    invalidBaseURL,
    invalidAESKey,
    missingAppInfo,
    missingPlacementInfo,
    requestBuildFailed,
    // Reached both from a URLError timedOut and from a NetworkError requestTimeout, so callers
    // need not know which layer gave up first.
    requestTimeout,
    // Cancelling a task and cancelling a URL load both end here. It counts as retryable and
    // carries level error like a real failure, so code that must stay quiet on a cancel has to
    // test for this code.
    requestCancelled,
    // The fallback for URLError codes without a case of their own, such as cannotFindHost or
    // secureConnectionFailed, as well as NetworkError transport failures.
    networkUnavailable,
    // The status itself is kept in the context's statusCode, since this code covers any bad
    // status.
    invalidHTTPStatus,
    emptyResponseData,
    gzipCompressionFailed,
    gzipDecompressionFailed,
    jsonEncodingFailed,
    jsonDecodingFailed,
    // Shared by business errors, unusable HTTP answers and answers past the size cap, so only the
    // debug text tells them apart, for example "business code=40001, msg=M" against "invalid http
    // response". It is not retryable.
    invalidResponseFormat,
    missingRequiredField,
    emptySeatBid,
    emptyBid,
    // The only code whose row has the click domain and the click stage.
    invalidTrackingURL,
    trackingPermissionDenied,
    locationPermissionDenied,
    fieldAssembleFailed,
    // Carries level warning, not error, and is not retryable.
    noFill,
    // The two report codes differ in more than text: a partial failure is a warning and retryable,
    // a total failure is an error and not retryable.
    reportPartiallyFailed,
    reportAllFailed,
    sdkDisabled,
    placementDisabled,
    duplicateRequest,
    // Its stage is lifecycle but its domain is sdk, whereas the two codes after it use lifecycle
    // for both.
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
    // This code, strategyNoSupportedSupplier and missingSizeAfterStrategyDecision each have a
    // stage named after themselves; the other strategy codes default to the request stage.
    strategyFallbackNotAllowed,
    strategyNoSupportedSupplier,
    strategyFallbackUsed,
    strategyDecisionFailed,
    // Belongs to the request domain, unlike the codes starting with strategy, which belong to sdk.
    missingSizeAfterStrategyDecision,
    // The only code with level fatal. The mapper uses it for errors it has no rule for, so an
    // unrecognised exception is reported as fatal.
    unknown,
};

// A code's row: its name and what an error of the code says and carries unless it is told otherwise.
struct QORErrorCodeRow {
    // The code this row describes; each code has exactly one row.
    QORErrorCode value;
    // Spelled exactly like the enumerator. Renaming one changes text that hosts and logs see.
    std::string_view name;
    // Chinese text for a person to read. The view points at a string literal, so it stays valid
    // for the whole run, and defaultUserDescription copies it into an owned string.
    std::string_view userText;
    // Used only when the builder passes no domain; the same holds for the level and stage below.
    QORErrorDomain domain;
    QORErrorLevel level;
    QORErrorStage stage;
};

// The rows here are wider than the name pairs other enums such as QORErrorDomain use, so one table
// gives both the code's name and its defaults, and the two cannot drift apart.
template <>
struct EnumNames<QORErrorCode> {
    using D = QORErrorDomain;
    using L = QORErrorLevel;
    using S = QORErrorStage;
    // The size must match the number of rows. A row too many does not compile, but a size too
    // large compiles and leaves value-initialised rows at the end, which hold configurationMissing
    // with empty texts. Six rows are warnings, unknown is fatal and the rest are errors.
    static constexpr std::array<QORErrorCodeRow, 46> table{{
        {QORErrorCode::configurationMissing, "configurationMissing", "配置缺失", D::sdk, L::error, S::request},
        {QORErrorCode::invalidBaseURL, "invalidBaseURL", "请求地址无效", D::sdk, L::error, S::request},
        {QORErrorCode::invalidAESKey, "invalidAESKey", "AES 密钥无效", D::sdk, L::error, S::request},
        {QORErrorCode::missingAppInfo, "missingAppInfo", "应用信息不完整", D::sdk, L::error, S::request},
        {QORErrorCode::missingPlacementInfo, "missingPlacementInfo", "广告位信息不完整", D::sdk, L::error, S::request},
        {QORErrorCode::requestBuildFailed, "requestBuildFailed", "请求构建失败", D::request, L::error, S::request},
        {QORErrorCode::requestTimeout, "requestTimeout", "请求超时", D::request, L::error, S::request},
        {QORErrorCode::requestCancelled, "requestCancelled", "请求已取消", D::request, L::error, S::request},
        {QORErrorCode::networkUnavailable, "networkUnavailable", "网络不可用", D::request, L::error, S::request},
        {QORErrorCode::invalidHTTPStatus, "invalidHTTPStatus", "服务响应状态异常", D::request, L::error, S::request},
        {QORErrorCode::emptyResponseData, "emptyResponseData", "响应数据为空", D::request, L::error, S::request},
        {QORErrorCode::gzipCompressionFailed, "gzipCompressionFailed", "GZIP 压缩失败", D::request, L::error,
         S::request},
        {QORErrorCode::gzipDecompressionFailed, "gzipDecompressionFailed", "GZIP 解压失败", D::request, L::error,
         S::request},
        {QORErrorCode::jsonEncodingFailed, "jsonEncodingFailed", "JSON 编码失败", D::request, L::error, S::request},
        {QORErrorCode::jsonDecodingFailed, "jsonDecodingFailed", "JSON 解码失败", D::request, L::error, S::request},
        {QORErrorCode::invalidResponseFormat, "invalidResponseFormat", "响应结构异常", D::request, L::error,
         S::request},
        {QORErrorCode::missingRequiredField, "missingRequiredField", "缺少必要字段", D::request, L::error, S::request},
        {QORErrorCode::emptySeatBid, "emptySeatBid", "seatbid 为空", D::request, L::error, S::request},
        {QORErrorCode::emptyBid, "emptyBid", "bid 为空", D::request, L::error, S::request},
        {QORErrorCode::invalidTrackingURL, "invalidTrackingURL", "追踪 URL 无效", D::click, L::error, S::click},
        {QORErrorCode::trackingPermissionDenied, "trackingPermissionDenied", "追踪权限未授权", D::sdk, L::warning,
         S::request},
        {QORErrorCode::locationPermissionDenied, "locationPermissionDenied", "定位权限未授权", D::sdk, L::warning,
         S::request},
        {QORErrorCode::fieldAssembleFailed, "fieldAssembleFailed", "字段组装失败", D::sdk, L::error, S::request},
        {QORErrorCode::noFill, "noFill", "无可用广告", D::request, L::warning, S::request},
        {QORErrorCode::reportPartiallyFailed, "reportPartiallyFailed", "上报部分失败", D::metrics, L::warning,
         S::metrics},
        {QORErrorCode::reportAllFailed, "reportAllFailed", "上报全部失败", D::metrics, L::error, S::metrics},
        {QORErrorCode::sdkDisabled, "sdkDisabled", "SDK 已关闭", D::sdk, L::error, S::request},
        {QORErrorCode::placementDisabled, "placementDisabled", "广告位已关闭", D::sdk, L::error, S::request},
        {QORErrorCode::duplicateRequest, "duplicateRequest", "重复请求已拦截", D::sdk, L::warning, S::request},
        {QORErrorCode::duplicatePresentation, "duplicatePresentation", "重复展示已拦截", D::sdk, L::warning,
         S::lifecycle},
        {QORErrorCode::mainThreadViolation, "mainThreadViolation", "主线程校验失败", D::lifecycle, L::error,
         S::lifecycle},
        {QORErrorCode::lifecycleReleased, "lifecycleReleased", "生命周期已释放", D::lifecycle, L::error, S::lifecycle},
        {QORErrorCode::strategyFetchFailed, "strategyFetchFailed", "策略获取失败", D::sdk, L::error, S::request},
        {QORErrorCode::strategyDecodeFailed, "strategyDecodeFailed", "策略解析失败", D::sdk, L::error, S::request},
        {QORErrorCode::strategyCacheMiss, "strategyCacheMiss", "策略缓存未命中", D::sdk, L::error, S::request},
        {QORErrorCode::strategyCacheExpired, "strategyCacheExpired", "策略缓存已过期", D::sdk, L::error, S::request},
        {QORErrorCode::strategyCacheCorrupted, "strategyCacheCorrupted", "策略缓存损坏", D::sdk, L::error, S::request},
        {QORErrorCode::strategyPlacementNotFound, "strategyPlacementNotFound", "策略广告位未命中", D::sdk, L::error,
         S::request},
        {QORErrorCode::strategyPlacementDisabled, "strategyPlacementDisabled", "策略广告位已关闭", D::sdk, L::error,
         S::request},
        {QORErrorCode::strategyFrequencyLimited, "strategyFrequencyLimited", "策略频控命中", D::sdk, L::error,
         S::request},
        {QORErrorCode::strategyFallbackNotAllowed, "strategyFallbackNotAllowed", "策略不允许本地默认降级", D::sdk,
         L::error, S::strategyFallbackNotAllowed},
        {QORErrorCode::strategyNoSupportedSupplier, "strategyNoSupportedSupplier", "策略无可用广告源", D::sdk, L::error,
         S::strategyNoSupportedSupplier},
        {QORErrorCode::strategyFallbackUsed, "strategyFallbackUsed", "策略已降级", D::sdk, L::error, S::request},
        {QORErrorCode::strategyDecisionFailed, "strategyDecisionFailed", "策略决策失败", D::sdk, L::error, S::request},
        {QORErrorCode::missingSizeAfterStrategyDecision, "missingSizeAfterStrategyDecision", "策略决策后缺少广告尺寸",
         D::request, L::error, S::missingSizeAfterStrategyDecision},
        {QORErrorCode::unknown, "unknown", "未知错误", D::unknown, L::fatal, S::unknown},
    }};
};

}  // namespace qor
