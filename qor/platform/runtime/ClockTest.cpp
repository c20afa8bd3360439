#include "qor/platform/runtime/Clock.h"

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <string>

#include "qor/platform/runtime/Semaphore.h"

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace qor::platform {
namespace {

TEST(DateTest, ConvertsBetweenUnixAndReferenceEpochs) {
    const auto date = Date::fromReferenceSeconds(0);
    EXPECT_DOUBLE_EQ(date.timeIntervalSince1970(), 978307200.0);
    EXPECT_DOUBLE_EQ(Date::fromSecondsSince1970(978307201.5).timeIntervalSinceReferenceDate(), 1.5);
    EXPECT_DOUBLE_EQ(date.addingTimeInterval(10).timeIntervalSince(date), 10.0);
    EXPECT_LT(date, date.addingTimeInterval(1));
}

TEST(ClockMathTest, ConversionsSaturateInsteadOfOverflowing) {
    constexpr auto max = std::numeric_limits<std::int64_t>::max();
    constexpr auto min = std::numeric_limits<std::int64_t>::min();
    EXPECT_EQ(secondsToNanos(1.5), 1'500'000'000);
    EXPECT_EQ(secondsToNanos(std::nan("")), 0);
    EXPECT_EQ(secondsToNanos(INFINITY), max);
    EXPECT_EQ(secondsToNanos(-INFINITY), min);
    EXPECT_EQ(secondsToNanos(1e300), max);
    EXPECT_EQ(saturatingAdd(max, 1), max);
    EXPECT_EQ(saturatingAdd(min, -1), min);
    EXPECT_EQ(saturatingAdd(5, -7), -2);
    EXPECT_EQ(saturatingSubtract(min, 1), min);
    EXPECT_EQ(saturatingSubtract(0, min), max);
    EXPECT_EQ(saturatingSubtract(max, -1), max);
    EXPECT_EQ(saturatingSubtract(5, 7), -2);
}

TEST(ManualClockTest, FiresDueCallbacksInDeadlineOrderAndNeverEarly) {
    ManualClock clock;
    const auto start = clock.uptimeNanos();
    const auto startWall = clock.now();
    std::vector<std::pair<int, std::int64_t>> fired;
    auto record = [&](int tag) { return [&, tag] { fired.emplace_back(tag, clock.uptimeNanos() - start); }; };
    clock.schedule(start + 3'000, record(3));
    clock.schedule(start + 1'000, record(1));
    clock.schedule(start + 2'000, record(2));
    clock.schedule(start + 2'000, record(22));  // same deadline: scheduling order

    clock.advanceNanos(999);
    EXPECT_TRUE(fired.empty());
    clock.advanceNanos(1'001);
    ASSERT_EQ(fired.size(), 3u);
    EXPECT_EQ(fired[0], std::make_pair(1, std::int64_t{1'000}));
    EXPECT_EQ(fired[1], std::make_pair(2, std::int64_t{2'000}));
    EXPECT_EQ(fired[2], std::make_pair(22, std::int64_t{2'000}));
    EXPECT_EQ(clock.pendingCount(), 1u);
    clock.advanceNanos(5'000);
    ASSERT_EQ(fired.size(), 4u);
    EXPECT_EQ(fired[3].first, 3);
    EXPECT_EQ(clock.uptimeNanos() - start, 7'000);
    EXPECT_NEAR(clock.now().timeIntervalSince(startWall), 7e-6, 5e-7);  // a double at 1.7e9 s resolves ~0.24 us
}

TEST(ManualClockTest, CancelledCallbacksNeverFireAndCallbacksMayScheduleMore) {
    ManualClock clock;
    const auto start = clock.uptimeNanos();
    std::vector<int> fired;
    const auto dropped = clock.schedule(start + 10, [&] { fired.push_back(0); });
    clock.schedule(start + 20, [&] {
        fired.push_back(1);
        // Scheduled while firing, due within the same advance.
        clock.schedule(clock.uptimeNanos() + 5, [&] { fired.push_back(2); });
    });
    clock.cancel(dropped);
    clock.cancel(12345);  // unknown ids are ignored
    clock.advanceNanos(100);
    EXPECT_EQ(fired, (std::vector<int>{1, 2}));
}

// Withdrawn and fired timers leave their entries to later ones: each later timer must still fire at its own
// deadline with its own callback, and withdrawing an old id again must touch none of them.
TEST(ManualClockTest, TimersThatTakeOverEarlierEntriesKeepTheirOwnDeadlinesAndCallbacks) {
    ManualClock clock;
    std::vector<Clock::TimerId> withdrawn;
    for (int round = 0; round < 6; ++round) {
        const auto base = clock.uptimeNanos();
        std::vector<int> fired;
        std::vector<Clock::TimerId> ids;
        // More timers at once than a table keeps entries of; later ones due sooner.
        for (int i = 0; i < 12; ++i) {
            ids.push_back(clock.schedule(base + 100 - i, [&fired, i] { fired.push_back(i); }));
        }
        for (int i = 0; i < 12; i += 2) {
            clock.cancel(ids[static_cast<std::size_t>(i)]);
            withdrawn.push_back(ids[static_cast<std::size_t>(i)]);
        }
        for (const Clock::TimerId id : withdrawn) clock.cancel(id);
        EXPECT_EQ(clock.pendingCount(), 6u) << round;
        clock.advanceNanos(94);
        EXPECT_EQ(fired, (std::vector<int>{11, 9, 7})) << round;
        clock.advanceNanos(10);
        EXPECT_EQ(fired, (std::vector<int>{11, 9, 7, 5, 3, 1})) << round;
        EXPECT_EQ(clock.pendingCount(), 0u) << round;
    }
}

TEST(ManualClockTest, WallTimeCanJumpWithoutMovingUptime) {
    ManualClock clock;
    const auto uptime = clock.uptimeNanos();
    clock.setWallTime(Date::fromSecondsSince1970(42));
    EXPECT_EQ(clock.now(), Date::fromSecondsSince1970(42));
    EXPECT_EQ(clock.uptimeNanos(), uptime);
}

TEST(ClockTest, ScopedClockInstallsAndRestores) {
    const auto before = Clock::current();
    {
        auto manual = std::make_shared<ManualClock>(Date::fromSecondsSince1970(7));
        ScopedClock scoped(manual);
        EXPECT_EQ(Clock::current(), manual);
        EXPECT_EQ(Date::now(), Date::fromSecondsSince1970(7));
    }
    EXPECT_EQ(Clock::current(), before);
}

// The names of the timers that fired, in order; done once `expected` have.
class FiringLog {
public:
    explicit FiringLog(std::size_t expected) : expected_(expected) {}

    std::function<void()> record(char name) {
        return [this, name] {
            std::lock_guard lock(mutex_);
            fired_ += name;
            if (fired_.size() == expected_) done_.signal();
        };
    }
    bool waitFor(double seconds) { return done_.waitFor(seconds); }
    std::string fired() {
        std::lock_guard lock(mutex_);
        return fired_;
    }

private:
    const std::size_t expected_;
    std::mutex mutex_;
    std::string fired_;
    Semaphore done_;
};

// The timer thread sleeps until its earliest deadline and is woken only by a sooner one: a timer scheduled while
// it waits must still fire on time, whichever side of the awaited deadline it falls.
TEST(SystemClockTest, TimersFireInDeadlineOrderWhateverOrderTheyAreScheduledIn) {
    SystemClock clock;
    FiringLog log(4);
    const auto record = [&](char name) { return log.record(name); };
    const auto far = clock.schedule(clock.deadlineAfter(30), record('x'));
    (void)clock.schedule(clock.deadlineAfter(0.15), record('c'));
    (void)clock.schedule(clock.deadlineAfter(0.05), record('a'));  // sooner than the one awaited
    (void)clock.schedule(clock.deadlineAfter(0.10), record('b'));  // later than the one awaited
    (void)clock.schedule(clock.deadlineAfter(0.20), record('d'));
    ASSERT_TRUE(log.waitFor(10));
    clock.cancel(far);
    EXPECT_EQ(log.fired(), "abcd");
}

// A handle to the system clock owns nothing (that clock is never destroyed): one taken before a test clock came and
// went is still the system clock and still fires its timers.
TEST(SystemClockTest, HandlesOfTheCurrentSystemClockStayUsableAcrossInstalls) {
    const auto system = Clock::current();
    ASSERT_EQ(system.get(), SystemClock::shared().get());
    {
        ScopedClock scoped(std::make_shared<ManualClock>(Date::fromSecondsSince1970(7)));
        EXPECT_NE(Clock::current().get(), system.get());
    }
    FiringLog log(1);
    (void)system->schedule(system->deadlineAfter(0.01), log.record('a'));
    ASSERT_TRUE(log.waitFor(10));
    EXPECT_EQ(Clock::current().get(), system.get());
    EXPECT_GT(system->now(), Date::fromSecondsSince1970(7));
}

// A cancel does not wake the timer thread: it sleeps on toward the cancelled deadline, wakes there to nothing due
// and must then still fire what was scheduled behind it.
TEST(SystemClockTest, CancelledTimersNeverFireAndHoldNoLaterTimerBack) {
    SystemClock clock;
    FiringLog log(2);
    const auto record = [&](char name) { return log.record(name); };
    clock.cancel(clock.schedule(clock.deadlineAfter(0.05), record('x')));  // the deadline the thread sleeps toward
    (void)clock.schedule(clock.deadlineAfter(0.10), record('a'));          // later: no wake-up
    clock.cancel(clock.schedule(clock.deadlineAfter(30), record('y')));
    (void)clock.schedule(clock.deadlineAfter(0.15), record('b'));
    ASSERT_TRUE(log.waitFor(10));
    EXPECT_EQ(log.fired(), "ab");
}

// What a cancelled callback captured may be the last owner of something that uses the clock as it goes.
TEST(ClockTest, CancelDropsTheCallbackOutsideTheClocksLock) {
    class Reschedules {
    public:
        Reschedules(Clock& clock, bool& dropped) : clock_(clock), dropped_(dropped) {}
        ~Reschedules() {
            clock_.cancel(clock_.schedule(clock_.deadlineAfter(60), [] {}));
            dropped_ = true;
        }

    private:
        Clock& clock_;
        bool& dropped_;
    };
    const std::vector<std::shared_ptr<Clock>> clocks = {std::make_shared<SystemClock>(),
                                                        std::make_shared<ManualClock>()};
    for (const auto& clock : clocks) {
        bool dropped = false;
        auto owner = std::make_shared<Reschedules>(*clock, dropped);
        const auto id = clock->schedule(clock->deadlineAfter(60), [owner = std::move(owner)] {});
        clock->cancel(id);
        EXPECT_TRUE(dropped);
    }
}

}  // namespace
}  // namespace qor::platform
