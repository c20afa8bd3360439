/*
 * Fills the app part of a request from the host's configuration or, without one, from the main
 * bundle, and copies it into an AppInfo record.
 */
#include "qor/strategy/AppModel.h"

#include "qor/base/QORConfiguration.h"
#include "qor/platform/device/Bundle.h"

namespace qor {

AppModel::AppModel(std::string appId, std::optional<QORConfiguration> config) {
    initialize({}, std::move(appId), config);
}

void AppModel::initialize(IgnoredContext, std::string appId, const std::optional<QORConfiguration>& config) {
    id_ = std::move(appId);
    if (config) {
        name_ = config->appName;
        bundle_ = config->appBundle;
        ver_ = config->appVersion;
    } else {
        const platform::Bundle bundle = platform::Bundle::main();
        // A bundle without a given entry leaves the field empty.
        name_ = bundle.displayName().value_or("");
        bundle_ = bundle.identifier.value_or("");
        ver_ = bundle.shortVersion().value_or("");
    }
    packages_.clear();
}

AppInfo AppModel::toAppInfo() const {
    // The package list is sent empty even when setPackages has filled it.
    return AppInfo{.id = id_, .name = name_, .bundle = bundle_, .ver = ver_, .packages = ""};
}

}  // namespace qor
