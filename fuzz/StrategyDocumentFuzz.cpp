// Feeds arbitrary bytes to the strategy answer and document decoders. An answer that parses as JSON must decode
// without failing when it is an object, and a decoded document must survive the stored form: written, read back
// and equal to what was written (the fetch time to within rounding of its 2001-based form).
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "fuzz/FuzzCheck.h"
#include "qor/platform/json/JsonValue.h"
#include "qor/strategy/QORStrategyEnvelope.h"

using qor::fuzz::check;

namespace {

void checkStoredForm(const qor::QORStrategyData& data) {
    const auto text = data.toJson().write();
    // Only nesting near the depth limit can keep the stored form from being written.
    if (!text) return;
    const auto parsed = qor::platform::JsonValue::parse(*text);
    check(parsed.has_value());
    auto readBack = qor::QORStrategyData::fromJson(*parsed);
    check(readBack.has_value());
    check(readBack->fetchedAt.has_value() == data.fetchedAt.has_value());
    if (data.fetchedAt) {
        const double written = data.fetchedAt->secondsSince1970;
        const double read = readBack->fetchedAt->secondsSince1970;
        check(read == written || std::fabs(read - written) <= std::fabs(written) * 1e-15);
        readBack->fetchedAt = data.fetchedAt;
    }
    check(*readBack == data);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto body = qor::platform::JsonValue::parse(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!body) return 0;
    const bool isObject = body->isObject();
    const auto envelope = qor::QORStrategyEnvelope::decode(std::move(*body));
    check(envelope.has_value() == isObject);
    if (!envelope) return 0;
    envelope->hasUnreadableCode();
    if (envelope->data) checkStoredForm(*envelope->data);
    return 0;
}
