/*
 * Exercises FactStore on small stores local to each test, then the process-wide Screen and
 * DeviceSettings records through ScopedFact. Default makers that count their calls show when a
 * default was built, and observers that append to a vector show which changes were announced and
 * in what order.
 */
#include "qor/platform/device/FactStore.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "qor/platform/device/DeviceSettings.h"
#include "qor/platform/device/Screen.h"

namespace qor::platform {
namespace {

TEST(FactStore, MakesTheDefaultLazilyAndAgainOnReset) {
    int made = 0;
    // The value carries the call count: a second 10 means the first default was kept, and 20 after
    // the reset means a new one was made.
    FactStore<int> store([&] { return ++made * 10; });
    EXPECT_EQ(made, 0);
    EXPECT_EQ(store.get(), 10);
    EXPECT_EQ(store.get(), 10);
    store.set(5);
    EXPECT_EQ(store.get(), 5);
    store.reset();
    EXPECT_EQ(store.get(), 20);
}

TEST(FactStore, ReadingInPlaceSeesTheDefaultAndEveryLaterValue) {
    int made = 0;
    FactStore<std::string> store([&] { return "default " + std::to_string(++made); });
    const auto size = [](const std::string& text) { return text.size(); };
    // The first default is "default 1", which has nine characters.
    EXPECT_EQ(store.read(size), 9u);
    EXPECT_EQ(made, 1) << "the default is made on first read, once";
    store.set("changed");
    EXPECT_EQ(store.read([](const std::string& text) { return text; }), "changed");
    store.reset();
    EXPECT_EQ(store.read([](const std::string& text) { return text; }), "default 2");
}

TEST(FactStore, ObserversSeeEveryChangeInOrderUntilRemoved) {
    FactStore<int> store([] { return 0; });
    std::vector<int> seen;
    const auto id = store.addObserver([&](const int& v) { seen.push_back(v); });
    store.set(1);
    store.set(2);
    store.reset();
    store.removeObserver(id);
    store.set(3);
    // A reset is announced like any other change, with the new default 0; the 3 is missing because
    // it was set after the removal.
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 0}));

    std::vector<int> fromNow;
    // The store still holds 3 here, so the new observer receives it inside addObserver, before the
    // 4.
    store.addObserver([&](const int& v) { fromNow.push_back(v); }, true);
    store.set(4);
    EXPECT_EQ(fromNow, (std::vector<int>{3, 4})) << "the current value first, then changes";
}

TEST(FactStore, ConcurrentChangesReachObserversOneAtATimeAndTheLastSeenIsTheStoredValue) {
    FactStore<int> store([] { return 0; });
    std::atomic<int> inObserver{0};
    std::atomic<bool> overlapped{false};
    std::vector<int> seen;  // only touched by observers, which never overlap
    store.addObserver([&](const int& v) {
        // fetch_add returns the earlier count, so anything but 0 means another observer call was
        // still running.
        if (inObserver.fetch_add(1) != 0) overlapped = true;
        seen.push_back(v);
        inObserver.fetch_sub(1);
    });
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 250; ++i) store.set(t * 1000 + i);
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_FALSE(overlapped);
    // Four threads make 250 changes each, and none may be merged or dropped. The assertion also
    // keeps back() off an empty vector.
    ASSERT_EQ(seen.size(), 1000u);
    // Holds because change() stores the value and calls the observers under one notifyMutex_. If
    // that lock covered only the calls, two threads could store in one order and notify in the
    // other.
    EXPECT_EQ(seen.back(), store.get());
}

TEST(ScopedFact, SetsAndRestoresTheProcessWideRecords) {
    const Screen before = Screen::main();
    {
        // With height 390 and scale 2 the native height is 780.
        ScopedFact<Screen> screen(Screen{844, 390, 2});
        EXPECT_EQ(Screen::main().width, 844);
        EXPECT_EQ(Screen::main().nativeHeight(), 780);
        ScopedFact<DeviceSettings> settings(DeviceSettings{true, 0.25});
        EXPECT_TRUE(DeviceSettings::current().reduceMotionEnabled);
        EXPECT_EQ(DeviceSettings::current().outputVolume, 0.25);
    }
    // Both scoped objects are gone by now, destroyed in reverse order, each having put back the
    // value it saved.
    EXPECT_EQ(Screen::main(), before);
    EXPECT_FALSE(DeviceSettings::current().reduceMotionEnabled);
}

TEST(Screen, DefaultIsAPortraitPhoneScreen) {
    const Screen screen;
    EXPECT_EQ(screen.width, 390);
    EXPECT_EQ(screen.height, 844);
    EXPECT_EQ(screen.scale, 3);
    EXPECT_EQ(screen.nativeWidth(), 1170);
    EXPECT_EQ(screen.nativeHeight(), 2532);
}

}  // namespace
}  // namespace qor::platform
