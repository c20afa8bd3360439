// Public: the state-control facades' own failures.
#pragma once

#include <any>
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "qor/base/EnumNames.h"

namespace qor {

// The state-control facades' own failures.
enum class QORStateControlError { timeout };

struct QORStateControlErrorRow {
    QORStateControlError value;
    std::string_view name;
    std::string_view localizedDescription;
};

template <>
struct EnumNames<QORStateControlError> {
    static constexpr std::array<QORStateControlErrorRow, 1> table{{
        {QORStateControlError::timeout, "timeout", "请求超时"},
    }};
};

// A failure that passes through the state-control facades as a value: one of their own, or one that the host's
// work (a request executor, a concurrent request) reported, which reaches the host's callback unchanged.
struct StateControlFailure {
    // Set when the facade itself failed the work.
    std::optional<QORStateControlError> stateControlError;
    std::string localizedDescription;
    // Whatever the host attached to its own failure; handed back untouched.
    std::any detail;

    static StateControlFailure from(QORStateControlError error);
    static StateControlFailure described(std::string description, std::any detail = {}) {
        return {std::nullopt, std::move(description), std::move(detail)};
    }
};

}  // namespace qor
