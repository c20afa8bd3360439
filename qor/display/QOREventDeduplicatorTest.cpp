/*
 * Checks that a pair of session and event passes once until a reset, first in sequence and then
 * with threads racing for the same keys.
 */
#include "qor/display/QOREventDeduplicator.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace qor {
namespace {

TEST(QOREventDeduplicatorTest, EachSessionEventPassesOnceUntilReset) {
    QOREventDeduplicator dedup;
    EXPECT_TRUE(dedup.markIfFirst("S1", QORDisplayEventType::exposure));
    EXPECT_FALSE(dedup.markIfFirst("S1", QORDisplayEventType::exposure));
    EXPECT_TRUE(dedup.markIfFirst("S1", QORDisplayEventType::close)) << "another event of the same session";
    EXPECT_TRUE(dedup.markIfFirst("S2", QORDisplayEventType::exposure)) << "the same event of another session";
    // Keys join the parts with '#': a session id that ends like another key must not collide with it.
    EXPECT_TRUE(dedup.markIfFirst("S1#exposure", QORDisplayEventType::close));
    dedup.reset();
    EXPECT_TRUE(dedup.markIfFirst("S1", QORDisplayEventType::exposure));
}

TEST(QOREventDeduplicatorTest, ConcurrentCallersLetExactlyOneThrough) {
    QOREventDeduplicator dedup;
    std::atomic<int> passed = 0;
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&] {
            // All eight threads walk the same 200 session ids, so 1600 calls compete for 200 keys.
            // If the check and the insert were separate steps, two threads could both pass and
            // push the count above 200.
            for (int round = 0; round < 200; ++round) {
                if (dedup.markIfFirst("S" + std::to_string(round), QORDisplayEventType::close)) ++passed;
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(passed.load(), 200);
}

}  // namespace
}  // namespace qor
