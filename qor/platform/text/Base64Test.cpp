/*
 * Checks the Base64 and hex coders in both directions with known vectors, refused texts and round
 * trips. The tests share no state. Decoders return an optional, so a refusal tests as false, while
 * an empty text decodes successfully to empty bytes.
 */
#include "qor/platform/text/Base64.h"

#include <gtest/gtest.h>

#include "qor/platform/text/Hex.h"

namespace qor::platform {
namespace {

TEST(Base64Test, StandardVectors) {
    // RFC 4648 test vectors.
    const std::pair<std::string, std::string> vectors[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
    };
    for (const auto& [plain, encoded] : vectors) {
        EXPECT_EQ(base64Encode(plain), encoded);
        EXPECT_EQ(base64Decode(encoded), toBytes(plain)) << encoded;
    }
}

TEST(Base64Test, StrictDecodingRefusesBadPaddingAndCharacters) {
    // "Zm9v*A==" has a valid length and padding, so the character check alone must refuse it;
    // "Z===" has a valid length but one "=" too many.
    for (std::string_view bad : {"Zg", "Zg=", "Zg===", "Z===", "Zm9v\n", " Zm9v", "Zm9v Yg==", "Zg==Zg==", "Zm=v",
                                 "Zm9-", "Zm9_", "Zm9v*A==", "=Zm9", "A", "AAAAA", "===="}) {
        EXPECT_FALSE(base64Decode(bad)) << bad;
    }
}

TEST(Base64Test, UrlSafeFormHasNoPadding) {
    // These bits split into the six-bit values 62, 63, 62, 63, 63 and 32, so both characters that
    // differ between the alphabets occur.
    const Bytes bytes = {0xfb, 0xff, 0xbf, 0xfe};
    EXPECT_EQ(base64Encode(bytes), "+/+//g==");
    EXPECT_EQ(base64UrlEncode(bytes), "-_-__g");
    EXPECT_EQ(base64UrlDecode("-_-__g"), bytes);
    EXPECT_EQ(base64UrlDecode("-_-__g=="), bytes);
    EXPECT_FALSE(base64UrlDecode("-_-__g="));
    EXPECT_FALSE(base64UrlDecode("+/+//g"));
    EXPECT_FALSE(base64UrlDecode("A"));
}

TEST(Base64Test, RoundTripsEveryLengthAndByte) {
    Bytes bytes;
    for (int i = 0; i < 300; ++i) {
        // 37 is odd, so 256 steps in a row yield all 256 byte values.
        bytes.push_back(static_cast<std::uint8_t>(i * 37 + 11));
        ASSERT_EQ(base64Decode(base64Encode(bytes)), bytes);
        ASSERT_EQ(base64UrlDecode(base64UrlEncode(bytes)), bytes);
    }
}

TEST(HexTest, BothCasesAndStrictDecoding) {
    const Bytes bytes = {0x00, 0x0f, 0xa5, 0xff};
    EXPECT_EQ(hexLower(bytes), "000fa5ff");
    EXPECT_EQ(hexUpper(bytes), "000FA5FF");
    EXPECT_EQ(hexDecode("000fA5Ff"), bytes);
    EXPECT_EQ(hexDecode(""), Bytes{});
    EXPECT_FALSE(hexDecode("abc"));
    EXPECT_FALSE(hexDecode("zz"));
    EXPECT_FALSE(hexDecode("0x00"));
}

}  // namespace
}  // namespace qor::platform
