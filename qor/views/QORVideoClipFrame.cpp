/*
 * Switches a player between two layouts by toggling constraints: its bottom pinned to the slot's
 * bottom, or its height tied to its width by the clip's proportions. build has to run before
 * fitClip has any effect, and the caller activates the list that build fills.
 */
#include "qor/views/QORVideoClipFrame.h"

#include "qor/platform/ui/LayoutConstraint.h"
#include "qor/platform/ui/View.h"

namespace qor {

void QORVideoClipFrame::build(platform::ui::View& slot, platform::ui::View& player, QORConstraintList& constraints) {
    // Kept as a plain pointer, so the player must outlive later fitClip calls.
    player_ = &player;
    fill_ = player.bottomAnchor().equalTo(slot.bottomAnchor());
    constraints.insert(constraints.end(), {
                                              player.topAnchor().equalTo(slot.topAnchor()),
                                              player.leadingAnchor().equalTo(slot.leadingAnchor()),
                                              player.trailingAnchor().equalTo(slot.trailingAnchor()),
                                              player.bottomAnchor().atMost(slot.bottomAnchor()),
                                              fill_,
                                          });
}

void QORVideoClipFrame::fitClip(platform::ui::Size pixels) {
    if (player_ == nullptr) return;
    // The previous clip's shape goes first, so two shapes are never active together.
    if (shape_) shape_->setActive(false);
    shape_.reset();
    const bool known = pixels.width > 0 && pixels.height > 0;
    // A 1920 by 1080 clip turns the fill off; at 320 wide the player becomes 180 high.
    fill_->setActive(!known);
    if (!known) return;
    // Below the required bottom: a clip taller than the slot is fitted into the whole of it.
    shape_ = withPriority(player_->heightAnchor().equalToMultiple(player_->widthAnchor(), pixels.height / pixels.width),
                          999);
    shape_->setActive(true);
}

}  // namespace qor
