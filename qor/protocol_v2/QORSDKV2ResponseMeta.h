// Internal: whose answer a second-generation response is and whether it failed.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "qor/protocol_v2/QORProtoWireReader.h"

namespace qor {

// Field 1 of every second-generation response: whose answer it is and whether the service failed it. An answer
// without it reads as all defaults, that is success.
struct QORSDKV2ResponseMeta {
    std::string requestId;       // 1
    std::string traceId;         // 2
    std::int64_t errorCode = 0;  // 4: 0 is success
    std::string message;         // 5: the service's error text
    bool retryable = false;      // 6

    static QORProtoWireResult<QORSDKV2ResponseMeta> decode(std::span<const std::uint8_t> bytes);

    bool operator==(const QORSDKV2ResponseMeta&) const = default;
};

}  // namespace qor
