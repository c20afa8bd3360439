/*
 * Hashes texts, bytes and whole files with the platform's MD5 and writes the result as hex; the
 * methods differ in input, in letter case and in how they answer a missing input. Both file
 * methods go through readWholeFile, so they turn down the same paths, and then hash the bytes from
 * memory.
 */
#include "qor/util/MD5.h"

#include "qor/platform/crypto/Digest.h"
#include "qor/platform/files/FileManager.h"
#include "qor/platform/text/Hex.h"

namespace qor {
namespace {

// The whole file in one read; the digest is taken over all of it at once.
std::optional<platform::Bytes> readWholeFile(const std::optional<std::string>& path) {
    if (!path || path->empty()) return std::nullopt;
    auto content = platform::FileManager::defaultManager()->readFile(std::filesystem::path(*path));
    // Only a failed read gives nothing. An empty file passes and gets the digest of zero bytes.
    if (!content) return std::nullopt;
    return std::move(*content);
}

}  // namespace

std::string MD5::digest(std::string_view text) { return platform::hexLower(platform::Digest::md5(text)); }

std::optional<std::string> MD5::digest(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    return digest(std::string_view(*text));
}

std::string MD5::digest(std::span<const std::uint8_t> bytes) {
    return platform::hexLower(platform::Digest::md5(bytes));
}

std::string MD5::digestFileAtPath(const std::optional<std::string>& path) {
    const auto content = readWholeFile(path);
    return content ? digest(std::span<const std::uint8_t>(*content)) : std::string();
}

std::string MD5::toMd5(std::span<const std::uint8_t> bytes) { return platform::hexUpper(platform::Digest::md5(bytes)); }

std::string MD5::toHexString(std::span<const std::uint8_t> bytes) {
    return platform::hexUpper(bytes.data(), bytes.size());
}

std::optional<std::string> MD5::getFileMd5(const std::optional<std::string>& path) {
    const auto content = readWholeFile(path);
    if (!content) return std::nullopt;
    return toMd5(*content);
}

// Two digits stand for one byte, so skipping 8 digits drops the first 4 bytes. For the empty text
// the result is 8F00B204E9800998.
std::string MD5::getUpperMD5Str16(std::string_view text) {
    return platform::hexUpper(platform::Digest::md5(text)).substr(8, 16);
}

}  // namespace qor
