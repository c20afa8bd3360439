#include "qor/api/QORAdPreLoadManager.h"

#include "qor/platform/runtime/Once.h"

namespace qor {

QORAdPreLoadManager& QORAdPreLoadManager::shared() { return platform::processSingleton<QORAdPreLoadManager>(); }

bool QORAdPreLoadManager::isAdPreLoaded(const std::string&) {
    return false;  // nothing can be preloaded until the preload store exists
}

bool QORAdPreLoadManager::isCacheValid(const std::string& adSpotId) { return isAdPreLoaded(adSpotId); }

}  // namespace qor
