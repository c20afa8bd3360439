/*
 * Hashes the text's bytes and renders the 16-byte digest as hexadecimal text.
 */
#include "qor/util/StringHashUtils.h"

#include "qor/platform/crypto/Digest.h"
#include "qor/platform/text/Hex.h"

namespace qor {

std::string StringHashUtils::md5(std::string_view text) { return platform::hexLower(platform::Digest::md5(text)); }

}  // namespace qor
