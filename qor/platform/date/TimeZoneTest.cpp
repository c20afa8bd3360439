/*
 * Tests zone offsets, names and the scoped override. Two instants half a year apart show whether
 * daylight saving is included, in both hemispheres. The override test changes process-wide state
 * through guards and checks that each level is restored.
 */
#include "qor/platform/date/TimeZone.h"

#include <gtest/gtest.h>

namespace qor::platform {
namespace {

const Date kJanuary = Date::fromSecondsSince1970(1704067200.0);  // 2024-01-01T00:00:00Z
const Date kJuly = Date::fromSecondsSince1970(1719792000.0);     // 2024-07-01T00:00:00Z

TEST(TimeZoneTest, OffsetsIncludeDaylightSaving) {
    struct Case {
        const char* id;
        int january, july;
    };
    // New York gains an hour in July. Adelaide lies in the southern hemisphere, so its larger
    // offset falls in January: 34200 + 3600 = 37800.
    const Case cases[] = {
        {"Asia/Shanghai", 28800, 28800},
        {"America/New_York", -18000, -14400},
        {"Asia/Kolkata", 19800, 19800},
        {"Australia/Adelaide", 37800, 34200},
        {"UTC", 0, 0},
    };
    for (const Case& c : cases) {
        const auto zone = TimeZone::named(c.id);
        // Stops before the optional is read if the zone data lacks the id.
        ASSERT_TRUE(zone) << c.id;
        EXPECT_EQ(zone->identifier(), c.id);
        EXPECT_EQ(zone->offsetSeconds(kJanuary), c.january) << c.id;
        EXPECT_EQ(zone->offsetSeconds(kJuly), c.july) << c.id;
    }
    EXPECT_FALSE(TimeZone::named("Mars/Olympus_Mons"));
    EXPECT_FALSE(TimeZone::named(""));
}

TEST(TimeZoneTest, FixedOffsets) {
    EXPECT_EQ(TimeZone::fixed(19800).identifier(), "GMT+0530");
    // 12600 seconds are 3 h 30 min, and the sign appears once, in front of the hours.
    EXPECT_EQ(TimeZone::fixed(-12600).identifier(), "GMT-0330");
    EXPECT_EQ(TimeZone::fixed(-12600).offsetSeconds(kJuly), -12600);
    EXPECT_EQ(TimeZone::utc().offsetSeconds(kJuly), 0);
}

TEST(TimeZoneTest, ScopedOverrideNestsAndRestores) {
    const TimeZone before = TimeZone::current();
    {
        const ScopedTimeZone outer(*TimeZone::named("Asia/Shanghai"));
        EXPECT_EQ(TimeZone::current().identifier(), "Asia/Shanghai");
        {
            // This guard remembers the Shanghai override, so its end brings back 28800 and not the
            // system zone.
            const ScopedTimeZone inner(TimeZone::fixed(-18000));
            EXPECT_EQ(TimeZone::current().offsetSeconds(kJanuary), -18000);
        }
        EXPECT_EQ(TimeZone::current().offsetSeconds(kJanuary), 28800);
    }
    EXPECT_EQ(TimeZone::current(), before);
    // Holds only if no override was set before this test, since before came from current().
    EXPECT_EQ(before, TimeZone::system());
}

}  // namespace
}  // namespace qor::platform
