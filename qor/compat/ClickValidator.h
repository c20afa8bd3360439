// Public: whether a tap on an ad view is a valid click, for Android-style hosts.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "qor/platform/ui/Rect.h"

namespace qor {

class APITouchInfo;

// What the host hears about a tap; every operation has an empty default.
class ClickValidationCallback {
public:
    virtual ~ClickValidationCallback() = default;
    virtual void onValidClick(const std::string& /*adId*/, const std::shared_ptr<APITouchInfo>& /*touchInfo*/) {}
    virtual void onInvalidClick(const std::string& /*adId*/, const std::shared_ptr<APITouchInfo>& /*touchInfo*/,
                                const std::string& /*reason*/) {}
};

// Whether a tap on an ad view is a valid click: the touch lies inside the view's frame (the border counts as
// inside) and the ad's clicks are at least a second apart and at most five a minute. Valid clicks are answered
// at once on the main queue, invalid ones 50 ms later (dropped while the report timing manager is shut down).
// The callback is held weakly: a host that lets it go hears nothing.
class ClickValidator {
public:
    ClickValidator() = delete;

    static constexpr std::string_view kInvalidPositionReason = "点击位置无效";
    static constexpr std::string_view kAbnormalFrequencyReason = "点击频率异常";
    static constexpr std::int64_t kMinClickIntervalMs = 1000;
    static constexpr std::int64_t kFrequencyWindowMs = 60'000;
    static constexpr std::size_t kMaxClicksPerWindow = 5;
    static constexpr std::int64_t kClickHistoryMs = 3'600'000;

    // A blank ad id or no callback: nothing happens. The ad is keyed by its trimmed id.
    static void validateClick(std::optional<std::string_view> adId, const platform::ui::Rect& adViewFrame,
                              const std::shared_ptr<APITouchInfo>& touchInfo,
                              const std::shared_ptr<ClickValidationCallback>& callback);
    static void clearClickRecord(std::optional<std::string_view> adId);
    static void clearAllClickRecords();

    // Whether the touch lies inside the frame; a missing touch, a null or empty frame, or anything not finite
    // is outside.
    static bool isTouchInsideFrame(const platform::ui::Rect& frame, const APITouchInfo* touchInfo);
};

}  // namespace qor
