#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "qor/api/QORAdType.h"
#include "qor/diagnostics/QORError.h"
#include "qor/strategy/QORStrategySnapshot.h"

namespace qor {

// Process-wide, bounded, in-memory record of recent strategy decisions and failures, read by the debug dump.
// Recording decisions joins the failures recorded here with the strategy decision engine.
class QORStrategyDiagnostics {
public:
    static constexpr std::size_t kMaxCount = 120;

    static QORStrategyDiagnostics& shared();

    // Appends a snapshot of a failure: local default, every summary "-", frequency "error", the error's code as
    // the reason and its debug text as the last error.
    void recordError(const std::string& mediaSiteId, QORAdType adType, const QORError& error);

    // The last max(1, limit) snapshots, oldest first.
    std::vector<QORStrategySnapshot> snapshot(std::int64_t limit) const;
    // The same selection, one text line per snapshot.
    std::vector<std::string> dump(std::int64_t limit) const;

    static std::string line(const QORStrategySnapshot& snapshot);

    // Forgets every snapshot (for tests; the SDK itself never clears the store).
    void resetForTesting();

private:
    QORStrategyDiagnostics() = default;
    void append(QORStrategySnapshot snapshot);

    mutable std::mutex mutex_;
    std::deque<QORStrategySnapshot> snapshots_;
};

}  // namespace qor
