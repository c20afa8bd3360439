// Public: how one load ended.
#pragma once

#include "qor/base/EnumNames.h"

namespace qor {

// How one load ended.
enum class QORAdLoadState { success, noFill, timeout, invalidMaterial, sdkNotInitialized, failed };

template <>
struct EnumNames<QORAdLoadState> {
    // A new enumerator needs a row here and a larger count. If only the count is raised, the array
    // still compiles and its last entry is value-initialised instead of naming the new case.
    static constexpr std::array<EnumName<QORAdLoadState>, 6> table{{
        {QORAdLoadState::success, "success"},
        {QORAdLoadState::noFill, "noFill"},
        {QORAdLoadState::timeout, "timeout"},
        {QORAdLoadState::invalidMaterial, "invalidMaterial"},
        {QORAdLoadState::sdkNotInitialized, "sdkNotInitialized"},
        {QORAdLoadState::failed, "failed"},
    }};
};

}  // namespace qor
