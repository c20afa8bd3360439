/*
 * Checks the AES helpers against values made with openssl, against the platform's own cipher and
 * Base64 code, and against themselves in round trips. The ECB cases compare fixed outputs for the
 * three key sizes, then look at lengths and alphabet over many inputs. The CBC cases decrypt a
 * fixed payload, since a random vector rules out comparing encrypted text, and then walk through
 * the failures in the order decryption meets them: payload form, cipher, UTF-8. Error cases
 * compare the whole error, including the parts QORError fills in by itself.
 */
#include "qor/util/AESUtils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <set>
#include <string>
#include <vector>

#include "qor/platform/crypto/Aes.h"
#include "qor/platform/text/Base64.h"
#include "qor/platform/text/Hex.h"

namespace qor {
namespace {

// The three lengths of 16, 24 and 32 bytes select AES-128, AES-192 and AES-256.
constexpr const char* kKey16 = "0123456789abcdef";
constexpr const char* kKey24 = "0123456789abcdef01234567";
constexpr const char* kKey32 = "0123456789abcdef0123456789abcdef";

// Payload made with the openssl command line: master key "MASTER_KEY_TEXT", key text "rotund_lamp", vector
// 00 01 ... 0f, plain text "hello 世界".
constexpr const char* kOpensslPayload = "AAECAwQFBgcICQoLDA0OD4znlZIKLvDEdm6GgDCB5uw=";

std::span<const std::uint8_t> bytesOf(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Looks for "=" as well, so leftover padding fails the check just as a character of the standard
// alphabet does.
bool isUrlSafeUnpadded(const std::string& text) { return text.find_first_of("+/=") == std::string::npos; }

// A payload under the master key and key text with the given vector, made without the code under test.
std::string payloadWithIV(const platform::Bytes& iv, std::string_view plaintext, std::string_view key,
                          std::string_view masterKey) {
    // Uses the platform cipher directly because encryptCBCPKCS7WithRandomIV gives no way to choose
    // the vector. The result is dereferenced unchecked, so the vector must be 16 bytes long.
    const auto cipher = platform::Aes::encryptCBC(AESUtils::deriveAESKey(masterKey, key), iv, bytesOf(plaintext));
    platform::Bytes payload = iv;
    payload.insert(payload.end(), cipher->begin(), cipher->end());
    return platform::base64Encode(payload);
}

struct EcbVector {
    const char* key;
    const char* plaintext;
    const char* expected;  // from openssl enc -aes-N-ecb, rewritten URL-safe without padding
};

// Runs one test for each vector, so a failure points to a single key and plaintext.
class AESUtilsEcbKnownAnswer : public ::testing::TestWithParam<EcbVector> {};

TEST_P(AESUtilsEcbKnownAnswer, MatchesOpenssl) {
    const EcbVector& v = GetParam();
    const auto encrypted = AESUtils::encryptECBPKCS5(v.plaintext, v.key);
    ASSERT_TRUE(encrypted.has_value()) << encrypted.error().debugDescription;
    EXPECT_EQ(*encrypted, v.expected);
}

// The empty text and the 16-byte text sit on the padding border: the first becomes one block of
// pure padding, the second gains a whole extra block and so 32 bytes, or 43 characters. The
// Chinese text shows that its UTF-8 bytes, six of them, are what gets encrypted.
INSTANTIATE_TEST_SUITE_P(
    KeySizes, AESUtilsEcbKnownAnswer,
    ::testing::Values(
        EcbVector{kKey16, "100.5", "Ccp_d-vIf5ICWloFXSZV5A"}, EcbVector{kKey16, "100", "NwDVJcMiFHwpyRNXDxUH4A"},
        EcbVector{kKey16, "", "N3Ii4GGpJMWRzZwn6hY-1A"},
        EcbVector{kKey16, "sixteen byte txt", "_9jswiR3jpL1DHO0yZy3uTdyIuBhqSTFkc2cJ-oWPtQ"},
        EcbVector{kKey16, "价格", "_AUrAO_RrLTlAvcWXpHOqQ"}, EcbVector{kKey24, "100.5", "wTKwUqpnYVNALhMUcSvItQ"},
        EcbVector{kKey24, "", "DGdTta4MJQgKttDjLjGNMg"},
        EcbVector{kKey24, "sixteen byte txt", "pnUoP73MkChd5yf475w4XAxnU7WuDCUICrbQ4y4xjTI"},
        EcbVector{kKey32, "100.5", "FDdMBT8i-T7PVEPOdTWnBQ"}, EcbVector{kKey32, "100", "_VwRrl6P4uJ4QKpvNSEENQ"},
        EcbVector{kKey32, "", "iqNiQf3o3wVNwyXGxpW4ng"},
        EcbVector{kKey32, "sixteen byte txt", "1mLoxjp6lFUnXeLYRdLvR4qjYkH96N8FTcMlxsaVuJ4"}));

TEST(AESUtilsTest, EcbOutputIsWholePaddedBlocksInUrlSafeBase64) {
    // Runs over three whole blocks, so each possible remainder and the block borders 16, 32 and 48
    // are covered.
    for (std::size_t n = 0; n <= 48; ++n) {
        const std::string plaintext(n, 'p');
        const auto encrypted = AESUtils::encryptECBPKCS5(plaintext, kKey16);
        ASSERT_TRUE(encrypted.has_value());
        EXPECT_TRUE(isUrlSafeUnpadded(*encrypted)) << *encrypted;
        const auto cipher = platform::base64UrlDecode(*encrypted);
        ASSERT_TRUE(cipher.has_value()) << *encrypted;
        // The padding adds at least one byte, so 15 bytes give 16 * (0 + 1) = 16 but 16 bytes give
        // 16 * (1 + 1) = 32.
        EXPECT_EQ(cipher->size(), 16 * (n / 16 + 1)) << "plaintext length " << n;
        // Decrypting with the platform cipher proves the content and not just the length.
        const auto plain = platform::Aes::decryptECB(bytesOf(kKey16), *cipher);
        ASSERT_TRUE(plain.has_value());
        EXPECT_EQ(std::string(plain->begin(), plain->end()), plaintext);
    }
    EXPECT_EQ(AESUtils::encryptECBPKCS5("", kKey16)->size(), 22u);
}

TEST(AESUtilsTest, EcbOutputNeverCarriesStandardBase64Characters) {
    // Enough different texts that the standard alphabet would have produced "+", "/" and "=".
    std::set<char> seen;
    for (int i = 0; i < 200; ++i) {
        const auto encrypted = AESUtils::encryptECBPKCS5("price " + std::to_string(i), kKey32);
        ASSERT_TRUE(encrypted.has_value());
        EXPECT_TRUE(isUrlSafeUnpadded(*encrypted)) << *encrypted;
        seen.insert(encrypted->begin(), encrypted->end());
    }
    // Finding both replacement characters shows that the loop really met "+" and "/"; without this
    // the check above could pass on texts that never needed rewriting.
    EXPECT_TRUE(seen.contains('-'));
    EXPECT_TRUE(seen.contains('_'));
}

TEST(AESUtilsTest, EcbKeyLengthCountsUtf8Bytes) {
    // 16 characters, 17 bytes.
    const std::string accented =
        "\xC3\xA9"
        "123456789abcdef";
    // The lengths lie just beside the allowed ones, together with an empty key. The accented key
    // has 16 characters and would pass if characters were counted instead of bytes.
    for (const std::string& key :
         {std::string(), std::string(15, 'k'), std::string(17, 'k'), std::string(33, 'k'), accented}) {
        const auto encrypted = AESUtils::encryptECBPKCS5("100", key);
        ASSERT_FALSE(encrypted.has_value()) << "key of " << key.size() << " bytes";
        const QORError& error = encrypted.error();
        EXPECT_EQ(error.code, QORErrorCode::invalidAESKey);
        EXPECT_EQ(error.context, (QORErrorContext{QORErrorModule::crypto, "encryptECBPKCS5"}));
        EXPECT_EQ(error.debugDescription, "AES key length must be 16/24/32 bytes");
        // The helper that builds the error passes no user text, domain, level or stage. These four
        // come from QORError for the given code, so a change there shows up here.
        EXPECT_EQ(error.userDescription, "AES 密钥无效");
        EXPECT_EQ(error.errorDomain, QORErrorDomain::sdk);
        EXPECT_EQ(error.errorLevel, QORErrorLevel::error);
        EXPECT_EQ(error.errorStage, QORErrorStage::request);
    }
}

TEST(AESUtilsTest, UrlSafeRewritingTouchesOnlyTheThreeCharacters) {
    EXPECT_EQ(AESUtils::toBase64URLSafe("ab+/cd=="), "ab-_cd");
    // An "=" is dropped in the middle as well as at the end, leaving "--__" from six characters.
    EXPECT_EQ(AESUtils::toBase64URLSafe("+=+/=/"), "--__");
    EXPECT_EQ(AESUtils::toBase64URLSafe("not base64 at all!"), "not base64 at all!");
    EXPECT_EQ(AESUtils::toBase64URLSafe(""), "");
}

TEST(AESUtilsTest, DerivedKeyHashesMasterKeyThenKeyText) {
    // First 16 bytes of `openssl dgst -sha256` over the two texts joined.
    EXPECT_EQ(platform::hexLower(AESUtils::deriveAESKey("MASTER_KEY_TEXT", "rotund_lamp")),
              "7b18dd3ea0292bfdf31fb3e9bce473bd");
    // Swapping the two texts must give another key, which pins the master key as the first one
    // hashed.
    EXPECT_EQ(platform::hexLower(AESUtils::deriveAESKey("rotund_lamp", "MASTER_KEY_TEXT")),
              "e07d45020fe99b3246f3f18b2813ff87");
    // Two empty texts still give a full-length key, because the hash of no input is an ordinary
    // 32-byte digest.
    EXPECT_EQ(AESUtils::deriveAESKey("", "").size(), 16u);
}

TEST(AESUtilsTest, CbcDecryptsPayloadMadeByOpenssl) {
    // Fixes the payload layout from outside: a round trip alone would also pass if both directions
    // changed together.
    const auto plain = AESUtils::decryptCBCPKCS7WithPrependedIV(kOpensslPayload, "rotund_lamp", "MASTER_KEY_TEXT");
    ASSERT_TRUE(plain.has_value()) << plain.error().debugDescription;
    EXPECT_EQ(*plain, "hello 世界");
}

TEST(AESUtilsTest, CbcRoundTripUsesAFreshVectorEachTime) {
    const std::string text = "a secret of some length, 秘密";
    const auto first = AESUtils::encryptCBCPKCS7WithRandomIV(text, "key", "master");
    const auto second = AESUtils::encryptCBCPKCS7WithRandomIV(text, "key", "master");
    ASSERT_TRUE(first.has_value());
    ASSERT_TRUE(second.has_value());
    EXPECT_NE(*first, *second);

    const auto firstBytes = platform::base64Decode(*first);
    const auto secondBytes = platform::base64Decode(*second);
    ASSERT_TRUE(firstBytes && secondBytes) << "payload is standard Base64";
    const std::size_t textBytes = text.size();
    // The text has 25 ASCII bytes and two characters of three bytes each, 31 in all, so the cipher
    // text takes 16 * (31 / 16 + 1) = 32 bytes and the payload 48.
    EXPECT_EQ(firstBytes->size(), 16 + 16 * (textBytes / 16 + 1));
    // Compares just the leading vectors, so the difference found above is traced to them and not
    // only to the payload as a whole.
    EXPECT_FALSE(std::equal(firstBytes->begin(), firstBytes->begin() + 16, secondBytes->begin()))
        << "the vectors differ";

    EXPECT_EQ(AESUtils::decryptCBCPKCS7WithPrependedIV(*first, "key", "master"), text);
    EXPECT_EQ(AESUtils::decryptCBCPKCS7WithPrependedIV(*second, "key", "master"), text);
}

TEST(AESUtilsTest, CbcAllowsEmptyPlaintextAndEmptyKeyText) {
    const auto payload = AESUtils::encryptCBCPKCS7WithRandomIV("", "", "master");
    ASSERT_TRUE(payload.has_value());
    // The vector and one block of padding, 16 + 16 bytes, which is the smallest payload decryption
    // can accept.
    EXPECT_EQ(platform::base64Decode(*payload)->size(), 32u);
    EXPECT_EQ(AESUtils::decryptCBCPKCS7WithPrependedIV(*payload, "", "master"), "");
}

TEST(AESUtilsTest, MalformedPayloadsAreRefusedBeforeDecrypting) {
    // A vector full of 0xFB 0xFF 0xBF makes the Base64 text start with "+/+/".
    platform::Bytes iv;
    // The three bytes split into the 6-bit values 62, 63, 62 and 63, the places of "+" and "/" in
    // the standard alphabet.
    for (int i = 0; i < 16; ++i) iv.push_back(std::array<std::uint8_t, 3>{0xFB, 0xFF, 0xBF}[i % 3]);
    const std::string good = payloadWithIV(iv, "short text", "k", "m");
    // These checks make sure that the good payload holds what the variants below remove or
    // replace. Without a "+", a "/" or a final "=", some of them would equal the good one and
    // decrypt.
    ASSERT_EQ(good.substr(0, 4), "+/+/");
    ASSERT_EQ(good.back(), '=');
    ASSERT_EQ(AESUtils::decryptCBCPKCS7WithPrependedIV(good, "k", "m"), "short text");

    std::string stripped = good;
    while (!stripped.empty() && stripped.back() == '=') stripped.pop_back();

    // Besides the missing cipher text, the entries cover the URL-safe alphabet with and without
    // padding, the standard alphabet without padding, a line break inside, a leading space, an
    // empty text and plain words. Decoding must be strict about all of them, as each is expected
    // to fail.
    const std::vector<std::string> malformed = {
        platform::base64Encode(platform::Bytes(16, 7)),  // a vector and no cipher text
        AESUtils::toBase64URLSafe(good).append(good.size() - AESUtils::toBase64URLSafe(good).size(), '='),
        AESUtils::toBase64URLSafe(good),
        stripped,
        good.substr(0, 8) + "\n" + good.substr(8),
        " " + good,
        "",
        "not base64!",
    };
    for (const std::string& payload : malformed) {
        const auto plain = AESUtils::decryptCBCPKCS7WithPrependedIV(payload, "k", "m");
        ASSERT_FALSE(plain.has_value()) << payload;
        const QORError& error = plain.error();
        EXPECT_EQ(error.code, QORErrorCode::invalidResponseFormat) << payload;
        EXPECT_EQ(error.context, (QORErrorContext{QORErrorModule::crypto, "decryptCBCPKCS7WithPrependedIV"}));
        // Undecodable text and a payload that is too short give the same message, so a caller
        // cannot tell which of the two occurred.
        EXPECT_EQ(error.debugDescription, "Encrypted payload must contain a 16-byte IV and ciphertext");
        EXPECT_EQ(error.userDescription, "响应结构异常");
        EXPECT_EQ(error.errorDomain, QORErrorDomain::request);
        EXPECT_EQ(error.errorLevel, QORErrorLevel::error);
        EXPECT_EQ(error.errorStage, QORErrorStage::request);
    }
}

TEST(AESUtilsTest, CipherFailuresCarryTheStatus) {
    struct Case {
        std::string payload;
        std::string key;
        std::string debugDescription;
    };
    // With the vector taken off, 17 bytes leave 1 and 31 bytes leave 15, neither a multiple of the
    // 16-byte block. The expected texts also pin that the platform's status number is passed on
    // unchanged.
    const std::vector<Case> cases = {
        // 17 to 31 bytes pass the length check and fail on the cipher text's alignment.
        {platform::base64Encode(platform::Bytes(17, 1)), "rotund_lamp", "AES CBC crypt failed status=-4303"},
        {platform::base64Encode(platform::Bytes(31, 1)), "rotund_lamp", "AES CBC crypt failed status=-4303"},
        // The wrong key text leaves a padding that does not check out.
        {kOpensslPayload, "other", "AES CBC crypt failed status=-4304"},
    };
    for (const Case& c : cases) {
        // The master key stays the same throughout, so in the last case the key text alone is
        // wrong.
        const auto plain = AESUtils::decryptCBCPKCS7WithPrependedIV(c.payload, c.key, "MASTER_KEY_TEXT");
        ASSERT_FALSE(plain.has_value()) << c.payload;
        const QORError& error = plain.error();
        EXPECT_EQ(error.code, QORErrorCode::unknown);
        EXPECT_EQ(error.context, (QORErrorContext{QORErrorModule::crypto, "decryptCBCPKCS7WithPrependedIV"}));
        EXPECT_EQ(error.debugDescription, c.debugDescription);
        // A cipher failure is reported under the unknown code, which gives it a fatal level, while
        // a malformed payload above gets the plain error level.
        EXPECT_EQ(error.userDescription, "未知错误");
        EXPECT_EQ(error.errorDomain, QORErrorDomain::unknown);
        EXPECT_EQ(error.errorLevel, QORErrorLevel::fatal);
        EXPECT_EQ(error.errorStage, QORErrorStage::unknown);
    }
}

TEST(AESUtilsTest, DecryptedBytesMustBeUtf8) {
    // The bytes 0xFF and 0xFE never occur in UTF-8. Encryption takes them without checking, so
    // cipher and padding succeed and the text check at the end is what refuses them.
    const auto payload = AESUtils::encryptCBCPKCS7WithRandomIV("\xFF\xFE not text", "k", "m");
    ASSERT_TRUE(payload.has_value());
    const auto plain = AESUtils::decryptCBCPKCS7WithPrependedIV(*payload, "k", "m");
    ASSERT_FALSE(plain.has_value());
    EXPECT_EQ(plain.error().code, QORErrorCode::invalidResponseFormat);
    EXPECT_EQ(plain.error().debugDescription, "Decrypted payload is not UTF-8");
    EXPECT_EQ(plain.error().context.operation, "decryptCBCPKCS7WithPrependedIV");
}

TEST(AESUtilsTest, Sha256Base64MatchesOpensslAndIsAlways44Characters) {
    EXPECT_EQ(AESUtils::sha256Base64(""), "47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU=");
    EXPECT_EQ(AESUtils::sha256Base64("abc"), "ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0=");
    // Covers a single byte, multi-byte characters and a text longer than one 64-byte hash block.
    // The digest has 32 bytes whatever the input, ten groups of three and two left over, which
    // makes 44 characters with one "=" at the end.
    for (const std::string& text : std::vector<std::string>{"x", "价格", std::string(1000, 'a')}) {
        const std::string digest = AESUtils::sha256Base64(text);
        EXPECT_EQ(digest.size(), 44u);
        EXPECT_EQ(digest.back(), '=');
    }
}

}  // namespace
}  // namespace qor
