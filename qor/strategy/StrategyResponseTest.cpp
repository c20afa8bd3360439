/*
 * Checks how JSON text becomes a StrategyResponse and how a response becomes a QORStrategyData.
 * Decoding cases mostly go through decode, which parses the text, converts it and marks the test
 * failed if either step gives nothing. Mapping cases fill a StrategyResponse by hand and pass it
 * to mapStrategyResponse, so units and defaults are seen apart from JSON reading. The fixture
 * installs a manual clock before a test body runs, which lets fetchedAt be compared for equality.
 * Tables of inputs and expected values mark the borders where a reader or a unit rule changes its
 * answer.
 */
#include "qor/strategy/QORDisplayPolicy.h"
#include "qor/strategy/StrategyResponse.h"

#include <gtest/gtest.h>

#include "qor/base/JsonRecord.h"
#include "qor/platform/runtime/Clock.h"
#include "testing/StrategyFixtures.h"

namespace qor {
namespace {

using platform::JsonObject;
using platform::JsonValue;
namespace fixtures = testkit::StrategyFixtures;

// Uses EXPECT because the ASSERT macros return void and cannot stand in a function with a result.
// After a failure the caller still gets a default response, so its own checks may fail as well;
// the message with the JSON text names the first cause.
StrategyResponse decode(std::string_view json) {
    auto parsed = JsonValue::parse(json);
    EXPECT_TRUE(parsed.has_value()) << json;
    auto response = StrategyResponse::fromJson(parsed.value_or(JsonValue()));
    EXPECT_TRUE(response.has_value()) << json;
    return response.value_or(StrategyResponse{});
}

class StrategyResponseTest : public ::testing::Test {
protected:
    // Must stay declared before scoped_: members are initialised in declaration order, and scoped_
    // is built from this pointer.
    std::shared_ptr<platform::ManualClock> clock_ = std::make_shared<platform::ManualClock>();
    platform::ScopedClock scoped_{clock_};
};

TEST_F(StrategyResponseTest, TheIntegerAndTextReadersFollowTheirSteps) {
    struct IntCase {
        JsonValue value;
        std::optional<std::int64_t> expected;
    };
    // Text counts only if the whole of it is an integer, with an optional sign: a trailing space,
    // a decimal point or no digits give nothing. Numbers are cut toward zero, so 7.9 gives 7 and
    // -7.9 gives -7, while 1e30 lies beyond the 64-bit range of about 9.2e18 and is dropped rather
    // than clamped. A boolean is not read as 1.
    for (const IntCase& c : std::vector<IntCase>{{"7", 7},
                                                 {"+7", 7},
                                                 {"-7", -7},
                                                 {"7 ", std::nullopt},
                                                 {"7.0", std::nullopt},
                                                 {"", std::nullopt},
                                                 {7.9, 7},
                                                 {-7.9, -7},
                                                 {7.0, 7},
                                                 {1e30, std::nullopt},
                                                 {true, std::nullopt},
                                                 {nullptr, std::nullopt},
                                                 {JsonObject{}, std::nullopt}}) {
        const JsonObject object{{"code", c.value}};
        EXPECT_EQ(jsonReadTolerant<std::int64_t>(object, {"code"}, json_tolerant::legacyInteger), c.expected)
            << *c.value.write();
    }
    struct TextCase {
        JsonValue value;
        std::optional<std::string> expected;
    };
    // Text comes back with its spaces untouched. A number is written out, without a fraction when
    // it is whole, so -3.0 gives "-3" but 2.5 stays "2.5". Booleans, null and arrays are not
    // turned into text.
    for (const TextCase& c : std::vector<TextCase>{{" a b ", " a b "},
                                                   {12, "12"},
                                                   {-3.0, "-3"},
                                                   {2.5, "2.5"},
                                                   {false, std::nullopt},
                                                   {nullptr, std::nullopt},
                                                   {platform::JsonArray{}, std::nullopt}}) {
        const JsonObject object{{"msg", c.value}};
        EXPECT_EQ(jsonReadTolerant<std::string>(object, {"msg"}, json_tolerant::decodeLenientString), c.expected)
            << *c.value.write();
    }
    // A missing key gives the same empty result as an unreadable value, so a caller cannot tell
    // the two apart.
    EXPECT_EQ(jsonReadTolerant<std::int64_t>(JsonObject{}, {"code"}, json_tolerant::legacyInteger), std::nullopt);
}

TEST_F(StrategyResponseTest, ReadsTheOlderFlatFieldsLeniently) {
    // Mixes numbers written as text, texts written as numbers and unusable values in one document,
    // to show that an unusable field does not disturb its neighbours.
    const StrategyResponse response = decode(
        R"({"code":"7","msg":12,"mediaSiteId":" m 1 ","adType":"2","parallelType":1.9,"timeOut":"3000",
            "exposureTime":true,"pc":"x","mapping":[{"upstreamId":"5","upstreamAppId":9,"upstreamSiteId":"s",
            "channelCode":"gdt","adBusiness":2,"ecpm":"15","priority":1,"cacheTime":10,"timeOut":500,
            "distributionRatio":100},{}]})");
    EXPECT_EQ(response.code, 7);
    EXPECT_EQ(response.msg, "12");
    EXPECT_EQ(response.mediaSiteId, " m 1 ");
    EXPECT_EQ(response.adType, 2);
    EXPECT_EQ(response.parallelType, 1);
    EXPECT_EQ(response.timeOut, 3000);
    // The boolean true and the text "x" are no integers, so these two fields stay absent while the
    // decode as a whole succeeds.
    EXPECT_EQ(response.exposureTime, std::nullopt);
    EXPECT_EQ(response.pc, std::nullopt);
    ASSERT_TRUE(response.mapping.has_value());
    ASSERT_EQ(response.mapping->size(), 2u);
    const StrategyMapping& row = (*response.mapping)[0];
    EXPECT_EQ(row.upstreamId, 5);
    EXPECT_EQ(row.upstreamAppId, "9");
    EXPECT_EQ(row.upstreamSiteId, "s");
    EXPECT_EQ(row.channelCode, "gdt");
    EXPECT_EQ(row.adBusiness, 2);
    EXPECT_EQ(row.ecpm, 15);
    EXPECT_EQ(row.priority, 1);
    EXPECT_EQ(row.cacheTime, 10);
    EXPECT_EQ(row.timeOut, 500);
    EXPECT_EQ(row.distributionRatio, 100);
    // An empty object still counts as a row and equals a default StrategyMapping; it is neither
    // skipped nor treated as a bad row.
    EXPECT_EQ((*response.mapping)[1], StrategyMapping{});
}

TEST_F(StrategyResponseTest, OneBadRowOrANonListLeavesTheWholeMappingAbsent) {
    // The 5 between two good rows is not an object, and it costs both of them: the list is taken
    // whole or not at all.
    EXPECT_FALSE(decode(R"({"mapping":[{"upstreamId":1},5,{"upstreamId":2}]})").mapping.has_value());
    EXPECT_FALSE(decode(R"({"mapping":{"upstreamId":1}})").mapping.has_value());
    EXPECT_FALSE(decode(R"({"mapping":null})").mapping.has_value());
    // An empty list is present with no rows, which differs from the absent mapping of the cases
    // above.
    EXPECT_EQ(decode(R"({"mapping":[]})").mapping, std::vector<StrategyMapping>{});
}

TEST_F(StrategyResponseTest, TheNestedDataCountsOnlyWithoutTopLevelPlacementFields) {
    // The top-level adType is enough to keep the flat fields of data out. The inner mediaSiteId
    // and displayStyle are not merged in, even though the top level has neither.
    const StrategyResponse stopped =
        decode(R"({"adType":2,"data":{"mediaSiteId":"inner","displayStyle":"THREE_IMAGE"}})");
    EXPECT_EQ(stopped.adType, 2);
    EXPECT_EQ(stopped.mediaSiteId, std::nullopt);
    EXPECT_EQ(stopped.displayStyle, std::nullopt);

    // A top-level displayStyle or code does not block the nested object. Where both levels hold
    // displayStyle, the inner "b" replaces the outer "a", and the inner fields are read as
    // leniently as the outer ones: 77 becomes "77".
    const StrategyResponse nested = decode(
        R"({"displayStyle":"a","code":0,"data":{"displayStyle":"b","mediaSiteId":77,"adType":3,"pc":30,
            "mapping":[{"upstreamId":1}]}})");
    EXPECT_EQ(nested.displayStyle, "b");
    EXPECT_EQ(nested.mediaSiteId, "77");
    EXPECT_EQ(nested.adType, 3);
    EXPECT_EQ(nested.pc, 30);
    ASSERT_TRUE(nested.mapping.has_value());
    EXPECT_EQ(nested.mapping->size(), 1u);

    // With an empty data object, or one that is not an object, there is nothing to replace the
    // outer value, so "a" remains.
    EXPECT_EQ(decode(R"({"displayStyle":"a","data":{}})").displayStyle, "a");
    EXPECT_EQ(decode(R"({"displayStyle":"a","data":"text"})").displayStyle, "a");
}

TEST_F(StrategyResponseTest, OnlyAnObjectDecodes) {
    // Calls fromJson directly because decode would report the expected failure as an error.
    // Dereferencing the parse result relies on each text here being valid JSON.
    for (const char* json : {"[]", R"([{"code":0}])", "7", "\"text\"", "null"}) {
        EXPECT_FALSE(StrategyResponse::fromJson(*JsonValue::parse(json)).has_value()) << json;
    }
}

TEST_F(StrategyResponseTest, TheDocumentComesFromTheEnvelopeWhenItHasOne) {
    const StrategyResponse response = decode(fixtures::body(fixtures::Fixture::multiPlacement));
    ASSERT_TRUE(response.strategyData.has_value());
    EXPECT_EQ(response.strategyData->version, "2024.05.01-3");
    ASSERT_EQ(response.strategyData->placements.size(), 4u);
    EXPECT_EQ(response.strategyData->placements[0].mediaSiteId, fixtures::kNativePlacement);
    EXPECT_EQ(response.strategyData->placements[2].mediaSiteId, fixtures::kRewardedPlacement);
    EXPECT_TRUE(response.strategyData->global.has_value());
    // The placement ids sit in the strategy document here, so the flat field of the response stays
    // absent although four placements were read.
    EXPECT_FALSE(response.mediaSiteId.has_value());

    const StrategyResponse sample = decode(fixtures::body(fixtures::Fixture::nestedFlatData));
    EXPECT_EQ(sample.code, 0);
    ASSERT_EQ(sample.strategyData->placements.size(), 1u);
    const QORPlacementStrategy& placement = sample.strategyData->placements[0];
    EXPECT_EQ(placement.mediaSiteId, "m1");
    EXPECT_EQ(placement.adType, QORAdType::native);
    ASSERT_EQ(placement.suppliers.size(), 1u);
    EXPECT_EQ(placement.suppliers[0].supplierId, "7");
    EXPECT_EQ(placement.suppliers[0].channelCode, "api");
    EXPECT_EQ(placement.suppliers[0].sourceType, "api");
    EXPECT_EQ(placement.suppliers[0].timeoutMs, 300);
    EXPECT_EQ(placement.suppliers[0].cacheTtlSeconds, 300.0);

    // Whatever keys this fixture uses, its values must arrive in the same members as in the cases
    // above; the version is held as text, "7", and the lifetime as a double.
    const StrategyResponse alternative = decode(fixtures::body(fixtures::Fixture::alternativeKeys));
    EXPECT_EQ(alternative.strategyData->version, "7");
    EXPECT_EQ(alternative.strategyData->ttlSeconds, 120.0);
    ASSERT_EQ(alternative.strategyData->placements.size(), 1u);
    EXPECT_EQ(alternative.strategyData->placements[0].mediaSiteId, "ms-alt-1");
    EXPECT_EQ(alternative.strategyData->placements[0].adType, QORAdType::banner);
}

// A number beyond the double range is one unreadable value: the lenient readers skip it, a strictly read member
// fails only its own record, with its path.
TEST_F(StrategyResponseTest, ANumberBeyondTheDoubleRangeCostsOnlyItsValue) {
    // The largest double is about 1.8e308, so 1e400 and -1e400 are valid JSON numbers without a
    // double value. They are placed at the top level, in data and inside a placement, so that the
    // loss can be seen to stay local at each depth: the version and the placement's id still
    // arrive.
    const StrategyResponse response = decode(R"({"code":0,"ttl":1e400,"timeOut":-1e400,"data":{"version":"v",)"
                                             R"("ttl":1e400,"placements":[{"mediaSiteId":"m1","adType":1e400}]}})");
    EXPECT_EQ(response.code, 0);
    EXPECT_EQ(response.timeOut, std::nullopt);
    ASSERT_TRUE(response.strategyData.has_value());
    EXPECT_EQ(response.strategyData->version, "v");
    EXPECT_EQ(response.strategyData->ttlSeconds, std::nullopt);
    ASSERT_EQ(response.strategyData->placements.size(), 1u);
    EXPECT_EQ(response.strategyData->placements[0].mediaSiteId, "m1");

    // The strict reader behaves differently: the same number makes the whole policy fail, and the
    // error text begins with the member's name.
    const auto policy = QORDisplayPolicy::fromJson(*JsonValue::parse(R"({"clickThrottleMs":1e400})"));
    ASSERT_FALSE(policy.has_value());
    EXPECT_EQ(policy.error().description(), "clickThrottleMs: number out of range");
}

TEST_F(StrategyResponseTest, WithoutAnEnvelopeDocumentTheFlatFieldsAreMapped) {
    const StrategyResponse response = decode(R"({"code":0,"msg":"ok","pc":30,"displayStyle":"x"})");
    ASSERT_TRUE(response.strategyData.has_value());
    // Decoding must give exactly what a direct call to the mapper gives for the same response, so
    // the fallback adds nothing of its own.
    EXPECT_EQ(*response.strategyData, mapStrategyResponse(response));
    // A displayStyle alone does not create a placement, while the lifetime is still set: pc 30 is
    // taken as minutes, 30 * 60 = 1800 seconds.
    EXPECT_TRUE(response.strategyData->placements.empty());
    EXPECT_EQ(response.strategyData->ttlSeconds, 1800.0);
    EXPECT_EQ(response.strategyData->fetchedAt, clock_->now());
}

TEST_F(StrategyResponseTest, MappingAPlacementIdGivesOnePlacementWithTheLegacyApiSupplier) {
    // Only the placement id is set, so whatever else the result holds is a default of the mapper.
    StrategyResponse response;
    response.mediaSiteId = "123";
    const QORStrategyData data = mapStrategyResponse(response);
    EXPECT_FALSE(data.version.has_value());
    EXPECT_FALSE(data.global.has_value());
    EXPECT_FALSE(data.raw.has_value());
    EXPECT_EQ(data.fetchedAt, clock_->now());
    ASSERT_EQ(data.placements.size(), 1u);
    const QORPlacementStrategy& placement = data.placements[0];
    EXPECT_EQ(placement.mediaSiteId, "123");
    EXPECT_FALSE(placement.adType.has_value());
    // The request policy exists even when its members are absent, whereas the report and frequency
    // policies are left out entirely. Code reading the result must test both levels.
    ASSERT_TRUE(placement.requestPolicy.has_value());
    EXPECT_FALSE(placement.requestPolicy->adType.has_value());
    EXPECT_FALSE(placement.requestPolicy->requestTimeoutSeconds.has_value());
    EXPECT_FALSE(placement.reportPolicy.has_value());
    EXPECT_FALSE(placement.frequencyPolicy.has_value());
    ASSERT_TRUE(placement.fallbackPolicy.has_value());
    EXPECT_EQ(placement.fallbackPolicy->allowLocalDefault, true);
    EXPECT_FALSE(placement.fallbackPolicy->allowStaleCache.has_value());
    EXPECT_EQ(placement.fallbackPolicy->defaultExposureRatio, 0.5);
    ASSERT_EQ(placement.suppliers.size(), 1u);
    // Sets four members and compares the whole supplier, so a value appearing in any other
    // compared member fails the test too.
    QORStrategySupplier expected;
    expected.supplierId = "legacy-api";
    expected.channelCode = "api";
    expected.sourceType = "api";
    expected.mediaPlacementId = "123";
    EXPECT_EQ(placement.suppliers[0], expected);

    // A response without a placement id still gives a placement, with an empty id and a supplier
    // whose mediaPlacementId is absent. The timeout of 3000 milliseconds becomes 3.0 seconds in
    // both the request and the fallback policy, and the display style keeps its spaces.
    StrategyResponse banner;
    banner.adType = 3;
    banner.timeOut = 3000;
    banner.displayStyle = " THREE_IMAGE ";
    const QORStrategyData bannerData = mapStrategyResponse(banner);
    ASSERT_EQ(bannerData.placements.size(), 1u);
    EXPECT_EQ(bannerData.placements[0].mediaSiteId, "");
    EXPECT_EQ(bannerData.placements[0].adType, QORAdType::banner);
    EXPECT_EQ(bannerData.placements[0].requestPolicy->adType, QORAdType::banner);
    EXPECT_EQ(bannerData.placements[0].requestPolicy->requestTimeoutSeconds, 3.0);
    EXPECT_EQ(bannerData.placements[0].fallbackPolicy->defaultRequestTimeoutSeconds, 3.0);
    EXPECT_EQ(bannerData.placements[0].displayStyle, " THREE_IMAGE ");
    EXPECT_FALSE(bannerData.placements[0].suppliers[0].mediaPlacementId.has_value());

    StrategyResponse other;
    // A number without a known ad type maps to custom, not to an absent type; adType alone is also
    // enough to create the placement.
    other.adType = 42;
    EXPECT_EQ(mapStrategyResponse(other).placements[0].adType, QORAdType::custom);
}

TEST_F(StrategyResponseTest, ExposureTimeAndCachePeriodUnits) {
    struct ExposureCase {
        std::optional<std::int64_t> exposureTime;
        std::int64_t ms;
    };
    // Absent, zero and negative values give the default of 1000 ms. Values from 1 to 99 are read
    // as seconds, so 99 gives 99000, and from 100 on as milliseconds, so 100 gives just 100. The
    // step between 99 and 100 is therefore a drop, and the two rows hold that border in place.
    for (const ExposureCase& c : std::vector<ExposureCase>{{std::nullopt, 1000},
                                                           {0, 1000},
                                                           {-5, 1000},
                                                           {1, 1000},
                                                           {5, 5000},
                                                           {99, 99000},
                                                           {100, 100},
                                                           {2500, 2500}}) {
        StrategyResponse response;
        response.mediaSiteId = "m";
        response.exposureTime = c.exposureTime;
        const QORPlacementStrategy placement = mapStrategyResponse(response).placements[0];
        EXPECT_EQ(placement.displayPolicy->exposureDurationMs, c.ms) << c.ms;
        EXPECT_EQ(placement.displayPolicy->exposureRatio, 0.5);
        EXPECT_EQ(placement.fallbackPolicy->defaultExposureDurationMs, c.ms) << c.ms;
    }
    struct LifetimeCase {
        std::optional<std::int64_t> pc;
        std::optional<double> seconds;
    };
    // Here the border lies at 1000. Below it the value is minutes, so 999 gives 999 * 60 = 59940
    // seconds; from it on the value is milliseconds, so 600000 gives 600 seconds. Absent, zero and
    // negative values give no lifetime rather than a default.
    for (const LifetimeCase& c : std::vector<LifetimeCase>{{std::nullopt, std::nullopt},
                                                           {0, std::nullopt},
                                                           {-1, std::nullopt},
                                                           {30, 1800.0},
                                                           {999, 59940.0},
                                                           {1000, 1.0},
                                                           {600000, 600.0}}) {
        // No placement id is needed, because the lifetime belongs to the whole document and is
        // mapped even when there are no placements.
        StrategyResponse response;
        response.pc = c.pc;
        EXPECT_EQ(mapStrategyResponse(response).ttlSeconds, c.seconds);
    }
    // Unlike the two values above, the timeout has neither default nor lower limit: 0 stays 0.0
    // and -1500 becomes -1.5. The id is set so that placements[0] exists.
    StrategyResponse zero;
    zero.mediaSiteId = "m";
    zero.timeOut = 0;
    EXPECT_EQ(mapStrategyResponse(zero).placements[0].requestPolicy->requestTimeoutSeconds, 0.0);
    zero.timeOut = -1500;
    EXPECT_EQ(mapStrategyResponse(zero).placements[0].requestPolicy->requestTimeoutSeconds, -1.5);
}

}  // namespace
}  // namespace qor
