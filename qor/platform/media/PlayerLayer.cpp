/*
 * Connects a layer to a player and chooses what the layer draws. setPlayer observes whether the
 * player has a frame to show, and frameChanged mirrors that into ready_ and tells the layer's own
 * observers. When drawing, presentedContents asks the item's decoder for the frame at the player's
 * current time and falls back to the layer's contents, while presentedContentsRect places the
 * frame by the video gravity. mutex_ guards player, gravity and readiness, and is released before
 * observers or the player are called.
 */
#include "qor/platform/media/PlayerLayer.h"

#include <utility>

#include <algorithm>

#include "qor/platform/media/Player.h"
#include "qor/platform/media/PlayerItem.h"
#include "qor/platform/media/VideoDecoder.h"
#include "qor/platform/ui/Image.h"

namespace qor::platform::media {

PlayerLayer::~PlayerLayer() { frameObservation_.invalidate(); }

std::shared_ptr<Player> PlayerLayer::player() const {
    std::lock_guard lock(mutex_);
    return player_;
}

void PlayerLayer::setPlayer(std::shared_ptr<Player> player) {
    // Ended first: a delivery of the previous player's frame still running elsewhere is waited for.
    frameObservation_.invalidate();
    {
        std::lock_guard lock(mutex_);
        player_ = player;
    }
    if (!player) {
        // Without a player no delivery would reset ready_, so it is done here.
        frameChanged(false);
        return;
    }
    // The layer holds the player, so a strong reference in the handler could keep both alive in a
    // cycle.
    std::weak_ptr<PlayerLayer> weak = std::static_pointer_cast<PlayerLayer>(weak_from_this().lock());
    // Registered without mutex_ held, since frameChanged locks it. The initial value brings ready_
    // in line with the new player.
    frameObservation_ = player->observeFrameForDisplay(
        [weak](const bool& shown) {
            if (auto self = weak.lock()) self->frameChanged(shown);
        },
        ObservingOptions::initialAndNew);
}

VideoGravity PlayerLayer::videoGravity() const {
    std::lock_guard lock(mutex_);
    return gravity_;
}

void PlayerLayer::setVideoGravity(VideoGravity gravity) {
    std::lock_guard lock(mutex_);
    gravity_ = gravity;
}

bool PlayerLayer::isReadyForDisplay() const {
    std::lock_guard lock(mutex_);
    return ready_;
}

KeyValueObservation PlayerLayer::observeReadyForDisplay(std::function<void(const bool&)> handler,
                                                        ObservingOptions options) {
    return observeValue(mutex_, readyObservers_, ready_, options, std::move(handler));
}

void PlayerLayer::frameChanged(bool shown) {
    ObserverList<bool>::Entries entries;
    {
        std::lock_guard lock(mutex_);
        // Equal values are dropped: changing between two players that both have a frame notifies
        // nobody.
        if (ready_ == shown) return;
        ready_ = shown;
        entries = readyObservers_.live();
    }
    ObserverList<bool>::notify(entries, shown);
}

std::shared_ptr<const ui::Image> PlayerLayer::presentedContents() const {
    std::shared_ptr<Player> player;
    {
        std::lock_guard lock(mutex_);
        if (!ready_ || !player_) return contents();
        // Copied so that the player and decoder are called without the layer's lock, and the
        // player lives until the frame is fetched.
        player = player_;
    }
    const auto item = player->currentItem();
    const auto decoder = item ? item->decoder() : nullptr;
    if (!decoder) return contents();
    // Drawing never waits for bytes: the player waits at the end of what has arrived, and the frame shown there.
    auto frame = decoder->frameIfArrived(player->currentTime());
    return frame ? frame : contents();
}

ui::Rect PlayerLayer::presentedContentsRect(const ui::Image& frame) const {
    const ui::Rect b = bounds();
    const double w = frame.pixelWidth(), h = frame.pixelHeight();
    const VideoGravity gravity = videoGravity();
    // Empty sizes leave here, before they could cause a division by zero below.
    if (gravity == VideoGravity::resize || !(w > 0) || !(h > 0) || b.isEmpty()) return b;
    const double fit = std::min(b.width() / w, b.height() / h);
    const double fill = std::max(b.width() / w, b.height() / h);
    const double scale = gravity == VideoGravity::resizeAspect ? fit : fill;
    const double dw = w * scale, dh = h * scale;
    // Centres the scaled frame. A 200x100 frame in 400x400 bounds at the origin has ratios 2 and
    // 4: resizeAspect gives 400x200 at y 100, resizeAspectFill gives 800x400 at x -200, reaching
    // beyond the bounds.
    return {b.minX() + (b.width() - dw) / 2, b.minY() + (b.height() - dh) / 2, dw, dh};
}

const char* toString(VideoGravity gravity) {
    switch (gravity) {
        case VideoGravity::resizeAspect: return "resizeAspect";
        case VideoGravity::resizeAspectFill: return "resizeAspectFill";
        case VideoGravity::resize: return "resize";
    }
    return "resizeAspect";
}

}  // namespace qor::platform::media
