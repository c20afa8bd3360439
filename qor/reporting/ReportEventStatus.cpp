/*
 * Formats a status as one line of text from the names and description in its table row.
 */
#include "qor/reporting/ReportEventStatus.h"

namespace qor {

std::string description(ReportEventStatus status) {
    return "ReportEventStatus{name='" + std::string(upperName(status)) + "', displayName='" +
           std::string(getDisplayName(status)) + "', description='" + std::string(getDescription(status)) + "'}";
}

}  // namespace qor
