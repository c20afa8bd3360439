/*
 * Names a load's outcomes and turns each into text, with the enumerator's value as the array
 * index.
 */
#pragma once

#include <array>
#include <string_view>

namespace qor {

// How one load ended.
enum class QORAdLoadState { success, noFill, timeout, invalidMaterial, sdkNotInitialized, failed };

constexpr std::string_view toString(QORAdLoadState state) {
    // Order must match the enumerators: timeout is 2, so it reads names[2].
    constexpr std::array<std::string_view, 6> names = {"success",         "noFill",            "timeout",
                                                       "invalidMaterial", "sdkNotInitialized", "failed"};
    return names[static_cast<std::size_t>(state)];
}

}  // namespace qor
