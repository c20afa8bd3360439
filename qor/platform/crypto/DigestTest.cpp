/*
 * Checks Digest against published digests, both in one call and fed in pieces. Each entry of
 * kVectors runs through the two parameterised tests, and describe() supplies the failure text as
 * well as the test names. A separate test covers reuse of an object after finish() and the text
 * overloads.
 */
#include "qor/platform/crypto/Digest.h"

#include <gtest/gtest.h>

#include <string>

#include "qor/platform/crypto/CryptoTestHex.h"

namespace qor::platform {
namespace {

using testhex::toHex;

struct DigestVector {
    DigestAlgorithm algorithm;
    std::string message;
    const char* digest;
};

std::string describe(const DigestVector& v) {
    const char* name = v.algorithm == DigestAlgorithm::md5    ? "MD5"
                       : v.algorithm == DigestAlgorithm::sha1 ? "SHA1"
                                                              : "SHA256";
    return std::string(name) + " of " + std::to_string(v.message.size()) + " bytes";
}

// Must stay above kVectors, which copies both strings: objects in one source file are initialised
// in the order of their definition.
const std::string kMillionA(1'000'000, 'a');
// 56 bytes: the padding needs at least 9 more (one marker byte and an 8-byte length), which makes
// 65 and so spills into a second 64-byte block.
const std::string k448Bits = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";

// RFC 1321 appendix A.5 and the FIPS 180 examples (one block, two blocks, a million "a").
const DigestVector kVectors[] = {
    {DigestAlgorithm::md5, "", "d41d8cd98f00b204e9800998ecf8427e"},
    {DigestAlgorithm::md5, "a", "0cc175b9c0f1b6a831c399e269772661"},
    {DigestAlgorithm::md5, "abc", "900150983cd24fb0d6963f7d28e17f72"},
    {DigestAlgorithm::md5, "message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {DigestAlgorithm::md5, "abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
    {DigestAlgorithm::md5, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
     "d174ab98d277d9f5a5611c2c9f419d9f"},
    {DigestAlgorithm::md5, "12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "57edf4a22be3c955ac49da2e2107b67a"},
    {DigestAlgorithm::sha1, "", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
    {DigestAlgorithm::sha1, "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
    {DigestAlgorithm::sha1, k448Bits, "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
    {DigestAlgorithm::sha1, kMillionA, "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
    {DigestAlgorithm::sha256, "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    {DigestAlgorithm::sha256, "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    {DigestAlgorithm::sha256, k448Bits, "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    {DigestAlgorithm::sha256, kMillionA, "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
};

class DigestKnownAnswer : public ::testing::TestWithParam<DigestVector> {};

TEST_P(DigestKnownAnswer, OneShotMatchesThePublishedDigest) {
    const DigestVector& v = GetParam();
    const Bytes digest = Digest::compute(v.algorithm, toBytes(v.message));
    EXPECT_EQ(toHex(digest), v.digest) << describe(v);
    // Ties the separate table in length() to the size OpenSSL really produces.
    EXPECT_EQ(digest.size(), Digest::length(v.algorithm));
}

TEST_P(DigestKnownAnswer, FeedingInUnevenPiecesGivesTheSameDigest) {
    const DigestVector& v = GetParam();
    Digest digest(v.algorithm);
    std::size_t offset = 0;
    std::size_t piece = 1;
    // An empty message skips the loop, so finish() is also tried on an object that was never fed.
    while (offset < v.message.size()) {
        // Pieces grow as 1, 4, 13, 40, 121 and so on, cut to what is left: the 56-byte message
        // goes in as 1, 4, 13 and 38.
        const std::size_t n = std::min(piece, v.message.size() - offset);
        digest.update(std::string_view(v.message).substr(offset, n));
        offset += n;
        piece = piece * 3 + 1;  // crosses block boundaries at odd places
    }
    EXPECT_EQ(toHex(digest.finish()), v.digest) << describe(v);
}

// GoogleTest wants unique names without spaces, so "MD5 of 3 bytes" becomes "MD5_of_3_bytes". Two
// vectors with the same algorithm and message length would clash here.
INSTANTIATE_TEST_SUITE_P(Published, DigestKnownAnswer, ::testing::ValuesIn(kVectors), [](const auto& info) {
    std::string name = describe(info.param);
    for (char& c : name) {
        if (c == ' ') c = '_';
    }
    return name;
});

TEST(Digest, FinishStartsAfreshAndTextHelpersHashUtf8Bytes) {
    Digest digest(DigestAlgorithm::sha256);
    digest.update("ab");
    digest.update("c");
    // The first finish() gives the digest of "abc" although it came in two updates; the second,
    // with nothing fed in between, gives the digest of empty input, which proves the reset.
    EXPECT_EQ(toHex(digest.finish()), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(toHex(digest.finish()), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");

    // "中文" is six UTF-8 bytes; the helpers hash exactly those.
    const std::string text = "中文";
    ASSERT_EQ(text.size(), 6u);
    // The std::string argument picks the text overload and toBytes() the span overload, so each
    // line compares the two paths.
    EXPECT_EQ(Digest::md5(text), Digest::md5(toBytes(text)));
    EXPECT_EQ(Digest::sha1(text), Digest::compute(DigestAlgorithm::sha1, toBytes(text)));
    EXPECT_EQ(Digest::sha256(text), Digest::sha256(toBytes(text)));
}

}  // namespace
}  // namespace qor::platform
