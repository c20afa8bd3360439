/*
 * Checks the log levels' raw values and labels, the name round trip of two more enums, and the
 * equality of log metadata. The tests share no state and can run in any order. The numbers of ad
 * types and trace stages are literals, so adding a case to either enum fails here until the number
 * is changed.
 */
#include "qor/base/QORLogLevel.h"

#include <gtest/gtest.h>

#include "qor/base/QORAdType.h"
#include "qor/diagnostics/QORAdTraceStage.h"
#include "qor/diagnostics/QORLogMetadata.h"

namespace qor {
namespace {

TEST(QORLogLevelTest, RawValuesLabelsAndAlias) {
    const char* labels[] = {"VERBOSE", "DEBUG", "INFO", "WARNING", "ERROR"};
    for (int raw = 0; raw < 5; ++raw) {
        const auto level = qorLogLevelFromRawValue(raw);
        ASSERT_TRUE(level.has_value());
        // Ties the order of allCases to the raw values: position 3 must hold warning.
        EXPECT_EQ(*level, allCases<QORLogLevel>()[static_cast<std::size_t>(raw)]);
        EXPECT_EQ(rawValue(*level), raw);
        EXPECT_EQ(label(*level), labels[raw]);
    }
    // The neighbours of the range 0 to 4 give no level; they are not clamped to the nearest one.
    EXPECT_FALSE(qorLogLevelFromRawValue(-1).has_value());
    EXPECT_FALSE(qorLogLevelFromRawValue(5).has_value());
    EXPECT_EQ(QORLogLevel::warn, QORLogLevel::warning);
    EXPECT_LT(rawValue(QORLogLevel::info), rawValue(QORLogLevel::warning));
}

TEST(QORLogLevelTest, AdTypeAndTraceStageNamesRoundTrip) {
    EXPECT_EQ(allCases<QORAdType>().size(), 10u);
    for (auto type : allCases<QORAdType>()) EXPECT_EQ(fromString<QORAdType>(toString(type)), type);
    EXPECT_EQ(toString(QORAdType::fullScreenVideo), "fullScreenVideo");
    EXPECT_FALSE(fromString<QORAdType>("Splash").has_value());

    EXPECT_EQ(allCases<QORAdTraceStage>().size(), 14u);
    for (auto stage : allCases<QORAdTraceStage>()) EXPECT_EQ(fromString<QORAdTraceStage>(toString(stage)), stage);
    EXPECT_EQ(toString(QORAdTraceStage::ctaClick), "ctaClick");
    EXPECT_FALSE(fromString<QORAdTraceStage>("requeststart").has_value());
}

TEST(QORLogLevelTest, MetadataEqualityTreatsAbsentAsDistinctFromEmpty) {
    QORLogMetadata a;
    QORLogMetadata b;
    EXPECT_EQ(a, b);
    b.traceId = "";
    EXPECT_NE(a, b);
    a.traceId = "";
    // Both trace ids are empty by now, so the stage alone makes the records differ.
    a.stage = QORAdTraceStage::click;
    EXPECT_NE(a, b);
}

}  // namespace
}  // namespace qor
