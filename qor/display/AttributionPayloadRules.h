// Internal: the time, identifier and Base64 rules attribution payloads share.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "qor/platform/Bytes.h"

// The checks the two attribution payloads share.
namespace qor::attribution_rules {

// Now, in whole milliseconds since 1970, from the installed clock.
std::int64_t nowMilliseconds();

// After 0, not more than 24 hours before `now` and not more than 5 minutes after it, both bounds included.
bool isInTimeWindow(std::int64_t timestampMilliseconds, std::int64_t now);

// 36 characters forming a UUID in its canonical text, in either case.
bool isImpressionIdentifier(std::string_view text);

// Base64 in either alphabet ("-" and "_" stand for "+" and "/"), its padding optional: "=" is appended until the
// length is a multiple of four.
std::optional<platform::Bytes> decodeLooseBase64(std::string_view text);

}  // namespace qor::attribution_rules
