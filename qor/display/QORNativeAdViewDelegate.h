// Public: the host's delegate of native-style ad views.
#pragma once

#include <optional>

#include "qor/base/EnumNames.h"
#include "qor/diagnostics/QORError.h"
#include "qor/display/QORAdDisplayModel.h"
#include "qor/platform/ui/Rect.h"

namespace qor {

// The host's delegate of native-style ad views.
class QORNativeAdViewDelegate {
public:
    virtual ~QORNativeAdViewDelegate() = default;

    virtual void nativeAdViewDidRender(const QORAdDisplayModel& model) = 0;
    virtual void nativeAdViewDidExpose(const QORAdDisplayModel& model) { (void)model; }
    virtual void nativeAdViewDidClick(const QORAdDisplayModel& model, std::optional<platform::ui::Point> point) = 0;
    virtual void nativeAdViewDidClose(const QORAdDisplayModel& model) = 0;
    // An action of the ad (opening its link, a download) failed.
    virtual void nativeAdView(const QORAdDisplayModel& model, const QORError& didFailAction) = 0;
};

// The display milestones a host may name; nothing in the SDK produces them.
enum class QORAdDisplayLifecycle { didRender, didClick, didClose, didFailAction };

template <>
struct EnumNames<QORAdDisplayLifecycle> {
    static constexpr std::array<EnumName<QORAdDisplayLifecycle>, 4> table{{
        {QORAdDisplayLifecycle::didRender, "didRender"},
        {QORAdDisplayLifecycle::didClick, "didClick"},
        {QORAdDisplayLifecycle::didClose, "didClose"},
        {QORAdDisplayLifecycle::didFailAction, "didFailAction"},
    }};
};

}  // namespace qor
