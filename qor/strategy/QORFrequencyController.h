// Internal: enforces placements' frequency limits.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "qor/base/SharedValue.h"
#include "qor/platform/runtime/Date.h"
#include "qor/strategy/QORFrequencyPolicy.h"

namespace qor {

// The answer of a frequency check: refused or not, and the policy field that refused ("not_limited" when
// allowed).
struct QORFrequencyResult {
    bool limited = false;
    std::string reason = "not_limited";

    static QORFrequencyResult allowed() { return {}; }

    bool operator==(const QORFrequencyResult&) const = default;
};

// Enforces placements' frequency policies inside the process: requests and clicks per sliding minute; shows,
// rewards and refreshes per session, with minimum gaps between shows and between refreshes. Each check records
// the action in the same locked step when it is allowed. A session is the time since the last resetSession().
class QORFrequencyController {
public:
    QORFrequencyController() = default;
    QORFrequencyController(const QORFrequencyController&) = delete;
    QORFrequencyController& operator=(const QORFrequencyController&) = delete;

    // The process-wide controller, created on first use.
    static const std::shared_ptr<QORFrequencyController>& shared();

    QORFrequencyResult checkAndRecordRequest(const std::string& placementId,
                                             const SharedOptional<QORFrequencyPolicy>& policy, platform::Date now);
    QORFrequencyResult checkAndRecordClick(const std::string& placementId,
                                           const SharedOptional<QORFrequencyPolicy>& policy, platform::Date now);
    // The session count is checked before the interval.
    QORFrequencyResult checkAndRecordShow(const std::string& placementId,
                                          const SharedOptional<QORFrequencyPolicy>& policy, platform::Date now);
    // The interval is checked before the session count.
    QORFrequencyResult checkAndRecordRefresh(const std::string& placementId,
                                             const SharedOptional<QORFrequencyPolicy>& policy, platform::Date now);
    QORFrequencyResult checkAndRecordReward(const std::string& placementId,
                                            const SharedOptional<QORFrequencyPolicy>& policy);

    // Forgets every placement's history.
    void resetSession();

private:
    struct PlacementState {
        std::deque<platform::Date> requestTimes;
        std::deque<platform::Date> clickTimes;
        std::optional<platform::Date> lastShowAt;
        std::optional<platform::Date> lastRefreshAt;
        std::int64_t showCountInSession = 0;
        std::int64_t rewardCountInSession = 0;
        std::int64_t refreshCountInSession = 0;
    };

    static QORFrequencyResult checkWindow(std::deque<platform::Date>& times, std::optional<std::int64_t> limit,
                                          const char* reason, platform::Date now);

    std::mutex mutex_;
    std::unordered_map<std::string, PlacementState> states_;
};

}  // namespace qor
