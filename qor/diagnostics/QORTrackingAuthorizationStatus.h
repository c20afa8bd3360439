// Internal: tracking permission as the permission provider reports it.
#pragma once

namespace qor {

// Tracking permission as the privacy permission provider reports it.
enum class QORTrackingAuthorizationStatus { notDetermined, restricted, denied, authorized, unavailable };

}  // namespace qor
