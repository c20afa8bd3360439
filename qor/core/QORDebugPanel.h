// Internal: the SDK's diagnostic state as one text for a developer.
#pragma once

#include <cstdint>
#include <string>

namespace qor {

// The SDK's diagnostic state as one multi-line text for a developer: tracker, metric and recorder counts, the
// strategy diagnostics, and the newest traces, log entries and errors. Reads each source in turn and changes none.
class QORDebugPanel {
public:
    QORDebugPanel() = delete;

    // `limit` is how many traces, log entries and errors to show. Waits on the logger's queue, so it must not be
    // called from there.
    static std::string dump(std::int64_t limit);
};

}  // namespace qor
