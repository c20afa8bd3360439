// Public: where the strategy behind a decision came from.
#pragma once

#include "qor/base/EnumNames.h"

namespace qor {

// Where the strategy behind a decision came from; the string value equals the case name.
enum class QORStrategySource { remote, memoryCache, diskCache, staleDiskCache, localDefault };

template <>
struct EnumNames<QORStrategySource> {
    static constexpr std::array<EnumName<QORStrategySource>, 5> table{{
        {QORStrategySource::remote, "remote"},
        {QORStrategySource::memoryCache, "memoryCache"},
        {QORStrategySource::diskCache, "diskCache"},
        {QORStrategySource::staleDiskCache, "staleDiskCache"},
        {QORStrategySource::localDefault, "localDefault"},
    }};
};

}  // namespace qor
