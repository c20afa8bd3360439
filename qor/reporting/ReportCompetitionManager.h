// Internal: two administrative calls to the centralized report system.
#pragma once

#include <string>

namespace qor {

// Two administrative calls forwarded to the process-wide centralized report system.
class ReportCompetitionManager {
public:
    static ReportCompetitionManager& shared();
    static ReportCompetitionManager& getInstance() { return shared(); }

    // Forgets the system's duplicate keys and pending reports.
    void clearAllReportStatus();
    // The description of the system's statistics.
    std::string getReportStatistics() const;
};

}  // namespace qor
