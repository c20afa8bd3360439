// Internal: the visual constants of the SDK's own ad views.
#pragma once

#include "qor/platform/ui/Color.h"
#include "qor/platform/ui/Rect.h"

namespace qor {

namespace platform::ui {
class Button;
}

// The visual constants of the SDK's own ad views: colours, corner radii, borders, shadows, control sizes and
// spacings. Never instantiated. Lengths are points. Each colour is made once, on first read, and every read
// hands out that same object; any thread may read them.
struct QORAdUIStyle {
    QORAdUIStyle() = delete;

    using Color = platform::ui::Color;
    using Size = platform::ui::Size;

    static constexpr double cardCornerRadius = 16;
    static constexpr double imageCornerRadius = 12;
    static constexpr double buttonCornerRadius = 22;
    static constexpr double splashButtonCornerRadius = 24;
    static constexpr double panelCornerRadius = 14;
    static const Color& cardBorderColor();
    static constexpr double cardBorderWidth = 1;
    // Layer shadow colours.
    static const Color& cardShadowColor();
    static constexpr float cardShadowOpacity = 0.6f;
    static constexpr double cardShadowRadius = 8;
    static constexpr Size cardShadowOffset{0, 2};
    static const Color& floatingShadowColor();
    static constexpr double floatingShadowRadius = 16;
    static constexpr Size floatingShadowOffset{0, 4};
    static const Color& pageBackgroundColor();
    static const Color& cardBackgroundColor();
    static const Color& secondaryBackgroundColor();
    static const Color& tagBackgroundColor();
    static const Color& titleTextColor();
    static const Color& bodyTextColor();
    static const Color& captionTextColor();
    static const Color& primaryCTAColor();
    static const Color& pressedCTAColor();
    static const Color& translucentCTAColor();
    static const Color& pressedTranslucentCTAColor();
    static const Color& translucentCTATextColor();
    static const Color& translucentCTABorderColor();
    static constexpr double translucentCTABorderWidth = 0.5;
    static const Color& adBadgeBackgroundColor();
    static const Color& adBadgeTextColor();
    static constexpr double minimumTouchHeight = 44;
    static constexpr double splashButtonHeight = 48;
    static constexpr double skipButtonHeight = 36;
    static constexpr double skipButtonMinWidth = 72;
    static constexpr double closeButtonSize = 32;
    static constexpr double contentPadding = 14;
    static constexpr double outerPadding = 16;
    static constexpr double elementSpacing = 8;
    static constexpr double sectionSpacing = 12;
    static constexpr double compactSpacing = 6;
    static const Color& panelBackgroundColor();
    static const Color& panelBorderColor();
    static const Color& panelTitleColor();
    static const Color& panelTextColor();
    static const Color& dimBackgroundColor();
    static constexpr double buttonPressedAlpha = 0.92;

    // The translucent call-to-action look: background, title colour, continuous corners of `cornerRadius`, the
    // 0.5-point light border and clipping. Leaves the title font, insets and size alone. Main thread.
    static void applyTranslucentCTAStyle(platform::ui::Button& button, double cornerRadius);
    // The solid call-to-action look for light panels and cards, where the translucent one reads as a disabled
    // button: `primaryCTAColor` background, white title, continuous corners of `cornerRadius`, no border,
    // clipping. Leaves the title font, insets and size alone. Main thread.
    static void applyPrimaryCTAStyle(platform::ui::Button& button, double cornerRadius);
};

}  // namespace qor
