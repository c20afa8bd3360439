/*
 * Checks the event codes, the encoding of events and requests, and the decoding of answers. The
 * tests share the event() sample and fieldOrder, which walks encoded bytes with the reader and
 * lists the field numbers it meets. Tests that begin with QOR_REQUIRE_PROTOC also go through
 * decodeAs or encodeAs, so the writer and reader aren't judged only by each other.
 */
#include "qor/protocol_v2/QORSDKV2EventMessages.h"

#include <gtest/gtest.h>

#include "qor/platform/runtime/Clock.h"
#include "qor/protocol_v2/testdata/SDKV2TestSupport.h"

namespace qor {
namespace {

using platform::Bytes;
using sdkv2test::bytes;

// auctionId, bidId and adId stay empty, which leaves a gap at fields 6 to 8 in the encoded sample.
// Tests change their own copy.
QORSDKV2PendingEvent event() {
    QORSDKV2PendingEvent e;
    e.eventId = "0f8fad5b-d9cb-469f-a165-70867728950e";
    e.eventType = 14;
    // Ends in 500 milliseconds, so a time cut to whole seconds would show up in the decoded text.
    e.eventTimeMilliseconds = 1'700'000'000'500;
    e.requestId = "req_1";
    e.traceId = "trace1";
    e.placementId = "p1";
    e.adFormat = 3;
    e.attributes = {{"legacy_event_type", "CLICK"}};
    return e;
}

// Field numbers in the order they occur.
std::vector<std::uint64_t> fieldOrder(const Bytes& message) {
    std::vector<std::uint64_t> order;
    auto status = decodeProtoFields(message, [&](QORProtoWireReader& r, QORProtoWireReader::Tag tag) {
        order.push_back(tag.fieldNumber);
        // The value has to be consumed before the next tag can be read; the wire type alone is
        // enough for that.
        return r.skipField(tag.wireType);
    });
    EXPECT_TRUE(status);
    return order;
}

TEST(QORSDKV2EventMessagesTest, EventCodes) {
    using T = ReportEventType;
    // The codes are written out by hand, so changing a case in v2EventCode needs the same change
    // here.
    const std::vector<std::pair<T, std::optional<std::int64_t>>> table = {
        {T::requestDown, 3},
        {T::requestUpper, 3},
        {T::fill, 4},
        {T::fillCount, 4},
        {T::show, 12},
        {T::click, 14},
        {T::close, 15},
        {T::play, 17},
        {T::playClose, 15},
        {T::playSkip, 16},
        {T::played, 21},
        {T::videoStart, 17},
        {T::videoFirstQuartile, 18},
        {T::videoMidpoint, 19},
        {T::videoThirdQuartile, 20},
        {T::videoEnd, 21},
        {T::videoSkip, 16},
        {T::videoError, 22},
        {T::videoMute, 23},
        {T::videoUnmute, 24},
        {T::videoPause, 25},
        {T::videoResume, 26},
        {T::error, 8},
        {T::timeout, 8},
        {T::filterFill, 5},
        {T::deeplinkSuccess, 27},
        {T::deeplinkFail, 28},
        {T::open, std::nullopt},
        {T::rewardEarned, 31},
        {T::splashSkip, 16},
        {T::download, 29},
        {T::downloaded, 30},
        {T::install, 29},
        {T::installed, 30},
        {T::win, std::nullopt},
        {T::loss, std::nullopt},
    };
    // A type added to the enum changes the count and stops the test until it has a row. Only the
    // counts are compared, so each type has to be listed once.
    ASSERT_EQ(table.size(), allCases<ReportEventType>().size());
    for (const auto& [type, code] : table) EXPECT_EQ(v2EventCode(type), code) << static_cast<int>(type);
}

TEST(QORSDKV2EventMessagesTest, EventWritesOnlyWhatItHas) {
    // 6, 7 and 8 are missing because those strings are empty, and the single attribute gives the
    // one 11.
    EXPECT_EQ(fieldOrder(encodeEvent(event())), (std::vector<std::uint64_t>{1, 2, 3, 4, 5, 9, 10, 11}));
    QORSDKV2PendingEvent full = event();
    // Filling the three ids closes the gap at 6 to 8.
    full.auctionId = "auc";
    full.bidId = "bid";
    full.adId = "ad";
    full.attributes = {{"b", "2"}, {"a", "1"}, {"", ""}};
    // The attribute with an empty key and value writes an empty message, which is left out.
    EXPECT_EQ(fieldOrder(encodeEvent(full)), (std::vector<std::uint64_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 11}));
}

TEST(QORSDKV2EventMessagesTest, AttributesAreSortedAndCutByCharacters) {
    QOR_REQUIRE_PROTOC();
    QORSDKV2PendingEvent e = event();
    std::string longKey;
    for (int i = 0; i < 200; ++i) longKey += "e\u0301";  // 200 user-perceived characters, 600 bytes
    // The same pairs as in longKey but only 128 of them, 384 bytes, which makes this the expected
    // prefix of the cut key.
    std::string value128;
    for (int i = 0; i < 128; ++i) value128 += "e\u0301";
    // Listed out of order: the map holds a, b and then the long key, since "e" sorts after both.
    // The value of 600 characters runs past the limit of 512.
    e.attributes = {{"b", std::string(600, 'v')}, {"a", "x"}, {longKey, "k"}};
    const std::string text = sdkv2test::decodeAs("Event", encodeEvent(e));
    const std::size_t a = text.find("key: \"a\"");
    const std::size_t b = text.find("key: \"b\"");
    ASSERT_NE(a, std::string::npos) << text;
    ASSERT_NE(b, std::string::npos) << text;
    EXPECT_LT(a, b);
    // The quotes on both sides pin the length to exactly 512.
    EXPECT_NE(text.find("value: \"" + std::string(512, 'v') + "\""), std::string::npos);
    EXPECT_EQ(text.find(std::string(513, 'v')), std::string::npos);

    // Read the long key back with our reader: exactly its first 128 characters.
    std::vector<std::string> keys;
    auto status = decodeProtoFields(
        encodeEvent(e), [&](QORProtoWireReader& r, QORProtoWireReader::Tag tag) -> QORProtoWireStatus {
            if (tag.fieldNumber != 11) return r.skipField(tag.wireType);
            return r.readMessage([&](std::span<const std::uint8_t> inner) {
                return decodeProtoFields(inner,
                                         [&](QORProtoWireReader& rr, QORProtoWireReader::Tag t) -> QORProtoWireStatus {
                                             // Adds one entry per key, so the vector keeps the
                                             // order in which the attributes were written.
                                             if (t.fieldNumber == 1) return rr.appendString(keys);
                                             return rr.skipField(t.wireType);
                                         });
            });
        });
    ASSERT_TRUE(status);
    ASSERT_EQ(keys.size(), 3u);
    // The long key sorts last, hence index 2.
    EXPECT_EQ(keys[2], value128);
}

TEST(QORSDKV2EventMessagesTest, EventsRequestDecodesWithProtoc) {
    QOR_REQUIRE_PROTOC();
    // The manual clock has to be in place before the context below asks for the current time,
    // which then doesn't depend on when the test runs.
    auto clock = std::make_shared<platform::ManualClock>(platform::Date::fromSecondsSince1970(1'700'000'000.0));
    platform::ScopedClock scoped(clock);
    QORSDKV2Session session;
    session.accessToken = "tok-ev";
    QORSDKV2PendingEvent second = event();
    second.eventId = "second";
    const QORRequestContext context{.module = QORErrorModule::report,
                                    .operation = "sdkV2Events",
                                    .traceId = "trace1",
                                    .requestId = "req_9",
                                    .startTime = platform::Date::now()};
    const Bytes body = encodeEventsRequest({event(), second}, sdkv2test::configuration(), session, context);
    const std::string text = sdkv2test::decodeAs("EventsRequest", body);
    EXPECT_NE(text.find("access_token: \"tok-ev\""), std::string::npos) << text;
    const std::size_t first = text.find("event_id: \"0f8fad5b-d9cb-469f-a165-70867728950e\"");
    const std::size_t next = text.find("event_id: \"second\"");
    ASSERT_NE(first, std::string::npos) << text;
    ASSERT_NE(next, std::string::npos) << text;
    // The queue order has to survive the encoding.
    EXPECT_LT(first, next);
    // The match spans adjacent lines, so it also shows that nothing was written between trace_id
    // and placement_id for the three empty ids.
    EXPECT_NE(text.find("event_type: 14\n  event_time_ms: 1700000000500\n  request_id: \"req_1\"\n"
                        "  trace_id: \"trace1\"\n  placement_id: \"p1\"\n  ad_format: 3\n  attributes {\n"
                        "    key: \"legacy_event_type\"\n    value: \"CLICK\"\n  }"),
              std::string::npos)
        << text;
}

TEST(QORSDKV2EventMessagesTest, ResponseCollectsTheEventsToResend) {
    QOR_REQUIRE_PROTOC();
    // The five results cover each part of the filter: e1 and e4 pass, e2 was accepted, the third
    // has no id and e3 isn't retryable.
    const Bytes answer = sdkv2test::encodeAs("EventsResponse", R"pb(
        meta { request_id: "r" }
        results { event_id: "e1" retryable: true }
        results { event_id: "e2" retryable: true accepted: true }
        results { retryable: true }
        results { event_id: "e3" }
        results { event_id: "e4" retryable: true }
    )pb");
    auto decoded = decodeEventsResponse(answer);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->meta.requestId, "r");
    EXPECT_EQ(decoded->retryEventIds, (std::set<std::string>{"e1", "e4"}));

    // The retryable flag of the meta is separate from those of the results and adds no id to the
    // set.
    auto metaOnly =
        decodeEventsResponse(sdkv2test::encodeAs("EventsResponse", "meta { error_code: 7 retryable: true }"));
    ASSERT_TRUE(metaOnly);
    EXPECT_TRUE(metaOnly->retryEventIds.empty());
    EXPECT_EQ(metaOnly->meta.errorCode, 7);
    EXPECT_TRUE(metaOnly->meta.retryable);

    // A bad result fails the whole answer, and every cut inside a field is truncated.
    auto bad = decodeEventsResponse(bytes({0x12, 0x03, 0x0A, 0x01, 0xFF}));
    // 0x12 0x03 opens a result (field 2) of three bytes, in which 0x0A 0x01 announces an event id
    // of one byte. That byte, 0xFF, can't occur in UTF-8, and the inner error has to come out
    // unchanged.
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error(), QORProtoWireError::invalidUTF8());
    for (std::size_t cut = 1; cut < answer.size(); ++cut) {
        auto decoded = decodeEventsResponse(std::span<const std::uint8_t>(answer.data(), cut));
        // A cut that falls between two top-level fields leaves a shorter but valid message, so
        // success is allowed here and only the kind of failure is checked.
        if (!decoded) {
            EXPECT_EQ(decoded.error(), QORProtoWireError::truncated()) << cut;
        }
    }
}

}  // namespace
}  // namespace qor
