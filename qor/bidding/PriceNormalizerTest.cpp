/*
 * Checks the conversion of platform prices into fen and back, and the choice of a single bidding
 * winner. The price tests are tables and direct calls on a stateless object. The winner tests use
 * a validator that remembers a winner per key, so there each expectation depends on the calls
 * before it; the last test shares one validator among threads.
 */
#include "qor/bidding/PriceNormalizer.h"

#include <gtest/gtest.h>

#include <limits>
#include <thread>
#include <vector>

#include "qor/bidding/BiddingWinnerValidator.h"
#include "testing/BiddingFixtures.h"

namespace qor {
namespace {

using platform::JsonArray;
using platform::JsonValue;
using testkit::BiddingFixtures::kInf;
using testkit::BiddingFixtures::kNaN;
using testkit::BiddingFixtures::supplier;

// The ends of the range, to which infinite and oversized prices are clamped instead of
// overflowing.
constexpr std::int64_t kInt64Max = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kInt64Min = std::numeric_limits<std::int64_t>::min();

TEST(PriceNormalizerTest, FenFromEachPlatformsUnit) {
    struct Case {
        const char* platform;
        JsonValue price;
        std::int64_t fen;
    };
    // JD prices are multiplied by 100 and rounded, the others cut toward zero: 99.9 from "GDT"
    // gives 99. The text "0x1p3" is a hexadecimal literal for 8, hence 800 fen, while " 12 " has
    // blanks around it and reads as nothing.
    const Case cases[] = {
        {"JD", "12.345", 1235},  // 1234.5 rounds away from zero
        {"JD", 0.015, 2},        // 1.5
        {"JD", -0.015, -2},       {"JD", 12, 1200},         {"JD", "0x1p3", 800},
        {"jd", 12.5, 12},  // platform codes compare exactly
        {" JD", 12.5, 12},        {"GDT", 99.9, 99},        {"KS", 150, 150},
        {"OTHER", 7.8, 7},        {"GDT", " 12 ", 0},       {"GDT", JsonArray{1}, 0},
        {"GDT", JsonValue(), 0},  {"GDT", true, 1},         {"GDT", kNaN, 0},
        {"GDT", "nan", 0},        {"GDT", kInf, kInt64Max}, {"JD", -kInf, kInt64Min},
        {"JD", 1e300, kInt64Max},
    };
    const PriceNormalizer normalizer;
    for (const Case& c : cases) {
        EXPECT_EQ(normalizer.normalizePriceToFen(c.platform, c.price), c.fen)
            << c.platform << " " << c.price.write().value_or("?");
    }
}

TEST(PriceNormalizerTest, ConversionsBackAndForth) {
    const PriceNormalizer normalizer;
    EXPECT_EQ(normalizer.denormalizePriceForPlatform("JD", 1234), JsonValue(12.34));
    // The type is checked apart from the value, because JD must get a floating-point number and
    // other platforms an integer.
    EXPECT_TRUE(normalizer.denormalizePriceForPlatform("JD", 1234).isDouble());
    EXPECT_TRUE(normalizer.denormalizePriceForPlatform("CSJ", 1234).isInteger());
    EXPECT_EQ(normalizer.denormalizePriceForPlatform("CSJ", 1234), JsonValue(1234));
    // 0.125 yuan is 12.5 fen and rounds away from zero to 13.
    EXPECT_EQ(normalizer.convertToFen(0.125), 13);
    EXPECT_EQ(normalizer.convertToFen(kNaN), 0);
    EXPECT_EQ(normalizer.convertToYuan(5), 0.05);
    EXPECT_EQ(normalizer.convertToYuan(-1234), -12.34);
    EXPECT_EQ(PriceNormalizer::normalizePrice(250, "KS"), 250.0);
    EXPECT_EQ(PriceNormalizer::normalizePrice(250, "anything"), 250.0);
}

TEST(PriceNormalizerTest, ValidPricesArePositiveFiniteAndForJdInWholeFen) {
    struct Case {
        const char* platform;
        JsonValue price;
        bool valid;
    };
    // The two-decimal limit holds for JD alone: 12.345 is refused there but accepted from "GDT".
    const Case cases[] = {
        {"JD", 12.34, true},   {"JD", 12.345, false}, {"JD", 12, true},
        {"JD", "1.5", true},   {"JD", 0, false},      {"JD", -3, false},
        {"JD", 1e-05, true},   {"JD", kInf, false},   {"GDT", 12.345, true},
        {"GDT", 0, false},     {"GDT", "abc", false}, {"GDT", kInf, false},
        {"GDT", "inf", false}, {"GDT", kNaN, false},  {"GDT", JsonValue(), false},
    };
    const PriceNormalizer normalizer;
    for (const Case& c : cases) {
        EXPECT_EQ(normalizer.isValidPrice(c.platform, c.price), c.valid)
            << c.platform << " " << c.price.write().value_or("?");
    }
}

// Follows one validator through failing, passing, forced and cleared states under the key "k1";
// the suppliers' winner flags carry over from step to step.
TEST(BiddingWinnerValidatorTest, ExactlyOneWinnerWithAPriceIsValidAndRemembered) {
    BiddingWinnerValidator validator;
    EXPECT_EQ(validator.validateBiddingWinners({}, "k").getMessage(), "供应商列表为空");

    auto a = supplier("KS", "1");
    auto b = supplier("GDT", "2");
    auto c = supplier("CSJ", "3");
    EXPECT_EQ(validator.validateBiddingWinners({a, b, c}, "k1").getMessage(), "没有胜出者");
    a->setBiddingWinner(true);
    b->setBiddingWinner(true);
    EXPECT_EQ(validator.validateBiddingWinners({a, b, c}, "k1").getMessage(), "多个胜出者: 2");
    b->setBiddingWinner(false);
    // One flagged winner is not enough without a price. The failed check hands out no winner and
    // does not remember the flagged one.
    const auto unpriced = validator.validateBiddingWinners({a, b, c}, "k1");
    EXPECT_FALSE(unpriced.isValid());
    EXPECT_EQ(unpriced.getMessage(), "胜出者价格无效");
    EXPECT_EQ(unpriced.getWinner(), nullptr);
    EXPECT_FALSE(validator.isCurrentWinner(a, "k1"));

    a->setBiddingPrice(10);
    // The leading null entry is skipped and does not spoil the result.
    const auto passed = validator.validateBiddingWinners({nullptr, a, b, c}, "k1");
    EXPECT_TRUE(passed.isValid());
    EXPECT_EQ(passed.getMessage(), "验证通过");
    EXPECT_EQ(passed.getWinner(), a);
    EXPECT_TRUE(validator.isCurrentWinner(a, "k1"));
    // Winners are remembered per key, so a pass under "k1" says nothing about "k2".
    EXPECT_FALSE(validator.isCurrentWinner(a, "k2"));
    EXPECT_FALSE(validator.isCurrentWinner(nullptr, "k1"));

    // The forced winner need not be in the list: the flags of a and b are cleared, and c is
    // flagged and remembered.
    validator.forceSetWinner({a, b}, c, "k1");
    EXPECT_FALSE(a->isBiddingWinner());
    EXPECT_TRUE(c->isBiddingWinner());
    // Raising the flag by hand does not make a the current winner, since c is the one remembered.
    a->setBiddingWinner(true);
    EXPECT_FALSE(validator.isCurrentWinner(a, "k1"));
    EXPECT_TRUE(validator.isCurrentWinner(c, "k1"));

    validator.clearWinnerCache("k1");
    EXPECT_FALSE(validator.isCurrentWinner(c, "k1"));
    validator.forceSetWinner({c}, c, "k1");
    // A null winner clears the listed suppliers' flags and names no successor.
    validator.forceSetWinner({c}, nullptr, "k1");
    EXPECT_FALSE(c->isBiddingWinner());
    EXPECT_FALSE(validator.isCurrentWinner(a, "k1"));
}

// Eight threads each validate and look up their own winner under their own key; a mix-up between
// keys would lower a thread's count.
TEST(BiddingWinnerValidatorTest, ConcurrentBiddingsKeepTheirOwnWinners) {
    BiddingWinnerValidator validator;
    std::vector<std::thread> threads;
    // Each thread writes only its own element, which needs no lock with int elements; a
    // std::vector<bool> would pack several into one byte.
    std::vector<int> passed(8, 0);
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            auto winner = supplier("T" + std::to_string(t), "s", 5);
            winner->setBiddingWinner(true);
            const std::string key = "key-" + std::to_string(t);
            for (int i = 0; i < 200; ++i) {
                if (validator.validateBiddingWinners({winner}, key).isValid() &&
                    validator.isCurrentWinner(winner, key)) {
                    ++passed[t];
                }
            }
        });
    }
    // Joining first makes the threads' counts visible and final before they are compared.
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(passed, std::vector<int>(8, 200));
}

}  // namespace
}  // namespace qor
