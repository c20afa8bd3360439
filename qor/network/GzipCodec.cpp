#include "qor/network/GzipCodec.h"

#include <zlib.h>

#include <array>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <string>
#include <vector>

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

// A deflate stream at memory level 9 allocates about 400 KiB. Handing that back to malloc on every request
// makes glibc shrink and regrow the heap each time (page faults, and TLB shootdowns across all our threads),
// which cost more than the compression itself. Freed stream blocks are kept here, up to a small bound, and
// handed to the next stream of the same shape. zlib initialises what it reads, as with its own allocator.
class StreamMemory {
public:
    // Never destroyed: a worker thread may still compress while the process exits.
    static StreamMemory& shared() {
        static StreamMemory* const memory = new StreamMemory();
        return *memory;
    }

    static voidpf allocate(voidpf, uInt items, uInt size) {
        const std::size_t bytes = static_cast<std::size_t>(items) * size;
        return shared().take(bytes);
    }
    static void release(voidpf, voidpf address) {
        if (address != nullptr) shared().give(address);
    }

private:
    // Each block carries its size in front, since zlib frees by address alone.
    static constexpr std::size_t kHeader = alignof(std::max_align_t);
    static constexpr std::size_t kMaxSpareBytes = std::size_t{1} << 20;

    struct Block {
        void* start;
        std::size_t bytes;
    };

    void* take(std::size_t bytes) {
        {
            std::lock_guard lock(mutex_);
            for (auto it = spare_.begin(); it != spare_.end(); ++it) {
                if (it->bytes != bytes) continue;
                void* start = it->start;
                spareBytes_ -= bytes;
                spare_.erase(it);
                return static_cast<char*>(start) + kHeader;
            }
        }
        if (bytes > std::numeric_limits<std::size_t>::max() - kHeader) return nullptr;
        void* start = std::malloc(bytes + kHeader);
        if (start == nullptr) return nullptr;
        std::memcpy(start, &bytes, sizeof bytes);
        return static_cast<char*>(start) + kHeader;
    }

    void give(void* address) {
        void* start = static_cast<char*>(address) - kHeader;
        std::size_t bytes = 0;
        std::memcpy(&bytes, start, sizeof bytes);
        {
            std::lock_guard lock(mutex_);
            if (spareBytes_ + bytes <= kMaxSpareBytes) {
                spare_.push_back({start, bytes});
                spareBytes_ += bytes;
                return;
            }
        }
        std::free(start);
    }

    std::mutex mutex_;
    std::vector<Block> spare_;
    std::size_t spareBytes_ = 0;
};

void useStreamMemory(z_stream& stream) {
    stream.zalloc = &StreamMemory::allocate;
    stream.zfree = &StreamMemory::release;
    stream.opaque = nullptr;
}

}  // namespace

std::expected<platform::Bytes, NetworkError> compress(std::span<const std::uint8_t> data) {
    if (data.empty()) return platform::Bytes();
    if (!fitsOneCall(data.size())) return std::unexpected(NetworkError::gzipCompress("input too large for one pass"));

    z_stream stream{};
    useStreamMemory(stream);
    const int initStatus = deflateInit2_(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, kGzipWindowBits, kMemoryLevel,
                                         Z_DEFAULT_STRATEGY, kInterfaceVersion, static_cast<int>(sizeof(z_stream)));
    if (initStatus != Z_OK) return std::unexpected(NetworkError::gzipCompress(statusText("deflateInit2", initStatus)));

    stream.next_in = const_cast<Bytef*>(data.data());
    stream.avail_in = static_cast<uInt>(data.size());

    platform::Bytes result;
    // zlib writes each chunk before it is read: no zeroing of 16 KiB per call.
    std::array<Bytef, kChunk> chunk;  // NOLINT(cppcoreguidelines-pro-type-member-init): as said above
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
    platform::Bytes result;
    if (auto done = decompressInto(data, result, maxInflatedBytes); !done) return std::unexpected(done.error());
    return result;
}

std::expected<void, NetworkError> decompressInto(const platform::Bytes& data, platform::Bytes& result,
                                                 std::size_t maxInflatedBytes) {
    result.clear();
    if (data.empty()) return {};
    if (!fitsOneCall(data.size())) {
        return std::unexpected(NetworkError::gzipDecompress("input too large for one pass"));
    }

    z_stream stream{};
    useStreamMemory(stream);
    const int initStatus =
        inflateInit2_(&stream, kGzipWindowBits, kInterfaceVersion, static_cast<int>(sizeof(z_stream)));
    if (initStatus != Z_OK) {
        return std::unexpected(NetworkError::gzipDecompress(statusText("inflateInit2", initStatus)));
    }

    stream.next_in = const_cast<Bytef*>(data.data());
    stream.avail_in = static_cast<uInt>(data.size());

    const auto fail = [&](NetworkError error) {
        inflateEnd(&stream);
        result.clear();
        return std::unexpected(std::move(error));
    };
    std::array<Bytef, kChunk> chunk;  // NOLINT(cppcoreguidelines-pro-type-member-init): zlib writes it first
    int status = Z_OK;
    while (true) {
        stream.next_out = chunk.data();
        stream.avail_out = kChunk;
        status = inflate(&stream, Z_NO_FLUSH);
        if (status != Z_OK && status != Z_STREAM_END) {
            return fail(NetworkError::gzipDecompress(statusText("inflate", status)));
        }
        const std::size_t produced = kChunk - stream.avail_out;
        if (result.size() + produced > maxInflatedBytes) {
            return fail(
                NetworkError::gzipDecompress("inflated size exceeds " + std::to_string(maxInflatedBytes) + " bytes"));
        }
        result.insert(result.end(), chunk.data(), chunk.data() + produced);
        if (status == Z_STREAM_END || stream.avail_out != 0) break;
    }
    inflateEnd(&stream);
    // Input ran out before the member's end (and its checksum): the body was cut short.
    if (status != Z_STREAM_END) {
        result.clear();
        return std::unexpected(
            NetworkError::gzipDecompress(statusText("inflate", Z_BUF_ERROR) + " (truncated stream)"));
    }
    return {};
}

}  // namespace qor::GzipCodec
