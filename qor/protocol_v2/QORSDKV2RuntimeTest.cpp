#include "qor/protocol_v2/QORSDKV2Runtime.h"

#include <gtest/gtest.h>

#include <limits>

#include "qor/platform/runtime/Clock.h"

namespace qor {
namespace {

class QORSDKV2RuntimeTest : public ::testing::Test {
protected:
    static constexpr std::int64_t kNow = 1'700'000'000'000;
    std::shared_ptr<platform::ManualClock> clock =
        std::make_shared<platform::ManualClock>(platform::Date::fromSecondsSince1970(1'700'000'000.0));
    platform::ScopedClock scopedClock{clock};
    QORSDKV2Runtime runtime;

    static QORSDKV2Session session(std::int64_t expiresAt, std::string token = "tok") {
        QORSDKV2Session s;
        s.accessToken = std::move(token);
        s.expiresAtMilliseconds = expiresAt;
        s.configVersion = "c1";
        return s;
    }
    static QORSDKV2ConfigSnapshot snapshot(std::int64_t expiresAt) {
        QORSDKV2ConfigSnapshot s;
        s.version = "v1";
        s.cacheTTLSeconds = 60;
        s.expiresAtMilliseconds = expiresAt;
        return s;
    }
};

TEST_F(QORSDKV2RuntimeTest, SessionNeedsMoreThanThirtySecondsLeft) {
    struct Case {
        std::int64_t expiresAt;
        std::string token;
        bool usable;
    };
    const std::vector<Case> cases = {
        {kNow + 30'000, "tok", false},
        {kNow + 30'001, "tok", true},
        {kNow + 30'001, "", false},
        {kNow - 1, "tok", false},
        {std::numeric_limits<std::int64_t>::max(), "tok", true},
        {std::numeric_limits<std::int64_t>::min(), "tok", false},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(
            runtime.store(session(c.expiresAt, c.token), snapshot(kNow + 1), runtime.currentGeneration(), false));
        EXPECT_EQ(runtime.currentSession().has_value(), c.usable) << c.expiresAt;
        EXPECT_EQ(runtime.hasUsableState(runtime.currentGeneration()), c.usable) << c.expiresAt;
    }
    // A clock beyond the 64-bit millisecond range either way must not overflow the comparison either.
    ASSERT_TRUE(runtime.store(session(std::numeric_limits<std::int64_t>::max()), snapshot(kNow + 1),
                              runtime.currentGeneration(), false));
    clock->setWallTime(platform::Date::fromSecondsSince1970(9.3e15));
    EXPECT_FALSE(runtime.currentSession());
    clock->setWallTime(platform::Date::fromSecondsSince1970(-9.3e15));
    EXPECT_TRUE(runtime.currentSession());
}

TEST_F(QORSDKV2RuntimeTest, SnapshotIsUsableUntilItsExpiry) {
    const std::uint64_t g = runtime.currentGeneration();
    ASSERT_TRUE(runtime.store(session(kNow + 60'000), snapshot(kNow), g, false));
    EXPECT_FALSE(runtime.currentConfigSnapshot());
    EXPECT_FALSE(runtime.hasUsableState(g));
    ASSERT_TRUE(runtime.store(session(kNow + 60'000), snapshot(kNow + 1), g, false));
    EXPECT_EQ(runtime.currentConfigSnapshot(), snapshot(kNow + 1));
    EXPECT_TRUE(runtime.hasUsableState(g));
    EXPECT_FALSE(runtime.hasUsableState(g + 1));
    clock->advance(0.001);
    EXPECT_FALSE(runtime.currentConfigSnapshot());
    EXPECT_TRUE(runtime.currentSession());
    EXPECT_FALSE(runtime.hasUsableState(g));
}

TEST_F(QORSDKV2RuntimeTest, ValidSessionWithoutSnapshotIsNotUsableState) {
    QORSDKV2Runtime fresh;
    EXPECT_FALSE(fresh.hasUsableState(0));
    EXPECT_FALSE(fresh.currentSession());
    EXPECT_FALSE(fresh.currentConfigSnapshot());
}

TEST_F(QORSDKV2RuntimeTest, GenerationsRefuseStaleWrites) {
    const std::uint64_t g = runtime.currentGeneration();
    ASSERT_TRUE(runtime.store(session(kNow + 60'000), snapshot(kNow + 60'000), g, false));
    runtime.reset();
    EXPECT_EQ(runtime.currentGeneration(), g + 1);
    EXPECT_FALSE(runtime.currentSession());
    EXPECT_FALSE(runtime.currentConfigSnapshot());

    // A store begun under the old generation is refused and leaves the runtime empty.
    EXPECT_FALSE(runtime.store(session(kNow + 60'000), snapshot(kNow + 60'000), g, false));
    EXPECT_FALSE(runtime.currentSession());
    // An invalidation of the old generation changes nothing and does not advance it again.
    EXPECT_FALSE(runtime.invalidate(g, false));
    EXPECT_EQ(runtime.currentGeneration(), g + 1);
    EXPECT_TRUE(runtime.invalidate(g + 1, false));
    EXPECT_EQ(runtime.currentGeneration(), g + 2);
    EXPECT_TRUE(runtime.invalidate(g, true));
    EXPECT_EQ(runtime.currentGeneration(), g + 3);
    // A forced store ignores the generation and does not move it.
    EXPECT_TRUE(runtime.store(session(kNow + 60'000), snapshot(kNow + 60'000), 999, true));
    EXPECT_EQ(runtime.currentGeneration(), g + 3);
    EXPECT_TRUE(runtime.hasUsableState(g + 3));
}

TEST_F(QORSDKV2RuntimeTest, SharedInstanceIsOne) { EXPECT_EQ(&QORSDKV2Runtime::shared(), &QORSDKV2Runtime::shared()); }

}  // namespace
}  // namespace qor
