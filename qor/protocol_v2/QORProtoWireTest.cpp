#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "qor/protocol_v2/QORProtoWireReader.h"
#include "qor/protocol_v2/QORProtoWireWriter.h"
#include "qor/protocol_v2/QORSDKV2PlacementSummary.h"
#include "qor/protocol_v2/QORSDKV2ResponseMeta.h"
#include "qor/protocol_v2/testdata/SDKV2TestSupport.h"

namespace qor {
namespace {

using platform::Bytes;
using sdkv2test::bytes;
using Error = QORProtoWireError;

struct VarintCase {
    std::uint64_t value;
    Bytes encoded;
};

TEST(QORProtoWireTest, GoldenVarintsRoundTrip) {
    const std::vector<VarintCase> cases = {
        {0, bytes({0x00})},
        {1, bytes({0x01})},
        {127, bytes({0x7F})},
        {128, bytes({0x80, 0x01})},
        {300, bytes({0xAC, 0x02})},
        {16384, bytes({0x80, 0x80, 0x01})},
        {static_cast<std::uint64_t>(std::int64_t{-1}),
         bytes({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01})},
        {std::uint64_t{1} << 63, bytes({0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01})},
    };
    for (const auto& c : cases) {
        QORProtoWireWriter writer;
        writer.appendVarint(c.value);
        EXPECT_EQ(writer.bytes(), c.encoded) << c.value;
        QORProtoWireReader reader(c.encoded);
        EXPECT_EQ(reader.readVarint(), c.value);
        EXPECT_TRUE(reader.isAtEnd());
    }
    // A signed field keeps its two's-complement pattern: -1 reads back as -1, not through zigzag.
    QORProtoWireWriter writer;
    writer.appendInt64Field(1, -1);
    EXPECT_EQ(writer.bytes(), bytes({0x08, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}));
    auto meta = QORSDKV2ResponseMeta::decode(bytes({0x20, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}));
    ASSERT_TRUE(meta);
    EXPECT_EQ(meta->errorCode, -1);
}

TEST(QORProtoWireTest, WriterLeavesDefaultsOutAndWritesTwoByteTags) {
    QORProtoWireWriter writer;
    writer.appendStringField(1, "");
    writer.appendBytesField(2, {});
    writer.appendBoolField(3, false);
    writer.appendVarintField(4, 0);
    writer.appendInt64Field(5, 0);
    writer.appendDoubleField(6, 0.0);
    writer.appendDoubleField(7, -0.0);
    writer.appendMessageField(8, [](QORProtoWireWriter& inner) { inner.appendStringField(1, ""); });
    EXPECT_TRUE(writer.bytes().empty());

    writer.appendBoolField(16, true);
    writer.appendInt64Field(17, 5);
    writer.appendStringField(1, "hi");
    EXPECT_EQ(writer.bytes(), bytes({0x80, 0x01, 0x01, 0x88, 0x01, 0x05, 0x0A, 0x02, 'h', 'i'}));

    QORProtoWireWriter doubles;
    doubles.appendDoubleField(8, 2.0);
    EXPECT_EQ(doubles.bytes(), bytes({0x41, 0, 0, 0, 0, 0, 0, 0, 0x40}));
    QORProtoWireWriter nan;
    nan.appendDoubleField(8, std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(nan.bytes().size(), 9u);
}

// The inner message is written in place and its length patched; the result must equal writing the inner
// message's own bytes as a length-delimited field, also when the length needs two or three varint bytes.
TEST(QORProtoWireTest, NestedMessagesMatchSeparatelyEncodedPayloads) {
    for (std::size_t size : {1u, 125u, 126u, 127u, 200u, 16381u, 16382u, 16383u, 16400u}) {
        const std::string text(size, 'x');
        QORProtoWireWriter inner;
        inner.appendStringField(3, text);
        QORProtoWireWriter expected;
        expected.appendInt64Field(1, 7);
        expected.appendBytesField(2, inner.bytes());
        expected.appendInt64Field(4, 9);

        QORProtoWireWriter inPlace;
        inPlace.appendInt64Field(1, 7);
        inPlace.appendMessageField(2, [&](QORProtoWireWriter& w) { w.appendStringField(3, text); });
        inPlace.appendInt64Field(4, 9);
        EXPECT_EQ(inPlace.bytes(), expected.bytes()) << size;
    }
}

struct ReadCase {
    const char* name;
    Bytes input;
    Error expected;
};

// Each input is read as a ResponseMeta (whose known fields are strings at 1, 2, 5 and varints at 4, 6), so the
// failures come through the ordinary decoding loop.
TEST(QORProtoWireTest, MalformedInputsFailWithTheirWireError) {
    const std::vector<ReadCase> cases = {
        {"tenth byte 2", bytes({0x20, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x02}),
         Error::malformedVarint()},
        {"tenth byte with continuation",
         bytes({0x20, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x81, 0x00}), Error::malformedVarint()},
        {"eleven continuation bytes", bytes({0x20, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}),
         Error::malformedVarint()},
        {"varint cut by the end", bytes({0x20, 0xFF, 0xFF}), Error::truncated()},
        {"tag without value", bytes({0x20}), Error::truncated()},
        {"tag cut", bytes({0x80}), Error::truncated()},
        {"length one larger than what remains", bytes({0x0A, 0x03, 'a', 'b'}), Error::truncated()},
        {"length with the top bit set", bytes({0x0A, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 'a'}),
         Error::truncated()},
        {"length of 2^63", bytes({0x0A, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01}),
         Error::truncated()},
        {"unknown fixed64 with 7 bytes", bytes({0x39, 1, 2, 3, 4, 5, 6, 7}), Error::truncated()},
        {"unknown fixed32 with 3 bytes", bytes({0x3D, 1, 2, 3}), Error::truncated()},
        {"unknown length-delimited cut", bytes({0x3A, 0x05, 'a'}), Error::truncated()},
        {"wire type 3", bytes({0x3B}), Error::invalidWireType(3)},
        {"wire type 4", bytes({0x3C}), Error::invalidWireType(4)},
        {"wire type 6", bytes({0x3E, 0x00}), Error::invalidWireType(6)},
        {"wire type 7", bytes({0x3F, 0x00}), Error::invalidWireType(7)},
        {"field 0 with wire type 3", bytes({0x03}), Error::invalidWireType(3)},
        {"overlong UTF-8", bytes({0x0A, 0x02, 0xC0, 0x80}), Error::invalidUTF8()},
        {"UTF-16 surrogate", bytes({0x0A, 0x03, 0xED, 0xA0, 0x80}), Error::invalidUTF8()},
        {"lone continuation byte", bytes({0x2A, 0x01, 0x80}), Error::invalidUTF8()},
        {"cut sequence", bytes({0x12, 0x02, 0xE2, 0x82}), Error::invalidUTF8()},
        {"above U+10FFFF", bytes({0x12, 0x04, 0xF4, 0x90, 0x80, 0x80}), Error::invalidUTF8()},
        {"bad byte after eight ASCII bytes", bytes({0x0A, 0x09, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 0xFF}),
         Error::invalidUTF8()},
    };
    for (const auto& c : cases) {
        auto meta = QORSDKV2ResponseMeta::decode(c.input);
        ASSERT_FALSE(meta.has_value()) << c.name;
        EXPECT_EQ(meta.error(), c.expected) << c.name << ": " << meta.error().description();
    }
}

TEST(QORProtoWireTest, ReaderEdgeCasesThatAreValid) {
    // A count of 0 as the last byte is empty bytes.
    const Bytes zero = bytes({0x00});
    QORProtoWireReader empty(zero);
    auto payload = empty.readLengthDelimited();
    ASSERT_TRUE(payload);
    EXPECT_TRUE(payload->empty());
    EXPECT_TRUE(empty.isAtEnd());

    // An empty input is a message of defaults; unknown fields of every valid wire type are skipped, field 0
    // included; a singular field that repeats keeps its last value; a known string sent with wire type 0 is still
    // read as length-delimited; any nonzero varint is true.
    EXPECT_EQ(QORSDKV2ResponseMeta::decode({}), QORSDKV2ResponseMeta{});
    const Bytes input = bytes({0x00, 0x05,                                      // field 0, varint
                               0x19, 1,    2,    3,    4,    5,    6,    7, 8,  // field 3, fixed64
                               0x1D, 1,    2,    3,    4,                       // field 3, fixed32
                               0x1A, 0x02, 'z',  'z',                           // field 3, length-delimited
                               0x0A, 0x01, 'a',  0x0A, 0x02, 'b',  'c',         // field 1 twice
                               0x10, 0x02, 'h',  'i',                           // field 2 with wire type 0
                               0x2A, 0x04, 0xC3, 0xA9, 0xE2, 0x82,              // field 5: "é" and a cut "€"...
                               0x2A, 0x05, 0xC3, 0xA9, 0xE2, 0x82, 0xAC,        // ...replaced by a whole one
                               0x30, 0x07});                                    // retryable 7
    auto first = QORSDKV2ResponseMeta::decode(Bytes(input.begin(), input.begin() + 37));
    ASSERT_FALSE(first);
    EXPECT_EQ(first.error(), Error::invalidUTF8());
    Bytes valid = input;
    valid.erase(valid.begin() + 31, valid.begin() + 37);
    auto meta = QORSDKV2ResponseMeta::decode(valid);
    ASSERT_TRUE(meta) << meta.error().description();
    EXPECT_EQ(meta->requestId, "bc");
    EXPECT_EQ(meta->traceId, "hi");
    EXPECT_EQ(meta->message, "é€");
    EXPECT_TRUE(meta->retryable);
}

TEST(QORProtoWireTest, RepeatedVarintsTakePackedUnpackedAndMixedForms) {
    // Field 3 as 2, 1, 2 unpacked, then packed 3, 1; field 4 packed with a negative value; field 28 with wire
    // type 5 is skipped and adds nothing.
    const Bytes input = bytes({0x18, 0x02, 0x18, 0x01, 0x18, 0x02, 0x1A, 0x02, 0x03, 0x01, 0x22, 0x0B, 0x05, 0xFF, 0xFF,
                               0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0xE5, 0x01, 1,    2,    3,    4});
    auto summary = QORSDKV2PlacementSummary::decode(input);
    ASSERT_TRUE(summary) << summary.error().description();
    EXPECT_EQ(summary->templateStyles, (std::vector<std::int64_t>{1, 2, 3}));
    EXPECT_EQ(summary->renderModes, (std::vector<std::int64_t>{-1, 5}));
    EXPECT_TRUE(summary->interactionTypes.empty());

    const Bytes packedInput = bytes({0x03, 0x96, 0x01, 0x07, 0x00});
    QORProtoWireReader packed(packedInput);
    EXPECT_EQ(packed.readPackedVarints(), (std::vector<std::int64_t>{150, 7}));
    // A varint cut by the end of the packed payload is truncated even when bytes follow the payload.
    const Bytes cutInput = bytes({0x02, 0x96, 0x96, 0x01});
    QORProtoWireReader cut(cutInput);
    auto values = cut.readPackedVarints();
    ASSERT_FALSE(values);
    EXPECT_EQ(values.error(), Error::truncated());
}

// protoc, an independent encoder, writes the same bytes for the same values.
TEST(QORProtoWireTest, WriterMatchesProtoc) {
    QOR_REQUIRE_PROTOC();
    QORProtoWireWriter writer;
    writer.appendStringField(1, "req-1");
    writer.appendStringField(2, "trace-é");
    writer.appendInt64Field(6, -1700000000123);
    writer.appendBoolField(9, true);
    writer.appendStringField(10, std::string(300, 't'));
    const Bytes expected =
        sdkv2test::encodeAs("RequestHeader",
                            "request_id: \"req-1\" trace_id: \"trace-\\303\\251\" timestamp_ms: -1700000000123 "
                            "test_mode: 1 access_token: \"" +
                                std::string(300, 't') + "\"");
    EXPECT_EQ(writer.bytes(), expected);
}

}  // namespace
}  // namespace qor
