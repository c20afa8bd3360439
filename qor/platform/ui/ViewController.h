// Public: owns a view and takes part in presentation and containment.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "qor/platform/ui/EdgeInsets.h"

namespace qor::platform::ui {

class View;
class Window;

enum class ModalPresentationStyle {
    automatic,
    fullScreen,
    overFullScreen,
    pageSheet,
    formSheet,
    currentContext,
    overCurrentContext,
    custom,
};
enum class ModalTransitionStyle { coverVertical, crossDissolve, flipHorizontal, partialCurl };
enum class StatusBarStyle { defaultStyle, lightContent, darkContent };

// Owns a view (loaded on first use) and takes part in presentation and containment. Presentation puts the
// presented controller's view on top of the window, filling it; a full-screen presentation takes the
// presenter's view out of the window until the dismissal, the "over" styles leave it there. An animated
// transition runs on the runtime clock (0.3 s; the completion comes on the main queue); a transition without
// animation completes before present/dismiss return.
class ViewController : public std::enable_shared_from_this<ViewController> {
public:
    static constexpr double transitionDuration = 0.3;

    ViewController();
    virtual ~ViewController();
    ViewController(const ViewController&) = delete;
    ViewController& operator=(const ViewController&) = delete;

    // The view, loaded (loadView, then viewDidLoad) on first access.
    View& view();
    const std::shared_ptr<View>& viewPointer();
    bool isViewLoaded() const { return view_ != nullptr; }
    View* viewIfLoaded() const { return view_.get(); }
    // For loadView overrides.
    void setView(std::shared_ptr<View> view);

    virtual void loadView();
    virtual void viewDidLoad() {}
    virtual void viewWillAppear(bool animated);
    virtual void viewDidAppear(bool animated);
    virtual void viewWillDisappear(bool animated);
    virtual void viewDidDisappear(bool animated);
    virtual void viewWillLayoutSubviews() {}
    virtual void viewDidLayoutSubviews() {}

    const std::string& title() const { return title_; }
    void setTitle(std::string t) { title_ = std::move(t); }

    ModalPresentationStyle modalPresentationStyle() const { return presentationStyle_; }
    void setModalPresentationStyle(ModalPresentationStyle s) { presentationStyle_ = s; }
    ModalTransitionStyle modalTransitionStyle() const { return transitionStyle_; }
    void setModalTransitionStyle(ModalTransitionStyle s) { transitionStyle_ = s; }

    // Presents `controller` over this one (over the outermost parent of this one). Refused, with a log line
    // and no completion, when this controller's view is not in a window or it already presents another.
    void present(std::shared_ptr<ViewController> controller, bool animated, std::function<void()> completion = {});
    // Dismisses the controller this one presents, or else this one from its presenter; the completion runs
    // once the transition ends (at once when there is nothing to dismiss).
    void dismiss(bool animated, std::function<void()> completion = {});
    ViewController* presentedViewController() const { return presented_.get(); }
    ViewController* presentingViewController() const { return presenting_; }
    bool isBeingPresented() const { return beingPresented_; }
    bool isBeingDismissed() const { return beingDismissed_; }

    // Containment: addChild calls willMoveToParent; the caller adds the child's view and calls didMoveToParent.
    // For removal the caller calls willMoveToParent(nullptr); removeFromParent calls didMoveToParent(nullptr).
    void addChild(std::shared_ptr<ViewController> child);
    void removeFromParent();
    ViewController* parent() const { return parent_; }
    const std::vector<std::shared_ptr<ViewController>>& children() const { return children_; }
    virtual void willMoveToParent(ViewController* parent);
    virtual void didMoveToParent(ViewController* parent);

    virtual StatusBarStyle preferredStatusBarStyle() const { return StatusBarStyle::defaultStyle; }
    virtual bool prefersStatusBarHidden() const { return false; }
    void setNeedsStatusBarAppearanceUpdate() { ++statusBarUpdates_; }
    int statusBarAppearanceUpdateCount() const { return statusBarUpdates_; }

    EdgeInsets additionalSafeAreaInsets() const { return additionalInsets_; }
    void setAdditionalSafeAreaInsets(EdgeInsets insets);

    // The window of the loaded view.
    Window* window() const;
    // True between viewDidAppear and viewWillDisappear.
    bool isVisible() const { return appearance_ == Appearance::shown; }

private:
    friend class Window;
    enum class Appearance { hidden, appearing, shown, disappearing };
    void beginAppearance(bool appearing, bool animated);
    bool presentsFullScreen() const;
    void endAppearance();
    void finishPresentation(std::shared_ptr<ViewController> presented, bool animated, std::function<void()> completion);
    void finishDismissal(std::shared_ptr<ViewController> presented, bool animated, std::function<void()> completion);
    ViewController* outermostParent();

    std::shared_ptr<View> view_;
    std::string title_;
    ModalPresentationStyle presentationStyle_ = ModalPresentationStyle::automatic;
    ModalTransitionStyle transitionStyle_ = ModalTransitionStyle::coverVertical;
    std::shared_ptr<ViewController> presented_;
    ViewController* presenting_ = nullptr;
    ViewController* parent_ = nullptr;
    std::vector<std::shared_ptr<ViewController>> children_;
    EdgeInsets additionalInsets_{};
    int statusBarUpdates_ = 0;
    bool beingPresented_ = false;
    bool beingDismissed_ = false;
    bool loadingView_ = false;
    Appearance appearance_ = Appearance::hidden;
    bool appearanceAnimated_ = false;
    // Where the presenter's view sat while a full-screen presentation had taken it out of the window.
    std::weak_ptr<View> removedPresenterView_;
    std::weak_ptr<View> removedPresenterSuperview_;
    std::size_t removedPresenterIndex_ = 0;
};

}  // namespace qor::platform::ui
