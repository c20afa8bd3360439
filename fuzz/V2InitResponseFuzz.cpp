// Feeds arbitrary bytes to the second-generation init answer decoder. It must never crash, and accepted
// capabilities always come out positive, distinct and ascending.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "qor/protocol_v2/QORSDKV2BootstrapClient.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto init = qor::QORSDKV2BootstrapClient::decodeInitResponse(std::span<const std::uint8_t>(data, size));
    if (!init) return 0;
    const auto& codes = init->session.bootstrap.acceptedCapabilities;
    if (std::any_of(codes.begin(), codes.end(), [](std::int64_t code) { return code <= 0; })) std::abort();
    if (std::adjacent_find(codes.begin(), codes.end(), [](auto a, auto b) { return a >= b; }) != codes.end()) {
        std::abort();
    }
    return 0;
}
