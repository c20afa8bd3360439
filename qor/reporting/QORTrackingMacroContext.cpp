/*
 * Builds the event texts used for tracking URL macros, either from ready fields or from a numeric
 * context. The numeric constructor converts its values and delegates to the other one, which makes
 * sure the seconds text is present.
 */
#include "qor/reporting/QORTrackingMacroContext.h"

#include <utility>

#include "qor/platform/text/NumberText.h"
#include "qor/util/TimeUtils.h"

namespace qor {

namespace {

std::optional<std::string> text(const std::optional<std::int64_t>& value) {
    if (!value) return std::nullopt;
    return std::to_string(*value);
}

}  // namespace

QORTrackingMacroContext::QORTrackingMacroContext(Fields fields) : fields_(std::move(fields)) {
    // Seconds passed in are kept even if they disagree with the milliseconds.
    if (fields_.eventTimestampSeconds) return;
    const auto millis = platform::text::parseInt64(fields_.eventTimestampMs);
    // "1700000000999" gives 1700000000, as the division drops the remainder. Text that does not
    // parse is left as it is in eventTimestampMs; only the seconds come from the clock.
    const std::int64_t seconds = millis ? *millis / 1000 : TimeUtils::millisecondsTimestamp() / 1000;
    fields_.eventTimestampSeconds = std::to_string(seconds);
}

// Seconds are set here, so the clock fallback does not run. Designated initializers must keep the
// order in which Fields declares its members.
QORTrackingMacroContext::QORTrackingMacroContext(const MacroContext& c)
    : QORTrackingMacroContext(Fields{
          .downX = text(c.downX),
          .downY = text(c.downY),
          .upX = text(c.upX),
          .upY = text(c.upY),
          .absoluteDownX = text(c.absoluteDownX),
          .absoluteDownY = text(c.absoluteDownY),
          .absoluteUpX = text(c.absoluteUpX),
          .absoluteUpY = text(c.absoluteUpY),
          .slotX = text(c.slotX),
          .slotY = text(c.slotY),
          .controlDownOffsetX = text(c.downX),
          .controlDownOffsetY = text(c.downY),
          .controlUpOffsetX = text(c.upX),
          .controlUpOffsetY = text(c.upY),
          .eventTimestampMs = std::to_string(c.eventTimestampMillis),
          .eventTimestampSeconds = std::to_string(c.eventTimestampSeconds),
          .downTimeMs = text(c.downTimeMillis),
          .upTimeMs = text(c.upTimeMillis),
          .clickArea = text(c.clickArea),
          .clickId = c.clickId,
          .auctionPriceAES = c.auctionPriceAES,
          .auctionReason = c.auctionReason,
          .duration = text(c.duration),
      }) {}

}  // namespace qor
