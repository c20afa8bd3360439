#pragma once

#include <memory>

#include "qor/platform/ui/Rect.h"
#include "qor/views/QORViewAssembly.h"

namespace qor {

namespace platform::ui {
class View;
}  // namespace platform::ui

// Places a player view in a slot that is not the clip's shape. Until the clip's size is known the player fills
// the slot; then it hangs from the slot's top in the clip's own shape (never taller than the slot), so what is
// left over gathers at the bottom, behind the texts' panel, instead of as bands of backdrop above and below.
class QORVideoClipFrame {
public:
    // Adds the player's constraints to `constraints`; `player` is a subview of `slot`.
    void build(platform::ui::View& slot, platform::ui::View& player, QORConstraintList& constraints);
    // A zero size (not yet known, or a full-bleed clip) fills the slot again.
    void fitClip(platform::ui::Size pixels);

private:
    platform::ui::View* player_ = nullptr;
    std::shared_ptr<platform::ui::LayoutConstraint> fill_;
    std::shared_ptr<platform::ui::LayoutConstraint> shape_;
};

}  // namespace qor
