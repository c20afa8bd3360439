// Internal: the two methods the SDK's services send with.
#pragma once

#include "qor/base/EnumNames.h"

namespace qor {

// The two methods the SDK's services send with; the raw value is the method's wire text, matched exactly
// (also not "get").
enum class HTTPMethod { get, post };

template <>
struct EnumNames<HTTPMethod> {
    static constexpr std::array<EnumName<HTTPMethod>, 2> table{{
        {HTTPMethod::get, "GET"},
        {HTTPMethod::post, "POST"},
    }};
};

}  // namespace qor
