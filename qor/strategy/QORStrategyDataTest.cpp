/*
 * Checks how server answers and strategy documents are read, and how the stored form is written
 * and read back. Four helpers turn JSON text into a parsed value, an envelope, a document or a
 * placement, and most tests then compare single fields with the expected result. Two readings are
 * held apart: decode is tolerant and accepts older keys, other units and numbers as texts, while
 * fromJson is strict and fails on a mistyped member. The round-trip tests join the two, decoding a
 * server document, writing it with toJson and reading that back with fromJson. The tests share no
 * changing state, only the constant kRichDocument, so their order does not matter.
 */
#include "qor/strategy/QORStrategyData.h"

#include <gtest/gtest.h>

#include <string>

#include "qor/strategy/QORAdTypeCoding.h"
#include "qor/strategy/QORStrategyCacheKey.h"
#include "qor/strategy/QORStrategyEnvelope.h"
#include "qor/strategy/QORStrategySource.h"

namespace qor {
namespace {

using platform::JsonObject;
using platform::JsonValue;

// A parse failure is recorded without ending the test, and a default value is returned so that the
// caller can go on. The offending text is printed with the failure. The other helpers follow the
// same pattern.
JsonValue parse(const std::string& json) {
    auto value = JsonValue::parse(json);
    EXPECT_TRUE(value.has_value()) << json;
    return value ? *value : JsonValue();
}

QORStrategyEnvelope envelope(const std::string& json) {
    auto decoded = QORStrategyEnvelope::decode(parse(json));
    EXPECT_TRUE(decoded.has_value()) << json;
    return decoded ? *decoded : QORStrategyEnvelope();
}

// Goes through the tolerant decode, so it suits server documents. Tests of the stored form call
// fromJson themselves, because a mistyped member that must fail there would often be accepted or
// skipped here.
QORStrategyData document(const std::string& json) {
    auto decoded = QORStrategyData::decode(parse(json));
    EXPECT_TRUE(decoded.has_value()) << json;
    return decoded ? *decoded : QORStrategyData();
}

QORPlacementStrategy placement(const std::string& json) {
    auto decoded = QORPlacementStrategy::decode(parse(json));
    EXPECT_TRUE(decoded.has_value()) << json;
    return decoded ? *decoded : QORPlacementStrategy();
}

// The "data" object has no placement list, but its mediaSiteId makes the document itself count as
// one placement, whose suppliers come from "mapping". The code arrives as the text "0" and still
// reads as the number 0.
TEST(QORStrategyEnvelopeTest, SampleBodyDecodesToItsSupplier) {
    const auto answer = envelope(
        R"({"code": "0", "msg": "ok", "data": {"mediaSiteId": "m1", "adType": 1, "mapping": [{"upstreamId": 7,
            "channelCode": "API", "timeOut": 300, "cacheTime": 5}]}})");
    EXPECT_EQ(answer.code, 0);
    EXPECT_EQ(answer.message, "ok");
    EXPECT_FALSE(answer.hasUnreadableCode());
    ASSERT_TRUE(answer.data.has_value());
    ASSERT_EQ(answer.data->placements.size(), 1U);
    const QORPlacementStrategy& m1 = answer.data->placements[0];
    EXPECT_EQ(m1.mediaSiteId, "m1");
    EXPECT_EQ(m1.adType, QORAdType::native);
    ASSERT_EQ(m1.suppliers.size(), 1U);
    const QORStrategySupplier& supplier = m1.suppliers[0];
    EXPECT_EQ(supplier.supplierId, "7");
    EXPECT_EQ(supplier.upstreamId, "7");
    EXPECT_EQ(supplier.channelCode, "api");
    EXPECT_EQ(supplier.sourceType, "api");
    EXPECT_EQ(supplier.timeoutMs, 300);
    // The older cacheTime key counts small values in minutes: 5 * 60 = 300 seconds. The timeOut of
    // 300 just above stays in milliseconds, so the two equal numbers have different units.
    EXPECT_EQ(supplier.cacheTtlSeconds, 300.0);
    // Every member of the supplier object is kept as it came.
    ASSERT_TRUE(supplier.extra.has_value());
    EXPECT_EQ(supplier.extra->size(), 4U);
    // The kept member has its original capitals although the channelCode field was lower-cased to
    // "api". Normalising a field must not touch the raw copy.
    EXPECT_EQ(*supplier.extra->find("channelCode"), JsonValue("API"));
    ASSERT_TRUE(answer.raw.has_value());
    // The envelope's raw map counts the body's own members, code, msg and data, and not those
    // nested inside data.
    EXPECT_EQ(answer.raw->size(), 3U);
}

// Without a "data" object the body itself can serve as the document, but a body with just a code
// and a message must leave data unset. Otherwise a plain error answer would look like an empty
// strategy.
TEST(QORStrategyEnvelopeTest, DocumentFromTheBodyOnlyWhenItNamesPlacementsOrGlobal) {
    const auto flat = envelope(R"({"code": 0, "placements": [{"mediaSiteId": "m1"}]})");
    ASSERT_TRUE(flat.data.has_value());
    ASSERT_EQ(flat.data->placements.size(), 1U);
    EXPECT_EQ(flat.data->placements[0].mediaSiteId, "m1");

    EXPECT_FALSE(envelope(R"({"code": 0, "message": "x"})").data.has_value());
    // The presence of "global" is enough, even with nothing in it.
    EXPECT_TRUE(envelope(R"({"global": {}})").data.has_value());
    // A "data" object is the document, even an empty one; a "data" text is no document.
    const auto empty = envelope(R"({"data": {}, "placements": [{"mediaSiteId": "top"}]})");
    // The empty "data" object wins over the list beside it. Read as a document it has no list and
    // no key that describes a placement, so its placements stay empty and "top" is ignored.
    ASSERT_TRUE(empty.data.has_value());
    EXPECT_TRUE(empty.data->placements.empty());
    const auto text = envelope(R"({"data": "x", "placements": [{"mediaSiteId": "top"}]})");
    ASSERT_TRUE(text.data.has_value());
    EXPECT_EQ(text.data->placements[0].mediaSiteId, "top");

    EXPECT_FALSE(QORStrategyEnvelope::decode(parse("[1]")).has_value());
    EXPECT_FALSE(QORStrategyEnvelope::decode(parse("3")).has_value());
}

// A code that is present but has no integer reading is reported apart from one that is absent, and
// null counts as absent. 1e30 is a valid JSON number but too large for a 64-bit integer, so it is
// unreadable too. Text may have spaces around the number.
TEST(QORStrategyEnvelopeTest, TellsAnUnreadableCodeFromAnAbsentOne) {
    EXPECT_TRUE(envelope(R"({"code": "abc"})").hasUnreadableCode());
    EXPECT_TRUE(envelope(R"({"code": true})").hasUnreadableCode());
    EXPECT_TRUE(envelope(R"({"code": 1e30})").hasUnreadableCode());
    EXPECT_FALSE(envelope(R"({"code": null})").hasUnreadableCode());
    EXPECT_FALSE(envelope(R"({})").hasUnreadableCode());
    EXPECT_EQ(envelope(R"({"code": " 7 "})").code, 7);
}

TEST(QORStrategyDataTest, LifetimeKeysAndUnits) {
    // A lifetime of 0 is a set value, so the older pc key is not consulted. The reader tests
    // whether ttlSeconds is set, not whether it is positive, which is also why -4 on the next line
    // is kept.
    EXPECT_EQ(document(R"({"ttl": 0, "pc": 30})").ttlSeconds, 0.0);
    EXPECT_EQ(document(R"({"ttlSeconds": -4})").ttlSeconds, -4.0);
    // The older keys pass through legacyLifetimeSeconds, which picks the unit by size. 30 is taken
    // as minutes and gives 1800 seconds, 999 is still minutes and gives 59940, while 1500 is taken
    // as milliseconds and gives 1.5. A negative value such as -5 leaves the lifetime unset.
    EXPECT_EQ(document(R"({"pc": 30})").ttlSeconds, 1800.0);
    EXPECT_EQ(document(R"({"cacheTime": 1500})").ttlSeconds, 1.5);
    EXPECT_EQ(document(R"({"cacheTtl": -5})").ttlSeconds, std::nullopt);
    EXPECT_EQ(document(R"({"pc": "999"})").ttlSeconds, 999.0 * 60);
    EXPECT_EQ(document(R"({})").ttlSeconds, std::nullopt);
}

// A JSON number is taken as seconds since 2001 and a text as an ISO 8601 time. 10:30 at +02:00 is
// 08:30 UTC, so both texts give the same instant.
TEST(QORStrategyDataTest, FetchTimeFromSecondsSince2001OrInternetDateTime) {
    EXPECT_EQ(document(R"({"fetchedAt": 0})").fetchedAt, platform::Date::fromReferenceSeconds(0));
    EXPECT_EQ(document(R"({"fetchedAt": 12.5})").fetchedAt, platform::Date::fromReferenceSeconds(12.5));
    EXPECT_EQ(document(R"({"fetchedAt": "2024-05-01T08:30:00Z"})").fetchedAt,
              platform::Date::fromSecondsSince1970(1714552200));
    EXPECT_EQ(document(R"({"fetchedAt": "2024-05-01T10:30:00+02:00"})").fetchedAt,
              platform::Date::fromSecondsSince1970(1714552200));
    // A space in place of the "T" makes the text unreadable. That leaves only the fetch time
    // unset, and the document still decodes.
    EXPECT_EQ(document(R"({"fetchedAt": "2024-05-01 08:30:00"})").fetchedAt, std::nullopt);
}

TEST(QORStrategyDataTest, PlacementListsAndTheSinglePlacementForm) {
    // An empty list is a valid answer, so the older key is not tried. Falling through here would
    // bring back placements that the newer key says are gone.
    EXPECT_EQ(document(R"({"placements": [], "placementPolicies": [{"mediaSiteId": "x"}]})").placements.size(), 0U);
    // One element that is not an object moves on to the older key, then to the document itself.
    const auto older = document(R"({"placements": [{"mediaSiteId": "a"}, 5],
                                    "placementPolicies": [{"mediaSiteId": "b"}]})");
    ASSERT_EQ(older.placements.size(), 1U);
    EXPECT_EQ(older.placements[0].mediaSiteId, "b");
    // A null list counts as no list. The document's own mediaSiteId then makes it a single
    // placement.
    const auto itself = document(R"({"placements": null, "mediaSiteId": "c"})");
    ASSERT_EQ(itself.placements.size(), 1U);
    EXPECT_EQ(itself.placements[0].mediaSiteId, "c");
    // Without a list, an ad type alone is enough to make the document one placement, and so is a
    // null mapping. A mapping holding something other than objects does not count, and neither
    // does a version, so those two documents end with no placements.
    EXPECT_EQ(document(R"({"type": 3})").placements.size(), 1U);
    EXPECT_EQ(document(R"({"mapping": null})").placements.size(), 1U);
    EXPECT_EQ(document(R"({"mapping": [3]})").placements.size(), 0U);
    EXPECT_EQ(document(R"({"version": 3})").placements.size(), 0U);
    EXPECT_EQ(document(R"({"strategyVersion": 3})").version, "3");
}

TEST(QORPlacementStrategyTest, IdentityAndAdTypes) {
    EXPECT_EQ(placement(R"({})").mediaSiteId, "");
    EXPECT_EQ(placement(R"({"placementId": 12345})").mediaSiteId, "12345");
    // A null under the preferred key is passed over and the next key is tried, so siteId supplies
    // the identity.
    EXPECT_EQ(placement(R"({"siteId": "s", "mediaSiteId": null})").mediaSiteId, "s");

    // Texts are matched without regard to case, outer spaces or the choice of "-" or "_", and
    // number texts such as "4" or "+5" count as numbers. An unknown value becomes custom instead
    // of failing. The first key that is present and not null decides: true under adType gives
    // custom even though type says banner, while null under adType lets type decide. Only when
    // neither key is there does the type stay unset.
    const std::vector<std::pair<std::string, std::optional<QORAdType>>> adTypes = {
        {R"({"adType": "Rewarded_Video"})", QORAdType::rewardedVideo},
        {R"({"adType": " FEED-LIST "})", QORAdType::native},
        {R"({"adType": "4"})", QORAdType::rewardedVideo},
        {R"({"adType": "-1"})", QORAdType::native},
        {R"({"adType": "posetr"})", QORAdType::poster},
        {R"({"adType": "fullscreen"})", QORAdType::custom},
        {R"({"adType": "+5"})", QORAdType::interstitial},
        {R"({"adType": 0})", QORAdType::custom},
        {R"({"adType": true, "type": "banner"})", QORAdType::custom},
        {R"({"adType": null, "type": "banner"})", QORAdType::banner},
        {R"({"type": "intr"})", QORAdType::interstitial},
        {R"({"adType": 7.0})", QORAdType::fullScreenVideo},
        {R"({})", std::nullopt},
    };
    for (const auto& [json, type] : adTypes) EXPECT_EQ(placement(json).adType, type) << json;
    EXPECT_EQ(qorAdTypeFromStrategyValue(""), QORAdType::custom);
    EXPECT_EQ(qorAdTypeFromStrategyValue("NativeExpress"), QORAdType::native);
}

TEST(QORPlacementStrategyTest, SuppliersAreAllOrNothing) {
    // One row that is not an object discards the whole list, including the valid supplier before
    // it. The placement itself still decodes.
    EXPECT_TRUE(placement(R"({"mapping": [{"upstreamId": "1"}, 5]})").suppliers.empty());
    EXPECT_TRUE(placement(R"({"mapping": null})").suppliers.empty());
    EXPECT_TRUE(placement(R"({"mapping": {"upstreamId": "1"}})").suppliers.empty());
    const auto two = placement(R"({"mapping": [{"upstreamId": "1"}, {"tag": "Sdk_A"}]})");
    ASSERT_EQ(two.suppliers.size(), 2U);
    // The tag key stands in for channelCode and is lower-cased in the same way.
    EXPECT_EQ(two.suppliers[1].channelCode, "sdk_a");
}

TEST(QORStrategySupplierTest, ChannelCodeDecidesTheSourceType) {
    // Dereferences the result at once, so it is used for input expected to decode. The failing
    // value at the end of the test calls decode directly.
    const auto decode = [](const std::string& json) { return *QORStrategySupplier::decode(parse(json)); };
    EXPECT_EQ(decode(R"({"channelCode": "Sdk_A"})").channelCode, "sdk_a");
    EXPECT_EQ(decode(R"({"channelCode": "Sdk_A"})").sourceType, "sdk");
    EXPECT_EQ(decode(R"({})").sourceType, "sdk");
    // When a supplier is read, the channel code overrides the sourceType that came with it: "sdk"
    // wins over the given "api".
    EXPECT_EQ(decode(R"({"channelCode": "sdk", "sourceType": "api"})").sourceType, "sdk");
    // Lower-cased but not trimmed when read; trimmed as well when built.
    EXPECT_EQ(decode(R"({"channelCode": " API "})").sourceType, "sdk");
    const auto built = QORStrategySupplier::make({.channelCode = " API "});
    EXPECT_EQ(built.channelCode, "api");
    EXPECT_EQ(built.sourceType, "api");
    // A supplier built in code keeps the sourceType it is given, unlike one that is read. The type
    // is derived from the channel code only when the caller leaves it out, as in the " API " case
    // above.
    EXPECT_EQ(QORStrategySupplier::make({.channelCode = "api", .sourceType = "sdk"}).sourceType, "sdk");
    EXPECT_EQ(decode(R"({"ecpm": "120", "ta": "1.5", "it": 2, "adSpotId": 9})").strategyEcpm, 120);
    EXPECT_EQ(decode(R"({"ta": "1.5"})").tiltAngle, 1.5);
    EXPECT_EQ(decode(R"({"adSpotId": 9})").upstreamPlacementId, "9");
    EXPECT_FALSE(QORStrategySupplier::decode(parse("5")).has_value());
}

// Nested policies are read strictly and each is judged alone. The text "3" is no number there, so
// requestPolicy is dropped and rebuilt from the placement's flat keys, where timeout 2000 gives
// 2.0 seconds. The valid frequencyPolicy beside it is kept.
TEST(QORPlacementStrategyTest, MalformedNestedPoliciesFallBackToTheFlatForm) {
    const auto mistyped = placement(R"({"mediaSiteId": "m", "timeout": 2000,
        "requestPolicy": {"requestTimeoutSeconds": "3"}, "reportPolicy": {"enableClick": "no"},
        "frequencyPolicy": {"maxShowPerSession": 2}})");
    ASSERT_TRUE(mistyped.requestPolicy.has_value());
    EXPECT_EQ(mistyped.requestPolicy->requestTimeoutSeconds, 2.0);
    // A policy rebuilt from flat keys has no object of its own, so its extra holds the members of
    // the whole placement.
    EXPECT_EQ(mistyped.requestPolicy->extra, mistyped.raw);
    // The mistyped reportPolicy is not rebuilt from the flat keys and stays unset.
    EXPECT_FALSE(mistyped.reportPolicy.has_value());
    ASSERT_TRUE(mistyped.frequencyPolicy.has_value());
    EXPECT_EQ(mistyped.frequencyPolicy->maxShowPerSession, 2);

    const auto nested = placement(R"({"requestPolicy": {"requestTimeoutSeconds": 3}, "timeout": 5000})");
    // A well-formed nested policy takes precedence, so the flat timeout of 5000 is ignored.
    EXPECT_EQ(nested.requestPolicy->requestTimeoutSeconds, 3.0);

    const auto fallback = placement(R"({"mediaSiteId": "m", "allowStaleCache": "yes"})");
    ASSERT_TRUE(fallback.fallbackPolicy.has_value());
    // Flat flags are read tolerantly, so the text "yes" is true here, although the nested form
    // would reject it.
    EXPECT_EQ(fallback.fallbackPolicy->allowStaleCache, true);
    EXPECT_EQ(fallback.fallbackPolicy->allowLocalDefault, std::nullopt);
    ASSERT_TRUE(fallback.fallbackPolicy->extra.has_value());
    EXPECT_EQ(fallback.fallbackPolicy->extra->size(), 2U);
    // A display policy is built even though the placement has no display setting.
    EXPECT_TRUE(fallback.displayPolicy.has_value());
}

// Global policies have no flat form to fall back to. The text "0.5" therefore costs the whole
// global strategy, including its valid requestPolicy, but the document still decodes.
TEST(QORStrategyDataTest, MistypedGlobalPolicyDropsTheWholeGlobalStrategy) {
    const auto mistyped = document(R"({"global": {"displayPolicy": {"exposureRatio": "0.5"},
                                                  "requestPolicy": {"requestTimeoutSeconds": 2}}})");
    EXPECT_FALSE(mistyped.global.has_value());
    EXPECT_FALSE(document(R"({"global": {"raw": [1]}})").global.has_value());

    const auto good = document(R"({"global": {"displayPolicy": {"exposureRatio": 0.5}, "raw": {"k": 1},
                                              "unmodelled": true}})");
    ASSERT_TRUE(good.global.has_value());
    EXPECT_EQ(good.global->displayPolicy->exposureRatio, 0.5);
    // The global raw map comes from the member named "raw", not from the global object as a whole,
    // so "unmodelled" does not appear in it.
    EXPECT_EQ(good.global->raw, QORRawJSON(JsonObject{{"k", 1}}));
}

// A flat placement setting read through the placement's request or display policy.
struct FlatCase {
    std::string json;
    // An unset expectation is checked as well: the field must then be unset in the policy, so a
    // row also shows that its key does not leak into the other settings.
    std::optional<double> timeoutSeconds;
    std::optional<double> exposureRatio;
    std::optional<std::int64_t> exposureMs;
    std::optional<QORAdSize> size;
};

TEST(QORPlacementPoliciesTest, FlatUnitConversions) {
    // Timeouts are milliseconds divided by 1000, and timeOut is preferred over timeout. An
    // exposureRatio up to 1 is a ratio, while a larger value is a percentage, so "80" gives 0.8.
    // For exposureTime, zero or less gives 1000 ms, 2 to 99 are shown as seconds (99 gives 99000),
    // and 100 is already milliseconds. A size needs both sides, and a width of 0 is raised to 1.
    const std::vector<FlatCase> cases = {
        {R"({"timeout": 3000})", 3.0, {}, {}, {}},
        {R"({"timeOut": "1500", "timeout": 3000})", 1.5, {}, {}, {}},
        {R"({"timeoutMs": 250})", 0.25, {}, {}, {}},
        {R"({"exposureMinVisiblePercent": 50})", {}, 0.5, {}, {}},
        {R"({"exposureRatio": 0.6})", {}, 0.6, {}, {}},
        {R"({"exposureRatio": 1})", {}, 1.0, {}, {}},
        {R"({"exposureRatio": "80"})", {}, 0.8, {}, {}},
        {R"({"exposureTime": 0})", {}, {}, 1000, {}},
        {R"({"exposureTime": -3})", {}, {}, 1000, {}},
        {R"({"exposureTime": 2})", {}, {}, 2000, {}},
        {R"({"exposureTime": 99})", {}, {}, 99000, {}},
        {R"({"exposureTime": 100})", {}, {}, 100, {}},
        {R"({"exposureMinDurationMs": "1500"})", {}, {}, 1500, {}},
        {R"({"w": 0, "h": 250})", {}, {}, {}, QORAdSize(1, 250)},
        {R"({"width": "320", "height": 50})", {}, {}, {}, QORAdSize(320, 50)},
        {R"({"w": 320})", {}, {}, {}, {}},
    };
    for (const FlatCase& c : cases) {
        const auto p = placement(c.json);
        // Relies on the flat form giving both a request and a display policy, even for a row that
        // sets a key of just one of them.
        EXPECT_EQ(p.requestPolicy->requestTimeoutSeconds, c.timeoutSeconds) << c.json;
        EXPECT_EQ(p.displayPolicy->exposureRatio, c.exposureRatio) << c.json;
        EXPECT_EQ(p.displayPolicy->exposureDurationMs, c.exposureMs) << c.json;
        EXPECT_EQ(p.requestPolicy->size, c.size) << c.json;
    }
    const auto flags = placement(R"({"adType": "banner", "dplink": 1, "autoplay": "no", "refreshInterval": "30",
                                     "materialTypes": null, "bidFloor": "12.5"})");
    EXPECT_EQ(flags.requestPolicy->adType, QORAdType::banner);
    EXPECT_EQ(flags.requestPolicy->supportDeeplink, true);
    // A null list reads as an empty list in the flat form, not as an unset field.
    EXPECT_EQ(flags.requestPolicy->materialTypes, std::vector<std::string>());
    EXPECT_EQ(flags.requestPolicy->bidfloor, 12.5);
    EXPECT_EQ(flags.displayPolicy->autoPlay, false);
    EXPECT_EQ(flags.displayPolicy->refreshIntervalSeconds, 30.0);
}

// An empty object stands for a policy with nothing set, in both directions. The failures that
// follow each have a single fault: a fraction for an integer, a number in a list of texts, a
// number for a flag, an array for the raw object, and a size without its height.
TEST(QORPlacementPoliciesTest, NestedFormIsStrictAndRoundTrips) {
    EXPECT_EQ(QORRequestPolicy::fromJson(parse("{}")), QORRequestPolicy());
    EXPECT_EQ(QORRequestPolicy().toJson(), JsonValue(JsonObject()));
    EXPECT_FALSE(QORDisplayPolicy::fromJson(parse(R"({"exposureDurationMs": 1.5})")).has_value());
    EXPECT_FALSE(QORReportPolicy::fromJson(parse(R"({"requiredMacros": ["A", 1]})")).has_value());
    EXPECT_FALSE(QORFallbackPolicy::fromJson(parse(R"({"allowStaleCache": 1})")).has_value());
    EXPECT_FALSE(QORFrequencyPolicy::fromJson(parse(R"({"extra": []})")).has_value());
    EXPECT_FALSE(QORRequestPolicy::fromJson(parse(R"({"size": {"width": 320}})")).has_value());

    QORRequestPolicy request{.requestTimeoutSeconds = 3,
                             .adType = QORAdType::fullScreenVideo,
                             .size = QORAdSize(320, 50),
                             .bidfloor = 1.25,
                             .adCount = 2,
                             .supportDeeplink = true,
                             .materialTypes = std::vector<std::string>{"image"},
                             .extra = QORRawJSON(JsonObject{{"k", "v"}})};
    const JsonValue written = request.toJson();
    EXPECT_EQ(written["requestTimeoutSeconds"], JsonValue(3));
    EXPECT_EQ(written["adType"], JsonValue("fullScreenVideo"));
    // The value goes through text and the parser before it is read, so the comparison covers what
    // a store would hold and not just the tree in memory.
    EXPECT_EQ(QORRequestPolicy::fromJson(*JsonValue::parse(*written.write())), request);

    QORRequestPolicy other = request;
    // The extra members take part in equality, so two policies whose modelled fields agree can
    // still differ.
    other.extra = QORRawJSON(JsonObject{{"k", "w"}});
    EXPECT_NE(other, request);
}

// The constructor raises each side to at least 1, but reading keeps 0, so a stored size comes back
// unchanged. Both sides must be present and whole numbers.
TEST(QORAdSizeTest, ConstructionRaisesDecodingKeeps) {
    EXPECT_EQ(QORAdSize(0, -5), QORAdSize(1, 1));
    const auto zero = QORAdSize::fromJson(parse(R"({"width": 0, "height": 0})"));
    ASSERT_TRUE(zero.has_value());
    EXPECT_EQ(zero->width, 0);
    EXPECT_EQ(zero->height, 0);
    EXPECT_FALSE(QORAdSize::fromJson(parse(R"({"width": 320})")).has_value());
    EXPECT_FALSE(QORAdSize::fromJson(parse(R"({"width": 320, "height": 5.5})")).has_value());
}

// Mixes the forms a server may send. The first placement uses flat keys with older units, such as
// timeOut 2500 for 2.5 seconds, and the second uses nested policies and an empty mapping. The
// quarter second in fetchedAt would reveal a store that rounds dates.
constexpr const char* kRichDocument = R"({
    "version": "v9", "pc": 30, "fetchedAt": 86400.25, "ct": 5,
    "global": {"reportPolicy": {"enableClose": false, "requiredMacros": ["AUCTION_PRICE"]},
               "frequencyPolicy": {"maxRequestPerMinute": 5}, "raw": {"g": 1}},
    "placements": [
        {"mediaSiteId": "m1", "adType": "feed", "ss": "3", "timeOut": 2500, "exposureTime": 3, "w": 640, "h": 100,
         "displayStyle": " THREE_IMAGE ", "allowStaleCache": "y",
         "mapping": [{"upstreamId": 7, "channelCode": "API", "cacheTime": 5, "mediaSiteId": "m1", "ecpm": "30"},
                     {"tag": "ks", "upstreamAppId": "app"}]},
        {"placementId": 2, "type": 3, "enabled": "0",
         "requestPolicy": {"requestTimeoutSeconds": 1.5, "extra": {"x": [1, 2]}},
         "displayPolicy": {"exposureRatio": 0.7}, "fallbackPolicy": {"allowLocalDefault": false},
         "frequencyPolicy": {"maxShowPerSession": 3}, "mapping": []}
    ]})";

TEST(QORStrategyDataTest, StoredFormReadsBackEqual) {
    const QORStrategyData original = document(kRichDocument);
    ASSERT_EQ(original.placements.size(), 2U);
    const JsonValue written = original.toJson();
    const auto text = written.write();
    ASSERT_TRUE(text.has_value());
    const auto readBack = QORStrategyData::fromJson(*JsonValue::parse(*text));
    ASSERT_TRUE(readBack.has_value()) << readBack.error().description();
    // Equality includes the raw maps and the policies derived from flat keys, so the written form
    // must carry both the converted values and the original members.
    EXPECT_EQ(*readBack, original);

    // A document built in code, with no raw members at all, reads back equal too.
    QORStrategyData built;
    built.ttlSeconds = 60;
    QORPlacementStrategy p;
    p.mediaSiteId = "m";
    // Nothing here came from JSON, so there are no raw members to write. They must read back as
    // unset, not as empty maps, or the comparison below would fail.
    p.suppliers.push_back(QORStrategySupplier::make({.supplierId = "legacy-api", .channelCode = "api"}));
    built.placements.push_back(p);
    const auto builtBack = QORStrategyData::fromJson(*JsonValue::parse(*built.toJson().write()));
    ASSERT_TRUE(builtBack.has_value());
    EXPECT_EQ(*builtBack, built);

    // The stored form needs "placements" as an array, because toJson writes it even when it is
    // empty. A missing list therefore fails, as does the version 3, which the tolerant reading
    // would accept as "3".
    EXPECT_FALSE(QORStrategyData::fromJson(parse(R"({"placements": {}})")).has_value());
    EXPECT_FALSE(QORStrategyData::fromJson(parse(R"({"placements": [], "version": 3})")).has_value());
    EXPECT_FALSE(QORStrategyData::fromJson(parse(R"({"version": "x"})")).has_value());
}

TEST(QORStrategyDataTest, LenientReaderAcceptsTheWrittenSupplierKeys) {
    const QORStrategyData original = document(kRichDocument);
    const QORStrategySupplier& supplier = original.placements[0].suppliers[0];
    // Feeds the stored form to the tolerant reader, which must recognise the written keys as well
    // as the server's.
    const auto reread = QORStrategySupplier::decode(supplier.toJson());
    ASSERT_TRUE(reread.has_value());
    EXPECT_EQ(*reread, supplier);
    EXPECT_EQ(reread->mediaPlacementId, "m1");
    // The cacheTime of 5 became 300 seconds on the first reading. It must not be converted again
    // as minutes, which would give 18000.
    EXPECT_EQ(reread->cacheTtlSeconds, 300.0);
    // The extra members are those of the server's object, not nested once more.
    EXPECT_FALSE(reread->extra->contains("extra"));
}

TEST(QORStrategyDataTest, EncodingLeavesOutWhatIsUnsetAndNeverWritesTheEnvelopeRaw) {
    const auto answer = envelope(R"({"code": 0, "data": {"placements": []}})");
    const JsonValue written = answer.toJson();
    EXPECT_FALSE(written.contains("raw"));
    EXPECT_FALSE(written.contains("message"));
    // An empty placement list is still written, since the strict reader requires it. A default
    // placement likewise writes its mediaSiteId and an empty mapping.
    EXPECT_EQ(written["data"]["placements"], JsonValue(platform::JsonArray()));
    EXPECT_EQ(QORPlacementStrategy().toJson(),
              JsonValue(JsonObject{{"mediaSiteId", ""}, {"mapping", platform::JsonArray()}}));
}

TEST(QORStrategyCacheKeyTest, UnsetAndEmptyPlacementAreDifferentKeys) {
    QORStrategyCacheKey all{.appId = "app",
                            .appBundle = "bundle",
                            .appVersion = "1.0",
                            .sdkVersion = "2.0",
                            .platform = "linux",
                            .environmentKey = "prod",
                            .mediaSiteId = std::nullopt};
    QORStrategyCacheKey empty = all;
    empty.mediaSiteId = "";
    EXPECT_NE(all, empty);
    EXPECT_NE(all.hash(), empty.hash());
    // The member is left out only when the placement is unset, which is how the two keys stay
    // distinct after being written and read back.
    EXPECT_FALSE(all.toJson().contains("mediaSiteId"));
    EXPECT_EQ(QORStrategyCacheKey::fromJson(empty.toJson()), empty);
    EXPECT_EQ(QORStrategyCacheKey::fromJson(all.toJson()), all);
    // An object with appId alone is refused, so an incomplete key is not filled in with defaults.
    EXPECT_FALSE(QORStrategyCacheKey::fromJson(parse(R"({"appId": "a"})")).has_value());
}

TEST(QORStrategySourceTest, RawValuesAreCaseSensitive) {
    EXPECT_EQ(fromString<QORStrategySource>("staleDiskCache"), QORStrategySource::staleDiskCache);
    // An unknown spelling gives no value instead of a default, unlike the ad types, which fall
    // back to custom.
    EXPECT_EQ(fromString<QORStrategySource>("StaleDiskCache"), std::nullopt);
    EXPECT_EQ(toString(QORStrategySource::memoryCache), "memoryCache");
}

}  // namespace
}  // namespace qor
