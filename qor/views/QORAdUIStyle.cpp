#include "qor/views/QORAdUIStyle.h"

#include "qor/platform/ui/Button.h"
#include "qor/platform/ui/Layer.h"

namespace qor {

using platform::ui::Color;

const Color& QORAdUIStyle::cardBorderColor() {
    static const Color color = Color::hex(0xE5E6EB);
    return color;
}
const Color& QORAdUIStyle::cardShadowColor() {
    static const Color color = Color::black().withAlpha(0.08);
    return color;
}
const Color& QORAdUIStyle::floatingShadowColor() {
    static const Color color = Color::black().withAlpha(0.12);
    return color;
}
const Color& QORAdUIStyle::pageBackgroundColor() {
    static const Color color = Color::hex(0xF5F5F7);
    return color;
}
const Color& QORAdUIStyle::cardBackgroundColor() {
    static const Color color = Color::hex(0xFFFFFF);
    return color;
}
const Color& QORAdUIStyle::secondaryBackgroundColor() {
    static const Color color = Color::hex(0xF2F3F5);
    return color;
}
const Color& QORAdUIStyle::tagBackgroundColor() {
    static const Color color = Color::hex(0xF7F8FA);
    return color;
}
const Color& QORAdUIStyle::titleTextColor() {
    static const Color color = Color::hex(0x1F2329);
    return color;
}
const Color& QORAdUIStyle::bodyTextColor() {
    static const Color color = Color::hex(0x4E5969);
    return color;
}
const Color& QORAdUIStyle::captionTextColor() {
    static const Color color = Color::hex(0x86909C);
    return color;
}
const Color& QORAdUIStyle::primaryCTAColor() {
    static const Color color = Color::hex(0x1677FF);
    return color;
}
const Color& QORAdUIStyle::pressedCTAColor() {
    static const Color color = Color::hex(0x0958D9);
    return color;
}
const Color& QORAdUIStyle::translucentCTAColor() {
    static const Color color = Color::white(0.52, 0.6);
    return color;
}
const Color& QORAdUIStyle::pressedTranslucentCTAColor() {
    static const Color color = Color::white(0.42, 0.72);
    return color;
}
const Color& QORAdUIStyle::translucentCTATextColor() {
    static const Color color = Color::white(1, 0.96);
    return color;
}
const Color& QORAdUIStyle::translucentCTABorderColor() {
    static const Color color = Color::white(1, 0.3);
    return color;
}
const Color& QORAdUIStyle::adBadgeBackgroundColor() {
    static const Color color = Color::hex(0xC9CDD4);
    return color;
}
const Color& QORAdUIStyle::adBadgeTextColor() {
    static const Color color = Color::hex(0x4E5969);
    return color;
}
const Color& QORAdUIStyle::panelBackgroundColor() {
    static const Color color = Color::hex(0xFFFFFF);
    return color;
}
const Color& QORAdUIStyle::panelBorderColor() {
    static const Color color = Color::hex(0xE5E6EB);
    return color;
}
const Color& QORAdUIStyle::panelTitleColor() {
    static const Color color = Color::hex(0x4E5969);
    return color;
}
const Color& QORAdUIStyle::panelTextColor() {
    static const Color color = Color::hex(0x86909C);
    return color;
}
const Color& QORAdUIStyle::dimBackgroundColor() {
    static const Color color = Color::black().withAlpha(0.45);
    return color;
}

void QORAdUIStyle::applyTranslucentCTAStyle(platform::ui::Button& button, double cornerRadius) {
    button.setBackgroundColor(translucentCTAColor());
    button.setTitleColor(translucentCTATextColor(), platform::ui::ControlState::normal);
    button.layer().setCornerRadius(cornerRadius);
    button.layer().setCornerCurve(platform::ui::CornerCurve::continuous);
    button.layer().setBorderWidth(translucentCTABorderWidth);
    button.layer().setBorderColor(translucentCTABorderColor());
    button.setClipsToBounds(true);
}

void QORAdUIStyle::applyPrimaryCTAStyle(platform::ui::Button& button, double cornerRadius) {
    button.setBackgroundColor(primaryCTAColor());
    button.setTitleColor(Color::white(), platform::ui::ControlState::normal);
    button.layer().setCornerRadius(cornerRadius);
    button.layer().setCornerCurve(platform::ui::CornerCurve::continuous);
    button.layer().setBorderWidth(0);
    button.layer().setBorderColor(std::nullopt);
    button.setClipsToBounds(true);
}

}  // namespace qor
