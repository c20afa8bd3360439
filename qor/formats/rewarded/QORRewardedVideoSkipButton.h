// Internal: a skip control for hosts that build their own rewarded chrome.
#pragma once

#include <cstdint>

#include "qor/views/QORAdSkipButton.h"

namespace qor {

// A skip control for hosts that build their own rewarded chrome; the rewarded view uses the pill's ✕ instead.
class QORRewardedVideoSkipButton final : public QORAdSkipButton {
public:
    explicit QORRewardedVideoSkipButton(const platform::ui::Rect& frame = {}) : QORAdSkipButton(frame) {}

    // Titled "跳过" whatever the seconds; alpha 1 when enabled, 0.85 when not.
    void update(std::int64_t remainSeconds, bool enabled);
};

}  // namespace qor
