/*
 * Builds the default environment from the API and report addresses in QORSettings.
 */
#include "qor/core/QOREnvironment.h"

#include "qor/core/QORSettings.h"

namespace qor {

QOREnvironment QOREnvironment::makeDefault() { return QOREnvironment{QORSettings::apiBaseURL(), QORSettings::reportURL()}; }

}  // namespace qor
