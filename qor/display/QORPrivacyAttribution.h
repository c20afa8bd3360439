// Internal: the host's entry to privacy-preserving attribution.
#pragma once

#include <expected>
#include <functional>
#include <memory>

#include "qor/display/QORAdAttributionKitImpression.h"
#include "qor/display/QORPrivacyAttributionError.h"
#include "qor/display/QORPrivacyAttributionSession.h"
#include "qor/display/QORSKAdNetworkImpression.h"

// The host's entry to privacy-preserving attribution: whether the running system supports each framework, and
// sessions prepared from checked payloads over StoreKit's SKAdNetwork or AdAttributionKit (platform::storekit).
// Needs neither a started SDK nor consent: the host decides. Nothing inside the SDK calls it.
namespace qor::QORPrivacyAttribution {

using Prepared = std::expected<std::shared_ptr<QORPrivacyAttributionSession>, QORPrivacyAttributionError>;

// 18.0 or later: the framework's own answer; 17.4 up to 18.0: true; below: false.
bool isAdAttributionKitSupported();
// 16.0 or later.
bool isSKAdNetworkViewThroughSupported();

// A prepared session over an app impression made from the token, delivered on the main thread:
// frameworkUnavailable where AdAttributionKit is not supported, platformRejected when the framework refuses the
// token (its own reason is not passed on).
void prepare(const QORAdAttributionKitImpression& impression, std::function<void(Prepared)> completion);
// A prepared session at once: frameworkUnavailable below 16.0, and for a version "4.0" payload below 16.1. The
// source identifier reaches the framework only on 16.1 or later.
Prepared prepare(const QORSKAdNetworkImpression& impression);

}  // namespace qor::QORPrivacyAttribution
