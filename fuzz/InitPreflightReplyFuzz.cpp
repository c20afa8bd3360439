// Feeds arbitrary bytes to the init preflight's reply decoder and checks that only a JSON object is accepted, that
// an integer "code" is read as itself, and that a failure is always the decoder's own JSON error.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "qor/core/DefaultInitPreflightService.h"
#include "qor/platform/json/JsonValue.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const qor::platform::Bytes body(data, data + size);
    const auto reply = qor::DefaultInitPreflightService::decode(body);
    const auto parsed = qor::platform::JsonValue::parse(body);
    const bool isObject = parsed && parsed->isObject();
    if (reply.has_value() != isObject) std::abort();
    if (!reply) {
        if (reply.error().code != qor::QORErrorCode::jsonDecodingFailed) std::abort();
        return 0;
    }
    const qor::platform::JsonValue* code = parsed->find("code");
    if (code != nullptr && code->isInteger() && reply->code != code->asInt64()) std::abort();
    if (code == nullptr && reply->code.has_value()) std::abort();
    return 0;
}
