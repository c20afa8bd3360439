// Internal: the layer a player's video shows in.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "qor/platform/runtime/KeyValueObservation.h"
#include "qor/platform/ui/Layer.h"

namespace qor::platform::media {

class Player;

// How a player layer fits the video into its bounds.
enum class VideoGravity { resizeAspect, resizeAspectFill, resize };

// The layer a player's video shows in. It is ready for display once its player's current item has a frame
// for display (which comes only after playing), and not while it has no player. Once ready, what it shows is the
// decoded frame at the player's current time, decoded when something draws the layer (of media still arriving,
// never waiting for its bytes: the last frame that has come), fitted into the bounds by
// the video gravity. Ready-for-display observers run where the player's item script says; set the player on the
// main thread.
class PlayerLayer : public ui::Layer {
public:
    PlayerLayer() = default;
    ~PlayerLayer() override;

    std::shared_ptr<Player> player() const;
    void setPlayer(std::shared_ptr<Player> player);
    VideoGravity videoGravity() const;
    void setVideoGravity(VideoGravity gravity);

    bool isReadyForDisplay() const;
    KeyValueObservation observeReadyForDisplay(std::function<void(const bool&)> handler,
                                               ObservingOptions options = ObservingOptions::newValues);

    std::string typeName() const override { return "PlayerLayer"; }
    std::shared_ptr<const ui::Image> presentedContents() const override;
    ui::Rect presentedContentsRect(const ui::Image& frame) const override;

private:
    void frameChanged(bool shown);

    mutable std::mutex mutex_;
    std::shared_ptr<Player> player_;
    VideoGravity gravity_ = VideoGravity::resizeAspect;
    bool ready_ = false;
    ObserverList<bool> readyObservers_;
    // Changed by setPlayer only, outside the lock (its initial delivery takes the lock).
    KeyValueObservation frameObservation_;
};

const char* toString(VideoGravity gravity);

}  // namespace qor::platform::media
