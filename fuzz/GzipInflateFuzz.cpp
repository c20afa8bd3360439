// Inflates arbitrary bytes with the gzip codec under a small cap. Whatever inflates must be exactly what an
// independent zlib inflation of the first gzip member gives, stay within the cap, and compress back to a stream
// that inflates to the same bytes.
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>

#include "fuzz/FuzzCheck.h"
#include "qor/network/GzipCodec.h"

using qor::fuzz::check;

namespace {

constexpr std::size_t kCap = 1u << 20;

// The payload of the first complete gzip member, or nothing.
std::optional<qor::platform::Bytes> referenceInflate(const qor::platform::Bytes& input) {
    z_stream stream{};
    if (inflateInit2(&stream, 31) != Z_OK) return std::nullopt;
    stream.next_in = const_cast<Bytef*>(input.data());
    stream.avail_in = static_cast<uInt>(input.size());
    qor::platform::Bytes out;
    Bytef chunk[4096];
    int status = Z_OK;
    while (status == Z_OK && out.size() <= kCap) {
        stream.next_out = chunk;
        stream.avail_out = sizeof(chunk);
        status = inflate(&stream, Z_NO_FLUSH);
        out.insert(out.end(), chunk, chunk + (sizeof(chunk) - stream.avail_out));
        if (status == Z_OK && stream.avail_in == 0 && stream.avail_out != 0) break;
    }
    inflateEnd(&stream);
    if (status != Z_STREAM_END) return std::nullopt;
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const qor::platform::Bytes input(data, data + size);
    const auto inflated = qor::GzipCodec::decompress(input, kCap);
    if (!inflated) {
        check(inflated.error().kind == qor::NetworkError::Kind::gzipDecompress);
        return 0;
    }
    check(inflated->size() <= kCap);
    if (input.empty()) {
        check(inflated->empty());
        return 0;
    }
    const auto reference = referenceInflate(input);
    check(reference.has_value());
    check(*reference == *inflated);

    const auto again = qor::GzipCodec::compress(*inflated);
    check(again.has_value());
    check(qor::GzipCodec::decompress(*again, kCap) == *inflated);
    return 0;
}
