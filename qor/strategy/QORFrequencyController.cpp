/*
 * Decides whether a placement may perform an action now and, if so, records it for later
 * decisions. Requests and clicks go through checkWindow, which keeps their times, while shows,
 * refreshes and rewards use counters and the time of the last allowed action. All of this lives in
 * one map keyed by placement id and guarded by one mutex, so the check and the record can't be
 * split by another thread. A refusal returns before recording and so uses up none of the
 * allowance.
 */
#include "qor/strategy/QORFrequencyController.h"

#include <algorithm>

namespace qor {

namespace {

constexpr double kWindowSeconds = 60.0;

// An unset, zero or negative limit means no limit. The interval test below works the same way, and
// a NaN interval also fails it.
bool countApplies(const std::optional<std::int64_t>& limit) { return limit && *limit > 0; }
bool intervalApplies(const std::optional<double>& interval) { return interval && *interval > 0; }

QORFrequencyResult refused(const char* reason) { return QORFrequencyResult{true, reason}; }

}  // namespace

const std::shared_ptr<QORFrequencyController>& QORFrequencyController::shared() {
    static const auto controller = std::make_shared<QORFrequencyController>();
    return controller;
}

// Call with mutex_ held, because `times` is part of the shared state. The order matters: expired
// times are dropped before the count is compared, and `now` is added only after the limit has
// passed.
QORFrequencyResult QORFrequencyController::checkWindow(std::deque<platform::Date>& times,
                                                       std::optional<std::int64_t> limit, const char* reason,
                                                       platform::Date now) {
    // Times are kept sorted (a clock set back inserts in place), so the expired ones are always at the front
    // and each check costs what it expires, not the whole window: a busy placement records a time per request.
    while (!times.empty() && now.timeIntervalSince(times.front()) >= kWindowSeconds) times.pop_front();
    // With a limit of 2 and times 0 and 10, a call at 20 is refused. At 60 the time 0 has expired,
    // one remains, and the call is allowed.
    if (countApplies(limit) && static_cast<std::int64_t>(times.size()) >= *limit) return refused(reason);
    if (times.empty() || !(now < times.back())) {
        times.push_back(now);
    } else {
        // Only a time earlier than the newest one gets here: with 100 stored, 30 goes in front of
        // it. Appending it would break the order that the expiry loop relies on.
        times.insert(std::upper_bound(times.begin(), times.end(), now), now);
    }
    return QORFrequencyResult::allowed();
}

QORFrequencyResult QORFrequencyController::checkAndRecordRequest(const std::string& placementId,
                                                                 const SharedOptional<QORFrequencyPolicy>& policy,
                                                                 platform::Date now) {
    std::lock_guard lock(mutex_);
    // The placement's state is created on first use. Without a policy the time is still recorded,
    // so a policy that arrives later counts it.
    return checkWindow(states_[placementId].requestTimes, policy ? policy->maxRequestPerMinute : std::nullopt,
                       "maxRequestPerMinute", now);
}

QORFrequencyResult QORFrequencyController::checkAndRecordClick(const std::string& placementId,
                                                               const SharedOptional<QORFrequencyPolicy>& policy,
                                                               platform::Date now) {
    std::lock_guard lock(mutex_);
    return checkWindow(states_[placementId].clickTimes, policy ? policy->maxClickPerMinute : std::nullopt,
                       "maxClickPerMinute", now);
}

QORFrequencyResult QORFrequencyController::checkAndRecordShow(const std::string& placementId,
                                                              const SharedOptional<QORFrequencyPolicy>& policy,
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
    // Reached without a policy too, so shows made before one arrives count towards its session
    // limit and its interval.
    ++state.showCountInSession;
    state.lastShowAt = now;
    return QORFrequencyResult::allowed();
}

QORFrequencyResult QORFrequencyController::checkAndRecordRefresh(const std::string& placementId,
                                                                 const SharedOptional<QORFrequencyPolicy>& policy,
                                                                 platform::Date now) {
    std::lock_guard lock(mutex_);
    PlacementState& state = states_[placementId];
    if (policy) {
        // The first refresh has no earlier one to measure from and passes this test. A gap exactly
        // equal to the minimum passes as well.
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
                                                                const SharedOptional<QORFrequencyPolicy>& policy) {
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
    // Drops the request and click windows along with the session counters, so the per-minute
    // limits also start afresh.
    states_.clear();
}

}  // namespace qor
