// Public: the root of a view tree on screen.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "qor/platform/Owned.h"
#include "qor/platform/ui/EdgeInsets.h"
#include "qor/platform/ui/Touch.h"
#include "qor/platform/ui/View.h"

namespace qor::platform::ui {

class ViewController;

// The root of a view tree on screen: it holds a root view controller, may be the key window, carries the
// device's safe-area insets and delivers touches (hit testing, gesture recognizers, then the touched view).
// A window lays itself out on the main loop after something asked for layout.
class Window : public View {
public:
    // The main screen's bounds in points, the default of a new window: a window made without a frame fills the
    // screen, so what its pages measure matches what they are told of the screen.
    static Rect defaultFrame();

    Window();
    explicit Window(const Rect& frame);
    ~Window() override;

    static std::shared_ptr<Window> make(const Rect& frame = defaultFrame());

    // The insets the screen's edges take away (status bar or notch, home indicator). Until the host sets its own
    // they are those of the phone whose screen has the window's size (phoneSafeAreaInsets), following the window
    // when it turns or is resized; insets the host set stay until it sets others.
    EdgeInsets windowSafeAreaInsets() const;
    void setSafeAreaInsets(EdgeInsets insets);

    // What the status bar and the home indicator take from a full screen of `size` points on the phones of that
    // screen size: a notched phone 44 to 62 at the top and 34 at the bottom upright, 44 to 62 at each side and 21
    // at the bottom on its side; a phone with a home button 20 at the top upright and nothing on its side. Any
    // other size, not a phone's, loses nothing.
    static EdgeInsets phoneSafeAreaInsets(Size size);

    ViewController* rootViewController() const { return rootViewController_.get(); }
    const std::shared_ptr<ViewController>& rootViewControllerPointer() const { return rootViewController_; }
    // Puts the controller's view in the window, filling it; the earlier root controller's view leaves.
    void setRootViewController(std::shared_ptr<ViewController> controller);
    // The controller shown on top: the root's last presented controller.
    ViewController* topViewController() const;

    void makeKeyAndVisible();
    void makeKey();
    bool isKeyWindow() const;
    bool isVisible() const { return visible_ && !isHidden(); }
    static Window* keyWindow();
    // Every live window, in creation order.
    static std::vector<Window*> windows();

    // Touch delivery, as a touch screen would drive it (tests use EventInjector). Timestamps are uptime seconds.
    std::shared_ptr<Touch> beginTouch(Point location, double timestamp, int tapCount = 1);
    void moveTouch(Touch& touch, Point location, double timestamp);
    void endTouch(Touch& touch, Point location, double timestamp);
    void cancelTouch(Touch& touch, double timestamp);

    // Asks for a layout pass on the main loop (coalesced).
    void scheduleLayout();

private:
    struct TouchSequence;
    void afterRecognizerStep(GestureRecognizer& r);
    void finishTouch(Touch& touch);
    void appearRootIfNeeded();

    std::optional<EdgeInsets> hostInsets_;
    std::shared_ptr<ViewController> rootViewController_;
    bool visible_ = false;
    bool layoutScheduled_ = false;
    Owned<TouchSequence> sequence_;
};

}  // namespace qor::platform::ui
