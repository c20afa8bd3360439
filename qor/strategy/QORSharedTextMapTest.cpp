/*
 * Checks that copies of a shared map behave as separate values: a write through one must not show
 * in another, and equality follows the entries, not how they came to be held.
 */
#include "qor/strategy/QORSharedTextMap.h"

#include <gtest/gtest.h>

namespace qor {
namespace {

TEST(QORSharedTextMapTest, ACopyThatChangesLeavesTheOriginalAsItWas) {
    const QORSharedTextMap original{{"adType", "apiContext"}, {"size", "request"}};
    // Nothing is written yet, so this copy starts out on the original's entries, and the first
    // operator[] below has to part them.
    QORSharedTextMap changed = original;
    changed["size"] = "placement";
    changed["bidfloor"] = "none";
    // The parentheses keep the commas inside the braces from being taken for macro arguments.
    EXPECT_EQ(original, (QORSharedTextMap::Map{{"adType", "apiContext"}, {"size", "request"}}));
    EXPECT_EQ(changed, (QORSharedTextMap::Map{{"adType", "apiContext"}, {"bidfloor", "none"}, {"size", "placement"}}));

    QORSharedTextMap cleared = original;
    cleared.clear();
    EXPECT_TRUE(cleared.empty());
    EXPECT_EQ(original.size(), 2u);
    EXPECT_EQ(original.at("adType"), "apiContext");
}

TEST(QORSharedTextMapTest, EqualEntriesAreEqualWhereverTheyAreHeld) {
    const QORSharedTextMap made{{"a", "1"}};
    const QORSharedTextMap shared(SharedValue<QORSharedTextMap::Map>(QORSharedTextMap::Map{{"a", "1"}}));
    EXPECT_EQ(made, shared);
    EXPECT_EQ(QORSharedTextMap{}, QORSharedTextMap(QORSharedTextMap::Map{}));
    EXPECT_EQ(QORSharedTextMap(SharedValue<QORSharedTextMap::Map>()), QORSharedTextMap{});
    EXPECT_FALSE(made == QORSharedTextMap{});
    EXPECT_FALSE(made == (QORSharedTextMap{{"a", "2"}}));
    EXPECT_TRUE(QORSharedTextMap{}.find("a") == QORSharedTextMap{}.end());
    EXPECT_THROW((void)QORSharedTextMap{}.at("a"), std::out_of_range);
}

}  // namespace
}  // namespace qor
