#include "qor/network/GzipCodec.h"

#include <zlib.h>

#include <array>
#include <limits>
#include <string>

namespace qor::GzipCodec {

namespace {

constexpr std::size_t kChunk = 16384;
// 15-bit window with the gzip wrapper, and nothing but the gzip wrapper when inflating.
constexpr int kGzipWindowBits = 31;
constexpr int kMemoryLevel = 9;
// The stream calls are made against the 1.2.12 interface (zlib checks the major version and the record size).
constexpr const char* kInterfaceVersion = "1.2.12";

std::string statusText(const char* call, int status) { return std::string(call) + " status=" + std::to_string(status); }

bool fitsOneCall(std::size_t size) { return size <= std::numeric_limits<uInt>::max(); }

}  // namespace

std::expected<platform::Bytes, NetworkError> compress(const platform::Bytes& data) {
    if (data.empty()) return platform::Bytes();
    if (!fitsOneCall(data.size())) return std::unexpected(NetworkError::gzipCompress("input too large for one pass"));

    z_stream stream{};
    const int initStatus = deflateInit2_(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, kGzipWindowBits, kMemoryLevel,
                                         Z_DEFAULT_STRATEGY, kInterfaceVersion, static_cast<int>(sizeof(z_stream)));
    if (initStatus != Z_OK) return std::unexpected(NetworkError::gzipCompress(statusText("deflateInit2", initStatus)));

    stream.next_in = const_cast<Bytef*>(data.data());
    stream.avail_in = static_cast<uInt>(data.size());

    platform::Bytes result;
    std::array<Bytef, kChunk> chunk{};
    int status = Z_OK;
    while (true) {
        stream.next_out = chunk.data();
        stream.avail_out = kChunk;
        status = deflate(&stream, Z_FINISH);
        if (status != Z_OK && status != Z_STREAM_END) {
            deflateEnd(&stream);
            return std::unexpected(NetworkError::gzipCompress(statusText("deflate", status)));
        }
        const std::size_t produced = kChunk - stream.avail_out;
        result.insert(result.end(), chunk.data(), chunk.data() + produced);
        if (status == Z_STREAM_END || stream.avail_out != 0) break;
    }
    deflateEnd(&stream);
    return result;
}

std::expected<platform::Bytes, NetworkError> decompress(const platform::Bytes& data, std::size_t maxInflatedBytes) {
    if (data.empty()) return platform::Bytes();
    if (!fitsOneCall(data.size())) {
        return std::unexpected(NetworkError::gzipDecompress("input too large for one pass"));
    }

    z_stream stream{};
    const int initStatus = inflateInit2_(&stream, kGzipWindowBits, kInterfaceVersion, static_cast<int>(sizeof(z_stream)));
    if (initStatus != Z_OK) {
        return std::unexpected(NetworkError::gzipDecompress(statusText("inflateInit2", initStatus)));
    }

    stream.next_in = const_cast<Bytef*>(data.data());
    stream.avail_in = static_cast<uInt>(data.size());

    platform::Bytes result;
    std::array<Bytef, kChunk> chunk{};
    int status = Z_OK;
    while (true) {
        stream.next_out = chunk.data();
        stream.avail_out = kChunk;
        status = inflate(&stream, Z_NO_FLUSH);
        if (status != Z_OK && status != Z_STREAM_END) {
            inflateEnd(&stream);
            return std::unexpected(NetworkError::gzipDecompress(statusText("inflate", status)));
        }
        const std::size_t produced = kChunk - stream.avail_out;
        if (result.size() + produced > maxInflatedBytes) {
            inflateEnd(&stream);
            return std::unexpected(NetworkError::gzipDecompress("inflated size exceeds " +
                                                                std::to_string(maxInflatedBytes) + " bytes"));
        }
        result.insert(result.end(), chunk.data(), chunk.data() + produced);
        if (status == Z_STREAM_END || stream.avail_out != 0) break;
    }
    inflateEnd(&stream);
    // Input ran out before the member's end (and its checksum): the body was cut short.
    if (status != Z_STREAM_END) {
        return std::unexpected(NetworkError::gzipDecompress(statusText("inflate", Z_BUF_ERROR) + " (truncated stream)"));
    }
    return result;
}

}  // namespace qor::GzipCodec
