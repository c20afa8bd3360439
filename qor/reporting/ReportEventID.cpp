/*
 * Looks up an event identity's numeric code in its table.
 */
#include "qor/reporting/ReportEventID.h"

namespace qor {

std::int64_t rawValue(ReportEventID id) { return enumRow(id).rawValue; }

}  // namespace qor
