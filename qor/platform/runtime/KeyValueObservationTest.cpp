/*
 * Checks when an observer's handler runs and when it must not: at registration, on later changes,
 * and once its registration has ended. The tests act as the owner would, taking the open entries
 * with live() and passing them to notify(), while KeyValueObservation handles close the entries by
 * invalidation, move or destruction.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "qor/platform/runtime/KeyValueObservation.h"

namespace qor::platform {
namespace {

TEST(KeyValueObservationTest, InitialValueThenChangesUntilTheRegistrationEnds) {
    ObserverList<int> list;
    std::vector<int> seenByBoth, seenByNew;
    auto both = observeValue(list, 7, ObservingOptions::initialAndNew, [&](const int& v) { seenByBoth.push_back(v); });
    auto onlyNew = observeValue(list, 7, ObservingOptions::newValues, [&](const int& v) { seenByNew.push_back(v); });
    EXPECT_EQ(seenByBoth, (std::vector<int>{7}));
    EXPECT_TRUE(seenByNew.empty());

    ObserverList<int>::notify(list.live(), 8);
    both.invalidate();
    EXPECT_FALSE(both.isValid());
    ObserverList<int>::notify(list.live(), 9);
    EXPECT_EQ(seenByBoth, (std::vector<int>{7, 8}));
    EXPECT_EQ(seenByNew, (std::vector<int>{8, 9}));

    // Moving a registration into another ends the one it replaces; destruction ends the rest.
    auto third = observeValue(list, 0, ObservingOptions::newValues, [&](const int& v) { seenByNew.push_back(-v); });
    // Closes the old registration before taking over the third, so 10 is seen only as -10.
    onlyNew = std::move(third);
    ObserverList<int>::notify(list.live(), 10);
    EXPECT_EQ(seenByNew, (std::vector<int>{8, 9, -10}));
    { KeyValueObservation gone = std::move(onlyNew); }
    EXPECT_TRUE(list.empty());
}

TEST(KeyValueObservationTest, EntriesTakenBeforeTheEndAreSkippedAfterIt) {
    // An owner takes the live handlers under its lock and calls them later: a registration ended in between
    // must not be called.
    ObserverList<std::string> list;
    int calls = 0;
    // The type is spelled out because the literal "" would not deduce as std::string.
    auto observation =
        observeValue<std::string>(list, "", ObservingOptions::newValues, [&](const std::string&) { ++calls; });
    auto taken = list.live();
    observation.invalidate();
    // The taken entry still exists, but its gate is closed, so the call is skipped.
    ObserverList<std::string>::notify(taken, "late");
    EXPECT_EQ(calls, 0);
}

TEST(KeyValueObservationTest, AHandlerMayEndItsOwnRegistration) {
    ObserverList<int> list;
    // Declared first so that the handler can capture it.
    KeyValueObservation observation;
    int calls = 0;
    observation = observeValue(list, 0, ObservingOptions::newValues, [&](const int&) {
        ++calls;
        observation.invalidate();  // must not wait for itself
    });
    ObserverList<int>::notify(list.live(), 1);
    ObserverList<int>::notify(list.live(), 2);
    EXPECT_EQ(calls, 1);
}

TEST(KeyValueObservationTest, EndingOnAnotherThreadWaitsForARunningHandler) {
    ObserverList<int> list;
    std::atomic<bool> inHandler{false}, release{false}, handlerDone{false}, invalidated{false};
    auto observation = observeValue(list, 0, ObservingOptions::newValues, [&](const int&) {
        inHandler = true;
        while (!release) std::this_thread::yield();
        handlerDone = true;
    });
    // The list is not synchronised, so the entries are taken on this thread before the new one
    // starts.
    std::thread deliverer([entries = list.live()] { ObserverList<int>::notify(entries, 1); });
    while (!inHandler) std::this_thread::yield();
    std::thread ender([&] {
        observation.invalidate();
        invalidated = true;
        // Set before the handler returned, and invalidate() waits for that return.
        EXPECT_TRUE(handlerDone.load());
    });
    // Gives the other thread time to reach invalidate(), which cannot return before release is
    // set.
    for (int i = 0; i < 1000; ++i) std::this_thread::yield();
    EXPECT_FALSE(invalidated.load());  // still waiting for the handler
    // Must precede the joins, as both threads wait on it.
    release = true;
    ender.join();
    deliverer.join();
    EXPECT_TRUE(invalidated.load());
}

}  // namespace
}  // namespace qor::platform
