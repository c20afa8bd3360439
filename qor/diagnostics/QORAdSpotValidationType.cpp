/*
 * Looks up display names and the ad format in the enum tables' rows.
 */
#include "qor/diagnostics/QORAdSpotValidationType.h"

namespace qor {

std::string_view displayName(QORAdSpotValidationType type) { return enumRow(type).displayName; }

std::string_view displayName(QORAdSpotValidationPriority priority) { return enumRow(priority).displayName; }

QORAdType adType(QORAdSpotValidationType type) { return enumRow(type).adType; }

}  // namespace qor
