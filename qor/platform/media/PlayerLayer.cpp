#include "qor/platform/media/PlayerLayer.h"

#include <utility>

#include "qor/platform/media/Player.h"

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
        frameChanged(false);
        return;
    }
    std::weak_ptr<PlayerLayer> weak = std::static_pointer_cast<PlayerLayer>(weak_from_this().lock());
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
        if (ready_ == shown) return;
        ready_ = shown;
        entries = readyObservers_.live();
    }
    ObserverList<bool>::notify(entries, shown);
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
