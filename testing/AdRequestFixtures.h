// Internal: ready-made consents and device data for ad requests in tests.
#pragma once

#include <string>

#include "qor/base/QORConfiguration.h"
#include "qor/base/QORConsentConfig.h"
#include "qor/base/QORMediaRequestData.h"
#include "qor/formats/native/QORNativeAdLoadRequest.h"
#include "qor/network/AdLoadRequest.h"
#include "qor/video/QORVideoAdLoadRequest.h"

// Ready-made inputs of an ad request for tests, qor-demo and benchmarks.
namespace qor::testkit {

// The fields of a well-formed adult consent that grants every permission and purpose, tracking authorised
// (policy "policy-1.2", consent "consent_7", issued at 1690000000123 ms). Tests start from it and take away.
QORConsentConfig::Fields permissiveConsentFields();
// The consent of those fields.
QORConsentConfig fullConsent();
// A consent that allows contextual ads only: no identifier, device data or package list.
QORConsentConfig contextualConsent();

// Host-supplied device data with identifiers, MD5 hashes, device facts, signals and two installed packages.
QORMediaRequestData sampleMediaData();

// A complete configuration whose ad base URL is `baseUrl`, with the given consent and the sample media data.
QORConfiguration configurationFor(const std::string& baseUrl, const QORConsentConfig& consent = fullConsent());
// The second-generation protocol on against `v2BaseURL`, every consent given; fields written directly, so nothing
// is derived or filtered.
QORConfiguration sdkV2ConfigurationFor(const std::string& v2BaseURL);

// A native request for placement "ms-native-1" (tag "tag-1", 1080x607, one image, deep links on) rendered by
// the SDK's templates and free to take a display style.
AdLoadRequest nativeLoadRequest();
// The typed request for that placement, drawn by the host's own views.
QORNativeAdLoadRequest appNativeAdRequest();
// A video request for placement "ms-video-1" (tag "tag-v", 1280x720, one image, deep links on, ad type 6).
QORVideoAdLoadRequest videoAdRequest();

}  // namespace qor::testkit
