/*
 * Checks the id generator against fixed texts and against hashes worked out again from the
 * documented input format. Tests that expect a time put a ManualClockAt in place before they build
 * the generator, since both the start time in the status and the time inside an id must read
 * 1700000000000. Local generators hold their own sequence number and device id, so those tests
 * don't disturb one another; only the last test works on the shared generator.
 */
#include "qor/platform/json/JsonValue.h"
#include "qor/util/GlobalUniqueIdGenerator.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "qor/util/StringHashUtils.h"
#include "testing/ManualClockAt.h"

namespace qor {
namespace {

using testkit::ManualClockAt;
using G = GlobalUniqueIdGenerator;

TEST(GlobalUniqueIdGeneratorTest, HashedIdsAndTheirSubstitutions) {
    ManualClockAt clock;
    G generator;
    EXPECT_EQ(generator.generateStableEventId(std::nullopt, std::nullopt, std::nullopt, 0, std::nullopt),
              "4298a76224b2f075bf277d4272b31826");  // null_null_null_0_null
    EXPECT_EQ(generator.generateReportEventId(7, std::nullopt, std::nullopt, std::nullopt),
              "29c6019e060a705b9a8b03750683d48a");  // rpt_t7_unknown__
    // The hashed input is m1_null_t_3_SDK: the absent middle text becomes "null" and 3 is the code
    // of the fill event.
    EXPECT_EQ(generator.generateFillEventId("m1", std::nullopt, "t"), "c82e27f6ce7c97a5000c9e2f72da706e");
    EXPECT_EQ(generator.generateClickEventId("a", "b", "c"), "8c733b1a4e8165aa85511448aaa0bc43");
    // The clock is part of this input, up_req_x_y_1700000000000, so the expected hash holds only
    // while the clock stands still.
    EXPECT_EQ(generator.generateUpstreamRequestEventId("x", "y"), "130d3b389280d0a434f87ea7fdd70e1e");
    EXPECT_EQ(generator.generateGenericEventId(std::nullopt, "b", 3), "_b_3");
    EXPECT_EQ(generator.generateRequestId(), "1700000000000");
}

TEST(GlobalUniqueIdGeneratorTest, TypedEventIdsCarryTheirEventCodes) {
    G generator;
    using Typed = std::string (G::*)(std::optional<std::string_view>, std::optional<std::string_view>,
                                     std::optional<std::string_view>) const;
    // The codes have gaps (7, 9, 11, 13 and 14 have no operation here), so they can't be derived
    // from the position in the table. Changing one changes every id of that event type.
    const std::vector<std::pair<Typed, int>> table = {
        {&G::generateRequestUpEventId, 2},
        {&G::generateFillEventId, 3},
        {&G::generateExposureEventId, 4},
        {&G::generateCloseEventId, 5},
        {&G::generateClickEventId, 6},
        {&G::generateDownloadStartEventId, 8},
        {&G::generateDownloadCompleteEventId, 10},
        {&G::generateVideoPlayStartEventId, 12},
        {&G::generateVideoCompleteEventId, 15},
    };
    std::set<std::string> ids;
    for (const auto& [operation, code] : table) {
        const std::string id = (generator.*operation)("m", std::nullopt, "r");
        EXPECT_EQ(id, StringHashUtils::md5("m_null_r_" + std::to_string(code) + "_SDK")) << code;
        ids.insert(id);
    }
    // A set drops duplicates, so equal sizes prove that no two operations give the same id for the
    // same three texts.
    EXPECT_EQ(ids.size(), table.size());
}

TEST(GlobalUniqueIdGeneratorTest, BiddingSessionIdsDifferBySequenceWithinOneMillisecond) {
    ManualClockAt clock;
    G generator;
    const std::string first = generator.generateBiddingSessionId("spot9");
    const std::string second = generator.generateBiddingSessionId("spot9");
    EXPECT_EQ(first, "bid_1700000000000_spot9_f71840e0");
    EXPECT_EQ(second, "bid_1700000000000_spot9_b73614bb");
    // An absent ad spot leaves nothing between its two underscores. Searching backwards from
    // position 0 can only match at the start, which makes this a prefix test.
    EXPECT_EQ(generator.generateBiddingSessionId(std::nullopt).rfind("bid_1700000000000__", 0), 0u);
    EXPECT_EQ(generator.getGeneratorStatus(), "DeviceId: no_conte..., AppStartTime: 1700000000000, CurrentSequence: 3");

    generator.clearAllSessions();
    // With the clock still and the sequence back at 0, the very first id comes out again, so a
    // reset gives up uniqueness within the same millisecond.
    EXPECT_EQ(generator.generateBiddingSessionId("spot9"), first);
}

TEST(GlobalUniqueIdGeneratorTest, ConcurrentCallersNeverShareASequenceValue) {
    ManualClockAt clock;
    G generator;
    // Sized before the threads start, so the references they hold stay valid, and each thread
    // writes to its own list without a lock.
    std::vector<std::vector<std::string>> made(4);
    std::vector<std::thread> threads;
    for (auto& out : made) {
        threads.emplace_back([&generator, &out] {
            for (int i = 0; i < 100; ++i) out.push_back(generator.generateBiddingSessionId("s"));
        });
    }
    for (auto& thread : threads) thread.join();
    std::set<std::string> unique;
    for (const auto& out : made) unique.insert(out.begin(), out.end());
    // Time and ad spot are the same for all 4 x 100 calls, so only the sequence number can keep
    // the 400 ids apart.
    EXPECT_EQ(unique.size(), 400u);
}

TEST(GlobalUniqueIdGeneratorTest, InitializeSetsTheDeviceIdTheStatusShows) {
    ManualClockAt clock;
    G generator;
    struct Case {
        std::optional<platform::JsonValue> context;
        const char* shown;
    };
    // One generator runs through the cases in order, so the absent context also shows that a
    // device id set earlier is replaced. The status shows at most eight characters before the
    // dots: "fallback_device" is cut to "fallback", while " dev-1 " has seven and keeps its
    // blanks.
    for (const Case& c : {
             Case{platform::JsonValue("  "), "fallback..."},
             Case{platform::JsonValue(42), "fallback..."},
             Case{std::nullopt, "no_conte..."},
             Case{platform::JsonValue(" dev-1 "), " dev-1 ..."},
             Case{platform::JsonValue("abc"), "abc..."},
         }) {
        generator.initialize(c.context);
        EXPECT_EQ(generator.getStatistics(),
                  std::string("DeviceId: ") + c.shown + ", AppStartTime: 1700000000000, CurrentSequence: 0");
    }
}

TEST(SdkIdGeneratorConfigTest, EveryAccessorGivesTheSharedGenerator) {
    G* shared = &G::shared();
    for (G* generator : {&SdkIdGeneratorConfig::getGlobalIdGenerator(), &SdkIdGeneratorConfig::getBdIdGenerator(),
                         &SdkIdGeneratorConfig::getYlhIdGenerator(), &SdkIdGeneratorConfig::getCsjIdGenerator(),
                         &SdkIdGeneratorConfig::getKsIdGenerator(), &SdkIdGeneratorConfig::getJdIdGenerator(),
                         &SdkIdGeneratorConfig::getApiIdGenerator(), &G::getInstance()}) {
        EXPECT_EQ(generator, shared);
    }
    // Moves the sequence off 0 first, so that the reset has something to undo.
    shared->generateBiddingSessionId("x");
    SdkIdGeneratorConfig::clearAllActiveSessions();
    EXPECT_TRUE(SdkIdGeneratorConfig::getConfigStatistics().ends_with("CurrentSequence: 0"));
}

}  // namespace
}  // namespace qor
