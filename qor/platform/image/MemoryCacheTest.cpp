#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "qor/platform/image/MemoryCache.h"

namespace qor::platform::image {
namespace {

using Cache = MemoryCache<std::string, int>;

std::vector<std::string> present(Cache& cache, const std::vector<std::string>& keys) {
    std::vector<std::string> found;
    for (const auto& k : keys) {
        if (cache.object(k)) found.push_back(k);
    }
    return found;
}

TEST(MemoryCacheTest, CountLimitEvictsTheLeastRecentlyUsed) {
    Cache cache(2, 0);
    cache.setObject("a", 1);
    cache.setObject("b", 2);
    EXPECT_EQ(cache.object("a"), 1);  // a is now more recent than b
    cache.setObject("c", 3);
    EXPECT_EQ(cache.count(), 2u);
    EXPECT_FALSE(cache.object("b").has_value());
    EXPECT_EQ(cache.object("a"), 1);
    EXPECT_EQ(cache.object("c"), 3);

    // Replacing a value keeps one entry per key.
    cache.setObject("c", 30);
    EXPECT_EQ(cache.count(), 2u);
    EXPECT_EQ(cache.object("c"), 30);
}

TEST(MemoryCacheTest, CostLimitEvictsUntilTheTotalFits) {
    Cache cache(0, 100);
    cache.setObject("a", 1, 40);
    cache.setObject("b", 2, 40);
    cache.setObject("c", 3, 40);  // 120 > 100: a goes
    EXPECT_EQ(present(cache, {"a", "b", "c"}), (std::vector<std::string>{"b", "c"}));
    EXPECT_EQ(cache.totalCost(), 80u);

    cache.object("b");
    cache.setObject("d", 4, 50);  // 130: c is the oldest now, then 90 fits
    EXPECT_EQ(present(cache, {"b", "c", "d"}), (std::vector<std::string>{"b", "d"}));
    EXPECT_EQ(cache.totalCost(), 90u);

    cache.setObject("d", 5, 10);  // a new cost for the same key replaces the old one
    EXPECT_EQ(cache.totalCost(), 50u);

    // An entry that alone exceeds the limit is not kept and pushes nothing out.
    cache.setObject("huge", 6, 101);
    EXPECT_FALSE(cache.object("huge").has_value());
    EXPECT_EQ(present(cache, {"b", "d"}), (std::vector<std::string>{"b", "d"}));
    EXPECT_EQ(cache.totalCost(), 50u);
}

TEST(MemoryCacheTest, AValueThatGrowsInPlaceStaysWithinTheCostLimit) {
    Cache cache(0, 100);
    cache.setObject("a", 1, 30);
    cache.setObject("b", 2, 30);
    cache.setObject("c", 3, 30);
    // a grows and becomes the most recent: b, now the oldest, makes room.
    EXPECT_TRUE(cache.changeObject("a", [](int& value) {
        value = 10;
        return std::size_t{20};
    }));
    EXPECT_EQ(present(cache, {"a", "b", "c"}), (std::vector<std::string>{"a", "c"}));
    EXPECT_EQ(cache.object("a"), 10);
    EXPECT_EQ(cache.totalCost(), 80u);
    // Removal frees what the entry grew by too.
    cache.removeObject("a");
    EXPECT_EQ(cache.totalCost(), 30u);

    bool called = false;
    EXPECT_FALSE(cache.changeObject("a", [&](int&) {
        called = true;
        return std::size_t{0};
    }));
    EXPECT_FALSE(called);
    // An entry that outgrows the limit on its own leaves.
    EXPECT_TRUE(cache.changeObject("c", [](int&) { return std::size_t{71}; }));
    EXPECT_EQ(cache.count(), 0u);
    EXPECT_EQ(cache.totalCost(), 0u);
}

TEST(MemoryCacheTest, LoweringALimitEvictsAtOnceAndRemovalFreesCost) {
    Cache cache;
    for (int i = 0; i < 5; ++i) cache.setObject(std::to_string(i), i, 10);
    EXPECT_EQ(cache.count(), 5u);  // no limits
    cache.setCountLimit(3);
    EXPECT_EQ(present(cache, {"0", "1", "2", "3", "4"}), (std::vector<std::string>{"2", "3", "4"}));
    cache.setTotalCostLimit(15);
    EXPECT_EQ(present(cache, {"2", "3", "4"}), (std::vector<std::string>{"4"}));

    cache.removeObject("4");
    cache.removeObject("missing");
    EXPECT_EQ(cache.count(), 0u);
    EXPECT_EQ(cache.totalCost(), 0u);

    cache.setObject("x", 1, 5);
    cache.removeAllObjects();
    EXPECT_FALSE(cache.object("x").has_value());
    EXPECT_EQ(cache.totalCost(), 0u);
}

// A value whose destructor reads the cache: that deadlocks if values are released under the cache's lock.
struct Reentrant {
    MemoryCache<int, std::shared_ptr<Reentrant>>* cache = nullptr;
    std::atomic<int>* released = nullptr;
    ~Reentrant() {
        if (cache) static_cast<void>(cache->count());
        if (released) ++*released;
    }
};

TEST(MemoryCacheTest, ValuesAreReleasedOutsideTheLock) {
    // Declared before the cache: the cache's destructor releases what it still holds.
    std::atomic<int> released = 0;
    MemoryCache<int, std::shared_ptr<Reentrant>> cache(1, 0);
    const auto make = [&] {
        auto v = std::make_shared<Reentrant>();
        v->cache = &cache;
        v->released = &released;
        return v;
    };
    cache.setObject(1, make());
    cache.setObject(2, make());  // evicts 1
    EXPECT_EQ(released, 1);
    cache.setObject(2, make());  // replaces 2
    EXPECT_EQ(released, 2);
    cache.removeObject(2);
    EXPECT_EQ(released, 3);
    cache.setObject(3, make());
    cache.removeAllObjects();
    EXPECT_EQ(released, 4);
    cache.setObject(4, make());
    cache.setCountLimit(0);
    cache.setTotalCostLimit(1);
    cache.setObject(5, make(), 2);  // too costly to keep
    EXPECT_EQ(released, 5);
}

TEST(MemoryCacheTest, ConcurrentUseKeepsTheLimits) {
    MemoryCache<int, std::shared_ptr<std::vector<int>>> cache(16, 1000);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&cache, t] {
            for (int i = 0; i < 2000; ++i) {
                const int key = (i * 7 + t) % 40;
                if (i % 3 == 0) {
                    cache.setObject(key, std::make_shared<std::vector<int>>(static_cast<std::size_t>(key), t),
                                    static_cast<std::size_t>(key * 5));
                } else if (auto hit = cache.object(key)) {
                    EXPECT_EQ((*hit)->size(), static_cast<std::size_t>(key));
                }
                if (i % 500 == 0) cache.removeObject(key);
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_LE(cache.count(), 16u);
    EXPECT_LE(cache.totalCost(), 1000u);
    std::size_t cost = 0;
    for (int key = 0; key < 40; ++key) {
        if (cache.object(key)) cost += static_cast<std::size_t>(key * 5);
    }
    EXPECT_EQ(cost, cache.totalCost());
}

}  // namespace
}  // namespace qor::platform::image
