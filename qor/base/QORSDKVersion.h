// Public: the SDK's version text and product identifier.
#pragma once

#include <string_view>

namespace qor::QORSDKVersion {

// The SDK's version text.
inline constexpr std::string_view current = "0.4.0-beta";

// The SDK's product identifier in reverse-DNS form: the Android-style initializer's success text and the start
// of the logger queue's label.
inline constexpr std::string_view kProductIdentifier = "com.riraduzozave.sdk";

}  // namespace qor::QORSDKVersion
