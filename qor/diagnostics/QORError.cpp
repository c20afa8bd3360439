#include "qor/diagnostics/QORError.h"

#include <array>
#include <string_view>
#include <utility>

namespace qor {
namespace {

struct CodeDefaults {
    std::string_view userText;
    QORErrorDomain domain;
    QORErrorLevel level;
    QORErrorStage stage;
};

using D = QORErrorDomain;
using L = QORErrorLevel;
using S = QORErrorStage;

// Indexed by the code's position; one row per code in declaration order.
constexpr std::array<CodeDefaults, kQORErrorCodeCount> kDefaults = {{
    {"配置缺失", D::sdk, L::error, S::request},                                           // configurationMissing
    {"请求地址无效", D::sdk, L::error, S::request},                                       // invalidBaseURL
    {"AES 密钥无效", D::sdk, L::error, S::request},                                       // invalidAESKey
    {"应用信息不完整", D::sdk, L::error, S::request},                                     // missingAppInfo
    {"广告位信息不完整", D::sdk, L::error, S::request},                                   // missingPlacementInfo
    {"请求构建失败", D::request, L::error, S::request},                                   // requestBuildFailed
    {"请求超时", D::request, L::error, S::request},                                       // requestTimeout
    {"请求已取消", D::request, L::error, S::request},                                     // requestCancelled
    {"网络不可用", D::request, L::error, S::request},                                     // networkUnavailable
    {"服务响应状态异常", D::request, L::error, S::request},                               // invalidHTTPStatus
    {"响应数据为空", D::request, L::error, S::request},                                   // emptyResponseData
    {"GZIP 压缩失败", D::request, L::error, S::request},                                  // gzipCompressionFailed
    {"GZIP 解压失败", D::request, L::error, S::request},                                  // gzipDecompressionFailed
    {"JSON 编码失败", D::request, L::error, S::request},                                  // jsonEncodingFailed
    {"JSON 解码失败", D::request, L::error, S::request},                                  // jsonDecodingFailed
    {"响应结构异常", D::request, L::error, S::request},                                   // invalidResponseFormat
    {"缺少必要字段", D::request, L::error, S::request},                                   // missingRequiredField
    {"seatbid 为空", D::request, L::error, S::request},                                   // emptySeatBid
    {"bid 为空", D::request, L::error, S::request},                                       // emptyBid
    {"追踪 URL 无效", D::click, L::error, S::click},                                      // invalidTrackingURL
    {"追踪权限未授权", D::sdk, L::warning, S::request},                                   // trackingPermissionDenied
    {"定位权限未授权", D::sdk, L::warning, S::request},                                   // locationPermissionDenied
    {"字段组装失败", D::sdk, L::error, S::request},                                       // fieldAssembleFailed
    {"无可用广告", D::request, L::warning, S::request},                                   // noFill
    {"上报部分失败", D::metrics, L::warning, S::metrics},                                 // reportPartiallyFailed
    {"上报全部失败", D::metrics, L::error, S::metrics},                                   // reportAllFailed
    {"SDK 已关闭", D::sdk, L::error, S::request},                                         // sdkDisabled
    {"广告位已关闭", D::sdk, L::error, S::request},                                       // placementDisabled
    {"重复请求已拦截", D::sdk, L::warning, S::request},                                   // duplicateRequest
    {"重复展示已拦截", D::sdk, L::warning, S::lifecycle},                                 // duplicatePresentation
    {"主线程校验失败", D::lifecycle, L::error, S::lifecycle},                             // mainThreadViolation
    {"生命周期已释放", D::lifecycle, L::error, S::lifecycle},                             // lifecycleReleased
    {"策略获取失败", D::sdk, L::error, S::request},                                       // strategyFetchFailed
    {"策略解析失败", D::sdk, L::error, S::request},                                       // strategyDecodeFailed
    {"策略缓存未命中", D::sdk, L::error, S::request},                                     // strategyCacheMiss
    {"策略缓存已过期", D::sdk, L::error, S::request},                                     // strategyCacheExpired
    {"策略缓存损坏", D::sdk, L::error, S::request},                                       // strategyCacheCorrupted
    {"策略广告位未命中", D::sdk, L::error, S::request},                                   // strategyPlacementNotFound
    {"策略广告位已关闭", D::sdk, L::error, S::request},                                   // strategyPlacementDisabled
    {"策略频控命中", D::sdk, L::error, S::request},                                       // strategyFrequencyLimited
    {"策略不允许本地默认降级", D::sdk, L::error, S::strategyFallbackNotAllowed},          // strategyFallbackNotAllowed
    {"策略无可用广告源", D::sdk, L::error, S::strategyNoSupportedSupplier},               // strategyNoSupportedSupplier
    {"策略已降级", D::sdk, L::error, S::request},                                         // strategyFallbackUsed
    {"策略决策失败", D::sdk, L::error, S::request},                                       // strategyDecisionFailed
    {"策略决策后缺少广告尺寸", D::request, L::error, S::missingSizeAfterStrategyDecision},  // missingSizeAfterStrategyDecision
    {"未知错误", D::unknown, L::fatal, S::unknown},                                       // unknown
}};

const CodeDefaults& defaultsFor(QORErrorCode code) { return kDefaults[static_cast<std::size_t>(code)]; }

}  // namespace

QORError::QORError(QORErrorCode code, QORErrorContext context, std::optional<std::string> userDescription,
                   std::optional<std::string> debugDescription, std::optional<QORErrorDomain> errorDomain,
                   std::optional<QORErrorLevel> errorLevel, std::optional<QORErrorStage> errorStage)
    : code(code),
      context(std::move(context)),
      userDescription(userDescription ? std::move(*userDescription) : defaultUserDescription(code)),
      debugDescription(debugDescription ? std::move(*debugDescription) : this->userDescription),
      errorDomain(errorDomain.value_or(defaultDomain(code))),
      errorLevel(errorLevel.value_or(defaultLevel(code))),
      errorStage(errorStage.value_or(defaultStage(code))) {}

std::string QORError::defaultUserDescription(QORErrorCode code) { return std::string(defaultsFor(code).userText); }
QORErrorDomain QORError::defaultDomain(QORErrorCode code) { return defaultsFor(code).domain; }
QORErrorLevel QORError::defaultLevel(QORErrorCode code) { return defaultsFor(code).level; }
QORErrorStage QORError::defaultStage(QORErrorCode code) { return defaultsFor(code).stage; }

bool QORError::isRetryable() const {
    switch (code) {
        case QORErrorCode::requestTimeout:
        case QORErrorCode::requestCancelled:
        case QORErrorCode::networkUnavailable:
        case QORErrorCode::invalidHTTPStatus:
        case QORErrorCode::reportPartiallyFailed:
            return true;
        default:
            return false;
    }
}

std::string QORError::description() const {
    std::string text;
    text.reserve(96 + userDescription.size() + context.operation.size());
    text += '[';
    text += toString(code);
    text += "] ";
    text += userDescription;
    text += " module=";
    text += toString(context.module);
    text += " op=";
    text += context.operation;
    text += " domain=";
    text += toString(errorDomain);
    text += " stage=";
    text += toString(errorStage);
    text += " level=";
    text += toString(errorLevel);
    return text;
}

}  // namespace qor
