// Internal: the host's current ad spot id, for the validators.
#pragma once

#include <mutex>
#include <optional>
#include <string>

#include "qor/diagnostics/QORAdParameterValidationResult.h"

namespace qor {

// Holds the host's current ad spot id. The validators consult the process-wide instance; a directly made
// instance is independent of it.
class QORAdGlobalConfig {
public:
    QORAdGlobalConfig() = default;
    QORAdGlobalConfig(const QORAdGlobalConfig&) = delete;
    QORAdGlobalConfig& operator=(const QORAdGlobalConfig&) = delete;

    static QORAdGlobalConfig& shared();
    static QORAdGlobalConfig& getInstance() { return shared(); }

    // Stores the trimmed id and answers true; a blank or absent id leaves the stored one and answers false.
    bool setAdSpotId(const std::optional<std::string>& adSpotId);
    std::string getAdSpotId() const;
    // True when the stored id is one or more decimal digits (any script's) and nothing else.
    bool isAdSpotIdValid() const;
    void clearAdSpotId();

    // Checks the stored id, the app id and the token; logs nothing.
    QORAdParameterValidationResult validateRequiredParams(const std::optional<std::string>& appId,
                                                          const std::optional<std::string>& token) const;

private:
    mutable std::mutex mutex_;
    std::string adSpotId_;
};

}  // namespace qor
