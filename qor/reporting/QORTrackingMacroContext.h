// Internal: the facts of one event as texts for the tracking URL macros.
#pragma once

#include <optional>
#include <string>

#include "qor/reporting/MacroContext.h"

namespace qor {

// The facts of one event as ready texts for the tracking URL resolver; they are put into URLs exactly as held
// (nothing parsed, scaled, encoded or checked). Coordinates are relative to the ad view, the absolute ones to the
// screen, the control offsets within the clicked control; times are milliseconds since 1970, except
// eventTimestampSeconds.
class QORTrackingMacroContext {
public:
    struct Fields {
        std::optional<std::string> downX;
        std::optional<std::string> downY;
        std::optional<std::string> upX;
        std::optional<std::string> upY;
        std::optional<std::string> absoluteDownX;
        std::optional<std::string> absoluteDownY;
        std::optional<std::string> absoluteUpX;
        std::optional<std::string> absoluteUpY;
        std::optional<std::string> slotX;
        std::optional<std::string> slotY;
        std::optional<std::string> controlDownOffsetX;
        std::optional<std::string> controlDownOffsetY;
        std::optional<std::string> controlUpOffsetX;
        std::optional<std::string> controlUpOffsetY;
        std::string eventTimestampMs;
        // Absent: eventTimestampMs read as a signed decimal integer and divided by 1000 (toward zero), or the
        // current time in seconds when it does not read.
        std::optional<std::string> eventTimestampSeconds;
        std::optional<std::string> downTimeMs;
        std::optional<std::string> upTimeMs;
        std::optional<std::string> clickArea;
        std::optional<std::string> clickId;
        std::optional<std::string> auctionPriceAES;
        std::optional<std::string> auctionReason;
        std::optional<std::string> duration;

        bool operator==(const Fields&) const = default;
    };

    explicit QORTrackingMacroContext(Fields fields);
    // Numbers as decimal texts, absent values absent; the coordinates relative to the ad view also serve as the
    // control offsets.
    explicit QORTrackingMacroContext(const MacroContext& context);

    const std::optional<std::string>& downX() const { return fields_.downX; }
    const std::optional<std::string>& downY() const { return fields_.downY; }
    const std::optional<std::string>& upX() const { return fields_.upX; }
    const std::optional<std::string>& upY() const { return fields_.upY; }
    const std::optional<std::string>& absoluteDownX() const { return fields_.absoluteDownX; }
    const std::optional<std::string>& absoluteDownY() const { return fields_.absoluteDownY; }
    const std::optional<std::string>& absoluteUpX() const { return fields_.absoluteUpX; }
    const std::optional<std::string>& absoluteUpY() const { return fields_.absoluteUpY; }
    const std::optional<std::string>& slotX() const { return fields_.slotX; }
    const std::optional<std::string>& slotY() const { return fields_.slotY; }
    const std::optional<std::string>& controlDownOffsetX() const { return fields_.controlDownOffsetX; }
    const std::optional<std::string>& controlDownOffsetY() const { return fields_.controlDownOffsetY; }
    const std::optional<std::string>& controlUpOffsetX() const { return fields_.controlUpOffsetX; }
    const std::optional<std::string>& controlUpOffsetY() const { return fields_.controlUpOffsetY; }
    const std::string& eventTimestampMs() const { return fields_.eventTimestampMs; }
    // Always present once built.
    const std::string& eventTimestampSeconds() const { return *fields_.eventTimestampSeconds; }
    const std::optional<std::string>& downTimeMs() const { return fields_.downTimeMs; }
    const std::optional<std::string>& upTimeMs() const { return fields_.upTimeMs; }
    const std::optional<std::string>& clickArea() const { return fields_.clickArea; }
    const std::optional<std::string>& clickId() const { return fields_.clickId; }
    const std::optional<std::string>& auctionPriceAES() const { return fields_.auctionPriceAES; }
    const std::optional<std::string>& auctionReason() const { return fields_.auctionReason; }
    const std::optional<std::string>& duration() const { return fields_.duration; }

    const Fields& fields() const { return fields_; }

    bool operator==(const QORTrackingMacroContext&) const = default;

private:
    Fields fields_;
};

}  // namespace qor
