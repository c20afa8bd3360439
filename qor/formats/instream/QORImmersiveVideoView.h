// Public: the host's pager view for immersive video ads.
#pragma once

#include <functional>
#include <memory>

#include "qor/platform/ui/GestureRecognizer.h"
#include "qor/platform/ui/PanGestureRecognizer.h"
#include "qor/platform/ui/View.h"

namespace qor {

// The host's pager view: a 9:16 content area centred in its safe area that follows a vertical pan at 35 % and
// turns a pan that ends far enough (12 % of the height, at least 48 points) into a previous or next request.
// Horizontal pans never begin, so a surrounding horizontal scroller keeps working. Main thread.
class QORImmersiveVideoView final : public platform::ui::View, public platform::ui::GestureRecognizerDelegate {
public:
    explicit QORImmersiveVideoView(const platform::ui::Rect& frame = {});

    // Set by the controller.
    std::function<void()> onSwipeToPrevious;
    std::function<void()> onSwipeToNext;
    std::function<void(bool)> onAttachmentChanged;

    platform::ui::View& contentView() const { return *contentView_; }
    platform::ui::PanGestureRecognizer& panGesture() const { return *panGesture_; }

    void layoutSubviews() override;
    void didMoveToWindow() override;
    bool gestureRecognizerShouldBegin(platform::ui::GestureRecognizer& recognizer) override;
    // Ends any animation and transform of the content area and empties it.
    void clearContent();

    // The content area inside `bounds` less `insets`: full width at 16:9 height when it fits, else full height.
    static platform::ui::Rect contentFrame(const platform::ui::Rect& bounds, const platform::ui::EdgeInsets& insets);
    // How far a pan must go in a view of `height`.
    static double swipeThreshold(double height);

private:
    void handlePan(platform::ui::GestureRecognizer& recognizer);
    void snapBack();

    std::shared_ptr<platform::ui::View> contentView_;
    std::shared_ptr<platform::ui::PanGestureRecognizer> panGesture_;
};

}  // namespace qor
