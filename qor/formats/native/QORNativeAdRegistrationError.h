// Public: why the host's views could not be registered for a self-rendered ad.
#pragma once

#include <array>

#include "qor/base/EnumNames.h"

namespace qor {

// Why the host's views could not be registered for a self-rendered native ad.
enum class QORNativeAdRegistrationError {
    // The ad was destroyed.
    destroyed,
    // The ad names no advertiser.
    advertiserMissing,
    // No view was given to take taps.
    clickableViewMissing,
    // The ad label or the advertiser view is hidden, nearly transparent or does not show the expected text.
    disclosureViewInvalid,
    // A bound view lies outside the exposure view.
    viewOutsideExposureContainer,
    // Open Measurement refused the exposure view.
    openMeasurementUnavailable,
};

template <>
struct EnumNames<QORNativeAdRegistrationError> {
    static constexpr std::array<EnumName<QORNativeAdRegistrationError>, 6> table{{
        {QORNativeAdRegistrationError::destroyed, "destroyed"},
        {QORNativeAdRegistrationError::advertiserMissing, "advertiserMissing"},
        {QORNativeAdRegistrationError::clickableViewMissing, "clickableViewMissing"},
        {QORNativeAdRegistrationError::disclosureViewInvalid, "disclosureViewInvalid"},
        {QORNativeAdRegistrationError::viewOutsideExposureContainer, "viewOutsideExposureContainer"},
        {QORNativeAdRegistrationError::openMeasurementUnavailable, "openMeasurementUnavailable"},
    }};
};

}  // namespace qor
