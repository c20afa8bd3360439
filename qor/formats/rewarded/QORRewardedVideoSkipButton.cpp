/*
 * One flag sets both whether the button responds and how opaque it looks; seconds are ignored.
 */
#include "qor/formats/rewarded/QORRewardedVideoSkipButton.h"

namespace qor {

void QORRewardedVideoSkipButton::update(std::int64_t remainSeconds, bool enabled) {
    (void)remainSeconds;
    setEnabled(enabled);
    setTitle("跳过", platform::ui::ControlState::normal);
    setAlpha(enabled ? 1.0 : 0.85);
}

}  // namespace qor
