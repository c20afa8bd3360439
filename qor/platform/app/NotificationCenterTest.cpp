/*
 * Exercises a notification centre of its own in each test, while deliveries pass through the main
 * loop shared by the process. Tests register handlers, post, and then drain the loop on the test's
 * thread, which is when the handlers run. Between them they check delivery order, removal before,
 * during and after a delivery, and filtering by sender.
 */
#include "qor/platform/app/NotificationCenter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "qor/platform/runtime/MainLoop.h"

namespace qor::platform {
namespace {

class NotificationCenterTest : public ::testing::Test {
protected:
    // The main queue outlives center_, so leftover deliveries are run out before the centre is
    // destroyed.
    void TearDown() override { MainLoop::shared().drain(); }
    NotificationCenter center_;
};

TEST_F(NotificationCenterTest, DeliversOnMainInPostOrderAndRegistrationOrder) {
    std::vector<std::string> seen;
    bool allOnMain = true;
    // Builds a handler that logs entries such as "first:a:1". It copies `tag`, whose parameter
    // ends when `record` returns, but refers to `seen` and `allOnMain`. The "seq" detail is
    // dereferenced directly, so each post in this test must carry it as a std::string.
    auto record = [&](std::string tag) {
        return [&, tag](const Notification& n) {
            allOnMain = allOnMain && MainLoop::isMainThread();
            seen.push_back(tag + ":" + n.name + ":" + *n.userInfoValue<std::string>("seq"));
        };
    };
    center_.addObserver("a", record("first"));
    center_.addObserver("b", record("only-b"));
    center_.addObserver("a", record("second"));

    // Posts from a worker thread and from the main thread, interleaved in a known order.
    center_.post("a", nullptr, {{"seq", std::string("1")}});
    std::thread worker([&] {
        center_.post("b", nullptr, {{"seq", std::string("2")}});
        center_.post("a", nullptr, {{"seq", std::string("3")}});
    });
    // Joining before the last post fixes the order 1, 2, 3, 4 across the two threads.
    worker.join();
    center_.post("b", nullptr, {{"seq", std::string("4")}});
    EXPECT_TRUE(seen.empty()) << "delivery goes through the main queue, also for posts made on main";

    MainLoop::shared().drain();
    const std::vector<std::string> expected = {
        "first:a:1", "second:a:1", "only-b:b:2", "first:a:3", "second:a:3", "only-b:b:4",
    };
    EXPECT_EQ(seen, expected);
    EXPECT_TRUE(allOnMain);
}

TEST_F(NotificationCenterTest, NothingIsDeliveredAfterTheTokenIsRemoved) {
    int first = 0;
    int second = 0;
    // Declared ahead of the first handler, which captures it by reference; it is filled in below,
    // before the drain runs that handler.
    NotificationToken secondToken;
    const NotificationToken firstToken = center_.addObserver("n", [&](const Notification&) {
        ++first;
        // The queued delivery already holds both observers, so erasing the second from the
        // registry would not stop it. Closing its handler does.
        center_.removeObserver(secondToken);  // from inside a delivery
    });
    secondToken = center_.addObserver("n", [&](const Notification&) { ++second; });

    center_.post("n");
    MainLoop::shared().drain();
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 0) << "removed by the first handler before its own turn";

    center_.post("n");                   // queued ...
    center_.removeObserver(firstToken);  // ... and removed before the main queue gets to it
    MainLoop::shared().drain();
    EXPECT_EQ(first, 1);

    center_.removeObserver(firstToken);  // removing twice is harmless
    // A default token has id 0 and converts to false, so the call returns before searching the
    // registry.
    center_.removeObserver(NotificationToken{});
    EXPECT_EQ(center_.observerCount(), 0u);
}

// The flags force an overlap: the handler sets inHandler and spins until removerStarted, while the
// remover waits for inHandler before it sets removerStarted and removes the token. They are atomic
// because two threads use them; `calls` is a plain int since just the handler changes it and the
// test reads it after the drains.
TEST_F(NotificationCenterTest, RemovalFromAnotherThreadWaitsForARunningHandler) {
    // Once removeObserver returns on a worker thread the handler is neither running nor about to start.
    std::atomic<bool> inHandler{false};
    std::atomic<bool> removerStarted{false};
    std::atomic<bool> handlerFinished{false};
    std::atomic<bool> finishedWhenRemoveReturned{false};
    int calls = 0;
    const NotificationToken token = center_.addObserver("tick", [&](const Notification&) {
        ++calls;
        inHandler = true;
        while (!removerStarted) std::this_thread::yield();
        for (int i = 0; i < 10000; ++i) std::this_thread::yield();  // still busy when the removal comes in
        handlerFinished = true;
    });
    center_.post("tick");
    center_.post("tick");  // queued behind the first; must be skipped
    std::thread remover([&] {
        while (!inHandler) std::this_thread::yield();
        removerStarted = true;
        center_.removeObserver(token);
        // Sampled right after removeObserver returns; true means the removal waited for the
        // handler's last step.
        finishedWhenRemoveReturned = handlerFinished.load();
    });
    MainLoop::shared().drain();
    remover.join();
    MainLoop::shared().drain();
    EXPECT_TRUE(finishedWhenRemoveReturned);
    EXPECT_EQ(calls, 1);
}

TEST_F(NotificationCenterTest, FiltersBySenderAndCarriesUserInfo) {
    int player1 = 0;
    int anyone = 0;
    // Both players hold 0, so just their addresses tell them apart, which is what the sender
    // filter compares.
    const int playerA = 0;
    const int playerB = 0;
    center_.addObserver("end", &playerA, [&](const Notification& n) {
        ++player1;
        EXPECT_EQ(n.sender, &playerA);
        ASSERT_NE(n.userInfoValue<double>("time"), nullptr);
        EXPECT_EQ(*n.userInfoValue<double>("time"), 12.5);
        // The value is stored as a double, and the pointer form of std::any_cast gives null for
        // another type instead of converting.
        EXPECT_EQ(n.userInfoValue<int>("time"), nullptr) << "a detail is only read as its own type";
    });
    center_.addObserver("end", [&](const Notification&) { ++anyone; });
    center_.post("end", &playerA, {{"time", 12.5}});
    center_.post("end", &playerB);
    center_.post("other", &playerA);
    MainLoop::shared().drain();
    EXPECT_EQ(player1, 1);
    // This observer has no sender filter and gets both "end" posts; "other" fails on the name.
    EXPECT_EQ(anyone, 2);
    EXPECT_EQ(center_.observerCount("end"), 2u);
    EXPECT_EQ(center_.observerCount("other"), 0u);
}

}  // namespace
}  // namespace qor::platform
