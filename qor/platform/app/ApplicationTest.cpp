/*
 * Drives the process-wide application through state changes and checks which notifications arrive
 * and in what order. The fixture registers one recording handler per notification name. Posting
 * just queues a delivery, so a test must drain the main loop before it reads what was seen. The
 * application and the default centre outlive each test, which is why teardown restores the active
 * state and removes the handlers.
 */
#include "qor/platform/app/Application.h"

#include <gtest/gtest.h>

#include <thread>

#include "qor/platform/app/NotificationCenter.h"
#include "qor/platform/runtime/MainLoop.h"

namespace qor::platform {
namespace {

// Records the application notifications of the default centre in order.
class ApplicationTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (std::string_view name :
             {Application::kDidBecomeActiveNotification, Application::kWillResignActiveNotification,
              Application::kDidEnterBackgroundNotification, Application::kWillEnterForegroundNotification}) {
            tokens_.push_back(NotificationCenter::defaultCenter().addObserver(
                std::string(name), [this](const Notification& n) { seen_.push_back(shortName(n.name)); }));
        }
    }
    void TearDown() override {
        Application::shared().setState(ApplicationState::active);
        MainLoop::shared().drain();
        // The handlers capture this fixture, so they must be unregistered before it is destroyed.
        for (auto token : tokens_) NotificationCenter::defaultCenter().removeObserver(token);
    }

    // Keeps what follows the last dot: "qor.application.didBecomeActive" becomes
    // "didBecomeActive". Without a dot, npos + 1 wraps to 0 and the whole name is returned.
    static std::string shortName(const std::string& name) { return name.substr(name.rfind('.') + 1); }

    // Reaching `from` may itself post notifications, so those are delivered and cleared first; the
    // result then holds just the step from `from` to `to`.
    std::vector<std::string> transition(ApplicationState from, ApplicationState to) {
        Application::shared().setState(from);
        MainLoop::shared().drain();
        seen_.clear();
        Application::shared().setState(to);
        EXPECT_EQ(Application::shared().state(), to) << "stored at once";
        MainLoop::shared().drain();
        return seen_;
    }

    std::vector<NotificationToken> tokens_;
    std::vector<std::string> seen_;
};

TEST_F(ApplicationTest, StartsActive) { EXPECT_EQ(Application::shared().state(), ApplicationState::active); }

TEST_F(ApplicationTest, EachTransitionPostsItsNotificationsInOrder) {
    using S = ApplicationState;
    using V = std::vector<std::string>;
    EXPECT_EQ(transition(S::active, S::inactive), V{"willResignActive"});
    EXPECT_EQ(transition(S::inactive, S::active), V{"didBecomeActive"});
    EXPECT_EQ(transition(S::inactive, S::background), V{"didEnterBackground"});
    EXPECT_EQ(transition(S::background, S::inactive), V{"willEnterForeground"});
    // The extra parentheses stop the macro from splitting its argument at the comma inside the
    // braces.
    EXPECT_EQ(transition(S::active, S::background), (V{"willResignActive", "didEnterBackground"}));
    EXPECT_EQ(transition(S::background, S::active), (V{"willEnterForeground", "didBecomeActive"}));
    EXPECT_EQ(transition(S::active, S::active), V{});
    EXPECT_EQ(transition(S::background, S::background), V{});
}

TEST_F(ApplicationTest, ChangesFromAnotherThreadAreSeenEverywhereAndNotifiedOnMain) {
    std::thread host([] {
        Application::shared().setState(ApplicationState::inactive);
        Application::shared().setState(ApplicationState::active);
    });
    // After the join both changes are stored and their deliveries queued, so one drain is enough
    // to see them in order.
    host.join();
    EXPECT_EQ(Application::shared().state(), ApplicationState::active);
    MainLoop::shared().drain();
    EXPECT_EQ(seen_, (std::vector<std::string>{"willResignActive", "didBecomeActive"}));
    EXPECT_EQ(toString(ApplicationState::background), "background");
}

}  // namespace
}  // namespace qor::platform
