/*
 * Runs the validator on a manual clock and drains the main loop by hand, so waits of 50 ms or a
 * minute are exact and cost no real time. A recorder notes when and on which thread each verdict
 * arrives, and the tests compare that log with the clicks they made. Click records and report
 * timing are shared by the whole process, so the fixture clears the records before each test and
 * resets both after it.
 */
#include "qor/compat/ClickValidator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "qor/compat/ReportTimingManager.h"
#include "qor/platform/runtime/Clock.h"
#include "qor/platform/runtime/MainLoop.h"
#include "qor/reporting/APITouchInfo.h"

namespace qor {
namespace {

using platform::MainLoop;
using platform::ui::Rect;

constexpr double kClickValidatorNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kClickValidatorInf = std::numeric_limits<double>::infinity();

// One verdict as the host heard it, with the time and thread taken inside the callback.
struct ClickValidatorHeard {
    std::int64_t atMs;
    bool valid;
    std::string adId;
    // The pointer itself is kept, so a test can check that the very object passed in comes back.
    std::shared_ptr<APITouchInfo> touch;
    std::string reason;
    bool onMain;
};

class ClickValidatorRecorder : public ClickValidationCallback {
public:
    explicit ClickValidatorRecorder(platform::ManualClock& clock) : clock_(clock) {}
    void onValidClick(const std::string& adId, const std::shared_ptr<APITouchInfo>& touch) override {
        heard.push_back({nowMs(), true, adId, touch, {}, MainLoop::isMainThread()});
    }
    void onInvalidClick(const std::string& adId, const std::shared_ptr<APITouchInfo>& touch,
                        const std::string& reason) override {
        heard.push_back({nowMs(), false, adId, touch, reason, MainLoop::isMainThread()});
    }
    // The clock counts nanoseconds; the division gives whole milliseconds, the unit of the limits
    // under test.
    std::int64_t nowMs() const { return clock_.uptimeNanos() / 1'000'000; }

    // In order of arrival, which can differ from the order of the clicks because a refusal arrives
    // later than an acceptance.
    std::vector<ClickValidatorHeard> heard;

private:
    platform::ManualClock& clock_;
};

class ClickValidatorTest : public ::testing::Test {
protected:
    void SetUp() override { ClickValidator::clearAllClickRecords(); }
    // The drain comes while the manual clock and the recorder still exist, so work left in the
    // queue does not run into the next test.
    void TearDown() override {
        ReportTimingManager::resetForTesting();
        MainLoop::shared().drain();
        ClickValidator::clearAllClickRecords();
    }

    // The drain after the move delivers the reports that have come due by the new time.
    void advanceMs(std::int64_t ms) {
        clock_->advanceNanos(ms * 1'000'000);
        MainLoop::shared().drain();
    }
    std::int64_t nowMs() const { return recorder_->nowMs(); }

    static std::shared_ptr<APITouchInfo> touchAt(double x, double y) { return std::make_shared<APITouchInfo>(x, y); }

    // The default point lies inside frame_, so a click without coordinates can only be refused for
    // its frequency.
    void click(const char* adId, double x = 50, double y = 30) {
        ClickValidator::validateClick(adId, frame_, touchAt(x, y), recorder_);
    }

    // Declared before its users: scoped_ and recorder_ are built from this clock and are destroyed
    // before it.
    std::shared_ptr<platform::ManualClock> clock_ = std::make_shared<platform::ManualClock>();
    platform::ScopedClock scoped_{clock_};
    std::shared_ptr<ClickValidatorRecorder> recorder_ = std::make_shared<ClickValidatorRecorder>(*clock_);
    // Covers x from 10 to 110 and y from 10 to 60.
    const Rect frame_{10, 10, 100, 50};
};

struct ClickValidatorPositionCase {
    const char* name;
    Rect frame;
    bool hasTouch;
    double x;
    double y;
    bool inside;
};

TEST_F(ClickValidatorTest, PositionOutsideTheFrameIsRefusedAfterFiftyMs) {
    // The edge cases follow from origin plus size: 10 + 100 puts the right edge at 110, which is
    // inside, while 111 is not. The frame of negative size spans the same area, since 110 - 100 =
    // 10 and 60 - 50 = 10.
    const ClickValidatorPositionCase cases[] = {
        {"middle", {10, 10, 100, 50}, true, 50, 30, true},
        {"right edge", {10, 10, 100, 50}, true, 110, 30, true},
        {"top-left corner", {10, 10, 100, 50}, true, 10, 10, true},
        {"bottom edge", {10, 10, 100, 50}, true, 50, 60, true},
        {"negative size reads standardized", {110, 60, -100, -50}, true, 50, 30, true},
        {"one beyond right edge", {10, 10, 100, 50}, true, 111, 30, false},
        {"left of frame", {10, 10, 100, 50}, true, 9.5, 30, false},
        {"below frame", {10, 10, 100, 50}, true, 50, 60.5, false},
        {"no touch", {10, 10, 100, 50}, false, 0, 0, false},
        {"null frame", Rect::null(), true, 50, 30, false},
        {"zero width", {10, 10, 0, 50}, true, 10, 30, false},
        {"NaN x", {10, 10, 100, 50}, true, kClickValidatorNaN, 30, false},
        {"NaN y", {10, 10, 100, 50}, true, 50, kClickValidatorNaN, false},
        {"infinite x", {10, 10, 100, 50}, true, kClickValidatorInf, 30, false},
        {"NaN frame edge", {kClickValidatorNaN, 10, 100, 50}, true, 50, 30, false},
        {"infinite width", {10, 10, kClickValidatorInf, 50}, true, 50, 30, false},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        recorder_->heard.clear();
        // A fresh id for each case keeps the interval and frequency limits of earlier cases out of
        // the result.
        const std::string adId = "pos" + std::to_string(n++);
        auto touch = c.hasTouch ? touchAt(c.x, c.y) : nullptr;
        const std::int64_t start = nowMs();
        ClickValidator::validateClick(adId, c.frame, touch, recorder_);
        // The clock has not moved, so only a report without delay can arrive in this drain.
        MainLoop::shared().drain();
        if (c.inside) {
            ASSERT_EQ(recorder_->heard.size(), 1u);
            EXPECT_TRUE(recorder_->heard[0].valid);
            EXPECT_EQ(recorder_->heard[0].atMs, start);
        } else {
            EXPECT_TRUE(recorder_->heard.empty());
            // Stopping at 49 ms and then adding one pins the delay to exactly 50 ms.
            advanceMs(49);
            EXPECT_TRUE(recorder_->heard.empty());
            advanceMs(1);
            ASSERT_EQ(recorder_->heard.size(), 1u);
            EXPECT_FALSE(recorder_->heard[0].valid);
            EXPECT_EQ(recorder_->heard[0].reason, "点击位置无效");
        }
        // Both branches assert a size of one first, and a failed ASSERT leaves the test, so index
        // 0 exists here.
        EXPECT_EQ(recorder_->heard[0].adId, adId);
        EXPECT_EQ(recorder_->heard[0].touch, touch);
        EXPECT_TRUE(recorder_->heard[0].onMain);
        advanceMs(1000);
    }
}

// Walks one ad along a single timeline: the interval limit first, then the count per minute, then
// the moment the oldest click leaves the window.
TEST_F(ClickValidatorTest, ClicksTooFastOrTooOftenAreRefused) {
    click("freq");
    advanceMs(800);
    // At t = 800 the gap is below 1000 ms, so this click is refused and its report arrives at t =
    // 850.
    click("freq");
    advanceMs(50);
    ASSERT_EQ(recorder_->heard.size(), 2u);
    EXPECT_TRUE(recorder_->heard[0].valid);
    EXPECT_FALSE(recorder_->heard[1].valid);
    EXPECT_EQ(recorder_->heard[1].reason, "点击频率异常");

    // The refused click left the record alone: 1000 ms after the accepted one passes.
    advanceMs(150);
    click("freq");  // t = 1000
    for (int i = 0; i < 3; ++i) {
        advanceMs(1000);
        click("freq");  // t = 2000, 3000, 4000: five accepted within the minute
    }
    advanceMs(1000);
    click("freq");  // t = 5000: the sixth
    advanceMs(50);
    // Two entries from before, four accepted at t = 1000 to 4000, and the refusal of the sixth.
    ASSERT_EQ(recorder_->heard.size(), 7u);
    for (int i = 2; i < 6; ++i) EXPECT_TRUE(recorder_->heard[i].valid) << i;
    EXPECT_FALSE(recorder_->heard[6].valid);
    EXPECT_EQ(recorder_->heard[6].reason, "点击频率异常");

    // The first accepted click (t = 0) still counts at exactly one minute, no longer a moment later.
    advanceMs(60'000 - 5050);
    // At t = 60000 the window starts at 0 and holds all five accepted clicks, so this one is
    // refused.
    click("freq");
    advanceMs(1);
    // At t = 60001 the window starts at 1, the click at 0 drops out, and four remain. The refusal
    // just before did not reset the interval, so this click is accepted.
    click("freq");
    advanceMs(50);
    // The accepted one is answered at once, the refused one 50 ms after it came.
    ASSERT_EQ(recorder_->heard.size(), 9u);
    EXPECT_TRUE(recorder_->heard[7].valid);
    EXPECT_FALSE(recorder_->heard[8].valid);
    EXPECT_EQ(recorder_->heard[8].reason, "点击频率异常");
}

TEST_F(ClickValidatorTest, AdsAreKeyedByTrimmedIdAndClearedRecordsStartAfresh) {
    click(" ad-1\n");
    // Refused only if the padded id before it was trimmed to the same key.
    click("ad-1");
    click("ad-2");
    advanceMs(50);
    ASSERT_EQ(recorder_->heard.size(), 3u);
    EXPECT_EQ(recorder_->heard[0].adId, "ad-1");
    EXPECT_TRUE(recorder_->heard[0].valid);
    EXPECT_TRUE(recorder_->heard[1].valid);  // ad-2, answered at once
    EXPECT_EQ(recorder_->heard[1].adId, "ad-2");
    EXPECT_FALSE(recorder_->heard[2].valid);

    // Only 50 ms have passed since ad-1 was accepted, so the next click can pass only because its
    // record is gone.
    ClickValidator::clearClickRecord("  ad-1 ");
    click("ad-1");
    MainLoop::shared().drain();
    ASSERT_EQ(recorder_->heard.size(), 4u);
    EXPECT_TRUE(recorder_->heard[3].valid);
}

// The calls mix taps that would be refused with one that would be accepted, so silence is shown
// for both kinds of report. The wait is far longer than the 50 ms delay.
TEST_F(ClickValidatorTest, BlankIdOrMissingCallbackIsSilent) {
    ClickValidator::validateClick(" \n\t", frame_, touchAt(500, 500), recorder_);
    ClickValidator::validateClick(std::nullopt, frame_, touchAt(50, 30), recorder_);
    ClickValidator::validateClick("ad", frame_, touchAt(500, 500), nullptr);
    advanceMs(1000);
    EXPECT_TRUE(recorder_->heard.empty());
}

TEST_F(ClickValidatorTest, ShutdownSilencesInvalidClicksOnly) {
    click("shut");
    click("shut", 500, 500);
    // The refusal of the second click is still waiting out its delay here and is dropped, while
    // the acceptance of the first is still delivered.
    ReportTimingManager::shutdown();
    click("shut-2");
    click("shut-2", 500, 500);
    advanceMs(1000);
    ASSERT_EQ(recorder_->heard.size(), 2u);
    EXPECT_TRUE(recorder_->heard[0].valid);
    EXPECT_TRUE(recorder_->heard[1].valid);
    EXPECT_EQ(recorder_->heard[1].adId, "shut-2");
}

TEST_F(ClickValidatorTest, ReleasedCallbackHearsNothing) {
    // The flag is owned apart from the callback, so it can be read after the callback has been
    // destroyed.
    auto heardSomething = std::make_shared<bool>(false);
    struct Flagging : ClickValidationCallback {
        std::shared_ptr<bool> flag;
        void onValidClick(const std::string&, const std::shared_ptr<APITouchInfo>&) override { *flag = true; }
        void onInvalidClick(const std::string&, const std::shared_ptr<APITouchInfo>&, const std::string&) override {
            *flag = true;
        }
    };
    auto callback = std::make_shared<Flagging>();
    callback->flag = heardSomething;
    ClickValidator::validateClick("gone", frame_, touchAt(50, 30), callback);
    ClickValidator::validateClick("gone-2", frame_, nullptr, callback);
    // Dropped before the first drain, while one acceptance and one refusal are pending. Had either
    // closure held the callback strongly, the flag would be set.
    callback.reset();
    advanceMs(100);
    EXPECT_FALSE(*heardSomething);
}

}  // namespace
}  // namespace qor
