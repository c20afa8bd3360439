// Public: the HTTP method of the strategy fetch.
#pragma once

#include "qor/base/EnumNames.h"

namespace qor {

// HTTP method of the strategy fetch; raw values "get" and "post", matched exactly (also not "GET").
enum class QORStrategyHTTPMethod { get, post };

template <>
struct EnumNames<QORStrategyHTTPMethod> {
    static constexpr std::array<EnumName<QORStrategyHTTPMethod>, 2> table{{
        {QORStrategyHTTPMethod::get, "get"},
        {QORStrategyHTTPMethod::post, "post"},
    }};
};

}  // namespace qor
