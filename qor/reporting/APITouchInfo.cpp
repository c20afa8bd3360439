#include "qor/reporting/APITouchInfo.h"

#include <utility>

#include "qor/platform/text/NumberText.h"
#include "qor/platform/text/Text.h"
#include "qor/util/TimeUtils.h"

namespace qor {

APITouchInfo::APITouchInfo(double x, double y) : x(x), y(y), timestamp(TimeUtils::millisecondsTimestamp()) {}

APITouchInfo::APITouchInfo(std::string dx, std::string dy, std::string dux, std::string duy, std::string cdox,
                           std::string cdoy, std::string tr)
    : dx(std::move(dx)),
      dy(std::move(dy)),
      dux(std::move(dux)),
      duy(std::move(duy)),
      cdox(std::move(cdox)),
      cdoy(std::move(cdoy)),
      tr(std::move(tr)) {}

const std::shared_ptr<APITouchInfo>& APITouchInfo::shared() {
    static const std::shared_ptr<APITouchInfo> instance = std::make_shared<APITouchInfo>();
    return instance;
}

void APITouchInfo::record(Touch touch, double localX, double localY, double viewOriginX, double viewOriginY,
                          std::optional<double> absoluteX, std::optional<double> absoluteY,
                          std::optional<std::int64_t> slotX, std::optional<std::int64_t> slotY,
                          std::int64_t timestampMillis) {
    const bool down = touch == Touch::down;
    (down ? downX : upX) = viewOriginX + localX;
    (down ? downY : upY) = viewOriginY + localY;
    (down ? absDownX : absUpX) = absoluteX.value_or(localX);
    (down ? absDownY : absUpY) = absoluteY.value_or(localY);
    (down ? downTime : upTime) = timestampMillis;
    if (slotX) this->slotX = *slotX;
    if (slotY) this->slotY = *slotY;
    x = localX;
    y = localY;
    timestamp = timestampMillis;
}

void APITouchInfo::recordTouchDown(double localX, double localY, double viewOriginX, double viewOriginY,
                                   std::optional<double> absoluteX, std::optional<double> absoluteY,
                                   std::optional<std::int64_t> slotX, std::optional<std::int64_t> slotY,
                                   std::int64_t timestampMillis) {
    record(Touch::down, localX, localY, viewOriginX, viewOriginY, absoluteX, absoluteY, slotX, slotY, timestampMillis);
}

void APITouchInfo::recordTouchUp(double localX, double localY, double viewOriginX, double viewOriginY,
                                 std::optional<double> absoluteX, std::optional<double> absoluteY,
                                 std::optional<std::int64_t> slotX, std::optional<std::int64_t> slotY,
                                 std::int64_t timestampMillis) {
    record(Touch::up, localX, localY, viewOriginX, viewOriginY, absoluteX, absoluteY, slotX, slotY, timestampMillis);
}

bool APITouchInfo::handleMotionEvent(std::string_view action, double x, double y) {
    const std::string lower = platform::text::lowercased(action);
    std::optional<Touch> touch;
    if (lower == "down" || lower == "action_down") touch = Touch::down;
    if (lower == "up" || lower == "action_up") touch = Touch::up;
    if (!touch) return false;
    record(*touch, x, y, 0, 0, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
           TimeUtils::millisecondsTimestamp());
    return true;
}

MacroContext APITouchInfo::makeMacroContext() const {
    using platform::text::truncatedInt64;
    MacroContext context;
    const std::int64_t eventTime = upTime > 0 ? upTime : TimeUtils::millisecondsTimestamp();
    context.eventTimestampMillis = eventTime;
    context.eventTimestampSeconds = eventTime / 1000;
    context.downTimeMillis = downTime;
    context.upTimeMillis = upTime;
    context.downX = truncatedInt64(downX);
    context.downY = truncatedInt64(downY);
    context.upX = truncatedInt64(upX);
    context.upY = truncatedInt64(upY);
    context.absoluteDownX = truncatedInt64(absDownX);
    context.absoluteDownY = truncatedInt64(absDownY);
    context.absoluteUpX = truncatedInt64(absUpX);
    context.absoluteUpY = truncatedInt64(absUpY);
    context.slotX = slotX;
    context.slotY = slotY;
    return context;
}

}  // namespace qor
