/*
 * Tests the gzip codec by round trips, by comparing its bytes with zlib used directly, and by
 * feeding it input it has to refuse. Payloads come from fixed seeds, so a failing case fails the
 * same way on the next run. Random bytes stand for data that hardly shrinks, runs of zeros for
 * data that shrinks to almost nothing. Failures are checked through the error kind or its exact
 * text, so rewording a codec message means changing the expectations here too.
 */
#include "qor/network/GzipCodec.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string>
#include <thread>
#include <vector>

#include "testing/EmbeddedAdService.h"

namespace qor {
namespace {

using platform::toBytes;

// Keeps the low eight bits of each generator output. The seed is fixed, so two calls give the same
// sequence and a shorter result is a prefix of a longer one.
platform::Bytes randomBytes(std::size_t size) {
    std::mt19937 generator(7);
    platform::Bytes bytes(size);
    for (auto& byte : bytes) byte = static_cast<std::uint8_t>(generator());
    return bytes;
}

// A zlib-wrapped (not gzip) stream of the same payload, made by zlib's own one-call helper.
platform::Bytes zlibWrapped(const platform::Bytes& input) {
    // compressBound is the worst-case size, so compress2 cannot run out of room. The call then
    // overwrites `size` with the length really written, and the resize below cuts the buffer to
    // it.
    uLongf size = compressBound(static_cast<uLong>(input.size()));
    platform::Bytes out(size);
    EXPECT_EQ(::compress2(out.data(), &size, input.data(), static_cast<uLong>(input.size()), Z_DEFAULT_COMPRESSION),
              Z_OK);
    out.resize(size);
    return out;
}

TEST(GzipCodecTest, RoundTripsAndWritesTheGzipHeader) {
    const auto input = toBytes(R"({"id":"req-1","imp":{"id":"i"}})");
    const auto compressed = GzipCodec::compress(input);
    ASSERT_TRUE(compressed.has_value());
    // An assertion rather than an expectation, because the next lines index the first three bytes:
    // the two gzip magic bytes and method 8, deflate.
    ASSERT_GE(compressed->size(), 3u);
    EXPECT_EQ((*compressed)[0], 0x1f);
    EXPECT_EQ((*compressed)[1], 0x8b);
    EXPECT_EQ((*compressed)[2], 8);
    // Comparing the expected with a plain value is false when it holds an error, so this checks
    // success and content in one step.
    EXPECT_EQ(GzipCodec::decompress(*compressed), input);
}

// zlib with the codec's settings and its own allocator, as the reference for the bytes the codec writes.
platform::Bytes bareGzip(const platform::Bytes& input) {
    const std::string text(input.begin(), input.end());
    return toBytes(testkit::EmbeddedAdService::gzip(text, 9));
}

// Stream memory is reused from one call to the next; what an earlier stream left in it must never change the
// bytes of a later one, also with several threads compressing and inflating at once.
TEST(GzipCodecTest, ReusedStreamMemoryLeavesTheBytesAsFreshZlibWritesThem) {
    std::vector<std::thread> threads;
    // One slot per thread: each thread writes its own element, so no lock is needed, and the sum
    // is judged after all have joined.
    std::vector<int> mismatches(4, 0);
    for (std::size_t t = 0; t < mismatches.size(); ++t) {
        threads.emplace_back([t, &mismatches] {
            std::mt19937 generator(static_cast<unsigned>(t));
            for (int round = 0; round < 20; ++round) {
                std::string text;
                // The length runs from 1 to 40000, never 0, since empty input takes the separate
                // path without a header. Six different letters give text that deflate can shrink,
                // and the changing lengths make a short stream follow a long one.
                const std::size_t length = 1 + generator() % 40000;
                for (std::size_t i = 0; i < length; ++i) text.push_back(static_cast<char>('a' + generator() % 6));
                const auto input = toBytes(text);
                const auto compressed = GzipCodec::compress(input);
                // The order matters: the result is dereferenced only once it is known to hold a
                // value.
                if (!compressed || *compressed != bareGzip(input) || GzipCodec::decompress(*compressed) != input) {
                    ++mismatches[t];
                }
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(mismatches, std::vector<int>(mismatches.size(), 0));
}

TEST(GzipCodecTest, EmptyInputGivesEmptyOutputBothWays) {
    EXPECT_EQ(GzipCodec::compress({}), platform::Bytes());
    EXPECT_EQ(GzipCodec::decompress({}), platform::Bytes());
}

TEST(GzipCodecTest, AMebibyteOfRandomBytesLoopsOverChunksIntoOneMember) {
    const auto input = randomBytes(1024 * 1024);
    const auto compressed = GzipCodec::compress(input);
    ASSERT_TRUE(compressed.has_value());
    // Random bytes hardly shrink, so the output stays near the full mebibyte.
    EXPECT_GT(compressed->size(), 16384u);
    const auto inflated = GzipCodec::decompress(*compressed);
    ASSERT_TRUE(inflated.has_value()) << inflated.error().description();
    EXPECT_EQ(*inflated, input);

    // An independent inflater (zlib's gzip-or-zlib auto detection) reads it as one member of the whole input.
    z_stream stream{};
    ASSERT_EQ(inflateInit2(&stream, 15 + 32), Z_OK);
    // The spare byte leaves room for a member longer than the input, which would then show in
    // total_out.
    platform::Bytes out(input.size() + 1);
    // next_in takes a pointer to non-const bytes, hence a copy of the const result.
    platform::Bytes copy = *compressed;
    stream.next_in = copy.data();
    stream.avail_in = static_cast<uInt>(compressed->size());
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(inflate(&stream, Z_FINISH), Z_STREAM_END);
    EXPECT_EQ(stream.total_out, input.size());
    // No input left over means that nothing follows the member's trailer.
    EXPECT_EQ(stream.avail_in, 0u);
    inflateEnd(&stream);
}

TEST(GzipCodecTest, RefusesPlainTextAndZlibWrappedStreams) {
    const auto plain = GzipCodec::decompress(toBytes(R"({"seatbid":[]})"));
    ASSERT_FALSE(plain.has_value());
    // Status -3 is zlib's Z_DATA_ERROR. The text starts with '{' instead of the gzip magic, so it
    // already fails at the header, as the zlib-wrapped stream below does.
    EXPECT_EQ(plain.error(), NetworkError::gzipDecompress("inflate status=-3"));

    const auto wrapped = GzipCodec::decompress(zlibWrapped(toBytes("hello hello hello")));
    ASSERT_FALSE(wrapped.has_value());
    EXPECT_EQ(wrapped.error(), NetworkError::gzipDecompress("inflate status=-3"));
}

TEST(GzipCodecTest, ATruncatedStreamIsAnErrorNotPartialData) {
    const auto input = randomBytes(40000);
    const auto compressed = *GzipCodec::compress(input);
    // The cuts drop the last trailer byte, the whole 8-byte trailer (all payload present, but
    // checksum and length gone), half the stream, and all but the 10-byte header with two bytes of
    // deflate data.
    for (std::size_t cut : {compressed.size() - 1, compressed.size() - 8, compressed.size() / 2, std::size_t{12}}) {
        const platform::Bytes truncated(compressed.begin(), compressed.begin() + static_cast<std::ptrdiff_t>(cut));
        const auto result = GzipCodec::decompress(truncated);
        ASSERT_FALSE(result.has_value()) << "cut at " << cut;
        EXPECT_EQ(result.error().kind, NetworkError::Kind::gzipDecompress);
    }
}

TEST(GzipCodecTest, BytesAfterTheFirstMemberAreIgnored) {
    auto compressed = *GzipCodec::compress(toBytes("first"));
    const auto second = *GzipCodec::compress(toBytes("second"));
    // Joined members are a valid gzip file, and a reader that went on to the next member would
    // return "firstsecond".
    compressed.insert(compressed.end(), second.begin(), second.end());
    EXPECT_EQ(GzipCodec::decompress(compressed), toBytes("first"));
}

TEST(GzipCodecTest, InflationPastTheCapIsRefused) {
    const platform::Bytes zeros(200000, 0);
    const auto compressed = *GzipCodec::compress(zeros);
    EXPECT_LT(compressed.size(), 1000u);
    const auto capped = GzipCodec::decompress(compressed, 100000);
    ASSERT_FALSE(capped.has_value());
    EXPECT_EQ(capped.error(), NetworkError::gzipDecompress("inflated size exceeds 100000 bytes"));
    // The cap is inclusive: 200000 bytes pass under a cap of exactly 200000, while the same stream
    // is refused at 100000.
    EXPECT_EQ(GzipCodec::decompress(compressed, 200000), zeros);
}

// One buffer reused from answer to answer holds exactly the latest payload, and nothing at all after a failure:
// neither what the failing stream gave before it broke off nor what an earlier answer left.
TEST(GzipCodecTest, AReusedBufferHoldsOnlyTheLatestPayloadAndNothingAfterAFailure) {
    const auto large = randomBytes(40000);
    const auto compressed = *GzipCodec::compress(large);
    const platform::Bytes truncated(compressed.begin(), compressed.end() - 8);
    const auto zeros = *GzipCodec::compress(platform::Bytes(200000, 0));
    platform::Bytes buffer = toBytes("left over");
    ASSERT_TRUE(GzipCodec::decompressInto(compressed, buffer).has_value());
    EXPECT_EQ(buffer, large);
    // Five bytes after 40000: a tail of the longer payload left in the buffer would make the
    // comparison fail.
    ASSERT_TRUE(GzipCodec::decompressInto(*GzipCodec::compress(toBytes("first")), buffer).has_value());
    EXPECT_EQ(buffer, toBytes("first"));
    struct Refused {
        const platform::Bytes* input;
        std::size_t cap;
    };
    // Three ways to fail: a stream that ends without its trailer, one that passes the cap while
    // inflating, and random bytes that are no gzip stream at all. The buffer is refilled before
    // each, so finding it empty shows that the failing call emptied it.
    for (const Refused refused : {Refused{&truncated, GzipCodec::kDefaultMaxInflatedBytes}, Refused{&zeros, 100000},
                                  Refused{&large, GzipCodec::kDefaultMaxInflatedBytes}}) {
        buffer = toBytes("left over");
        EXPECT_FALSE(GzipCodec::decompressInto(*refused.input, buffer, refused.cap).has_value());
        EXPECT_TRUE(buffer.empty());
    }
    EXPECT_TRUE(GzipCodec::decompressInto({}, buffer).has_value());
    EXPECT_TRUE(buffer.empty());
}

}  // namespace
}  // namespace qor
