/*
 * Checks Hmac::sha256 against the RFC 4231 vectors and then compares its text overload with its
 * byte overload. The vectors are built by a function and handed to one parameterised test, which
 * compares the result in lower-case hex.
 */
#include "qor/platform/crypto/Hmac.h"

#include <gtest/gtest.h>

#include "qor/platform/crypto/CryptoTestHex.h"

namespace qor::platform {
namespace {

using testhex::fromHex;
using testhex::toHex;

// The name becomes part of the GoogleTest test name, so it must be unique and free of spaces and
// punctuation.
struct HmacVector {
    const char* name;
    Bytes key;
    Bytes data;
    const char* mac;
};

// RFC 4231, test cases 1-4, 6 and 7 (case 5 is about truncated output, which this helper does not offer).
std::vector<HmacVector> rfc4231() {
    // The keys cover both sides of SHA-256's 64-byte block: those of 4, 20 and 25 bytes are padded
    // with zeros, while the 131-byte ones are hashed down to 32 bytes first.
    return {
        {"Case1", Bytes(20, 0x0b), toBytes("Hi There"),
         "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
        {"Case2", toBytes("Jefe"), toBytes("what do ya want for nothing?"),
         "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
        {"Case3", Bytes(20, 0xaa), Bytes(50, 0xdd), "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
        {"Case4", fromHex("0102030405060708090a0b0c0d0e0f10111213141516171819"), Bytes(50, 0xcd),
         "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b"},
        {"Case6", Bytes(131, 0xaa), toBytes("Test Using Larger Than Block-Size Key - Hash Key First"),
         "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
        {"Case7", Bytes(131, 0xaa),
         toBytes("This is a test using a larger than block-size key and a larger than block-size data. The key "
                 "needs to be hashed before being used by the HMAC algorithm."),
         "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2"},
    };
}

class HmacKnownAnswer : public ::testing::TestWithParam<HmacVector> {};

TEST_P(HmacKnownAnswer, MatchesRfc4231) {
    const HmacVector& v = GetParam();
    EXPECT_EQ(toHex(Hmac::sha256(v.key, v.data)), v.mac);
}

INSTANTIATE_TEST_SUITE_P(Rfc4231, HmacKnownAnswer, ::testing::ValuesIn(rfc4231()),
                         [](const auto& info) { return std::string(info.param.name); });

// A default string_view has a null pointer and length 0, so the last check also runs the branches
// in Hmac::sha256 that swap in a non-null pointer for key and data.
TEST(Hmac, TextFormUsesUtf8BytesAndAcceptsEmptyKeyAndData) {
    EXPECT_EQ(Hmac::sha256(std::string_view("Jefe"), std::string_view("what do ya want for nothing?")),
              Hmac::sha256(toBytes("Jefe"), toBytes("what do ya want for nothing?")));
    // HMAC-SHA256 with empty key and empty message, as computed by Python's hmac module.
    EXPECT_EQ(toHex(Hmac::sha256(std::string_view(), std::string_view())),
              "b613679a0814d9ec772f95d778c35fc5ff1697c493715653c6c712144292c5ad");
}

}  // namespace
}  // namespace qor::platform
