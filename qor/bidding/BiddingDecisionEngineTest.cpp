/*
 * Checks how the decision engine ranks and filters results, and how the exception handler
 * classifies and logs errors. The engine tests build results and windows with two small helpers
 * and compare the returned pointer with the expected candidate. The handler tests run a table of
 * errors through classifyException, then compare the complete log lines written by
 * handleBiddingException.
 */
#include "qor/bidding/BiddingDecisionEngine.h"

#include <gtest/gtest.h>

#include <limits>

#include "qor/bidding/BiddingContext.h"
#include "qor/bidding/BiddingDecisionContext.h"
#include "qor/bidding/BiddingExceptionHandler.h"
#include "qor/bidding/BiddingResult.h"
#include "qor/platform/http/URLError.h"
#include "testing/BiddingFixtures.h"

namespace qor {
namespace {

using testkit::BiddingFixtures::DebugLogs;
using testkit::BiddingFixtures::supplier;

using Results = std::vector<std::shared_ptr<BiddingResult>>;

// Without a tag the result gets no supplier, which the engine treats as an empty, unranked
// platform code.
std::shared_ptr<BiddingResult> result(std::optional<std::string> tag, double price, bool valid = true) {
    auto made = std::make_shared<BiddingResult>(nullptr, "r", price, 0);
    if (tag) made->setSupplier(supplier(*tag));
    made->valid = valid;
    return made;
}

// Sets just the price limits; executeDecision takes its candidates as a separate argument, so the
// context needs no results.
std::shared_ptr<BiddingDecisionContext> window(std::int64_t floor, std::int64_t max) {
    return BiddingDecisionContext::Builder().setBidFloor(floor).setMaxPrice(max).build();
}

TEST(BiddingDecisionEngineTest, PriorityBeforePriceThenEarliest) {
    const BiddingDecisionEngine engine;
    const auto open = BiddingDecisionContext::Builder().build();
    // winner is the index of the expected result within the same case.
    struct Case {
        const char* name;
        Results results;
        std::size_t winner;
    };
    // Each losing result would win if the named rule were missing. In the third case 301.9 and
    // 301.2 both become 301, so the first one stays; in the sixth, 6 beats 5 and the later 6 does
    // not replace it.
    const Case cases[] = {
        {"priority over price", {result("KS", 500), result("GDT", 300)}, 1},
        {"same priority, higher price", {result("GDT", 300), result("YLH", 301)}, 1},
        {"same integer price keeps the earlier", {result("GDT", 301.9), result("YLH", 301.2)}, 0},
        {"lower case is unranked", {result("ks", 900), result("JD", 1)}, 1},
        {"no supplier is unranked", {result(std::nullopt, 900), result("CSJ", 1)}, 1},
        {"unranked results compare by price", {result("ks", 5), result(std::nullopt, 6), result("x", 6)}, 1},
        {"a ranked result after unranked ones", {result("x", 900), result("KS", 1), result("JD", 999)}, 1},
        {"invalid results are skipped", {result("GDT", 900, false), result("JD", 1)}, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(engine.executeDecision(c.results, *open), c.results[c.winner]) << c.name;
    }
    // With no candidate left, whether skipped or never given, the answer is null.
    EXPECT_EQ(engine.executeDecision({result("GDT", 9, false)}, *open), nullptr);
    EXPECT_EQ(engine.executeDecision({}, *open), nullptr);
    EXPECT_EQ(engine.priorityOf("YLH"), 1);
    EXPECT_EQ(engine.priorityOf("API"), std::nullopt);
}

TEST(BiddingDecisionEngineTest, TheWindowIncludesBothEndsOnTheIntegerPrice) {
    const BiddingDecisionEngine engine;
    const auto exact = result("KS", 100.5);
    // 100.5 is cut to 100 and fits. The two "GDT" results have the better priority but become 99
    // and 101, so the window must be applied before the ranking.
    EXPECT_EQ(engine.executeDecision({result("GDT", 99.99), exact, result("GDT", 101)}, *window(100, 100)), exact);
    EXPECT_EQ(engine.executeDecision({result("GDT", 99.99)}, *window(100, 100)), nullptr);

    // Prices that are not numbers never take part; huge ones count at the largest integer.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // 1e300 saturates to the largest 64-bit integer, which equals the default maximum and passes
    // because that bound is included.
    const auto huge = result("JD", 1e300);
    const auto open = BiddingDecisionContext::Builder().build();
    // Either "GDT" result would beat "JD" on priority if it were admitted, so the win of huge
    // shows that both were dropped.
    EXPECT_EQ(engine.executeDecision({result("GDT", nan), result("GDT", inf), huge}, *open), huge);
    // The window contains 0, the integer that NaN converts to, so only the finiteness check can
    // reject this result.
    EXPECT_EQ(engine.executeDecision({result("GDT", nan)}, *window(std::numeric_limits<std::int64_t>::min(), 0)),
              nullptr);
}

TEST(BiddingExceptionHandlerTest, UrlErrorsByCodeOthersByTheirWords) {
    const BiddingExceptionHandler handler;
    const std::string url(platform::URLError::domain);
    struct Case {
        BiddingError error;
        BiddingExceptionType type;
    };
    // The first row shows that the text is ignored inside the URL domain, and the "Other" row with
    // -1001 that the code is ignored outside it. Several texts match two rules, and the earlier
    // one wins: "Invalid platform response" also holds "platform", and "Connection TIMED OUT" also
    // holds "connection".
    const Case cases[] = {
        {{url, -1001, "permission denied"}, BiddingExceptionType::networkTimeout},
        {{url, -1009, "The Internet connection appears to be offline."}, BiddingExceptionType::networkError},
        {{url, -999, "cancelled"}, BiddingExceptionType::networkError},
        {BiddingError::from(platform::URLError::make(platform::URLError::Code::timedOut)),
         BiddingExceptionType::networkTimeout},
        {BiddingError::from(platform::URLError::make(platform::URLError::Code::cannotFindHost)),
         BiddingExceptionType::networkError},
        {{"Other", -1001, "Invalid platform response"}, BiddingExceptionType::parameterError},
        {{"Other", 0, "SDK not initialized"}, BiddingExceptionType::sdkNotReady},
        {{"Other", 0, "Connection TIMED OUT"}, BiddingExceptionType::networkTimeout},
        {{"Other", 0, "Unauthorized"}, BiddingExceptionType::permissionDenied},
        {{"Other", 0, "platform said no"}, BiddingExceptionType::platformError},
        {{"Other", 0, ""}, BiddingExceptionType::unknown},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(handler.classifyException(c.error), c.type) << c.error.domain << " " << c.error.localizedDescription;
    }
    // The names are matched with their case, so the lower-case spelling gives no type.
    EXPECT_EQ(fromString<BiddingExceptionType>("SDK_NOT_READY"), BiddingExceptionType::sdkNotReady);
    EXPECT_EQ(fromString<BiddingExceptionType>("sdk_not_ready"), std::nullopt);
}

TEST(BiddingExceptionHandlerTest, OneLineAtTheTypesLevel) {
    DebugLogs logs;
    const BiddingExceptionHandler handler;
    // A missing platform is logged as empty text and a null context as floor 0.
    EXPECT_EQ(handler.handleBiddingException(std::nullopt, {"Other", 1, "Something Odd"}, nullptr),
              BiddingExceptionType::unknown);
    const auto context = BiddingContext::Builder().setBidFloor(250).build();
    handler.handleBiddingException("KS", {std::string(platform::URLError::domain), -1001, "timed out"}, context.get());
    // The level follows the type: ERROR for UNKNOWN, WARNING for NETWORK_TIMEOUT. The message
    // keeps its original case, since lower-casing serves just the classification.
    EXPECT_EQ(logs.linesOf("biddingException"),
              (std::vector<std::string>{
                  "[ERROR][module=sdk][op=biddingException] bidding exception platform= type=UNKNOWN "
                  "message=Something Odd bidFloor=0",
                  "[WARNING][module=sdk][op=biddingException] bidding exception platform=KS type=NETWORK_TIMEOUT "
                  "message=timed out bidFloor=250",
              }));
}

}  // namespace
}  // namespace qor
