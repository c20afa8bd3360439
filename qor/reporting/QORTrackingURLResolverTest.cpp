/*
 * Runs URL templates through the resolver and the legacy service and compares the results with
 * texts written out by hand. Two fixtures, one nearly full and one with just the event times, show
 * what happens to a token when its fact is known or missing. The remaining tests build context
 * fields directly or pin the clock, which makes the cache buster, the derived seconds and the time
 * fallbacks predictable. The last one exercises the token matching of URLMacroUtils by itself.
 */
#include "qor/reporting/QORTrackingURLResolver.h"

#include <gtest/gtest.h>

#include <memory>

#include "qor/platform/runtime/Clock.h"
#include "qor/reporting/DefaultMacroReplaceService.h"
#include "qor/reporting/URLMacroUtils.h"

namespace qor {
namespace {

using URLs = std::vector<std::string>;

// Every fact captured. The click id holds a token of its own: an inserted value is never filled again.
MacroContext fullContext() {
    MacroContext c;
    c.eventTimestampMillis = 1700000000123;
    c.eventTimestampSeconds = 1700000000;
    // Both touch times differ from the event time, which ends in 123, so the expected texts can
    // tell a captured time from the fallback.
    c.downTimeMillis = 1700000000001;
    c.upTimeMillis = 1700000000050;
    c.downX = -5;
    c.downY = 6;
    c.upX = 10;
    c.upY = 11;
    c.absoluteDownX = 300;
    c.absoluteDownY = 400;
    // absoluteUpY stays unset, so _C_UP_X_ yields the absolute 210 while _C_UP_Y_ falls back to
    // upY, 11.
    c.absoluteUpX = 210;
    c.slotX = 640;
    c.slotY = 100;
    c.clickArea = 2;
    c.clickId = "ck_TS_9";
    c.auctionPriceAES = "AbC-_x==";
    c.auctionReason = "outbid";
    c.duration = 15;
    return c;
}

// Only the two event times.
MacroContext sparseContext() {
    MacroContext c;
    c.eventTimestampMillis = 1700000000123;
    c.eventTimestampSeconds = 1700000000;
    return c;
}

// One table through both engines: the legacy one keeps the tokens of facts it lacks, the resolver removes them
// (except click id, price and reason); only the resolver knows the cache-buster and error-code tokens.
TEST(TrackingMacroTablesTest, BothEnginesFillOneTable) {
    // One template with four expected texts: each engine with the full context and with the sparse
    // one.
    struct Row {
        std::string url;
        std::string fullLegacy;
        std::string fullResolved;
        std::string sparseLegacy;
        std::string sparseResolved;
    };
    // In ___TS___ the longer token __TS__ is matched, which leaves one underscore on either side
    // of the seconds. Matching is case-sensitive, so _ts_ stays, and a token that occurs twice is
    // filled twice. Touch times are the exception to the legacy rule of keeping tokens: both
    // engines put the event time there when the touch time is missing.
    const std::vector<Row> rows = {
        {"t=_TS_&tt=__TS__", "t=1700000000&tt=1700000000", "t=1700000000&tt=1700000000", "t=1700000000&tt=1700000000",
         "t=1700000000&tt=1700000000"},
        {"m=_MTS_&mm=__MTS__&x=___TS___", "m=1700000000123&mm=1700000000123&x=_1700000000_",
         "m=1700000000123&mm=1700000000123&x=_1700000000_", "m=1700000000123&mm=1700000000123&x=_1700000000_",
         "m=1700000000123&mm=1700000000123&x=_1700000000_"},
        {"d=_DOWNX_,_DOWNY_", "d=-5,6", "d=-5,6", "d=_DOWNX_,_DOWNY_", "d=,"},
        {"u=_DP_UP_X_,_DP_UP_Y_&c=_C_UP_X_,_C_UP_Y_", "u=10,11&c=210,11", "u=10,11&c=210,11",
         "u=_DP_UP_X_,_DP_UP_Y_&c=_C_UP_X_,_C_UP_Y_", "u=,&c=,"},
        {"ab=_ABDOWNX_,_ABDOWNY_&s=_SLOTX_x_SLOTY_", "ab=300,400&s=640x100", "ab=300,400&s=640x100",
         "ab=_ABDOWNX_,_ABDOWNY_&s=_SLOTX_x_SLOTY_", "ab=,&s=x"},
        {"dt=_C_DOWN_TIME_&ut=_C_UP_TIME_", "dt=1700000000001&ut=1700000000050", "dt=1700000000001&ut=1700000000050",
         "dt=1700000000123&ut=1700000000123", "dt=1700000000123&ut=1700000000123"},
        {"o=_C_DOWN_OFFSET_X_,_C_DOWN_OFFSET_Y_,_C_UP_OFFSET_X_,_C_UP_OFFSET_Y_", "o=-5,6,10,11", "o=-5,6,10,11",
         "o=_C_DOWN_OFFSET_X_,_C_DOWN_OFFSET_Y_,_C_UP_OFFSET_X_,_C_UP_OFFSET_Y_", "o=,,,"},
        {"a=_CLICKAREA_&dur=_DUR_", "a=2&dur=15", "a=2&dur=15", "a=_CLICKAREA_&dur=_DUR_", "a=&dur="},
        {"id=_CLICK_ID_&p=_AUCTION_PRICE_AES_&r=__AUCTION_REASON__", "id=ck_TS_9&p=AbC-_x==&r=outbid",
         "id=ck_TS_9&p=AbC-_x==&r=outbid", "id=_CLICK_ID_&p=_AUCTION_PRICE_AES_&r=__AUCTION_REASON__",
         "id=_CLICK_ID_&p=_AUCTION_PRICE_AES_&r=__AUCTION_REASON__"},
        {"e=[ERRORCODE]&a=[CACHEBUSTING]&b=[CACHEBUSTER]&c=[RANDOM]",
         "e=[ERRORCODE]&a=[CACHEBUSTING]&b=[CACHEBUSTER]&c=[RANDOM]", "e=400&a=00000123&b=00000123&c=00000123",
         "e=[ERRORCODE]&a=[CACHEBUSTING]&b=[CACHEBUSTER]&c=[RANDOM]", "e=400&a=00000123&b=00000123&c=00000123"},
        {"https://t.example/p/_TS_/_TS_?q=_ts_", "https://t.example/p/1700000000/1700000000?q=_ts_",
         "https://t.example/p/1700000000/1700000000?q=_ts_", "https://t.example/p/1700000000/1700000000?q=_ts_",
         "https://t.example/p/1700000000/1700000000?q=_ts_"},
        {"https://t.example/plain?a=1&b=%20", "https://t.example/plain?a=1&b=%20", "https://t.example/plain?a=1&b=%20",
         "https://t.example/plain?a=1&b=%20", "https://t.example/plain?a=1&b=%20"},
    };
    DefaultMacroReplaceService legacy;
    QORTrackingURLResolver resolver;
    URLs urls;
    for (const Row& row : rows) urls.push_back(row.url);
    const URLs fullLegacy = legacy.replace(urls, fullContext());
    const URLs fullResolved = resolver.resolve(urls, QORTrackingMacroContext(fullContext()));
    const URLs sparseLegacy = legacy.replace(urls, sparseContext());
    const URLs sparseResolved = resolver.resolve(urls, QORTrackingMacroContext(sparseContext()));
    // Results are matched to rows by index, so a wrong length in either of these lists ends the
    // test before the loop reads them.
    ASSERT_EQ(fullLegacy.size(), rows.size());
    ASSERT_EQ(sparseResolved.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // Adds the template to a failure message, since the assertions below are shared by all
        // rows.
        SCOPED_TRACE(rows[i].url);
        EXPECT_EQ(fullLegacy[i], rows[i].fullLegacy);
        EXPECT_EQ(fullResolved[i], rows[i].fullResolved);
        EXPECT_EQ(sparseLegacy[i], rows[i].sparseLegacy);
        EXPECT_EQ(sparseResolved[i], rows[i].sparseResolved);
    }
    EXPECT_TRUE(legacy.replace({}, fullContext()).empty());
    // The list type is spelled out because a bare {} would fit the string_view overload as well.
    EXPECT_TRUE(resolver.resolve(URLs{}, std::nullopt).empty());
}

TEST(TrackingMacroTablesTest, AnEmptyClickIdRemovesItsTokenAndAnAbsentOneKeepsIt) {
    MacroContext context = sparseContext();
    // An empty string is a known value, not a missing one, and the conversion to the tracking
    // context has to keep that difference.
    context.clickId = "";
    EXPECT_EQ(DefaultMacroReplaceService().replace({"c=_CLICK_ID_"}, context), URLs{"c="});
    EXPECT_EQ(QORTrackingURLResolver().resolve("c=_CLICK_ID_", QORTrackingMacroContext(context)), "c=");
    EXPECT_EQ(QORTrackingURLResolver().resolve("c=_CLICK_ID_", QORTrackingMacroContext(sparseContext())),
              "c=_CLICK_ID_");
}

TEST(QORTrackingURLResolverTest, CacheBusterIsTheLastEightCharactersOfTheMillisecondTime) {
    // Thirteen digits lose their first five, "123" gains five zeros and an empty time becomes
    // eight zeros. In the last case the two bytes C3 A9 are one character, so the text counts as
    // three characters and gets five zeros, giving nine bytes in all.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"1700000000123", "00000123"}, {"123", "00000123"},        {"", "00000000"},
        {"12345678", "12345678"},      {"abcdefghij", "cdefghij"}, {"x\xC3\xA9y", "00000x\xC3\xA9y"},
    };
    for (const auto& [millis, buster] : cases) {
        // Building the fields directly allows times that are not numbers, which the integer
        // members of MacroContext could not hold. The seconds are given so that they need not be
        // derived from such a text.
        QORTrackingMacroContext::Fields fields;
        fields.eventTimestampMs = millis;
        fields.eventTimestampSeconds = "1";
        EXPECT_EQ(QORTrackingURLResolver().resolve("[RANDOM]", QORTrackingMacroContext(fields)), buster) << millis;
    }
}

TEST(QORTrackingURLResolverTest, WithoutAContextTheClockFillsTheTimesAndFactsAreRemoved) {
    // The manual clock stays in force while scoped lives. 1234.5678 seconds are 1234567.8
    // milliseconds, cut to 1234567; the seven digits get one leading zero as the cache buster. The
    // missing touch time takes the same milliseconds.
    platform::ScopedClock scoped(
        std::make_shared<platform::ManualClock>(platform::Date::fromSecondsSince1970(1234.5678)));
    EXPECT_EQ(QORTrackingURLResolver().resolve("t=_TS_&m=__MTS__&d=_DOWNX_&dt=_C_DOWN_TIME_&c=_CLICK_ID_&r=[RANDOM]",
                                               std::nullopt),
              "t=1234&m=1234567&d=&dt=1234567&c=_CLICK_ID_&r=01234567");
}

TEST(QORTrackingMacroContextTest, SecondsAreDerivedFromTheMillisecondText) {
    platform::ScopedClock scoped(std::make_shared<platform::ManualClock>(platform::Date::fromSecondsSince1970(4242.9)));
    // Milliseconds are divided by 1000 and cut toward zero, so "-1999" gives -1 and "999" gives 0.
    // A leading plus sign is accepted. A leading space, an exponent or a number too large for 64
    // bits makes the text unusable, and the seconds then come from the clock: 4242.9 becomes 4242.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"1700000000999", "1700000000"},
        {"+5000", "5"},
        {"-1999", "-1"},
        {"999", "0"},
        {" 1000", "4242"},
        {"1e3", "4242"},
        {"99999999999999999999", "4242"},
    };
    for (const auto& [millis, seconds] : cases) {
        QORTrackingMacroContext::Fields fields;
        fields.eventTimestampMs = millis;
        EXPECT_EQ(QORTrackingMacroContext(fields).eventTimestampSeconds(), seconds) << millis;
    }
    // Seconds that are given win over derivation, even when they disagree with the milliseconds: 7
    // stays 7 rather than 1700000000.
    QORTrackingMacroContext::Fields given;
    given.eventTimestampMs = "1700000000999";
    given.eventTimestampSeconds = "7";
    EXPECT_EQ(QORTrackingMacroContext(given).eventTimestampSeconds(), "7");
}

TEST(QORTrackingMacroContextTest, ConversionWritesDecimalTextsAndUsesViewCoordinatesAsOffsets) {
    // The source context has no separate offsets here: downX -5 also becomes the control's down
    // offset, and upY 11 its up offset. absoluteUpY stays absent because the fallback to upY
    // belongs to the resolver, not to the conversion.
    const QORTrackingMacroContext context(fullContext());
    EXPECT_EQ(context.downX(), "-5");
    EXPECT_EQ(context.controlDownOffsetX(), "-5");
    EXPECT_EQ(context.controlUpOffsetY(), "11");
    EXPECT_EQ(context.absoluteUpY(), std::nullopt);
    EXPECT_EQ(context.eventTimestampMs(), "1700000000123");
    EXPECT_EQ(context.eventTimestampSeconds(), "1700000000");
    EXPECT_EQ(context.upTimeMs(), "1700000000050");
    EXPECT_EQ(context.auctionPriceAES(), "AbC-_x==");
    EXPECT_EQ(context.duration(), "15");
    EXPECT_EQ(QORTrackingMacroContext(sparseContext()).slotX(), std::nullopt);
}

TEST(URLMacroUtilsTest, LongestTokenWinsAndInsertedValuesStayAsTheyAre) {
    // The value of _B_ is itself a token, which shows that inserted text is not scanned again. The
    // empty token must match nothing; its value "never" appears in no expected text.
    const std::unordered_map<std::string, std::string> macros = {
        {"_A_", "1"}, {"__A__", "2"}, {"_B_", "_A_"}, {"", "never"}, {"X", "%20"},
    };
    // Adjacent tokens are both filled, so _A__A_ gives 11. In X_a_ the X is replaced and the
    // lowercase _a_ is left alone.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"_A_", "1"},     {"__A__", "2"},     {"___A___", "_2_"}, {"_B_", "_A_"},
        {"_A__A_", "11"}, {"X_a_", "%20_a_"}, {"", ""},           {"nothing here", "nothing here"},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(URLMacroUtils::replace(text, macros), expected) << text;
    // An empty table leaves the text as it is.
    EXPECT_EQ(URLMacroUtils::replace("_A_", std::unordered_map<std::string, std::string>{}), "_A_");
}

}  // namespace
}  // namespace qor
