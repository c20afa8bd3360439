#include "qor/platform/crypto/Aes.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "qor/platform/crypto/CryptoTestHex.h"
#include "qor/platform/crypto/SecureRandom.h"

namespace qor::platform {
namespace {

using testhex::fromHex;
using testhex::toHex;

// NIST SP 800-38A, appendix F: the four plain-text blocks shared by every AES example.
constexpr const char* kNistPlaintext =
    "6bc1bee22e409f96e93d7e117393172a"
    "ae2d8a571e03ac9c9eb76fac45af8e51"
    "30c81c46a35ce411e5fbc1191a0a52ef"
    "f69f2445df4f9b17ad2b417be66c3710";

struct EcbVector {
    const char* name;
    const char* key;
    const char* ciphertext;    // F.1.1, F.1.3, F.1.5 (no padding)
    const char* paddingBlock;  // the PKCS#7 block of 16 x 0x10 under the same key, from `openssl enc`
};

const EcbVector kEcbVectors[] = {
    {"AES128", "2b7e151628aed2a6abf7158809cf4f3c",
     "3ad77bb40d7a3660a89ecaf32466ef97f5d3d58503b9699de785895a96fdbaaf"
     "43b1cd7f598ece23881b00e3ed0306887b0c785e27e8ad3f8223207104725dd4",
     "a254be88e037ddd9d79fb6411c3f9df8"},
    {"AES192", "8e73b0f7da0e6452c810f32b809079e562f8ead2522c6b7b",
     "bd334f1d6e45f25ff712a214571fa5cc974104846d0ad3ad7734ecb3ecee4eef"
     "ef7afd2270e2e60adce0ba2face6444e9a4b41ba738d6c72fb16691603c18e0e",
     "daa0af074bd8083c8a32d4fc563c55cc"},
    {"AES256", "603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4",
     "f3eed1bdb5d2a03c064b5a7e3db181f8591ccb10d410ed26dc5ba74a31362870"
     "b6ed21b99ca6f4f9f153e7b1beafed1d23304b7a39f9f3ff067d8d8f9e24ecc7",
     "4c45dfb3b3b484ec35b0512dc8c1c4d6"},
};

class AesEcbKnownAnswer : public ::testing::TestWithParam<EcbVector> {};

TEST_P(AesEcbKnownAnswer, EncryptsNistBlocksAndAppendsAFullPaddingBlock) {
    const EcbVector& v = GetParam();
    auto encrypted = Aes::encryptECB(fromHex(v.key), fromHex(kNistPlaintext));
    ASSERT_TRUE(encrypted.has_value()) << encrypted.error().message;
    // 64 bytes of plain text are a whole number of blocks, so PKCS#7 adds one block of its own.
    EXPECT_EQ(toHex(*encrypted), std::string(v.ciphertext) + v.paddingBlock);

    auto decrypted = Aes::decryptECB(fromHex(v.key), *encrypted);
    ASSERT_TRUE(decrypted.has_value()) << decrypted.error().message;
    EXPECT_EQ(toHex(*decrypted), kNistPlaintext);
}

INSTANTIATE_TEST_SUITE_P(Nist80038A, AesEcbKnownAnswer, ::testing::ValuesIn(kEcbVectors),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AesCbc, EncryptsTheNistExampleChain) {
    // NIST SP 800-38A F.2.1 CBC-AES128.Encrypt; the last block is the padding block, from `openssl enc`.
    const Bytes key = fromHex("2b7e151628aed2a6abf7158809cf4f3c");
    const Bytes iv = fromHex("000102030405060708090a0b0c0d0e0f");
    auto encrypted = Aes::encryptCBC(key, iv, fromHex(kNistPlaintext));
    ASSERT_TRUE(encrypted.has_value()) << encrypted.error().message;
    EXPECT_EQ(toHex(*encrypted),
              "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"
              "73bed6b8e3c1743b7116e69e222295163ff1caa1681fac09120eca307586e1a7"
              "8cb82807230e1321d3fae00d18cc2012");
    auto decrypted = Aes::decryptCBC(key, iv, *encrypted);
    ASSERT_TRUE(decrypted.has_value());
    EXPECT_EQ(toHex(*decrypted), kNistPlaintext);
}

TEST(AesCbc, RoundTripsWithAFreshRandomIvEachTime) {
    const Bytes key = fromHex("000102030405060708090a0b0c0d0e0f");
    const Bytes message = toBytes("价格=12.50&id=42, a text longer than one block");
    std::set<Bytes> ivs;
    std::set<Bytes> ciphertexts;
    for (int i = 0; i < 8; ++i) {
        auto iv = SecureRandom::bytes(Aes::kBlockSize);
        ASSERT_TRUE(iv.has_value());
        auto encrypted = Aes::encryptCBC(key, *iv, message);
        ASSERT_TRUE(encrypted.has_value());
        EXPECT_EQ(encrypted->size() % Aes::kBlockSize, 0u);
        auto decrypted = Aes::decryptCBC(key, *iv, *encrypted);
        ASSERT_TRUE(decrypted.has_value());
        EXPECT_EQ(*decrypted, message);
        ivs.insert(*iv);
        ciphertexts.insert(*encrypted);
    }
    EXPECT_EQ(ivs.size(), 8u);
    EXPECT_EQ(ciphertexts.size(), 8u) << "the same text under fresh vectors must never repeat";
}

TEST(AesPadding, CipherTextLengthIsAlwaysTheNextWholeBlock) {
    const Bytes key(16, 0x11);
    for (std::size_t n : {0u, 1u, 15u, 16u, 17u, 31u, 32u}) {
        auto encrypted = Aes::encryptECB(key, Bytes(n, 'x'));
        ASSERT_TRUE(encrypted.has_value());
        EXPECT_EQ(encrypted->size(), 16 * (n / 16 + 1)) << n << " plain bytes";
        auto decrypted = Aes::decryptECB(key, *encrypted);
        ASSERT_TRUE(decrypted.has_value());
        EXPECT_EQ(decrypted->size(), n);
    }
}

TEST(AesErrors, RefusesKeysAndVectorsOfTheWrongLength) {
    for (std::size_t n : {0u, 15u, 17u, 23u, 33u}) {
        auto result = Aes::encryptECB(Bytes(n, 1), toBytes("x"));
        ASSERT_FALSE(result.has_value()) << n;
        EXPECT_EQ(result.error().code, CryptoError::Code::invalidKeyLength);
        EXPECT_NE(result.error().status, 0);
    }
    auto badIv = Aes::encryptCBC(Bytes(16, 1), Bytes(8, 0), toBytes("x"));
    ASSERT_FALSE(badIv.has_value());
    EXPECT_EQ(badIv.error().code, CryptoError::Code::invalidIVLength);
}

TEST(AesErrors, DecryptionOfTruncatedOrMisalignedDataIsAnError) {
    const Bytes key(16, 7);
    auto encrypted = Aes::encryptCBC(key, Bytes(16, 0), toBytes("thirty-two bytes of plain text!!"));
    ASSERT_TRUE(encrypted.has_value());
    for (std::size_t n : {0u, 1u, 15u, 17u, 47u}) {
        Bytes cut(encrypted->begin(), encrypted->begin() + static_cast<std::ptrdiff_t>(n));
        auto result = Aes::decryptCBC(key, Bytes(16, 0), cut);
        ASSERT_FALSE(result.has_value()) << n;
        EXPECT_EQ(result.error().code, CryptoError::Code::invalidInputLength);
        EXPECT_EQ(result.error().status, CryptoError::kAlignmentError);
    }
}

TEST(AesErrors, BadPaddingIsAnErrorAndNeverPartialPlainText) {
    const Bytes key = fromHex("2b7e151628aed2a6abf7158809cf4f3c");
    // The NIST blocks encrypted without padding: the last block decrypts to 0x10 ... 0x37 0x10, which is no
    // valid PKCS#7 padding, so the whole decryption must fail.
    const Bytes noPadding = fromHex(kEcbVectors[0].ciphertext);
    auto result = Aes::decryptECB(key, noPadding);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().code, CryptoError::Code::badPadding);
    EXPECT_EQ(result.error().status, CryptoError::kDecodeError);

    // Under CBC the last plain block is the decrypted block XOR the block before it (here the vector), so
    // flipping the vector's last bit turns the one-byte padding 0x01 into 0x00.
    const Bytes iv(16, 0);
    auto encrypted = Aes::encryptCBC(key, iv, toBytes("fifteen bytes!!"));
    ASSERT_TRUE(encrypted.has_value());
    ASSERT_EQ(encrypted->size(), 16u);
    Bytes damagedIv = iv;
    damagedIv.back() ^= 0x01;
    auto damagedResult = Aes::decryptCBC(key, damagedIv, *encrypted);
    ASSERT_FALSE(damagedResult.has_value());
    EXPECT_EQ(damagedResult.error().code, CryptoError::Code::badPadding);

    // Flipping a bit inside the text keeps the padding valid: CBC has no integrity check of its own.
    Bytes textIv = iv;
    textIv.front() ^= 0x01;
    auto altered = Aes::decryptCBC(key, textIv, *encrypted);
    ASSERT_TRUE(altered.has_value());
    EXPECT_EQ(toString(*altered), "gifteen bytes!!");
}

}  // namespace
}  // namespace qor::platform
