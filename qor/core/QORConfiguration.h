#pragma once

#include <string>

namespace qor {

// The host's settings for the SDK. Only the app identity and the authorization token are here so far; the
// remaining settings, the builder and the consent derivations join them with the configuration work.
struct QORConfiguration {
    std::string appId;
    std::string appName;
    std::string appBundle;
    std::string appVersion;
    std::string authToken;
};

}  // namespace qor
