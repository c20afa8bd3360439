/*
 * Formats a priority as one line of text, reading its level, display name and delay separately.
 */
#include "qor/reporting/ReportPriority.h"

namespace qor {

std::string description(ReportPriority priority) {
    return "ReportPriority{level=" + std::to_string(getLevel(priority)) + ", displayName='" +
           std::string(getDisplayName(priority)) + "', delayMs=" + std::to_string(getDelayMs(priority)) + "}";
}

}  // namespace qor
