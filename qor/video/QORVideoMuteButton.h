// Internal: the mute toggle beside a video.
#pragma once

#include "qor/platform/ui/Button.h"

namespace qor {

// The mute toggle beside a video: a small text pill or, in compact style, an icon. It shows a state and
// handles no taps: the owner adds the action and sets isMuted whenever it mutes or unmutes the player. A
// style change restyles at once but changes the content only at the next isMuted assignment. Main thread.
class QORVideoMuteButton final : public platform::ui::Button {
public:
    explicit QORVideoMuteButton(const platform::ui::Rect& frame = {});

    bool isMuted() const { return isMuted_; }
    void setMuted(bool muted);
    bool useCompactIconStyle() const { return useCompactIconStyle_; }
    void setUseCompactIconStyle(bool compact);

private:
    void applyAppearance();
    void updateMutedAppearance();

    bool useCompactIconStyle_ = false;
    bool isMuted_ = true;
};

}  // namespace qor
