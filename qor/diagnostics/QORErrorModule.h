// Public: the SDK layer that raised an error or wrote a log line.
#pragma once

#include "qor/base/EnumNames.h"

namespace qor {

// The SDK layer that raised an error or writes a log line.
enum class QORErrorModule { sdk, strategy, ad, report, provider, network, crypto, unknown };

template <>
struct EnumNames<QORErrorModule> {
    static constexpr std::array<EnumName<QORErrorModule>, 8> table{{
        {QORErrorModule::sdk, "sdk"},
        {QORErrorModule::strategy, "strategy"},
        {QORErrorModule::ad, "ad"},
        {QORErrorModule::report, "report"},
        {QORErrorModule::provider, "provider"},
        {QORErrorModule::network, "network"},
        {QORErrorModule::crypto, "crypto"},
        {QORErrorModule::unknown, "unknown"},
    }};
};

}  // namespace qor
