// Internal: constants of the older service interface.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "qor/base/QORSDKVersion.h"

// Constants of the older service interface. Its addresses and AES key are deployment settings: built-in values
// that the environment can replace (QOR_LEGACY_API_HOST, QOR_LEGACY_REPORT_URL, QOR_LEGACY_AES_KEY). The key is
// never logged.
namespace qor::QORAPIHTTPConfig {

inline constexpr std::string_view preSDK = "";
inline constexpr std::string_view osType = "3";
inline constexpr std::string_view sdkVersion = QORSDKVersion::current;

inline constexpr std::string_view kHostVariable = "QOR_LEGACY_API_HOST";
inline constexpr std::string_view kReportHostVariable = "QOR_LEGACY_REPORT_URL";
inline constexpr std::string_view kAesKeyVariable = "QOR_LEGACY_AES_KEY";

// 16 letters and digits; nothing in the catalogue encrypts with it.
std::string aesKey();
// The API service: http scheme, host only, no path and no trailing slash.
std::string host();
// The statistics report service: https scheme, path "/stats/report".
std::string reportHost();

// host (trailing slashes removed) + "/sdk/init", + "/strategy/v1", + "/get/gzip/ads", and reportHost unchanged.
std::vector<std::string> apiURLs(std::string_view host, std::string_view reportHost);

}  // namespace qor::QORAPIHTTPConfig
