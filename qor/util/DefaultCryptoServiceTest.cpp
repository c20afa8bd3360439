/*
 * Checks the encrypted text for known prices, its repeatability, and the difference between silent
 * and logged failures. The fixture's LogCapture collects log output during each test, so a test
 * can assert that nothing was logged or exactly one line was.
 */
#include "qor/util/DefaultCryptoService.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "testing/LogCapture.h"

namespace qor {
namespace {

using platform::Decimal;

constexpr const char* kServiceKey = "0123456789abcdef";

// Dereferenced without a check, so the text passed in must be a valid decimal.
Decimal price(std::string_view text) { return *Decimal::parse(text); }

class DefaultCryptoServiceTest : public ::testing::Test {
protected:
    testkit::LogCapture capture_;
};

TEST_F(DefaultCryptoServiceTest, PriceTextIsTheCanonicalDecimal) {
    // Expected texts: openssl enc -aes-128-ecb over "100.5" and "100", rewritten URL-safe without padding.
    const DefaultCryptoService service(kServiceKey);
    EXPECT_EQ(service.encryptAuctionPrice(price("100.5")), "Ccp_d-vIf5ICWloFXSZV5A");
    EXPECT_EQ(service.encryptAuctionPrice(price("100")), "NwDVJcMiFHwpyRNXDxUH4A");
    // Trailing zeros and an exponent do not change the text that is encrypted.
    EXPECT_EQ(service.encryptAuctionPrice(price("100.50")), "Ccp_d-vIf5ICWloFXSZV5A");
    // 1.005e2 is 100.5 in another notation, so it has to encrypt to the same text as above.
    EXPECT_EQ(service.encryptAuctionPrice(price("1.005e2")), "Ccp_d-vIf5ICWloFXSZV5A");
    EXPECT_EQ(service.encryptAuctionPrice(price("1e2")), "NwDVJcMiFHwpyRNXDxUH4A");
    EXPECT_EQ(service.encryptAuctionPrice(*Decimal::fromDouble(100.5)), "Ccp_d-vIf5ICWloFXSZV5A");
    EXPECT_TRUE(capture_.lines().empty());
}

TEST_F(DefaultCryptoServiceTest, SamePriceAndKeyAlwaysGiveTheSameUrlSafeText) {
    // A 32-byte key, used through the base interface as callers of CryptoService would.
    const std::shared_ptr<CryptoService> service =
        std::make_shared<DefaultCryptoService>("0123456789abcdef0123456789abcdef");
    for (const char* text : {"0", "-0.25", "0.0001", "123456789.987654321", "99999999999999999999"}) {
        const auto first = service->encryptAuctionPrice(price(text));
        ASSERT_TRUE(first.has_value()) << text;
        EXPECT_EQ(service->encryptAuctionPrice(price(text)), first);
        // '+' and '/' are the standard Base64 characters that the URL-safe alphabet replaces, and
        // '=' is the padding.
        EXPECT_EQ(first->find_first_of("+/="), std::string::npos) << *first;
    }
}

TEST_F(DefaultCryptoServiceTest, NoPriceOrNoKeyGivesNothingQuietly) {
    EXPECT_EQ(DefaultCryptoService(kServiceKey).encryptAuctionPrice(std::nullopt), std::nullopt);
    // The key length is wrong, but without a price the call returns before the key is used, so no
    // error line appears.
    EXPECT_EQ(DefaultCryptoService("short").encryptAuctionPrice(std::nullopt), std::nullopt);
    EXPECT_EQ(DefaultCryptoService("").encryptAuctionPrice(price("100.5")), std::nullopt);
    EXPECT_TRUE(capture_.lines().empty());
}

TEST_F(DefaultCryptoServiceTest, WrongKeyLengthGivesNothingAndOneErrorLine) {
    const std::string key = "fifteen-bytes!!";
    // Guards the test's own data: a key of 16 bytes would be accepted and the checks below would
    // lose their meaning.
    ASSERT_EQ(key.size(), 15u);
    EXPECT_EQ(DefaultCryptoService(key).encryptAuctionPrice(price("100.5")), std::nullopt);
    const auto lines = capture_.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("[ERROR][module=general][op=default]"), std::string::npos) << lines[0];
    const auto messages = capture_.messages();
    // rfind with position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(messages[0].rfind("Encrypt auction price failed: [invalidAESKey]", 0), 0u) << messages[0];
    EXPECT_EQ(lines[0].find(key), std::string::npos) << "the key never reaches the log";
}

}  // namespace
}  // namespace qor
