#include "qor/reporting/MacroContext.h"

#include "qor/platform/runtime/Date.h"
#include "qor/platform/text/NumberText.h"

namespace qor {

MacroContext MacroContext::now() {
    // One reading, so the two times name the same instant.
    const double seconds = platform::Date::now().secondsSince1970;
    MacroContext context;
    context.eventTimestampMillis = platform::text::saturatingInt64(seconds * 1000.0);
    context.eventTimestampSeconds = platform::text::saturatingInt64(seconds);
    return context;
}

}  // namespace qor
