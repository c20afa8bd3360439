#include "qor/platform/media/MediaScriptRegistry.h"

#include "qor/platform/files/FileManager.h"
#include "qor/platform/runtime/Once.h"

namespace qor::platform::media {

MediaScriptRegistry& MediaScriptRegistry::shared() { return processSingleton<MediaScriptRegistry>(); }

void MediaScriptRegistry::setScript(const URL& url, MediaScript script) {
    std::lock_guard lock(mutex_);
    scripts_[url.absoluteString()] = std::move(script);
}

void MediaScriptRegistry::removeScript(const URL& url) {
    std::lock_guard lock(mutex_);
    scripts_.erase(url.absoluteString());
}

void MediaScriptRegistry::setDefaultScript(MediaScript script) {
    std::lock_guard lock(mutex_);
    default_ = std::move(script);
}

void MediaScriptRegistry::reset() {
    std::lock_guard lock(mutex_);
    scripts_.clear();
    default_.reset();
}

std::optional<MediaScript> MediaScriptRegistry::scriptFor(const URL& url) const {
    MediaScript script;
    {
        std::lock_guard lock(mutex_);
        if (auto it = scripts_.find(url.absoluteString()); it != scripts_.end()) return it->second;
        if (!default_) return std::nullopt;
        script = *default_;
    }
    const std::string scheme = url.scheme().value_or("");
    const bool openable =
        url.isFileURL() ? FileManager::defaultManager()->fileExists(url.path()) : scheme == "http" || scheme == "https";
    if (!openable) {
        script.failure = cannotOpenDescription;
        script.stillImage = nullptr;
    }
    return script;
}

}  // namespace qor::platform::media
