/*
 * Checks the JD Base64 helpers in both directions and shows that a refused text leaves exactly one
 * error line, while an empty one leaves none.
 */
#include "qor/bidding/JDEncryptionUtils.h"

#include <gtest/gtest.h>

#include "testing/BiddingFixtures.h"

namespace qor {
namespace {

using testkit::BiddingFixtures::DebugLogs;

TEST(JDEncryptionUtilsTest, IsPlainStandardBase64BothWays) {
    // The last two bytes encode to "+" and "/", the characters in which the standard alphabet
    // differs from the URL one.
    const platform::Bytes bytes{1, 2, 3, 0xfb, 0xff};
    EXPECT_EQ(JDEncryptionUtils::encryptBiddingData(bytes, 7), "AQID+/8=");
    EXPECT_EQ(JDEncryptionUtils::encryptBiddingData(std::string_view("hi?"), 0), "aGk/");
    EXPECT_EQ(JDEncryptionUtils::decryptBiddingData("AQID+/8=", 99), bytes);
    EXPECT_EQ(JDEncryptionUtils::decryptBiddingData("AQID", 0), (platform::Bytes{1, 2, 3}));

    DebugLogs logs;
    // An empty text is well-formed: no bytes come back and nothing is logged.
    EXPECT_TRUE(JDEncryptionUtils::decryptBiddingData("", 0).empty());
    EXPECT_TRUE(logs.linesOf("jdEncryption").empty());
    for (std::optional<std::string_view> text :
         {std::optional<std::string_view>(), std::optional<std::string_view>("AQ\nID"),
          std::optional<std::string_view>("AQID-_8"), std::optional<std::string_view>("AQI"),
          std::optional<std::string_view>(" AQID")}) {
        // Clearing first lets the exact comparison below see the lines of this case alone.
        logs.clear();
        EXPECT_TRUE(JDEncryptionUtils::decryptBiddingData(text, 0).empty()) << text.value_or("(absent)");
        EXPECT_EQ(logs.linesOf("jdEncryption"),
                  std::vector<std::string>{"[ERROR][module=sdk][op=jdEncryption] Failed to decrypt JD bidding data"})
            << text.value_or("(absent)");
    }
}

}  // namespace
}  // namespace qor
