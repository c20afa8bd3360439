// Feeds arbitrary bytes to the second-generation diagnostics answer decoder. It must never crash, and every text it
// returns is valid UTF-8.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "qor/platform/text/Text.h"
#include "qor/protocol_v2/QORSDKV2DiagnosticClient.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto answer = qor::QORSDKV2DiagnosticClient::decodeDiagnosticsResponse(std::span<const std::uint8_t>(data, size));
    if (!answer) return 0;
    if (!qor::platform::text::isValidUtf8(answer->result.configVersion)) std::abort();
    for (const auto& check : answer->result.checks) {
        if (!qor::platform::text::isValidUtf8(check)) std::abort();
    }
    return 0;
}
