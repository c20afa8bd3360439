/*
 * Checks the bidding result on its own first, with its derived fields, price choice and extras,
 * and then the manager that produces it. The manager tests cover pool keys, which ads can win, and
 * what remains in a pool afterwards. To hit the moment between claiming ads and settling the
 * claim, a special clock runs a hook when the bidding reads the time, which makes the overlap
 * repeatable on a single thread. The last two tests use real threads and count winners and
 * remaining ads.
 */
#include "qor/bidding/BiddingManager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <latch>
#include <limits>
#include <optional>
#include <thread>
#include <vector>

#include "qor/bidding/AdInfo.h"
#include "qor/bidding/BiddingResult.h"
#include "testing/BiddingFixtures.h"

namespace qor {
namespace {

using platform::JsonObject;
using platform::JsonOpaque;
using platform::JsonValue;
using testkit::BiddingFixtures::kNaN;
using testkit::BiddingFixtures::ManualClockAt;
using testkit::BiddingFixtures::pricedAd;
using testkit::BiddingFixtures::supplier;

// Goes through the constructors and checks which fields each one fills in by itself.
TEST(BiddingResultTest, InitializersDeriveValidityIdsAndExtras) {
    ManualClockAt clock;
    auto ad = pricedAd("ad-1", "KS", 80);
    const BiddingResult won(ad, "r", 80, 1234);
    EXPECT_TRUE(won.valid);
    EXPECT_EQ(won.adId, "ad-1");
    EXPECT_EQ(won.platformCode, "KS");
    // The timestamp comes from the clock, while the 1234 passed in is the bidding time and is
    // found among the extras.
    EXPECT_EQ(won.timestamp, ManualClockAt::kStartMillis);
    EXPECT_EQ(won.getExtraData("winnerAd"), JsonValue(JsonOpaque(ad)));
    EXPECT_EQ(won.getExtraData("biddingTime"), JsonValue(1234));

    // Without a request id or an ad these fields stay unset, the bidding time is taken from the
    // clock, and no "winnerAd" extra is written.
    const BiddingResult none(nullptr, 0);
    EXPECT_EQ(none.requestId, std::nullopt);
    EXPECT_FALSE(none.valid);
    EXPECT_EQ(none.platformCode, std::nullopt);
    EXPECT_EQ(none.biddingTime, ManualClockAt::kStartMillis);
    EXPECT_FALSE(none.getExtraData("winnerAd"));
    // A price of 5 is enough for validity even without an ad, while the price of 0 above is not.
    EXPECT_TRUE(BiddingResult(nullptr, 5).valid);

    auto gdt = supplier("GDT");
    gdt->setBiddingRequestId("req-9");
    gdt->setPrice(42.7);
    const BiddingResult fromSupplier(gdt);
    EXPECT_EQ(fromSupplier.requestId, "req-9");
    // The supplier's 42.7 arrives as 42: this constructor cuts the fraction off before storing the
    // price.
    EXPECT_EQ(fromSupplier.winningPrice, 42);
    EXPECT_EQ(fromSupplier.platformCode, "GDT");
    EXPECT_EQ(fromSupplier.supplier, gdt);
    EXPECT_TRUE(fromSupplier.valid);
}

// Each row sets the three prices and gives the expected final price and plain price.
TEST(BiddingResultTest, FinalPricePrefersOwnerThenStrategyThenWinningPrice) {
    struct Case {
        std::int64_t owner;
        std::int64_t strategy;
        double winning;
        std::int64_t finalPrice;
        std::int64_t price;
    };
    // A positive owner price of 7 beats the strategy's 30, and 30 beats 99.9. Zero and negative
    // values are passed over, so -1 and -2 fall through to the winning price. That is cut towards
    // zero (-3.5 gives -3), NaN gives 0, and 1e300 stops at the largest 64-bit value.
    const Case cases[] = {
        {0, 30, 99.9, 30, 99},
        {0, 0, 99.9, 99, 99},
        {7, 30, 99.9, 7, 99},
        {-1, -2, -3.5, -3, -3},
        {0, 0, kNaN, 0, 0},
        {0, 0, 1e300, std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::max()},
    };
    for (const Case& c : cases) {
        BiddingResult result(nullptr, std::nullopt, c.winning, 0);
        result.adOwnerPrice = c.owner;
        result.strategyPrice = c.strategy;
        EXPECT_EQ(result.getFinalPrice(), c.finalPrice) << c.owner << "/" << c.strategy << "/" << c.winning;
        // The getter returns the final price and not the field of the same name: in the first row
        // it gives 30 although the field holds 99.9.
        EXPECT_EQ(result.getWinningPrice(), static_cast<double>(c.finalPrice));
        // This one ignores owner and strategy and gives the whole part of the winning price.
        EXPECT_EQ(result.getPrice(), c.price);
    }
}

// The winner is held both in a field and among the extras. The steps below change one side and
// check what happens to the other.
TEST(BiddingResultTest, WinnerAdAndExtrasStayInStep) {
    auto ad = pricedAd("ad-1", "YLH", 10);
    BiddingResult result(nullptr, "r", 0, 0);
    EXPECT_FALSE(result.valid);
    result.setWinnerAd(ad);
    // Setting an ad makes the result valid even though its price is still 0.
    EXPECT_TRUE(result.valid);
    EXPECT_EQ(result.platformCode, "YLH");
    result.setWinnerAd(nullptr);
    EXPECT_EQ(result.winnerAd, nullptr);
    EXPECT_FALSE(result.getExtraData("winnerAd"));
    // Taking the winner away clears the field and the extra, but id, platform and validity keep
    // what the ad had set.
    EXPECT_EQ(result.adId, "ad-1");
    EXPECT_EQ(result.platformCode, "YLH");
    EXPECT_TRUE(result.valid);

    // A winner kept only among the extras still counts, also for the exposure command.
    result.putExtraData("winnerAd", JsonValue(JsonOpaque(ad)));
    EXPECT_EQ(result.getWinnerAd(), ad);
    EXPECT_TRUE(BiddingManager().triggerExposureCommand(std::make_shared<BiddingResult>(result)));
    // An extra of the wrong kind is not taken for an ad, and the field was cleared above, so no
    // winner is left.
    result.putExtraData("winnerAd", JsonValue("not an ad"));
    EXPECT_EQ(result.getWinnerAd(), nullptr);

    auto other = pricedAd("ad-2", "CSJ", 10);
    // Replacing the extras with an object that holds an ad also updates the field, and the bidding
    // time of 77 is read from the extras.
    result.setExtraData(JsonObject{{"winnerAd", JsonOpaque(other)}, {"biddingTime", 77}});
    EXPECT_EQ(result.winnerAd, other);
    EXPECT_EQ(result.getBiddingTime(), 77);
    // This object names neither key: the ad field keeps its value, and the bidding time falls back
    // to the field.
    result.setExtraData(JsonObject{{"k", 1}});
    EXPECT_EQ(result.winnerAd, other);
    EXPECT_EQ(result.getBiddingTime(), result.biddingTime);

    // A value that is no object is stored under "data" beside the existing extras, so "k"
    // survives.
    result.setExtraData(std::optional<JsonValue>("text"));
    EXPECT_EQ(result.getExtraData("data"), JsonValue("text"));
    EXPECT_EQ(result.getExtraData("k"), JsonValue(1));
    // An empty optional removes "data" again.
    result.setExtraData(std::optional<JsonValue>());
    EXPECT_FALSE(result.getExtraData("data"));
    // An object wrapped in the optional replaces all extras, so "k" is gone and one key remains.
    result.setExtraData(std::optional<JsonValue>(JsonValue(JsonObject{{"only", true}})));
    EXPECT_EQ(result.getExtraDataKeys(), std::vector<std::string>{"only"});
    result.putExtraData("only", std::nullopt);
    EXPECT_FALSE(result.hasExtraData());

    result.setBiddingTime(555);
    EXPECT_EQ(result.biddingTime, 555);
    EXPECT_EQ(result.getBiddingTime(), 555);
    // 1.5 is no whole number, so the getter passes over the extra and uses the field's 555.
    result.putExtraData("biddingTime", JsonValue(1.5));
    EXPECT_EQ(result.getBiddingTime(), 555);
}

// Checks the text form with and without its optional parts, and that the platform follows the
// supplier.
TEST(BiddingResultTest, SupplierSetsThePlatformAndTextFormTruncatesThePrice) {
    BiddingResult result(nullptr, "r", 12.7, 0);
    EXPECT_EQ(result.toString(),
              "BiddingResult{platform='unknown', price=12, requestId='r', isValid=true, responseTime=0}");
    result.setSupplier(supplier("KS"));
    EXPECT_EQ(result.platformCode, "KS");
    // A null supplier clears the platform instead of leaving "KS" behind, so the text form shows
    // 'unknown' again.
    result.setSupplier(nullptr);
    EXPECT_EQ(result.platformCode, std::nullopt);
    result.requestId.reset();
    result.setInvalid();
    result.responseTime = 35;
    EXPECT_EQ(result.description(),
              "BiddingResult{platform='unknown', price=12, requestId='', isValid=false, responseTime=35}");
    EXPECT_FALSE(result.hasAdData());
    // Even an empty object counts as ad data; what matters is that one was set.
    result.setAdData(JsonObject{});
    EXPECT_TRUE(result.hasAdData());
}

// Spellings of an id that differ in surrounding blanks reach the same pool, and missing ids or
// null ads change nothing.
TEST(BiddingManagerTest, PoolKeysAreTrimmedAndBlankIdsDoNothing) {
    BiddingManager manager;
    manager.addToBiddingPool(" r1\n", pricedAd("a", "s", 1));
    EXPECT_EQ(manager.getBiddingPoolSize("r1"), 1u);
    manager.addToBiddingPool("   ", pricedAd("b", "s", 1));
    manager.addToBiddingPool(std::nullopt, pricedAd("b", "s", 1));
    manager.addToBiddingPool("r1", nullptr);
    EXPECT_EQ(manager.getBiddingPoolSize("r1"), 1u);
    EXPECT_EQ(manager.getBiddingPoolSize("   "), 0u);
    EXPECT_EQ(manager.executeBidding(std::nullopt), nullptr);
    EXPECT_EQ(manager.executeBidding(""), nullptr);
    // The two calls with missing ids must not have touched the pool of another request.
    EXPECT_EQ(manager.getBiddingPoolSize("r1"), 1u);
    manager.clearBiddingPool("\tr1 ");
    EXPECT_EQ(manager.getBiddingPoolSize("r1"), 0u);

    manager.initialize();
    manager.addToBiddingPool("r2", pricedAd("c", "s", 1));
    EXPECT_TRUE(manager.isInitialized());
    manager.clearAll();
    EXPECT_FALSE(manager.isInitialized());
    EXPECT_EQ(manager.getBiddingPoolSize("r2"), 0u);
}

// Decides a pool with usable and unusable prices, then a tie, then a pool in which no ad can win.
TEST(BiddingManagerTest, BiddingKeepsValidPricesAndEndsThePool) {
    ManualClockAt clock;
    BiddingManager manager;
    auto strategyPriced = pricedAd("d", "s", 0, 80);
    // A price of 0 and a NaN drop out, which leaves "c" at 50 and the ad that has 80 as its fourth
    // argument and 0 as its third. The 80 wins, so that argument counts as a price as well.
    for (const auto& ad :
         {pricedAd("a", "s", 0, 0), pricedAd("b", "s", kNaN, 0), pricedAd("c", "s", 50, 0), strategyPriced}) {
        manager.addToBiddingPool("r1", ad);
    }
    const auto result = manager.executeBidding(" r1 ");
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->winnerAd, strategyPriced);
    EXPECT_EQ(result->winningPrice, 80);
    EXPECT_EQ(result->requestId, "r1");
    EXPECT_EQ(result->biddingTime, ManualClockAt::kStartMillis);
    EXPECT_TRUE(result->valid);
    EXPECT_EQ(manager.getBiddingPoolSize("r1"), 0u);
    // The win ended the whole pool: "c" had a valid price of 50 but gets no second round.
    EXPECT_EQ(manager.executeBidding("r1"), nullptr);

    manager.addToBiddingPool("r2", pricedAd("x", "a", 100));
    manager.addToBiddingPool("r2", pricedAd("y", "b", 100));
    // Both ads cost 100, and the one added second wins.
    EXPECT_EQ(manager.executeBidding("r2")->platformCode, "b");

    // Without a valid price nothing is decided and the pool stays for another round.
    manager.addToBiddingPool("r3", pricedAd("z", "s", -1));
    // This ad is created without a price, while the other has -1, so neither is eligible.
    manager.addToBiddingPool("r3", std::make_shared<AdInfo>("w", "s"));
    EXPECT_EQ(manager.executeBidding("r3"), nullptr);
    EXPECT_EQ(manager.getBiddingPoolSize("r3"), 2u);
    EXPECT_FALSE(manager.triggerExposureCommand(nullptr));
}

// A clock that runs a hook the first time it is read after being armed: the bidding reads the time between
// copying the pool and ending it.
class HookedClock final : public platform::Clock {
public:
    // Mutable because now() is const but has to disarm the hook.
    mutable std::function<void()> onNextRead;

    platform::Date now() const override {
        // The hook is taken out before it runs. A bidding started inside it reads the clock again
        // and would otherwise call the hook without end.
        if (auto hook = std::exchange(onNextRead, nullptr)) hook();
        return platform::Date::fromSecondsSince1970(1'700'000'000.0);
    }
    std::int64_t uptimeNanos() const override { return 0; }
    TimerId schedule(std::int64_t, std::function<void()>) override { return 0; }
    void cancel(TimerId) override {}
};

// Changes the pool while a bidding is between claiming and settling. The hook calls the manager on
// the same thread, which would deadlock if the lock were held at that point.
TEST(BiddingManagerTest, AnAdAddedWhileTheWinnerIsChosenStaysForTheNextRound) {
    auto clock = std::make_shared<HookedClock>();
    platform::ScopedClock scoped(clock);
    BiddingManager manager;
    auto first = pricedAd("first", "s", 10);
    auto late = pricedAd("late", "s", 5);
    manager.addToBiddingPool("r", first);
    // The late ad goes into a slot with claim 0, so settling the first claim leaves it in the
    // pool.
    clock->onNextRead = [&] { manager.addToBiddingPool("r", late); };
    const auto result = manager.executeBidding("r");
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->winnerAd, first);
    EXPECT_EQ(manager.getBiddingPoolSize("r"), 1u);
    EXPECT_EQ(manager.executeBidding("r")->winnerAd, late);

    // Cleared and refilled meanwhile: only the ads the bidding saw go.
    auto refill = pricedAd("refill", "s", 1);
    manager.addToBiddingPool("r", first);
    // The new slots are unclaimed, so settling finds none with its claim and looks for the ads
    // themselves. It takes out `first`, which is back, and leaves `refill`, which it never
    // weighed.
    clock->onNextRead = [&] {
        manager.clearBiddingPool("r");
        manager.addToBiddingPool("r", refill);
        manager.addToBiddingPool("r", first);
    };
    EXPECT_EQ(manager.executeBidding("r")->winnerAd, first);
    EXPECT_EQ(manager.getBiddingPoolSize("r"), 1u);
    EXPECT_EQ(manager.executeBidding("r")->winnerAd, refill);
}

// A second bidding runs while the first one is between copying the pool and ending it.
TEST(BiddingManagerTest, ABiddingRunningMeanwhilePassesOverTheAdsTheFirstOneWeighs) {
    using Inner = std::function<std::shared_ptr<BiddingResult>(BiddingManager&)>;
    struct Case {
        const char* name;
        std::vector<double> prices;  // ads "a0", "a1", ... under "r"
        Inner meanwhile;
        std::optional<std::string> outerWinner;
        std::optional<std::string> innerWinner;
    };
    // Both helpers return the action the hook will run: a plain bidding on some id, or one that
    // first adds another ad to "r".
    const auto bidOn = [](std::string id) { return [id](BiddingManager& m) { return m.executeBidding(id); }; };
    const auto addThenBid = [](double price) {
        return [price](BiddingManager& m) {
            m.addToBiddingPool("r", pricedAd("late", "s", price));
            return m.executeBidding("r");
        };
    };
    // In the first row the outer bidding has claimed both ads, so the inner one finds none free
    // and returns null, and a1 wins with 20. With an ad added meanwhile the inner bidding weighs
    // that one alone. It wins at 99 or at 1 alike, and the outer winner stays a1.
    const Case cases[] = {
        {"same id", {10, 20}, bidOn("r"), "a1", std::nullopt},
        {"same id written with blanks", {10, 20, 5}, bidOn(" r\n"), "a1", std::nullopt},
        {"only the ad added meanwhile is weighed", {10, 20}, addThenBid(99), "a1", "late"},
        {"a lower ad added meanwhile", {10, 20}, addThenBid(1), "a1", "late"},
        {"an invalid ad beside the winner", {-1, 20}, bidOn("r"), "a1", std::nullopt},
        {"another id", {10}, bidOn("other"), "a0", "o"},
    };
    for (const Case& c : cases) {
        auto clock = std::make_shared<HookedClock>();
        platform::ScopedClock scoped(clock);
        BiddingManager manager;
        for (std::size_t i = 0; i < c.prices.size(); ++i) {
            manager.addToBiddingPool("r", pricedAd("a" + std::to_string(i), "s", c.prices[i]));
        }
        // Present in each row, but just the "another id" row bids on it. That row shows that
        // claims in one pool do not hold up another.
        manager.addToBiddingPool("other", pricedAd("o", "s", 1));
        std::shared_ptr<BiddingResult> inner;
        clock->onNextRead = [&] { inner = c.meanwhile(manager); };
        const auto outer = manager.executeBidding("r");
        // Turns a missing result into an empty optional, so rows can expect "no winner" directly.
        const auto winnerOf = [](const std::shared_ptr<BiddingResult>& r) {
            return r ? r->adId : std::optional<std::string>();
        };
        EXPECT_EQ(winnerOf(outer), c.outerWinner) << c.name;
        EXPECT_EQ(winnerOf(inner), c.innerWinner) << c.name;
        // Nothing may remain under "r" in any row: the outer bidding ends the ads it claimed, and
        // an ad added meanwhile ends with the inner one.
        EXPECT_EQ(manager.getBiddingPoolSize("r"), 0u) << c.name;
    }

    // A bidding without a winner hands its claim back: the next one weighs and ends those ads too.
    ManualClockAt clock;
    BiddingManager manager;
    manager.addToBiddingPool("r", pricedAd("negative", "s", -1));
    manager.addToBiddingPool("r", pricedAd("zero", "s", 0));
    EXPECT_EQ(manager.executeBidding("r"), nullptr);
    // The pool now holds -1, 0 and 2. The size of 0 at the end shows that the first two were
    // claimed again; had their old claims stayed, two ads would remain.
    manager.addToBiddingPool("r", pricedAd("valid", "s", 2));
    EXPECT_EQ(manager.executeBidding("r")->adId, "valid");
    EXPECT_EQ(manager.getBiddingPoolSize("r"), 0u);
}

// Eight threads bid on the same 2,000 pools in the same order, so they keep meeting at the same
// pool.
TEST(BiddingManagerTest, ThreadsRacingOnTheSamePoolsGetOneWinnerEach) {
    BiddingManager manager;
    constexpr int kThreads = 8;
    constexpr int kPools = 2000;
    constexpr int kAdsPerPool = 8;
    for (int pool = 0; pool < kPools; ++pool) {
        // Prices run from 1 to 8 and serve as ids too, so the right winner of each pool is "8".
        for (int i = 1; i <= kAdsPerPool; ++i) {
            manager.addToBiddingPool("pool-" + std::to_string(pool), pricedAd(std::to_string(i), "s", i));
        }
    }
    // Sized once up front: atomics cannot be moved, so the vector could not grow later.
    std::vector<std::atomic<int>> winners(kPools);
    std::vector<std::atomic<bool>> wrongWinner(kPools);
    std::latch start(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            // Holds the threads until all eight have arrived, so that none gets far ahead before
            // the others start.
            start.arrive_and_wait();
            for (int pool = 0; pool < kPools; ++pool) {
                const auto result = manager.executeBidding("pool-" + std::to_string(pool));
                // Expected for most calls: each pool is asked for eight times and can be won once.
                if (result == nullptr) continue;
                winners[pool].fetch_add(1);
                // Would catch a bidding that saw part of a pool and chose a lower ad.
                if (result->adId != std::to_string(kAdsPerPool)) wrongWinner[pool] = true;
            }
        });
    }
    for (auto& thread : threads) thread.join();
    int pools = 0;
    for (int pool = 0; pool < kPools; ++pool) {
        if (winners[pool].load() == 1 && !wrongWinner[pool].load()) ++pools;
        // The winning bidding has to remove the seven losing ads along with its winner.
        EXPECT_EQ(manager.getBiddingPoolSize("pool-" + std::to_string(pool)), 0u) << pool;
    }
    EXPECT_EQ(pools, kPools) << "pools without exactly one winner, the best ad";
}

// Each thread fills a shared pool and one of its own, and bids on its own alone. Work on other
// pools must not disturb the shared one.
TEST(BiddingManagerTest, EightThreadsLoseNoAd) {
    BiddingManager manager;
    constexpr int kThreads = 8;
    constexpr int kAds = 200;
    std::vector<std::shared_ptr<BiddingResult>> ownWinners(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            const std::string own = "own-" + std::to_string(t);
            for (int i = 1; i <= kAds; ++i) {
                // Prices do not repeat across threads: thread 0 adds 1 to 200 and thread 7 adds
                // 1401 to 1600.
                manager.addToBiddingPool("shared", pricedAd(own + "-" + std::to_string(i), own, t * kAds + i));
                manager.addToBiddingPool(own, pricedAd(std::to_string(i), own, i));
                if (i % 50 == 0) manager.getBiddingPoolSize("shared");
            }
            // Each thread writes to its own element of a vector that is not resized, so no lock is
            // needed.
            ownWinners[t] = manager.executeBidding(own);
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(manager.getBiddingPoolSize("shared"), static_cast<std::size_t>(kThreads * kAds));
    for (int t = 0; t < kThreads; ++t) {
        ASSERT_NE(ownWinners[t], nullptr);
        EXPECT_EQ(ownWinners[t]->adId, std::to_string(kAds));
        EXPECT_EQ(manager.getBiddingPoolSize("own-" + std::to_string(t)), 0u);
    }
    // The best of the 1,600 shared ads is the last one from thread 7: 7 × 200 + 200 = 1600.
    EXPECT_EQ(manager.executeBidding("shared")->winningPrice, kThreads * kAds);
}

}  // namespace
}  // namespace qor
