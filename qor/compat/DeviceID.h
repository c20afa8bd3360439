// Internal: the Android-named device identifiers, all left empty.
#pragma once

#include <any>
#include <optional>
#include <string>

namespace qor {

// Android-named device identifiers. No identifier is collected: the client id is empty and every identifier
// is the empty text (or absent); only the digests of the empty client id are computed.
class DeviceID {
public:
    DeviceID() = delete;

    // `register` is a C++ keyword.
    static void register_(const std::any& context) { (void)context; }
    static std::string getClientId() { return std::string(); }
    // 32 lower-case hexadecimal digits.
    static std::string getClientIdMD5();
    // 40 lower-case hexadecimal digits.
    static std::string getClientIdSHA1();
    static std::string getUniqueID(const std::any& context = {}) { return (void)context, std::string(); }
    static std::string getAndroidID(const std::any& context = {}) { return (void)context, std::string(); }
    static std::string getIMSI(const std::any& context = {}) { return (void)context, std::string(); }
    static std::string getGUID(const std::any& context = {}) { return (void)context, std::string(); }
    static std::string getWidevineID() { return std::string(); }
    static std::string getPseudoID() { return std::string(); }
    static std::optional<std::string> getIMEIDeviceId(const std::any& context = {}) {
        return (void)context, std::nullopt;
    }
};

}  // namespace qor
