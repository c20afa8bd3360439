/*
 * Sorts blur styles into dark and not dark, and builds an effect view that shares ownership of one
 * content view, added as its subview at construction.
 */
#include "qor/platform/ui/VisualEffectView.h"

namespace qor::platform::ui {

bool VisualEffect::isDark() const {
    switch (style) {
        case BlurStyle::dark:
        case BlurStyle::systemUltraThinMaterialDark:
        case BlurStyle::systemThinMaterialDark:
        case BlurStyle::systemMaterialDark:
        case BlurStyle::systemThickMaterialDark:
        case BlurStyle::systemChromeMaterialDark: return true;
        default: return false;
    }
}

VisualEffectView::VisualEffectView(std::optional<VisualEffect> effect)
    : effect_(effect), contentView_(std::make_shared<View>()) {
    // Both dimensions flex, so the content view follows the effect view's size.
    contentView_->setAutoresizingMask(AutoresizingMask::flexibleWidth | AutoresizingMask::flexibleHeight);
    addSubview(contentView_);
}

}  // namespace qor::platform::ui
