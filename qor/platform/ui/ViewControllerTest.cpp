/*
 * Checks how view controllers load their views, present, dismiss and contain one another, by
 * comparing callback order and the links between controllers, views and the window. Recording
 * controllers append their hooks to a log, and the fixture makes one of them the root of a key
 * window before each test. Time comes from a manual clock, so an animated transition moves only
 * when a test advances it; unanimated ones are checked as soon as the call returns.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "qor/platform/runtime/Clock.h"
#include "qor/platform/runtime/MainLoop.h"
#include "qor/platform/ui/Layer.h"
#include "qor/platform/ui/ViewController.h"
#include "qor/platform/ui/Window.h"

namespace qor::platform::ui {
namespace {

using Log = std::vector<std::string>;

// Writes each overridden hook to the log as "name:hook", so controllers sharing a log show how
// their callbacks interleave. The log is held by reference and has to outlive the controller.
class RecordingController : public ViewController {
public:
    RecordingController(std::string name, Log& log) : name_(std::move(name)), log_(log) {}
    void viewDidLoad() override { log_.push_back(name_ + ":didLoad"); }
    void viewWillAppear(bool) override { log_.push_back(name_ + ":willAppear"); }
    void viewDidAppear(bool) override { log_.push_back(name_ + ":didAppear"); }
    void viewWillDisappear(bool) override { log_.push_back(name_ + ":willDisappear"); }
    void viewDidDisappear(bool) override { log_.push_back(name_ + ":didDisappear"); }
    // Differs from the base class's defaultStyle, so the status bar test can tell that the
    // override is reached.
    StatusBarStyle preferredStatusBarStyle() const override { return StatusBarStyle::lightContent; }

private:
    std::string name_;
    Log& log_;
};

class ViewControllerTest : public ::testing::Test {
protected:
    // Showing the window already loads root's view and makes it appear. Clearing the log
    // afterwards lets each test's expected sequence start with its own actions.
    void SetUp() override {
        window->setRootViewController(root);
        window->makeKeyAndVisible();
        log.clear();
    }
    // The clock moves first because ending a transition puts its completion on the main queue; the
    // drain then runs it. Draining first would leave that completion waiting.
    void advance(double seconds) {
        clock->advance(seconds);
        MainLoop::shared().drain();
    }

    // Members are destroyed in reverse order, so the clock outlives the scope that installs it,
    // and the log outlives the window and root, which may still write to it.
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    ScopedClock scoped{clock};
    Log log;
    std::shared_ptr<Window> window = Window::make(Rect{0, 0, 390, 844});
    std::shared_ptr<RecordingController> root = std::make_shared<RecordingController>("root", log);
};

TEST_F(ViewControllerTest, ViewLoadsLazilyOnce) {
    Log local;
    auto vc = std::make_shared<RecordingController>("vc", local);
    EXPECT_FALSE(vc->isViewLoaded());
    View& v = vc->view();
    // The second access returns the same view without loading again, which is why the log holds a
    // single didLoad.
    EXPECT_EQ(&vc->view(), &v);
    EXPECT_EQ(local, (Log{"vc:didLoad"}));
    EXPECT_EQ(v.owningViewController(), vc.get());
}

TEST_F(ViewControllerTest, RootControllerFillsTheWindowAndAppears) {
    EXPECT_TRUE(window->isKeyWindow());
    EXPECT_EQ(Window::keyWindow(), window.get());
    EXPECT_EQ(root->view().frame(), window->bounds());
    EXPECT_TRUE(root->isVisible());
    EXPECT_EQ(window->topViewController(), root.get());
}

TEST_F(ViewControllerTest, PresentAndDismissLinkTheControllersAndCallCompletions) {
    auto modal = std::make_shared<RecordingController>("modal", log);
    modal->setModalPresentationStyle(ModalPresentationStyle::fullScreen);
    int presented = 0, dismissed = 0;
    root->present(modal, false, [&] { ++presented; });
    EXPECT_EQ(presented, 1);
    EXPECT_EQ(root->presentedViewController(), modal.get());
    EXPECT_EQ(modal->presentingViewController(), root.get());
    EXPECT_EQ(modal->view().window(), window.get());
    EXPECT_EQ(modal->view().frame(), window->bounds());
    // Full screen takes the presenter's view out of the window.
    EXPECT_EQ(root->view().window(), nullptr);
    EXPECT_EQ(window->topViewController(), modal.get());
    // The will hooks of both controllers come before either did hook, and within each pair the
    // presented controller goes first. Without animation the whole sequence is over before present
    // returns.
    EXPECT_EQ(log,
              (Log{"modal:didLoad", "modal:willAppear", "root:willDisappear", "modal:didAppear", "root:didDisappear"}));

    // A second presentation from the same presenter is refused without a completion.
    auto other = std::make_shared<RecordingController>("other", log);
    int refused = 0;
    root->present(other, false, [&] { ++refused; });
    EXPECT_EQ(refused, 0);
    EXPECT_EQ(other->presentingViewController(), nullptr);

    log.clear();
    // The modal presents nothing itself, so dismiss acts on the modal and goes through its
    // presenter, root.
    modal->dismiss(false, [&] { ++dismissed; });
    EXPECT_EQ(dismissed, 1);
    EXPECT_EQ(root->presentedViewController(), nullptr);
    EXPECT_EQ(modal->presentingViewController(), nullptr);
    EXPECT_EQ(modal->view().window(), nullptr);
    EXPECT_EQ(root->view().window(), window.get());
    EXPECT_EQ(log, (Log{"modal:willDisappear", "root:willAppear", "modal:didDisappear", "root:didAppear"}));

    // Nothing to dismiss still completes.
    root->dismiss(false, [&] { ++dismissed; });
    // Root neither presents nor is presented by now, so the completion runs at once and takes the
    // count from 1 to 2.
    EXPECT_EQ(dismissed, 2);
}

TEST_F(ViewControllerTest, AnimatedCrossDissolveFinishesOnTheClock) {
    auto modal = std::make_shared<RecordingController>("modal", log);
    modal->setModalPresentationStyle(ModalPresentationStyle::overFullScreen);
    modal->setModalTransitionStyle(ModalTransitionStyle::crossDissolve);
    int presented = 0;
    root->present(modal, true, [&] { ++presented; });
    EXPECT_TRUE(modal->isBeingPresented());
    // A cross dissolve is an opacity animation on the presented view's layer, stored under the key
    // "presentation".
    const LayerAnimation* fade = modal->view().layer().animation("presentation");
    ASSERT_NE(fade, nullptr);
    EXPECT_EQ(fade->keyPath, "opacity");
    // 0.29 s is just short of the 0.3 s transition, so nothing has completed; the next 0.01 s
    // reaches its end.
    advance(0.29);
    EXPECT_EQ(presented, 0);
    advance(0.01);
    EXPECT_EQ(presented, 1);
    EXPECT_FALSE(modal->isBeingPresented());
    // Over full screen leaves the presenter in place.
    EXPECT_EQ(root->view().window(), window.get());
    EXPECT_TRUE(root->isVisible());

    int dismissed = 0;
    root->dismiss(true, [&] { ++dismissed; });
    EXPECT_EQ(root->presentedViewController(), modal.get());  // until the transition ends
    advance(0.3);
    EXPECT_EQ(dismissed, 1);
    EXPECT_EQ(root->presentedViewController(), nullptr);
}

TEST_F(ViewControllerTest, DismissingDuringTheFullScreenPresentationLeavesThePresenterInTheWindow) {
    auto modal = std::make_shared<RecordingController>("modal", log);
    modal->setModalPresentationStyle(ModalPresentationStyle::fullScreen);
    int presented = 0, dismissed = 0;
    root->present(modal, true, [&] { ++presented; });
    // The dismissal starts before the presentation has ended. Both completions still run once, and
    // the presentation's end must not take root's view out of the window after the dismissal.
    modal->dismiss(true, [&] { ++dismissed; });
    advance(0.3);
    EXPECT_EQ(presented, 1);
    EXPECT_EQ(dismissed, 1);
    EXPECT_EQ(root->presentedViewController(), nullptr);
    EXPECT_EQ(modal->view().window(), nullptr);
    EXPECT_EQ(root->view().window(), window.get());
    EXPECT_TRUE(root->isVisible());
    EXPECT_EQ(window->topViewController(), root.get());
}

TEST_F(ViewControllerTest, PresentingFromAControllerOutsideAWindowIsRefused) {
    auto loose = std::make_shared<RecordingController>("loose", log);
    auto modal = std::make_shared<RecordingController>("modal", log);
    int calls = 0;
    // The loose controller's view is in no window, so the presentation is refused: no link is made
    // and the completion stays uncalled.
    loose->present(modal, false, [&] { ++calls; });
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(loose->presentedViewController(), nullptr);
}

TEST_F(ViewControllerTest, ChildContainmentAndStatusBar) {
    auto child = std::make_shared<RecordingController>("child", log);
    root->addChild(child);
    // addChild links only the controllers. The caller has to add the view and then report
    // didMoveToParent itself.
    root->view().addSubview(child->viewPointer());
    child->didMoveToParent(root.get());
    EXPECT_EQ(child->parent(), root.get());
    ASSERT_EQ(root->children().size(), 1u);

    // A child presents through its outermost parent.
    auto modal = std::make_shared<RecordingController>("modal", log);
    child->present(modal, false);
    EXPECT_EQ(modal->presentingViewController(), root.get());
    // Unanimated, so the modal is gone before the child is taken out below.
    modal->dismiss(false);

    // Removal mirrors adding: announce the null parent, take the view out, then unlink.
    // removeFromParent sends the closing didMoveToParent(nullptr), so the caller must not.
    child->willMoveToParent(nullptr);
    child->view().removeFromSuperview();
    child->removeFromParent();
    EXPECT_EQ(child->parent(), nullptr);
    EXPECT_TRUE(root->children().empty());

    EXPECT_EQ(root->preferredStatusBarStyle(), StatusBarStyle::lightContent);
    root->setNeedsStatusBarAppearanceUpdate();
    EXPECT_EQ(root->statusBarAppearanceUpdateCount(), 1);
}

TEST_F(ViewControllerTest, AdditionalSafeAreaInsetsAddToTheWindows) {
    window->setSafeAreaInsets({47, 0, 34, 0});
    root->setAdditionalSafeAreaInsets({0, 0, 10, 0});
    // Root's view fills the window, so the window's insets apply in full and the controller's are
    // added per edge: bottom 34 + 10 = 44, top 47 + 0 = 47.
    EXPECT_EQ(root->view().safeAreaInsets(), (EdgeInsets{.top = 47, .left = 0, .bottom = 44, .right = 0}));
}

}  // namespace
}  // namespace qor::platform::ui
