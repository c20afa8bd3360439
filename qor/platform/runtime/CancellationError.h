// Internal: the error of a task that stopped because it was cancelled.
#pragma once

#include <string>

namespace qor::platform {

// The error a task reports when it stops because it was cancelled (see this_task::isCancelled()).
struct CancellationError {
    std::string description() const { return "CancellationError()"; }
    bool operator==(const CancellationError&) const = default;
};

}  // namespace qor::platform
