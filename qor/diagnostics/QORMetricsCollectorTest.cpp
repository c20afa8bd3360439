/*
 * Checks the counters through increments and snapshots. Most tests build a collector of their own,
 * so counts made elsewhere through the shared one cannot disturb them.
 */
#include "qor/diagnostics/QORMetricsCollector.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>

#include "qor/platform/runtime/Clock.h"

namespace qor {
namespace {

TEST(QORMetricsCollectorTest, StartsEnabledWithAllSeventeenCountersAtZero) {
    QORMetricsCollector collector;
    const auto snapshot = collector.snapshot();
    ASSERT_EQ(snapshot.counters.size(), 17u);
    for (auto key : allCases<QORMetricKey>()) {
        EXPECT_EQ(snapshot.valueFor(key), 0) << toString(key);
        // Round trip through the name table: a missing or doubled name would break it.
        EXPECT_EQ(fromString<QORMetricKey>(toString(key)), key);
    }
    EXPECT_TRUE(collector.isEnabled());
    EXPECT_EQ(QORMetricsSnapshot{}.valueFor(QORMetricKey::show), 0);  // absent key reads 0
    EXPECT_FALSE(fromString<QORMetricKey>("Request").has_value());
    EXPECT_EQ(toString(QORMetricKey::strategyDisabledPlacement), "strategyDisabledPlacement");
}

// Follows one counter: 1 + 2 = 3, unchanged while disabled, 4 after enabling, 3 after -1, and 0
// after -5 where plain arithmetic would give -2.
TEST(QORMetricsCollectorTest, CountsOnlyWhileEnabledAndNeverBelowZero) {
    QORMetricsCollector collector;
    collector.increment(QORMetricKey::click, 1);
    collector.increment(QORMetricKey::click, 2);
    collector.setEnabled(false);
    collector.increment(QORMetricKey::click, 1);
    EXPECT_EQ(collector.snapshot().valueFor(QORMetricKey::click), 3);

    collector.setEnabled(true);
    collector.increment(QORMetricKey::click, 1);
    EXPECT_EQ(collector.snapshot().valueFor(QORMetricKey::click), 4);
    collector.increment(QORMetricKey::click, -1);
    EXPECT_EQ(collector.snapshot().valueFor(QORMetricKey::click), 3);
    collector.increment(QORMetricKey::click, -5);
    EXPECT_EQ(collector.snapshot().valueFor(QORMetricKey::click), 0);

    collector.increment(QORMetricKey::fill, std::numeric_limits<std::int64_t>::max());
    collector.increment(QORMetricKey::fill, 1);  // saturates instead of wrapping negative
    EXPECT_EQ(collector.snapshot().valueFor(QORMetricKey::fill), std::numeric_limits<std::int64_t>::max());
}

// Gives each key a different amount, 1 for the first up to 17 for the last, so two keys sharing a
// slot or swapped slots would show up as a wrong count.
TEST(QORMetricsCollectorTest, EachKeyCountsApartFromEveryOther) {
    QORMetricsCollector collector;
    std::int64_t amount = 1;
    for (auto key : allCases<QORMetricKey>()) collector.increment(key, amount++);
    const auto snapshot = collector.snapshot();
    amount = 1;
    for (auto key : allCases<QORMetricKey>()) EXPECT_EQ(snapshot.valueFor(key), amount++) << toString(key);
}

// Only increments look at the switch, so a reset works while disabled and leaves it off. The
// zeroed counters stay in the snapshot as 17 entries instead of vanishing.
TEST(QORMetricsCollectorTest, ResetZeroesEvenWhileDisabledAndKeepsTheSwitch) {
    auto clock = std::make_shared<platform::ManualClock>();
    // The manual clock stands still, so the snapshot's time can be compared exactly.
    platform::ScopedClock scoped(clock);
    QORMetricsCollector collector;
    collector.increment(QORMetricKey::show, 1);
    collector.setEnabled(false);
    collector.reset();
    EXPECT_FALSE(collector.isEnabled());
    const auto snapshot = collector.snapshot();
    EXPECT_EQ(snapshot.counters.size(), 17u);
    EXPECT_EQ(snapshot.valueFor(QORMetricKey::show), 0);
    EXPECT_EQ(snapshot.generatedAt, clock->now());
}

TEST(QORMetricsCollectorTest, SharedIsOneInstance) {
    EXPECT_EQ(&QORMetricsCollector::shared(), &QORMetricsCollector::shared());
}

}  // namespace
}  // namespace qor
