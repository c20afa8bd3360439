/*
 * Checks the sole-owner pointer by counting destructions. Each tracked object increments a counter
 * that the test keeps, so the count shows whether leaving scope, moving, resetting or releasing
 * destroyed it. The counters are declared before the owners, because the objects hold references
 * to them and must go first.
 */
#include "qor/platform/Owned.h"

#include <gtest/gtest.h>

#include <memory>
#include <utility>

namespace qor::platform {
namespace {

// Counts its own destructions into a counter the test keeps.
struct Tracked {
    explicit Tracked(int& destroyed, int tag = 0) : destroyed(destroyed), tag(tag) {}
    ~Tracked() { ++destroyed; }
    int& destroyed;
    int tag;
};

TEST(OwnedTest, DestroysWhatItHoldsOnceWhenItGoesAway) {
    int destroyed = 0;
    {
        Owned<Tracked> held = std::make_unique<Tracked>(destroyed, 7);
        ASSERT_TRUE(held);
        EXPECT_EQ(held->tag, 7);
        EXPECT_EQ((*held).tag, 7);
        EXPECT_EQ(destroyed, 0);
    }
    EXPECT_EQ(destroyed, 1);
}

TEST(OwnedTest, MovesHandOverTheObjectAndAnAssignmentDestroysTheOldOne) {
    int first = 0;
    int second = 0;
    Owned<Tracked> a = std::make_unique<Tracked>(first, 1);
    Tracked* const object = a.get();

    Owned<Tracked> b(std::move(a));
    EXPECT_FALSE(a);  // NOLINT(bugprone-use-after-move): a moved-from owner is empty
    EXPECT_TRUE(a == nullptr);
    EXPECT_EQ(b.get(), object);
    EXPECT_EQ(first, 0);

    Owned<Tracked> c = std::make_unique<Tracked>(second, 2);
    // The source gives up its pointer before the target deletes its old object, so the tag 2
    // object dies and the tag 1 object just changes hands.
    c = std::move(b);
    EXPECT_EQ(second, 1) << "the object c held before is destroyed";
    EXPECT_EQ(first, 0) << "the one it takes over lives on";
    EXPECT_EQ(c.get(), object);

    Owned<Tracked>& same = c;
    // The assignment compares addresses and skips the reset, so the counter stays at 0.
    c = std::move(same);
    EXPECT_EQ(c.get(), object) << "a move onto itself keeps the object";
    EXPECT_EQ(first, 0);
}

TEST(OwnedTest, ResetAndReleaseEndOwnership) {
    int destroyed = 0;
    Owned<Tracked> held = std::make_unique<Tracked>(destroyed);
    // Both objects share one counter: this replacement brings it to 1, and the second object adds
    // its own count when `taken` is reset below.
    held.reset(new Tracked(destroyed));  // NOLINT(cppcoreguidelines-owning-memory)
    EXPECT_EQ(destroyed, 1);

    std::unique_ptr<Tracked> taken(held.release());
    EXPECT_FALSE(held);
    EXPECT_EQ(destroyed, 1);
    held.reset();
    EXPECT_EQ(destroyed, 1) << "an empty owner has nothing to destroy";
    taken.reset();
    EXPECT_EQ(destroyed, 2);

    Owned<Tracked> empty = nullptr;
    EXPECT_EQ(empty.get(), nullptr);
}

}  // namespace
}  // namespace qor::platform
