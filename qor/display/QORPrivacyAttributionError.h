// Internal: the errors of privacy attribution.
#pragma once

#include <cstdint>
#include <string_view>

#include "qor/base/EnumNames.h"

namespace qor {

// The errors of privacy attribution; the numeric code of a case is its position.
enum class QORPrivacyAttributionError {
    // The codes run from 0, so clickNotSupported is 6 and duplicateTap is 7. Add a new case at the
    // end: one put in between would shift the codes of all cases behind it.
    invalidSignedPayload,
    invalidSKAdNetworkConfiguration,
    frameworkUnavailable,
    invalidView,
    invalidState,
    platformRejected,
    clickNotSupported,
    duplicateTap,
    invalidReengagementURL,
};

struct QORPrivacyAttributionErrorRow {
    QORPrivacyAttributionError value;
    std::string_view name;
    std::string_view errorDescription;
};

template <>
struct EnumNames<QORPrivacyAttributionError> {
    using E = QORPrivacyAttributionError;
    // The size is written out, so a new case needs a row and a larger count. Raising the count
    // alone leaves a value-initialized last row, which reads as invalidSignedPayload with no name.
    static constexpr std::array<QORPrivacyAttributionErrorRow, 9> table{{
        {E::invalidSignedPayload, "invalidSignedPayload", "归因签名载荷无效"},
        {E::invalidSKAdNetworkConfiguration, "invalidSKAdNetworkConfiguration", "SKAdNetwork 展示签名配置无效"},
        {E::frameworkUnavailable, "frameworkUnavailable", "当前系统不支持指定的隐私归因能力"},
        {E::invalidView, "invalidView", "归因展示视图无效或当前不可见"},
        {E::invalidState, "invalidState", "归因展示会话状态无效"},
        {E::platformRejected, "platformRejected", "系统隐私归因框架拒绝了本次调用"},
        {E::clickNotSupported, "clickNotSupported", "当前归因协议不支持自定义点击归因"},
        {E::duplicateTap, "duplicateTap", "同一归因展示会话不能重复处理点击"},
        {E::invalidReengagementURL, "invalidReengagementURL", "再互动地址无效"},
    }};
};

// The text is a string literal in the table, so the returned view stays valid for the whole run.
constexpr std::string_view errorDescription(QORPrivacyAttributionError error) {
    return enumRow(error).errorDescription;
}
constexpr std::int64_t errorCode(QORPrivacyAttributionError error) { return static_cast<std::int64_t>(error); }

}  // namespace qor
