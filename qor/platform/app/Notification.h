// Internal: what a notification carries.
#pragma once

#include <any>
#include <map>
#include <string>

namespace qor::platform {

// What a notification carries: its name, optionally the object that posted it (compared by address only,
// never used), and loosely typed details.
struct Notification {
    using UserInfo = std::map<std::string, std::any>;

    std::string name;
    const void* sender = nullptr;
    UserInfo userInfo;

    // The detail under `key` when it holds a T.
    template <class T>
    const T* userInfoValue(const std::string& key) const {
        const auto it = userInfo.find(key);
        return it == userInfo.end() ? nullptr : std::any_cast<T>(&it->second);
    }
};

}  // namespace qor::platform
