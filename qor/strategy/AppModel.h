// Internal: the app part of the older request description.
#pragma once

#include <optional>
#include <string>

#include "qor/network/AdRequest.h"
#include "qor/util/IgnoredContext.h"

namespace qor {

struct QORConfiguration;

// The app part of the older, Android-style request description.
class AppModel {
public:
    AppModel() = default;
    // The defaults, then initialize with no context.
    AppModel(std::string appId, std::optional<QORConfiguration> config);

    const std::string& getId() const { return id_; }
    void setId(std::string value) { id_ = std::move(value); }
    const std::string& getName() const { return name_; }
    void setName(std::string value) { name_ = std::move(value); }
    const std::string& getBundle() const { return bundle_; }
    void setBundle(std::string value) { bundle_ = std::move(value); }
    const std::string& getVer() const { return ver_; }
    void setVer(std::string value) { ver_ = std::move(value); }
    const std::string& getPackages() const { return packages_; }
    void setPackages(std::string value) { packages_ = std::move(value); }

    // The app id as given; name, bundle and version from the configuration, or from the main bundle without
    // one. The package list is always emptied.
    void initialize(IgnoredContext context, std::string appId, const std::optional<QORConfiguration>& config);

    AppInfo toAppInfo() const;

private:
    std::string id_;
    std::string name_;
    std::string bundle_;
    std::string ver_;
    std::string packages_;
};

}  // namespace qor
