// Internal: whole-buffer gzip over zlib.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>

#include "qor/base/NetworkError.h"
#include "qor/platform/Bytes.h"

// Whole-buffer gzip (RFC 1952) over zlib: the JSON ad request is compressed with it, gzip-encoded answers are
// inflated with it. Stateless and reentrant.
namespace qor::GzipCodec {

// Inflated bodies larger than this are refused, so a small hostile body cannot exhaust memory.
inline constexpr std::size_t kDefaultMaxInflatedBytes = 32u * 1024 * 1024;

// One gzip member holding the whole input at zlib's default level; empty input gives empty output (no header).
// Fails with gzipCompress ("deflateInit2 status=N", "deflate status=N").
std::expected<platform::Bytes, NetworkError> compress(std::span<const std::uint8_t> data);

// The payload of the first gzip member; bytes after it are ignored and empty input gives empty output. Only the
// gzip wrapper is accepted (a zlib-wrapped or raw deflate stream is refused). A stream that stops before its
// end (a truncated body) is an error, never partial data. Fails with gzipDecompress ("inflateInit2 status=N",
// "inflate status=N", or the truncation and size-cap texts).
std::expected<platform::Bytes, NetworkError> decompress(const platform::Bytes& data,
                                                        std::size_t maxInflatedBytes = kDefaultMaxInflatedBytes);
// The same, into `out` (emptied first, its room kept), for a caller that reuses one buffer: on failure `out`
// holds no partial data.
std::expected<void, NetworkError> decompressInto(const platform::Bytes& data, platform::Bytes& out,
                                                 std::size_t maxInflatedBytes = kDefaultMaxInflatedBytes);

}  // namespace qor::GzipCodec
