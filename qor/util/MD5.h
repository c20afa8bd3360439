// Internal: MD5 digests for hosts.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "qor/platform/Bytes.h"

namespace qor {

// MD5 digests for hosts: of texts (their UTF-8 bytes), bytes and whole files, as lower- or upper-case hex,
// plus the 16-digit short form. Nothing here logs or fails; unreadable files give the empty text or nothing.
class MD5 {
public:
    MD5() = delete;

    // Lower-case hex of the digest (32 digits).
    static std::string digest(std::string_view text);
    static std::string digest(const char* text) { return digest(std::string_view(text)); }
    static std::string digest(const std::string& text) { return digest(std::string_view(text)); }
    // Nothing for an absent text; the empty text is hashed like any other.
    static std::optional<std::string> digest(const std::optional<std::string>& text);
    static std::string digest(std::span<const std::uint8_t> bytes);
    static std::string digest(const platform::Bytes& bytes) { return digest(std::span<const std::uint8_t>(bytes)); }

    // Lower-case hex of the digest of the whole file; the empty text when the path is absent or empty or the
    // file cannot be read.
    static std::string digestFileAtPath(const std::optional<std::string>& path);

    // Upper-case hex of the digest of the bytes.
    static std::string toMd5(std::span<const std::uint8_t> bytes);
    // Upper-case hex of the bytes themselves; no digest is taken.
    static std::string toHexString(std::span<const std::uint8_t> bytes);
    // Upper-case hex of the digest of the whole file; nothing when the path is absent or empty or the file
    // cannot be read.
    static std::optional<std::string> getFileMd5(const std::optional<std::string>& path);
    // The middle 16 digits (bytes 5 to 12) of the upper-case digest of the text's UTF-8 bytes.
    static std::string getUpperMD5Str16(std::string_view text);
};

}  // namespace qor
