/*
 * Compares two tracking contexts member by member, with the shared records' own headers included.
 */
#include "qor/reporting/QORTrackingContext.h"

#include "qor/strategy/QORAdLoadDecision.h"
#include "qor/strategy/QORReportPolicy.h"

namespace qor {

bool QORTrackingContext::operator==(const QORTrackingContext&) const = default;

}  // namespace qor
