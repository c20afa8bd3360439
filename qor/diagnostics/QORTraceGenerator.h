// Internal: makes new trace and request ids.
#pragma once

#include <string>

namespace qor::QORTraceGenerator {

// A new random UUID without dashes, lower-case: 32 characters of 0-9 and a-f.
std::string makeTraceId();

// "req_" + the wall clock in whole milliseconds since 1970 + "_" + the first 8 characters of a new random UUID,
// lower-case.
std::string makeRequestId();

}  // namespace qor::QORTraceGenerator
