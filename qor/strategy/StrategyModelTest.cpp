/*
 * Checks the strategy model through its public methods: the lenient value readers, loading with
 * its filtering and sorting, refused loads, the floor, the show states and what initialize and
 * destroy leave in place. Most load tests share one splash map, whose rows are chosen to hit the
 * empty, repeated and out-of-order cases at once. The ad type is set before each load of that map,
 * since a model with another type refuses it.
 */
#include "qor/strategy/StrategyModel.h"

#include <gtest/gtest.h>

#include <limits>

#include "qor/strategy/AsyncReqModel.h"

namespace qor {
namespace {

using platform::JsonArray;
using platform::JsonObject;
using platform::JsonValue;

// Reduces the suppliers to their ids in list order, so one comparison shows both which rows
// survived and how they were sorted.
std::vector<std::string> adSpotIds(const StrategyModel& model) {
    std::vector<std::string> ids;
    for (const auto& s : model.getSuppliers()) ids.push_back(s->getAdSpotId());
    return ids;
}

TEST(StrategyModel, ValueReadersFollowTheirTables) {
    // A present entry without a usable value, as opposed to the null pointer that stands for an
    // absent key.
    const JsonValue missing;
    struct IntCase {
        JsonValue value;
        std::int64_t expected;
    };
    // The fallback is -1, so a row expecting -1 means the value was refused. Fractions are cut
    // toward zero in both directions (7.9 to 7, -7.9 to -7), 1e30 lies outside the 64-bit range,
    // and texts may hold a sign and digits but no blank or decimal point.
    for (const IntCase& c : std::vector<IntCase>{{7, 7},
                                                 {7.9, 7},
                                                 {-7.9, -7},
                                                 {1e30, -1},
                                                 {"+15", 15},
                                                 {"-3", -3},
                                                 {" 15", -1},
                                                 {"15.0", -1},
                                                 {"", -1},
                                                 {true, -1},
                                                 {nullptr, -1}}) {
        // The value is written out on failure to tell which row of the table broke.
        EXPECT_EQ(StrategyModel::legacyIntValue(&c.value, -1), c.expected) << *c.value.write();
    }
    EXPECT_EQ(StrategyModel::legacyIntValue(nullptr, 42), 42);

    EXPECT_EQ(StrategyModel::legacyStringValue(nullptr), "");
    const JsonValue text = " a ";
    // A whole number held as a floating-point value must come out as "12", without a decimal part,
    // because ids are read this way.
    const JsonValue whole = 12.0;
    const JsonValue fraction = 2.5;
    const JsonValue flag = true;
    EXPECT_EQ(StrategyModel::legacyStringValue(&text), " a ");
    EXPECT_EQ(StrategyModel::legacyStringValue(&whole), "12");
    EXPECT_EQ(StrategyModel::legacyStringValue(&fraction), "2.5");
    EXPECT_EQ(StrategyModel::legacyStringValue(&flag), "");

    const JsonValue doubleText = "1e3";
    // A decimal comma leaves the text only partly readable as a number, so the whole text is
    // refused instead of giving 2.
    const JsonValue badText = "2,5";
    EXPECT_EQ(StrategyModel::legacyDoubleValue(&fraction), 2.5);
    EXPECT_EQ(StrategyModel::legacyDoubleValue(&doubleText), 1000.0);
    EXPECT_EQ(StrategyModel::legacyDoubleValue(&badText), 0.0);
    EXPECT_EQ(StrategyModel::legacyDoubleValue(&missing), 0.0);
}

// A splash map of four rows. The second has an empty id and the third repeats "a" with a better
// priority, so both must be dropped; the first and last remain and have to swap places. Several
// values are deliberately of the other kind, such as "parallelType" as a text and "mediaSiteId" as
// a number, and "timeOut" is left out at the top level to exercise its default.
JsonObject splashStrategy() {
    return JsonObject{
        {"adType", 2},
        {"mediaSiteId", 5001},
        {"parallelType", "1"},
        {"exposureTime", 3},
        {"ss", 4},
        {"mapping",
         JsonArray{
             JsonObject{{"upstreamSiteId", "a"}, {"priority", 2}, {"channelCode", "gdt"}, {"ecpm", 10}},
             JsonObject{{"upstreamSiteId", ""}, {"priority", 0}},
             JsonObject{{"upstreamSiteId", "a"}, {"priority", 0}},
             JsonObject{{"upstreamSiteId", "b"},
                        {"priority", 1},
                        {"upstreamId", "9"},
                        {"upstreamAppId", 77},
                        {"adBusiness", 2},
                        {"ta", "1.5"},
                        {"cacheTime", 60},
                        {"timeOut", 500},
                        {"distributionRatio", 30},
                        {"parallelType", 2}},
         }},
    };
}

TEST(StrategyModel, LoadsTheRowsDroppingEmptyAndRepeatedPlacementsAndSortsThem) {
    StrategyModel model;
    model.initialize({}, QORAdType::splash, "app-1", nullptr);
    ASSERT_TRUE(model.loadJson(splashStrategy()));

    EXPECT_EQ(model.getMediaSiteId(), "5001");
    EXPECT_EQ(model.getParallelType(), 1);
    EXPECT_EQ(model.getRequestTimeOut(), 1000);
    ASSERT_TRUE(model.getJson().has_value());
    // The kept map equals the input as it came, including the rows that gave no supplier.
    EXPECT_EQ(*model.getJson(), splashStrategy());
    EXPECT_TRUE(model.loadLocalCached());
    // "b" with priority 1 precedes "a" with priority 2, although "a" comes first in the map.
    ASSERT_EQ(adSpotIds(model), (std::vector<std::string>{"b", "a"}));

    const SdkSupplier& b = *model.getSuppliers()[0];
    EXPECT_EQ(b.getAdType(), 2);
    EXPECT_EQ(b.getMediaSiteId(), "5001");
    EXPECT_EQ(b.getExposureTime(), 3);
    EXPECT_EQ(b.getSs(), 4);
    EXPECT_EQ(b.getUpstreamId(), 9);
    EXPECT_EQ(b.getAppId(), "77");
    EXPECT_EQ(b.getAdBusiness(), 2);
    EXPECT_EQ(b.getTa(), 1.5);
    EXPECT_EQ(b.getCacheTime(), 60);
    EXPECT_EQ(b.getTimeOut(), 500);
    EXPECT_EQ(b.getDistributionRatio(), 30);
    EXPECT_EQ(b.getParallelType(), 2);
    // No floor is set, so the media price stays at 0.
    EXPECT_EQ(b.getMediaPrice(), 0);
    const SdkSupplier& a = *model.getSuppliers()[1];
    EXPECT_EQ(a.getTag(), "gdt");
    EXPECT_EQ(a.getEcpm(), 10.0f);
    // Priority 2 proves that the first "a" row was kept, since the repeated one has priority 0.
    EXPECT_EQ(a.getPriority(), 2);
}

TEST(StrategyModel, AFloorReplacesEverySuppliersPrice) {
    StrategyModel model;
    model.setAdType(QORAdType::splash);
    // Set before loading, because the floor is applied while the suppliers are built and not to
    // those already there.
    model.setBidfloor(100);
    ASSERT_TRUE(model.loadJson(splashStrategy()));
    for (const auto& s : model.getSuppliers()) {
        EXPECT_EQ(s->getEcpm(), 100.0f);
        EXPECT_EQ(s->getMediaPrice(), 100);
    }
}

TEST(StrategyModel, OnlyJdRowsReadTheirInteractionType) {
    // The channel is matched without regard to case, so "jd" and "JD" both read 3 from "it"; "ks"
    // ignores it and keeps the supplier's default of 1.
    for (const auto& [channel, expected] :
         std::vector<std::pair<std::string, std::int64_t>>{{"jd", 3}, {"JD", 3}, {"ks", 1}}) {
        StrategyModel model;
        ASSERT_TRUE(model.loadJson(JsonObject{
            {"adType", 1},
            {"mapping", JsonArray{JsonObject{{"upstreamSiteId", "x"}, {"channelCode", channel}, {"it", 3}}}}}));
        ASSERT_EQ(model.getSuppliers().size(), 1u);
        EXPECT_EQ(model.getSuppliers()[0]->getInteractionType(), expected) << channel;
    }
}

TEST(StrategyModel, RefusedLoadsChangeNothing) {
    StrategyModel model;
    model.setAdType(QORAdType::splash);
    ASSERT_TRUE(model.loadJson(splashStrategy()));
    const auto before = adSpotIds(model);

    // Switching the type makes the same splash map foreign to the model, while the suppliers and
    // the map of the first load stay for the comparison below.
    model.setAdType(QORAdType::banner);
    EXPECT_FALSE(model.loadJson(splashStrategy()));
    EXPECT_FALSE(model.loadJson(std::string("not json")));
    EXPECT_FALSE(model.loadJson(std::string("[1,2]")));
    EXPECT_EQ(adSpotIds(model), before);
    EXPECT_EQ(*model.getJson(), splashStrategy());

    // A default model (native) accepts only ad type 1; a "mapping" with one row that is no object has no rows.
    StrategyModel native;
    // Without "adType" the reader yields 0, which does not stand for native.
    EXPECT_FALSE(native.loadJson(std::string(R"({"mediaSiteId":"m"})")));
    // The text "1" is accepted as the ad type, and the trailing 5 costs the valid row "a" its
    // place without failing the load.
    EXPECT_TRUE(native.loadJson(std::string(R"({"adType":"1","mapping":[{"upstreamSiteId":"a"},5]})")));
    EXPECT_TRUE(native.getSuppliers().empty());
    EXPECT_EQ(native.getRequestTimeOut(), 1000);
}

TEST(StrategyModel, ShowStatesAndTheirReset) {
    StrategyModel model;
    model.markSplashShown("a");
    // An empty id and an absent one are both ignored, hence a count of 2 below and not 3.
    model.markSplashShown("");
    model.markSplashShown(std::nullopt);
    model.markSplashShown("b");
    EXPECT_EQ(model.getStateInfo(), "[StrategyModel] 状态信息 - 已展示: 2个, 已预加载: 0个");
    model.resetAdSpotShowState("a");
    // Resetting with no id must not act as a reset of all; "b" stays shown.
    model.resetAdSpotShowState(std::nullopt);
    EXPECT_EQ(model.getShownAdSpots(), (std::set<std::string>{"b"}));
    model.clearAllAdSpotStates();
    EXPECT_TRUE(model.getShownAdSpots().empty());
}

TEST(StrategyModel, InitializeAndDestroyKeepTheirFields) {
    auto request = std::make_shared<AsyncReqModel>();
    StrategyModel model;
    model.setAdType(QORAdType::splash);
    ASSERT_TRUE(model.loadJson(splashStrategy()));
    model.markSplashShown("a");
    model.destroy();
    EXPECT_TRUE(model.getSuppliers().empty());
    EXPECT_TRUE(model.getShownAdSpots().empty());
    // Destroying empties the lists but keeps the placement id, and the ad type too, which lets the
    // reload below succeed without setting it again.
    EXPECT_EQ(model.getMediaSiteId(), "5001");

    ASSERT_TRUE(model.loadJson(splashStrategy()));
    // The first argument can be any value, here a plain number, as the context is not used.
    model.initialize(42, QORAdType::banner, "app-9", request);
    EXPECT_TRUE(model.getSuppliers().empty());
    EXPECT_EQ(model.getAdType(), QORAdType::banner);
    EXPECT_EQ(model.getAppID(), "app-9");
    EXPECT_EQ(model.getAsyncRequestModel(), request);
}

TEST(StrategyModel, SetSuppliersKeepsThemSorted) {
    auto make = [](std::string id, std::int64_t priority) {
        auto s = std::make_shared<SdkSupplier>();
        s->setAdSpotId(std::move(id));
        s->setPriority(priority);
        return s;
    };
    StrategyModel model;
    // Passed out of order, so the expected list can come only from sorting on priority.
    model.setSuppliers({make("c", 3), make("a", 1), make("b", 2)});
    EXPECT_EQ(adSpotIds(model), (std::vector<std::string>{"a", "b", "c"}));
}

TEST(StrategyModel, AndroidStyleAdTypeNames) {
    EXPECT_EQ(QORAdTypeNames::NATIV, QORAdType::native);
    EXPECT_EQ(QORAdTypeNames::BANNER_1, QORAdType::video);
    EXPECT_EQ(QORAdTypeNames::POSETR, QORAdType::poster);
    EXPECT_EQ(QORAdTypeNames::REWARD, QORAdType::rewardedVideo);
    EXPECT_EQ(QORAdTypeNames::INTR, QORAdType::interstitial);
}

}  // namespace
}  // namespace qor
