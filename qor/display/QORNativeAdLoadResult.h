#pragma once

#include <memory>
#include <optional>
#include <string>

#include "qor/api/QORAdLoadState.h"
#include "qor/api/QORAdType.h"
#include "qor/diagnostics/QORError.h"
#include "qor/display/QORAdDisplayModel.h"
#include "qor/display/QORNativeAdLoadRequest.h"
#include "qor/network/AdResponse.h"
#include "qor/util/EnumNames.h"

namespace qor {

class QORSelfRenderedNativeAd;

// How a native load ended; the raw value is the case name, matched exactly.
enum class QORNativeAdLoadStatus { success, noFill, timeout, invalidMaterial, sdkNotInitialized, failed };
// How a poster load ended; the same cases.
enum class QORPosterAdLoadStatus { success, noFill, timeout, invalidMaterial, sdkNotInitialized, failed };

template <>
struct EnumNames<QORNativeAdLoadStatus> {
    using S = QORNativeAdLoadStatus;
    static constexpr std::array<EnumName<S>, 6> table{{
        {S::success, "success"},
        {S::noFill, "noFill"},
        {S::timeout, "timeout"},
        {S::invalidMaterial, "invalidMaterial"},
        {S::sdkNotInitialized, "sdkNotInitialized"},
        {S::failed, "failed"},
    }};
};

template <>
struct EnumNames<QORPosterAdLoadStatus> {
    using S = QORPosterAdLoadStatus;
    static constexpr std::array<EnumName<S>, 6> table{{
        {S::success, "success"},
        {S::noFill, "noFill"},
        {S::timeout, "timeout"},
        {S::invalidMaterial, "invalidMaterial"},
        {S::sdkNotInitialized, "sdkNotInitialized"},
        {S::failed, "failed"},
    }};
};

// The outcome of a native load.
struct QORNativeAdLoadResult {
    QORNativeAdLoadStatus status = QORNativeAdLoadStatus::failed;
    QORNativeAdLoadRequest request;
    std::optional<QORAdDisplayModel> nativeData;
    std::optional<AdResponse> response;
    std::optional<QORError> error;
    std::string requestId;
    std::string traceId;
    // Seconds from the start of the load to its result.
    double duration = 0;

    // A success with a display model.
    bool isSuccess() const { return status == QORNativeAdLoadStatus::success && nativeData.has_value(); }
    // A new ad for the host to render, for a successful load of an app-rendered request; else nothing.
    std::shared_ptr<QORSelfRenderedNativeAd> makeSelfRenderedAd() const;
};

// The outcome of a poster load.
struct QORPosterAdLoadResult {
    QORPosterAdLoadStatus status = QORPosterAdLoadStatus::failed;
    QORPosterAdLoadRequest request;
    std::optional<QORAdDisplayModel> posterData;
    std::optional<AdResponse> response;
    std::optional<QORError> error;
    std::string requestId;
    std::string traceId;
    double duration = 0;

    bool isSuccess() const { return status == QORPosterAdLoadStatus::success && posterData.has_value(); }
    // The load state named like the status.
    QORAdLoadState state() const { return static_cast<QORAdLoadState>(status); }
    QORAdType adType() const { return QORAdType::poster; }
};

}  // namespace qor
