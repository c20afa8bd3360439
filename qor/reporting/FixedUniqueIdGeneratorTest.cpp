/*
 * Checks both id makers: the hashed one against a hand-built MD5 input under a manual clock, the
 * random one by its length, its alphabet and its change between calls.
 */
#include "qor/reporting/FixedUniqueIdGenerator.h"

#include <gtest/gtest.h>

#include <string>

#include "qor/util/StringHashUtils.h"
#include "testing/ManualClockAt.h"

namespace qor {
namespace {

TEST(FixedUniqueIdGeneratorTest, StableIdsFollowTheMillisecondAndSimpleIdsAreUpperCaseHex) {
    testkit::ManualClockAt clock;
    const std::string id = FixedUniqueIdGenerator::generateStableEventId("a", std::nullopt, "c");
    // The absent middle part leaves two underscores in a row; the number is the manual clock's
    // starting time.
    EXPECT_EQ(id, StringHashUtils::md5("a__c_1700000000000"));
    EXPECT_EQ(FixedUniqueIdGenerator::generateStableEventId("a", std::nullopt, "c"), id);
    clock.advanceMillis(1);
    EXPECT_NE(FixedUniqueIdGenerator::generateStableEventId("a", std::nullopt, "c"), id);

    const std::string simple = FixedUniqueIdGenerator::generateSimpleId();
    EXPECT_EQ(simple.size(), 32u);
    EXPECT_EQ(simple.find_first_not_of("0123456789ABCDEF"), std::string::npos);
    EXPECT_NE(FixedUniqueIdGenerator::generateSimpleId(), simple);
}

}  // namespace
}  // namespace qor
