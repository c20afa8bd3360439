// Internal: a view that blurs what lies behind it.
#pragma once

#include <memory>
#include <optional>

#include "qor/platform/ui/View.h"

namespace qor::platform::ui {

enum class BlurStyle {
    extraLight,
    light,
    dark,
    regular,
    prominent,
    systemUltraThinMaterial,
    systemThinMaterial,
    systemMaterial,
    systemThickMaterial,
    systemChromeMaterial,
    systemUltraThinMaterialDark,
    systemThinMaterialDark,
    systemMaterialDark,
    systemThickMaterialDark,
    systemChromeMaterialDark,
};

struct VisualEffect {
    enum class Kind { blur, vibrancy };
    Kind kind = Kind::blur;
    BlurStyle style = BlurStyle::regular;
    bool operator==(const VisualEffect&) const = default;

    static VisualEffect blur(BlurStyle s) { return {Kind::blur, s}; }
    // Whether the effect darkens (true) or lightens what lies behind it.
    bool isDark() const;
};

// A view that blurs what lies behind it. Here the effect is recorded and drawn as a translucent wash in
// snapshots; content goes into the content view, which fills the effect view.
class VisualEffectView : public View {
public:
    explicit VisualEffectView(std::optional<VisualEffect> effect = std::nullopt);

    const std::optional<VisualEffect>& effect() const { return effect_; }
    void setEffect(std::optional<VisualEffect> e) { effect_ = e; }
    View& contentView() { return *contentView_; }
    const std::shared_ptr<View>& contentViewPointer() const { return contentView_; }

private:
    std::optional<VisualEffect> effect_;
    std::shared_ptr<View> contentView_;
};

}  // namespace qor::platform::ui
