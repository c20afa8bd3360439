/*
 * Checks the real generator by properties that hold with overwhelming probability, not by fixed
 * values: distinct vectors, an even spread of bytes and an empty result for a count of zero.
 */
#include "qor/platform/crypto/SecureRandom.h"

#include <gtest/gtest.h>

#include <array>
#include <set>

namespace qor::platform {
namespace {

TEST(SecureRandom, GivesTheRequestedCountAndNeverRepeatsAVector) {
    std::set<Bytes> seen;
    for (int i = 0; i < 64; ++i) {
        auto bytes = SecureRandom::bytes(16);
        ASSERT_TRUE(bytes.has_value());
        ASSERT_EQ(bytes->size(), 16u);
        seen.insert(*bytes);
    }
    // The set drops duplicates, so a single repeated vector would leave fewer than 64 entries.
    EXPECT_EQ(seen.size(), 64u);

    auto none = SecureRandom::bytes(0);
    ASSERT_TRUE(none.has_value());
    EXPECT_TRUE(none->empty());
}

TEST(SecureRandom, FillCoversTheWholeBufferWithMixedBytes) {
    std::array<std::uint8_t, 4096> buffer{};
    ASSERT_TRUE(SecureRandom::fill(buffer).has_value());
    std::array<int, 256> counts{};
    for (std::uint8_t b : buffer) ++counts[b];
    // 4096 uniform bytes hit every value 16 times on average; a stuck or half-filled buffer would not.
    int distinct = 0;
    for (int c : counts) distinct += c > 0 ? 1 : 0;
    EXPECT_GT(distinct, 240);
    // The buffer starts zeroed, so an untouched tail of 64 bytes or more fails here.
    EXPECT_LT(counts[0], 64) << "too many zero bytes: buffer not filled";
}

}  // namespace
}  // namespace qor::platform
