// Internal: the cover picture of a video ad.
#pragma once

#include "qor/views/QORAdImageView.h"

namespace qor {

// The cover picture of a video ad: its owner loads the ad's cover into it and hides it once playback starts.
// Aspect-fit, clipped, on a clear background.
class QORVideoPosterView final : public QORAdImageView {
public:
    explicit QORVideoPosterView(const platform::ui::Rect& frame = {});
};

}  // namespace qor
