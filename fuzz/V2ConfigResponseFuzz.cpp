// Feeds arbitrary bytes to the second-generation config answer decoder. It must never crash; a decoded snapshot
// always lives at least a second, its placements' integer lists come out distinct and ascending, and acceptance
// and its refusal error always agree.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "qor/protocol_v2/QORSDKV2ConfigMessages.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto config = qor::decodeConfigResponse(std::span<const std::uint8_t>(data, size));
    if (!config) return 0;
    if (config->snapshot.cacheTTLSeconds < 1) std::abort();
    for (const auto& placement : config->snapshot.placements) {
        for (const auto* list : {&placement.templateStyles, &placement.renderModes, &placement.interactionTypes}) {
            if (std::adjacent_find(list->begin(), list->end(), [](auto a, auto b) { return a >= b; }) != list->end()) {
                std::abort();
            }
        }
    }
    if (qor::isAccepted(*config) == qor::acceptanceError(*config, "fuzz").has_value()) std::abort();
    return 0;
}
