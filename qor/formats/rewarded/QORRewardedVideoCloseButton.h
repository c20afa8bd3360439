// Internal: the rewarded end card's close button.
#pragma once

#include "qor/views/QORAdCloseButton.h"

namespace qor {

// The end card's close button: the shared close control's look and behaviour.
class QORRewardedVideoCloseButton final : public QORAdCloseButton {
public:
    explicit QORRewardedVideoCloseButton(const platform::ui::Rect& frame = {}) : QORAdCloseButton(frame) {}
};

}  // namespace qor
