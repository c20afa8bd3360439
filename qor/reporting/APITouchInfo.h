// Internal: the touch on an ad that caused a click.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "qor/reporting/MacroContext.h"

namespace qor {

// The touch on an ad that caused a click: touch-down and touch-up points relative to the view and on the screen,
// their times (milliseconds since 1970), the slot values and seven free texts the SDK only stores. It keeps the
// latest touch-down and the latest touch-up, which need not belong to one touch. A shared, mutable object
// without a lock: whoever shares one between threads keeps writes and reads apart.
class APITouchInfo {
public:
    std::string dx;
    std::string dy;
    std::string dux;
    std::string duy;
    std::string cdox;
    std::string cdoy;
    std::string tr;
    // The last recorded touch, relative to the view, and its time.
    double x = 0;
    double y = 0;
    std::int64_t timestamp = 0;
    // View origin plus the local point.
    double downX = 0;
    double downY = 0;
    double upX = 0;
    double upY = 0;
    double absDownX = 0;
    double absDownY = 0;
    double absUpX = 0;
    double absUpY = 0;
    std::int64_t downTime = 0;
    std::int64_t upTime = 0;
    std::int64_t slotX = 0;
    std::int64_t slotY = 0;

    APITouchInfo() = default;
    // The point, stamped with the current time.
    APITouchInfo(double x, double y);
    APITouchInfo(std::string dx, std::string dy, std::string dux, std::string duy, std::string cdox, std::string cdoy,
                 std::string tr);

    // The process-wide record, created empty on first use.
    static const std::shared_ptr<APITouchInfo>& shared();
    static const std::shared_ptr<APITouchInfo>& getInstance() { return shared(); }

    // Without an absolute point the local point counts as on the screen; slots left out stay as they were.
    void recordTouchDown(double localX, double localY, double viewOriginX, double viewOriginY,
                         std::optional<double> absoluteX, std::optional<double> absoluteY,
                         std::optional<std::int64_t> slotX, std::optional<std::int64_t> slotY,
                         std::int64_t timestampMillis);
    void recordTouchUp(double localX, double localY, double viewOriginX, double viewOriginY,
                       std::optional<double> absoluteX, std::optional<double> absoluteY,
                       std::optional<std::int64_t> slotX, std::optional<std::int64_t> slotY,
                       std::int64_t timestampMillis);
    // "down" or "action_down" (any case) records a touch-down at (x, y) now, "up" or "action_up" a touch-up;
    // false, and nothing changes, for any other action.
    bool handleMotionEvent(std::string_view action, double x, double y);

    // The click macros of the recorded touch: the event time is the touch-up time when there is one, else now.
    // Coordinates are truncated toward zero (12.9 gives 12, -3.5 gives -3); one that is not finite or lies
    // outside the 64-bit range is absent. Touch times and slots are always present.
    MacroContext makeMacroContext() const;

    double getX() const { return x; }
    void setX(double value) { x = value; }
    double getY() const { return y; }
    void setY(double value) { y = value; }
    std::int64_t getTimestamp() const { return timestamp; }
    void setTimestamp(std::int64_t value) { timestamp = value; }
    double getDownX() const { return downX; }
    void setDownX(double value) { downX = value; }
    double getDownY() const { return downY; }
    void setDownY(double value) { downY = value; }
    double getUpX() const { return upX; }
    void setUpX(double value) { upX = value; }
    double getUpY() const { return upY; }
    void setUpY(double value) { upY = value; }
    double getAbsDownX() const { return absDownX; }
    void setAbsDownX(double value) { absDownX = value; }
    double getAbsDownY() const { return absDownY; }
    void setAbsDownY(double value) { absDownY = value; }
    double getAbsUpX() const { return absUpX; }
    void setAbsUpX(double value) { absUpX = value; }
    double getAbsUpY() const { return absUpY; }
    void setAbsUpY(double value) { absUpY = value; }
    std::int64_t getDownTime() const { return downTime; }
    void setDownTime(std::int64_t value) { downTime = value; }
    std::int64_t getUpTime() const { return upTime; }
    void setUpTime(std::int64_t value) { upTime = value; }
    std::int64_t getSlotX() const { return slotX; }
    void setSlotX(std::int64_t value) { slotX = value; }
    std::int64_t getSlotY() const { return slotY; }
    void setSlotY(std::int64_t value) { slotY = value; }
    const std::string& getDx() const { return dx; }
    void setDx(std::string value) { dx = std::move(value); }
    const std::string& getDy() const { return dy; }
    void setDy(std::string value) { dy = std::move(value); }
    const std::string& getDux() const { return dux; }
    void setDux(std::string value) { dux = std::move(value); }
    const std::string& getDuy() const { return duy; }
    void setDuy(std::string value) { duy = std::move(value); }
    const std::string& getCdox() const { return cdox; }
    void setCdox(std::string value) { cdox = std::move(value); }
    const std::string& getCdoy() const { return cdoy; }
    void setCdoy(std::string value) { cdoy = std::move(value); }
    const std::string& getTr() const { return tr; }
    void setTr(std::string value) { tr = std::move(value); }

private:
    enum class Touch { down, up };
    void record(Touch touch, double localX, double localY, double viewOriginX, double viewOriginY,
                std::optional<double> absoluteX, std::optional<double> absoluteY, std::optional<std::int64_t> slotX,
                std::optional<std::int64_t> slotY, std::int64_t timestampMillis);
};

}  // namespace qor
