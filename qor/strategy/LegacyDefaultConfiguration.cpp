/*
 * Fills a member record and constructs the configuration from it in one step, so whatever is not
 * assigned here keeps the record's own default.
 */
#include "qor/strategy/LegacyDefaultConfiguration.h"

#include "qor/base/QORConfiguration.h"
#include "qor/network/QORAPIHTTPConfig.h"
#include "qor/platform/device/Bundle.h"

namespace qor {

QORConfiguration legacyDefaultConfiguration() {
    const platform::Bundle bundle = platform::Bundle::main();
    QORConfiguration::Members members;
    // A bundle without an identifier gives an empty text here.
    members.appBundle = bundle.identifier.value_or("");
    members.appVersion = bundle.shortVersion().value_or("");
    members.environment =
        QOREnvironment{.apiHost = QORAPIHTTPConfig::host(), .reportHost = QORAPIHTTPConfig::reportHost()};
    members.consent = QORConsentConfig::legacy(false);
    return QORConfiguration(std::move(members));
}

}  // namespace qor
