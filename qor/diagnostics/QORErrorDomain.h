// Public: the functional area of an error.
#pragma once

#include "qor/base/EnumNames.h"

namespace qor {

// Functional area of an error.
enum class QORErrorDomain { sdk, request, render, click, video, lifecycle, metrics, debug, unknown };

template <>
struct EnumNames<QORErrorDomain> {
    static constexpr std::array<EnumName<QORErrorDomain>, 9> table{{
        {QORErrorDomain::sdk, "sdk"},
        {QORErrorDomain::request, "request"},
        {QORErrorDomain::render, "render"},
        {QORErrorDomain::click, "click"},
        {QORErrorDomain::video, "video"},
        {QORErrorDomain::lifecycle, "lifecycle"},
        {QORErrorDomain::metrics, "metrics"},
        {QORErrorDomain::debug, "debug"},
        {QORErrorDomain::unknown, "unknown"},
    }};
};

}  // namespace qor
