/*
 * Reads a video event's tracking event from its EnumNames row.
 */
#include "qor/reporting/QORVideoEvent.h"

namespace qor {

QORTrackingEvent trackingEvent(QORVideoEvent event) { return enumRow(event).trackingEvent; }

}  // namespace qor
