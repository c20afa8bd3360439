/*
 * Turns the client id into hexadecimal text: MD5 comes ready from the helper, SHA-1 is formatted
 * here byte by byte.
 */
#include "qor/compat/DeviceID.h"

#include <cstdio>

#include "qor/platform/crypto/Digest.h"
#include "qor/util/MD5.h"

namespace qor {

std::string DeviceID::getClientIdMD5() { return MD5::digest(getClientId()); }

std::string DeviceID::getClientIdSHA1() {
    const auto digest = platform::Digest::sha1(std::string_view(getClientId()));
    std::string text;
    text.reserve(digest.size() * 2);
    // Two digits plus the terminating null that snprintf writes.
    char pair[3];
    for (const auto byte : digest) {
        std::snprintf(pair, sizeof pair, "%02x", static_cast<unsigned>(byte));
        text += pair;
    }
    return text;
}

}  // namespace qor
