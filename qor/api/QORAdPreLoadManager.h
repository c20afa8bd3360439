#pragma once

#include <string>

namespace qor {

// Loads ads ahead of time per ad spot id and answers whether a usable preloaded ad is held. So far only the two
// queries exist, and nothing is preloaded yet; loading, taking and clearing preloads join them with the load API.
class QORAdPreLoadManager {
public:
    QORAdPreLoadManager() = default;
    virtual ~QORAdPreLoadManager() = default;
    QORAdPreLoadManager(const QORAdPreLoadManager&) = delete;
    QORAdPreLoadManager& operator=(const QORAdPreLoadManager&) = delete;

    static QORAdPreLoadManager& shared();
    static QORAdPreLoadManager& getInstance() { return shared(); }

    // True when a usable preloaded ad is held for the trimmed id; false for an empty id.
    virtual bool isAdPreLoaded(const std::string& adSpotId);
    // The same answer as isAdPreLoaded for the same id at the same moment.
    virtual bool isCacheValid(const std::string& adSpotId);
};

}  // namespace qor
