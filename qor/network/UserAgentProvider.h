// Internal: the user agent text sent with requests.
#pragma once

#include <string>

namespace qor {

// The user agent text sent with requests.
class UserAgentProvider {
public:
    virtual ~UserAgentProvider() = default;
    virtual std::string userAgent() = 0;
};

}  // namespace qor
