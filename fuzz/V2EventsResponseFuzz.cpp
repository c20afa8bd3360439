// Feeds arbitrary bytes to the second-generation events answer decoder. It must never crash, and the events it
// asks to resend are never blank ids.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "qor/protocol_v2/QORSDKV2EventMessages.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto events = qor::decodeEventsResponse(std::span<const std::uint8_t>(data, size));
    if (!events) return 0;
    for (const auto& id : events->retryEventIds) {
        if (id.empty()) std::abort();
    }
    return 0;
}
