/*
 * Judges a tap in two stages: first the position test against the frame, then the interval and
 * frequency limits kept per ad, so a tap outside the frame leaves the ad's record unread and
 * unchanged. The records sit in one process-wide map behind one mutex, held while a click is
 * judged or records are cleared and released before a report is scheduled. Either verdict leaves
 * through ReportTimingManager as a closure that looks the callback up again when it runs.
 */
#include "qor/compat/ClickValidator.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "qor/compat/ReportTimingManager.h"
#include "qor/platform/text/Text.h"
#include "qor/reporting/APITouchInfo.h"
#include "qor/util/TimeUtils.h"

namespace qor {

namespace {

struct ClickValidatorRecord {
    // Zero means no click has been accepted yet, so the interval test is skipped for a new record.
    std::int64_t lastClickTime = 0;
    std::int64_t clickCount = 0;
    // Times of accepted clicks only, oldest first as long as the clock does not go back.
    std::vector<std::int64_t> clickTimes;
};

struct ClickValidatorState {
    std::mutex lock;
    std::unordered_map<std::string, ClickValidatorRecord> clickRecords;
};

// Allocated once and not deleted, so a click that arrives during static destruction still finds a
// live mutex and map.
ClickValidatorState& clickValidatorState() {
    static auto* state = new ClickValidatorState();
    return *state;
}

// Accepts the click into the record, or tells why not; a refused click leaves the record as it was.
bool clickValidatorAccept(ClickValidatorRecord& record, std::int64_t now) {
    // A gap of exactly the minimum passes: after a click accepted at 5000, one at 5999 is refused
    // and one at 6000 goes on to the frequency test.
    if (record.lastClickTime > 0 && now - record.lastClickTime < ClickValidator::kMinClickIntervalMs) return false;
    const std::int64_t windowStart = now - ClickValidator::kFrequencyWindowMs;
    // The window includes its start: at now = 60000 it begins at 0, and a click accepted at 0
    // still counts.
    const auto recent =
        static_cast<std::size_t>(std::count_if(record.clickTimes.begin(), record.clickTimes.end(),
                                               [windowStart](std::int64_t t) { return t >= windowStart; }));
    if (recent >= ClickValidator::kMaxClicksPerWindow) return false;
    record.lastClickTime = now;
    ++record.clickCount;
    record.clickTimes.push_back(now);
    // The history reaches further back than the frequency window, so this pruning cannot drop a
    // time the count above still needs. It runs on acceptance only.
    const std::int64_t historyStart = now - ClickValidator::kClickHistoryMs;
    std::erase_if(record.clickTimes, [historyStart](std::int64_t t) { return t < historyStart; });
    return true;
}

// The closure runs after this call has returned, so it owns the id, a share of the touch and a
// copy of the reason text.
void clickValidatorReportInvalid(std::string adId, std::shared_ptr<APITouchInfo> touchInfo,
                                 const std::shared_ptr<ClickValidationCallback>& callback, std::string_view reason) {
    ReportTimingManager::scheduleInvalidClickReport([weak = std::weak_ptr(callback), adId = std::move(adId),
                                                     touchInfo = std::move(touchInfo), reason = std::string(reason)] {
        if (auto callback = weak.lock()) callback->onInvalidClick(adId, touchInfo, reason);
    });
}

}  // namespace

bool ClickValidator::isTouchInsideFrame(const platform::ui::Rect& frame, const APITouchInfo* touchInfo) {
    if (touchInfo == nullptr || frame.isNull() || frame.isEmpty()) return false;
    const double minX = frame.minX(), maxX = frame.maxX(), minY = frame.minY(), maxY = frame.maxY();
    const double x = touchInfo->x, y = touchInfo->y;
    // Every comparison with NaN is false, so a plain "below min or above max" test would let NaN through.
    for (double v : {minX, maxX, minY, maxY, x, y}) {
        if (!std::isfinite(v)) return false;
    }
    return x >= minX && x <= maxX && y >= minY && y <= maxY;
}

void ClickValidator::validateClick(std::optional<std::string_view> adId, const platform::ui::Rect& adViewFrame,
                                   const std::shared_ptr<APITouchInfo>& touchInfo,
                                   const std::shared_ptr<ClickValidationCallback>& callback) {
    std::optional<std::string> id = platform::text::trimmedNonEmpty(adId);
    if (!id || !callback) return;
    if (!isTouchInsideFrame(adViewFrame, touchInfo.get())) {
        clickValidatorReportInvalid(std::move(*id), touchInfo, callback, kInvalidPositionReason);
        return;
    }
    const std::int64_t now = TimeUtils::millisecondsTimestamp();
    bool accepted = false;
    {
        auto& state = clickValidatorState();
        // Lookup and decision share one lock: two simultaneous taps on an ad cannot both pass the
        // interval test. An ad seen for the first time gets an empty record here.
        std::lock_guard guard(state.lock);
        accepted = clickValidatorAccept(state.clickRecords[*id], now);
    }
    if (!accepted) {
        clickValidatorReportInvalid(std::move(*id), touchInfo, callback, kAbnormalFrequencyReason);
        return;
    }
    ReportTimingManager::scheduleValidClickReport([weak = std::weak_ptr(callback), adId = std::move(*id), touchInfo] {
        if (auto callback = weak.lock()) callback->onValidClick(adId, touchInfo);
    });
}

void ClickValidator::clearClickRecord(std::optional<std::string_view> adId) {
    std::optional<std::string> id = platform::text::trimmedNonEmpty(adId);
    if (!id) return;
    auto& state = clickValidatorState();
    std::lock_guard guard(state.lock);
    state.clickRecords.erase(*id);
}

void ClickValidator::clearAllClickRecords() {
    auto& state = clickValidatorState();
    std::lock_guard guard(state.lock);
    state.clickRecords.clear();
}

}  // namespace qor
