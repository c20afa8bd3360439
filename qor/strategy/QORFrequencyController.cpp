#include "qor/strategy/QORFrequencyController.h"

namespace qor {

namespace {

constexpr double kWindowSeconds = 60.0;

bool countApplies(const std::optional<std::int64_t>& limit) { return limit && *limit > 0; }
bool intervalApplies(const std::optional<double>& interval) { return interval && *interval > 0; }

QORFrequencyResult refused(const char* reason) { return QORFrequencyResult{true, reason}; }

}  // namespace

const std::shared_ptr<QORFrequencyController>& QORFrequencyController::shared() {
    static const auto controller = std::make_shared<QORFrequencyController>();
    return controller;
}

QORFrequencyResult QORFrequencyController::checkWindow(std::deque<platform::Date>& times,
                                                       std::optional<std::int64_t> limit, const char* reason,
                                                       platform::Date now) {
    // Times are kept in the order they were allowed; a clock set back can leave an older entry behind a newer
    // one, so every entry is judged, not just the front.
    std::erase_if(times, [now](platform::Date time) { return now.timeIntervalSince(time) >= kWindowSeconds; });
    if (countApplies(limit) && static_cast<std::int64_t>(times.size()) >= *limit) return refused(reason);
    times.push_back(now);
    return QORFrequencyResult::allowed();
}

QORFrequencyResult QORFrequencyController::checkAndRecordRequest(const std::string& placementId,
                                                                 const std::optional<QORFrequencyPolicy>& policy,
                                                                 platform::Date now) {
    std::lock_guard lock(mutex_);
    return checkWindow(states_[placementId].requestTimes, policy ? policy->maxRequestPerMinute : std::nullopt,
                       "maxRequestPerMinute", now);
}

QORFrequencyResult QORFrequencyController::checkAndRecordClick(const std::string& placementId,
                                                               const std::optional<QORFrequencyPolicy>& policy,
                                                               platform::Date now) {
    std::lock_guard lock(mutex_);
    return checkWindow(states_[placementId].clickTimes, policy ? policy->maxClickPerMinute : std::nullopt,
                       "maxClickPerMinute", now);
}

QORFrequencyResult QORFrequencyController::checkAndRecordShow(const std::string& placementId,
                                                              const std::optional<QORFrequencyPolicy>& policy,
                                                              platform::Date now) {
    std::lock_guard lock(mutex_);
    PlacementState& state = states_[placementId];
    if (policy) {
        if (countApplies(policy->maxShowPerSession) && state.showCountInSession >= *policy->maxShowPerSession) {
            return refused("maxShowPerSession");
        }
        if (intervalApplies(policy->minShowIntervalSeconds) && state.lastShowAt &&
            *policy->minShowIntervalSeconds > now.timeIntervalSince(*state.lastShowAt)) {
            return refused("minShowIntervalSeconds");
        }
    }
    ++state.showCountInSession;
    state.lastShowAt = now;
    return QORFrequencyResult::allowed();
}

QORFrequencyResult QORFrequencyController::checkAndRecordRefresh(const std::string& placementId,
                                                                 const std::optional<QORFrequencyPolicy>& policy,
                                                                 platform::Date now) {
    std::lock_guard lock(mutex_);
    PlacementState& state = states_[placementId];
    if (policy) {
        if (intervalApplies(policy->minRefreshIntervalSeconds) && state.lastRefreshAt &&
            *policy->minRefreshIntervalSeconds > now.timeIntervalSince(*state.lastRefreshAt)) {
            return refused("minRefreshIntervalSeconds");
        }
        if (countApplies(policy->maxRefreshPerSession) &&
            state.refreshCountInSession >= *policy->maxRefreshPerSession) {
            return refused("maxRefreshPerSession");
        }
    }
    ++state.refreshCountInSession;
    state.lastRefreshAt = now;
    return QORFrequencyResult::allowed();
}

QORFrequencyResult QORFrequencyController::checkAndRecordReward(const std::string& placementId,
                                                                const std::optional<QORFrequencyPolicy>& policy) {
    std::lock_guard lock(mutex_);
    PlacementState& state = states_[placementId];
    if (policy && countApplies(policy->maxRewardPerSession) &&
        state.rewardCountInSession >= *policy->maxRewardPerSession) {
        return refused("maxRewardPerSession");
    }
    ++state.rewardCountInSession;
    return QORFrequencyResult::allowed();
}

void QORFrequencyController::resetSession() {
    std::lock_guard lock(mutex_);
    states_.clear();
}

}  // namespace qor
