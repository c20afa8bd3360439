/*
 * Checks the deduplicator's keys, window, limits and locking against a clock that moves only when
 * a test advances it. Each test builds its own deduplicator through the fixture, so no remembered
 * key passes from one test to the next. The return value of shouldTrack is the main evidence: true
 * stores the key and false changes nothing about it.
 */
#include "qor/reporting/QORTrackingContext.h"
#include "qor/reporting/QORTrackingDeduplicator.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include "qor/platform/runtime/Clock.h"

namespace qor {
namespace {

using E = QORTrackingEvent;

QORTrackingContext context(std::string traceId, std::optional<std::string> bidId) {
    QORTrackingContext c;
    c.traceId = std::move(traceId);
    c.bidId = std::move(bidId);
    c.requestId = "req";
    c.placementId = "p";
    c.adType = "native";
    return c;
}

class QORTrackingDeduplicatorTest : public ::testing::Test {
protected:
    // The deduplicators read the time through Date::now(), which follows this clock while scoped_
    // lives, so tests cross a window without sleeping.
    std::shared_ptr<platform::ManualClock> clock_ = std::make_shared<platform::ManualClock>();
    platform::ScopedClock scoped_{clock_};

    QORTrackingDeduplicator make(double ttl, std::int64_t maxKeys) {
        return QORTrackingDeduplicator(ttl, maxKeys, [] { return platform::Date::now(); });
    }
};

TEST_F(QORTrackingDeduplicatorTest, KeysNameTraceBidAndEventWithOneKeyForBothDeepLinkOutcomes) {
    EXPECT_EQ(QORTrackingDeduplicator::key(E::show, context("t1", "b1")), "event:t1:b1:show");
    EXPECT_EQ(QORTrackingDeduplicator::key(E::playStart, context("t1", std::nullopt)), "event:t1:noBid:playStart");
    EXPECT_EQ(QORTrackingDeduplicator::key(E::deepFail, context("t1", "b1")), "deepResult:t1:b1");

    auto dedup = make(600, 1000);
    EXPECT_TRUE(dedup.shouldTrack(E::deepSuccess, context("t1", "b1")));
    // The success above already stored "deepResult:t1:b1", so the failure finds it. The click has
    // a key of its own and passes.
    EXPECT_FALSE(dedup.shouldTrack(E::deepFail, context("t1", "b1")));
    EXPECT_TRUE(dedup.shouldTrack(E::click, context("t1", "b1")));
    // Request, placement and ad type play no part; the trace id does.
    QORTrackingContext other = context("t1", std::nullopt);
    other.requestId = "another";
    other.placementId = "elsewhere";
    EXPECT_TRUE(dedup.shouldTrack(E::show, context("t1", std::nullopt)));
    EXPECT_FALSE(dedup.shouldTrack(E::show, other));
    EXPECT_TRUE(dedup.shouldTrack(E::show, context("t2", std::nullopt)));
}

TEST_F(QORTrackingDeduplicatorTest, TheWindowEdgeIsStillADuplicateAndRepeatsDoNotExtendIt) {
    auto dedup = make(600, 1000);
    EXPECT_TRUE(dedup.shouldTrack(E::show, context("t", "b")));
    clock_->advance(300);
    EXPECT_FALSE(dedup.shouldTrack(E::show, context("t", "b")));
    // The age is now 300 + 300 = 600, measured from the first call. Had the repeat at 300
    // refreshed the key, the call after the next advance would still be refused.
    clock_->advance(300);
    EXPECT_FALSE(dedup.shouldTrack(E::show, context("t", "b")));
    clock_->advance(0.001);
    EXPECT_TRUE(dedup.shouldTrack(E::show, context("t", "b")));
}

TEST_F(QORTrackingDeduplicatorTest, PerCallWindowsApplyToEveryRememberedKey) {
    auto dedup = make(600, 1000);
    EXPECT_TRUE(dedup.shouldTrack(E::show, context("t", "b")));
    clock_->advance(2);
    // Half a second counts as one: the two-second-old key has expired for this call.
    EXPECT_TRUE(dedup.shouldTrack(E::show, context("t", "b"), 0.5));
    // The key was stored again at second 2, so at second 3 its age is exactly the one-second
    // minimum and still blocks. At 3.5 the age is 1.5 and the event passes.
    clock_->advance(1);
    EXPECT_FALSE(dedup.shouldTrack(E::show, context("t", "b"), 0.5));
    clock_->advance(0.5);
    EXPECT_TRUE(dedup.shouldTrack(E::show, context("t", "b"), 0.5));
    // Back to the default window: the key stored just now is a duplicate again.
    clock_->advance(100);
    EXPECT_FALSE(dedup.shouldTrack(E::show, context("t", "b")));
}

TEST_F(QORTrackingDeduplicatorTest, LimitsAreClampedAndTheOldestKeyIsEvicted) {
    auto one = make(0, 0);
    EXPECT_EQ(one.ttl(), 1.0);
    EXPECT_EQ(one.maxKeys(), 1);
    EXPECT_TRUE(one.shouldTrack(E::show, context("a", "b")));
    // With room for one key, the click pushes the show out, so the show passes again although no
    // time has gone by.
    EXPECT_TRUE(one.shouldTrack(E::click, context("a", "b")));
    EXPECT_TRUE(one.shouldTrack(E::show, context("a", "b")));
    EXPECT_EQ(make(-5, -3).maxKeys(), 1);
    EXPECT_EQ(make(std::nan(""), 2).ttl(), 1.0);

    auto three = make(600, 3);
    // Storing "4" evicts "1". Letting "1" in again then evicts "2", which leaves "3", "4" and "1"
    // for the checks below.
    for (const char* trace : {"1", "2", "3", "4"}) EXPECT_TRUE(three.shouldTrack(E::show, context(trace, "b")));
    EXPECT_TRUE(three.shouldTrack(E::show, context("1", "b")));  // the oldest went first
    EXPECT_FALSE(three.shouldTrack(E::show, context("4", "b")));
    EXPECT_FALSE(three.shouldTrack(E::show, context("3", "b")));
}

TEST_F(QORTrackingDeduplicatorTest, ConcurrentReportsOfOneKeyLetExactlyOneThrough) {
    auto dedup = make(600, 1000);
    std::atomic<int> allowed{0};
    std::vector<std::thread> threads;
    // Eight threads make 400 calls for 50 distinct keys. The clock stands still and the limit is
    // 1000, so no key can expire or be evicted and pass twice.
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&] {
            for (int round = 0; round < 50; ++round) {
                if (dedup.shouldTrack(E::show, context("t" + std::to_string(round), "b"))) ++allowed;
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(allowed.load(), 50);
}

}  // namespace
}  // namespace qor
