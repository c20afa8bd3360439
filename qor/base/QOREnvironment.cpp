/*
 * Builds the default environment from QORSettings, API address first, report address second.
 */
#include "qor/base/QOREnvironment.h"

#include "qor/base/QORSettings.h"

namespace qor {

QOREnvironment QOREnvironment::makeDefault() {
    return QOREnvironment{QORSettings::apiBaseURL(), QORSettings::reportURL()};
}

}  // namespace qor
