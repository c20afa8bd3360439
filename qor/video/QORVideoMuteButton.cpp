#include "qor/video/QORVideoMuteButton.h"

#include "qor/platform/ui/Image.h"
#include "qor/platform/ui/Layer.h"

namespace qor {

using namespace platform::ui;

QORVideoMuteButton::QORVideoMuteButton(const Rect& frame) : Button(ButtonType::custom, frame) {
    applyAppearance();
    updateMutedAppearance();
}

void QORVideoMuteButton::setMuted(bool muted) {
    isMuted_ = muted;
    updateMutedAppearance();
}

void QORVideoMuteButton::setUseCompactIconStyle(bool compact) {
    useCompactIconStyle_ = compact;
    applyAppearance();
}

void QORVideoMuteButton::applyAppearance() {
    setTitleColor(Color::white(), ControlState::normal);
    setTintColor(Color::white());
    setImageEdgeInsets({});
    if (useCompactIconStyle_) {
        // A title its owner leaves on the circle (until the next mute state) stays inside the square the circle
        // holds: at 12 points "静音" ran from edge to edge of a 32-point circle.
        titleLabel().setFont(Font::system(10, Font::Weight::semibold));
        setBackgroundColor(Color::white(0.2, 0.56));
        layer().setCornerRadius(16);
        setContentEdgeInsets({});
    } else {
        titleLabel().setFont(Font::system(12, Font::Weight::semibold));
        setBackgroundColor(Color::white(0, 0.45));
        layer().setCornerRadius(4);
        setContentEdgeInsets({.top = 4, .left = 8, .bottom = 4, .right = 8});
    }
}

void QORVideoMuteButton::updateMutedAppearance() {
    if (useCompactIconStyle_) {
        setImage(Image::systemSymbol(isMuted_ ? "speaker.slash.fill" : "speaker.wave.2.fill"), ControlState::normal);
        setTitle(std::nullopt, ControlState::normal);
    } else {
        setImage(nullptr, ControlState::normal);
        setTitle(isMuted_ ? "静音" : "有声", ControlState::normal);
    }
}

}  // namespace qor
