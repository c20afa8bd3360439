// Internal: paints the splash call-to-action panel in each of its styles.
#pragma once

#include "qor/formats/splash/QORSplashDisplayModel.h"

namespace qor::platform::ui {
class Button;
class GradientLayer;
class Label;
class View;
}  // namespace qor::platform::ui

namespace qor {

// The style-independent look of a call-to-action pill and its button (chevron after the title). Main thread.
void styleSplashCTAPanelAndButton(platform::ui::View& panel, platform::ui::Button& button);

// The one-line notice by the call to action: centred white text with a soft shadow, truncated at its end, letting
// touches through. The splash views differ only in its size and in how strong its text and shadow are. Main thread.
void styleSplashNoticeLabel(platform::ui::Label& label, double fontSize, double textAlpha, double shadowAlpha);

// Resets everything a style changes, then paints `style`; the panel's accessibility value names the style. Call it
// once the panel has its final size: the gradient takes the panel's bounds then. Main thread.
void applySplashCTAStyle(QORSplashCTAStyleID style, platform::ui::View& panel, platform::ui::View& blurView,
                         platform::ui::View& glowView, platform::ui::GradientLayer& gradientLayer,
                         platform::ui::Button& button);

}  // namespace qor
