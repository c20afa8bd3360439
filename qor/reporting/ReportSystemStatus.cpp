/*
 * Builds the one-line text of a pipeline status from its name, display name and description.
 */
#include "qor/reporting/ReportSystemStatus.h"

namespace qor {

std::string description(ReportSystemStatus status) {
    return "ReportSystemStatus{name='" + std::string(rawValue(status)) + "', displayName='" +
           std::string(getDisplayName(status)) + "', description='" + std::string(getDescription(status)) + "'}";
}

}  // namespace qor
