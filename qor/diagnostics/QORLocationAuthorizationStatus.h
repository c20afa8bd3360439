// Internal: location permission as the permission provider reports it.
#pragma once

namespace qor {

// Location permission as the privacy permission provider reports it.
enum class QORLocationAuthorizationStatus {
    notDetermined,
    restricted,
    denied,
    authorizedWhenInUse,
    authorizedAlways,
    unavailable,
};

}  // namespace qor
