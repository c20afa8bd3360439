/*
 * These tests drive the adapter with suppliers whose ad data is set by hand, then check three
 * things: the result, the changes left on the supplier, and the exact log lines. Refusals are
 * covered first, then acceptance, the static readers and the notices. DebugLogs captures the log
 * output where lines are compared, so wording and order both matter there. The last test covers
 * the JD request builder and response, which do not go through the adapter.
 */
#include "qor/bidding/APIBiddingAdapter.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "qor/bidding/BiddingResult.h"
#include "qor/bidding/JDBiddingRequest.h"
#include "qor/bidding/JDBiddingResponse.h"
#include "qor/strategy/SdkSupplier.h"
#include "testing/BiddingFixtures.h"

namespace qor {
namespace {

using platform::JsonObject;
using platform::JsonValue;
using testkit::BiddingFixtures::DebugLogs;

// Builds a supplier tagged "GDT". Passing std::nullopt means no ad data at all, which the adapter
// reports differently from an empty object.
std::shared_ptr<SdkSupplier> apiBiddingSupplier(std::optional<JsonObject> adData, std::int64_t biddingPrice = 0) {
    auto supplier = testkit::BiddingFixtures::supplier("GDT", "spot-1", biddingPrice);
    supplier->setBiddingRequestId("req-1");
    supplier->setAdvJsonData(std::move(adData));
    return supplier;
}

std::optional<JsonValue> apiBiddingExtra(const std::shared_ptr<BiddingResult>& result, std::string_view key) {
    return result->getExtraData(key);
}

// Goes through the refusals that come before the floor check. The context argument is passed as
// nullptr throughout because the adapter does not read it.
TEST(APIBiddingAdapterTest, RefusesWhatCannotBid) {
    APIBiddingAdapter adapter;
    DebugLogs logs;

    // Even without a supplier the caller gets a result object, so the fields can be read without a
    // null check.
    const auto noSupplier = adapter.requestBidding(nullptr, nullptr, 100);
    EXPECT_FALSE(noSupplier->valid);
    EXPECT_EQ(noSupplier->requestId, std::nullopt);
    EXPECT_EQ(apiBiddingExtra(noSupplier, "error"), JsonValue("supplier_null"));

    const auto noData = adapter.requestBidding(nullptr, apiBiddingSupplier(std::nullopt, 300), 100);
    EXPECT_FALSE(noData->valid);
    // A refused result still shows the supplier's own price of 300 and its request id, both taken
    // over when the result was built.
    EXPECT_EQ(noData->winningPrice, 300);
    EXPECT_EQ(noData->requestId, "req-1");
    EXPECT_EQ(apiBiddingExtra(noData, "error"), JsonValue("no_ad_data"));

    // Three ways to have no price: a zero, a text that is not a whole number, and no "price" key.
    // They must all end in the same error.
    for (const JsonObject& data : {JsonObject{{"price", 0}}, JsonObject{{"price", "12.5"}}, JsonObject{{"us", "x"}}}) {
        const auto unpriced = adapter.executeBidding(nullptr, apiBiddingSupplier(data, 300), 100);
        EXPECT_FALSE(unpriced->valid);
        EXPECT_EQ(apiBiddingExtra(unpriced, "error"), JsonValue("price_extraction_failed"));
    }
    // Five requests were refused, but only the three with a failed price log a warning; a missing
    // supplier or missing data is recorded in the result alone.
    EXPECT_EQ(logs.linesOf("apiBidding"),
              std::vector<std::string>(3,
                                       "[WARNING][module=sdk][op=apiBidding] API bidding price extraction failed "
                                       "supplier=GDT"));
}

// The data offers 80 against a floor of 100, while the supplier itself stands at 50, so the three
// numbers cannot be mistaken for one another.
TEST(APIBiddingAdapterTest, RefusesAPriceBelowTheFloorAtTheUnifiedPrice) {
    APIBiddingAdapter adapter;
    const auto supplier = apiBiddingSupplier(JsonObject{{"price", 80}, {"us", "ad-7"}}, 50);
    const auto result = adapter.requestBidding(nullptr, supplier, 100);
    EXPECT_FALSE(result->valid);
    // The result stays at the supplier's 50; the refused 80 appears only in the "api_price" extra.
    EXPECT_EQ(result->winningPrice, 50);
    EXPECT_EQ(apiBiddingExtra(result, "error"), JsonValue("price_too_low"));
    EXPECT_EQ(apiBiddingExtra(result, "api_price"), JsonValue(80));
    EXPECT_EQ(apiBiddingExtra(result, "bid_floor"), JsonValue(100));
    // A refusal must leave the supplier as it was, or a later step would see a price that never
    // qualified.
    EXPECT_EQ(supplier->getTag(), "GDT");
    EXPECT_EQ(supplier->getBiddingPrice(), 50);
}

// Acceptance has two effects to check, the filled result and the rewritten supplier, and then the
// edge case of a price equal to the floor.
TEST(APIBiddingAdapterTest, AcceptsAPriceAtOrAboveTheFloorAndUpdatesTheSupplier) {
    APIBiddingAdapter adapter;
    const JsonObject data{{"price", 120}, {"us", "ad-7"}};
    const auto supplier = apiBiddingSupplier(data);
    const auto result = adapter.requestBidding(nullptr, supplier, 100);
    EXPECT_TRUE(result->valid);
    EXPECT_EQ(result->winningPrice, 120);
    EXPECT_EQ(result->responseTime, 0);
    EXPECT_EQ(result->adData, data);
    // The ad id is reported only through the "ad_id" extra; the result's own adId field stays
    // unset.
    EXPECT_EQ(result->adId, std::nullopt);
    // The result was built before the supplier's tag became "API", so it still carries "GDT".
    // Moving its construction after the update would break this.
    EXPECT_EQ(result->platformCode, "GDT");
    EXPECT_EQ(result->extraData.find("error"), nullptr);
    EXPECT_EQ(apiBiddingExtra(result, "price_source"), JsonValue("api_interface"));
    EXPECT_EQ(apiBiddingExtra(result, "api_price"), JsonValue(120));
    EXPECT_EQ(apiBiddingExtra(result, "ad_id"), JsonValue("ad-7"));
    EXPECT_EQ(apiBiddingExtra(result, "price_unit"), JsonValue("cent"));
    EXPECT_EQ(supplier->getPrice(), 120);
    EXPECT_EQ(supplier->getBiddingPrice(), 120);
    EXPECT_EQ(supplier->getEcpm(), 120.0f);
    EXPECT_EQ(supplier->getTag(), "API");

    // The padded text " 100 " reads as 100, which meets the floor exactly. The data has no "us",
    // so the extra falls back to "unknown".
    const auto atFloor = adapter.requestBidding(nullptr, apiBiddingSupplier(JsonObject{{"price", " 100 "}}), 100);
    EXPECT_TRUE(atFloor->valid);
    EXPECT_EQ(apiBiddingExtra(atFloor, "ad_id"), JsonValue("unknown"));
}

// Checks the static readers on their own; they need no adapter object and take a null supplier.
TEST(APIBiddingAdapterTest, ReadsThePriceAndAdIdOfTheData) {
    EXPECT_EQ(APIBiddingAdapter::getAPIPrice(nullptr), 0);
    EXPECT_EQ(APIBiddingAdapter::getAPIPrice(apiBiddingSupplier(std::nullopt)), 0);
    EXPECT_EQ(APIBiddingAdapter::getAPIPrice(apiBiddingSupplier(JsonObject{{"price", " 42 "}})), 42);

    EXPECT_TRUE(APIBiddingAdapter::isValidAPIAd(apiBiddingSupplier(JsonObject{{"price", 1}, {"us", "u"}})));
    EXPECT_TRUE(APIBiddingAdapter::isValidAPIAd(apiBiddingSupplier(JsonObject{{"price", 1}, {"us", 77}})));
    // A good price is not enough: without a "us" entry, or with an empty one, the ad is invalid. A
    // numeric "us" such as 77 does count.
    EXPECT_FALSE(APIBiddingAdapter::isValidAPIAd(apiBiddingSupplier(JsonObject{{"price", 120}})));
    EXPECT_FALSE(APIBiddingAdapter::isValidAPIAd(apiBiddingSupplier(JsonObject{{"price", 0}, {"us", "u"}})));
    EXPECT_FALSE(APIBiddingAdapter::isValidAPIAd(apiBiddingSupplier(JsonObject{{"price", 5}, {"us", ""}})));
    EXPECT_FALSE(APIBiddingAdapter::isValidAPIAd(nullptr));

    const JsonObject forms{
        {"text", "a-1"}, {"int", 12}, {"float", 2.5}, {"flag", true}, {"list", platform::JsonArray{}}};
    // Copies one sample value to the "us" key, or leaves the key out when the name is not in the
    // table, so "missing" tests absent data.
    const auto idOf = [&](std::string_view key) {
        JsonObject data;
        if (const JsonValue* value = forms.find(key)) data.set("us", *value);
        return APIBiddingAdapter::adIdOf(&data);
    };
    EXPECT_EQ(idOf("text"), "a-1");
    EXPECT_EQ(idOf("int"), "12");
    EXPECT_EQ(idOf("float"), "2.5");
    // The generic text reader would give "1" for a flag, so this line protects the adapter's own
    // exclusion of flags.
    EXPECT_EQ(idOf("flag"), "");
    EXPECT_EQ(idOf("list"), "");
    EXPECT_EQ(idOf("missing"), "");
}

// The supplier goes through a win and then a loss, so the later checks depend on the state left by
// the earlier call.
TEST(APIBiddingAdapterTest, NoticesUpdateTheSupplierAndLogOnly) {
    APIBiddingAdapter adapter;
    DebugLogs logs;
    const auto supplier = apiBiddingSupplier(JsonObject{{"price", 120}, {"us", "ad-7"}});
    adapter.sendWinNotification(nullptr, supplier, 150);
    EXPECT_TRUE(supplier->isBiddingWinner());
    EXPECT_EQ(supplier->getBiddingPrice(), 150);
    EXPECT_EQ(supplier->getEcpm(), 150.0f);
    adapter.sendLossNotification(nullptr, supplier, 200, "outbid");
    EXPECT_FALSE(supplier->isBiddingWinner());
    // The loss at 200 clears the winner flag but leaves the 150 set by the win.
    EXPECT_EQ(supplier->getBiddingPrice(), 150);
    // Without ad data and without a reason the notice still logs, with "unknown" as the ad id and
    // nothing after "reason=".
    adapter.sendLossNotification(nullptr, apiBiddingSupplier(std::nullopt), 1, std::nullopt);
    // With no supplier neither notice does anything, so these two calls add no line to the
    // expected list.
    adapter.sendWinNotification(nullptr, nullptr, 1);
    adapter.sendLossNotification(nullptr, nullptr, 1, "x");

    auto loser = std::make_shared<BiddingResult>(apiBiddingSupplier(JsonObject{}), 10);
    loser->putExtraData("error", JsonValue("price_too_low"));
    adapter.notifyLoss(loser, std::make_shared<BiddingResult>(testkit::BiddingFixtures::supplier("KS"), 20));
    // Unlike the two notices above, notifyLoss has no early return: null results still give a
    // line, with empty names.
    adapter.notifyLoss(nullptr, nullptr);
    // Seven calls give five lines, in call order; the two with a null supplier are the ones left
    // out.
    EXPECT_EQ(logs.linesOf("apiBidding"),
              (std::vector<std::string>{
                  "[DEBUG][module=sdk][op=apiBidding] API bidding win supplier=GDT adId=ad-7 price=150",
                  "[DEBUG][module=sdk][op=apiBidding] API bidding loss supplier=GDT adId=ad-7 winPrice=200 "
                  "reason=outbid",
                  "[DEBUG][module=sdk][op=apiBidding] API bidding loss supplier=GDT adId=unknown winPrice=1 reason=",
                  "[DEBUG][module=sdk][op=apiBidding] API bidding loss supplier=GDT winner=KS reason=price_too_low",
                  "[DEBUG][module=sdk][op=apiBidding] API bidding loss supplier= winner= reason=",
              }));
}

// The response reports failure and a price of 0 from the moment it is constructed, with a fixed
// message.
TEST(APIBiddingAdapterTest, TheJDStubSaysItIsNotIntegrated) {
    const JDBiddingResponse response;
    EXPECT_FALSE(response.isSuccess());
    EXPECT_EQ(response.getPrice(), 0);
    EXPECT_EQ(response.getErrorMessage(), "JD SDK not integrated yet");

    JDBiddingRequest::Builder builder;
    // Only the floor is set, so the two ids must read as absent and not as empty texts.
    const auto bare = builder.setBidFloor(1.5).build();
    EXPECT_EQ(bare->getBidFloor(), 1.5);
    EXPECT_EQ(bare->getAdSpotId(), std::nullopt);
    EXPECT_EQ(bare->getAppId(), std::nullopt);
    // The builder keeps its values between builds: the floor of 1.5 from the first build is still
    // there without being set again.
    const auto full = builder.setAdSpotId("spot").setAppId("app").build();
    EXPECT_EQ(full->getAdSpotId(), "spot");
    EXPECT_EQ(full->getAppId(), "app");
    EXPECT_EQ(full->getBidFloor(), 1.5);
    // Building again leaves the earlier request as it was.
    EXPECT_EQ(bare->getAdSpotId(), std::nullopt);
}

}  // namespace
}  // namespace qor
