/*
 * Checks encryption, hashing and the lookup of secure strings, and how the settings are read from
 * the environment. The fixture puts a known master key in force for each test and captures the
 * log, so a test can check both the text a call returns and the lines it writes. One payload made
 * with another tool pins the format; the others come from the store itself or are put together by
 * hand. Settings and environment belong to the whole process, so changes are undone before other
 * tests run.
 */
#include "qor/util/QORStringEncryption.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "qor/base/QORSettings.h"
#include "qor/platform/crypto/Aes.h"
#include "qor/platform/text/Base64.h"
#include "qor/util/AESUtils.h"
#include "testing/LogCapture.h"

namespace qor {
namespace {

// Made with the openssl command line under master key "MASTER_KEY_TEXT" and key text "rotund_lamp".
constexpr const char* kOpensslCipherText = "AAECAwQFBgcICQoLDA0OD4znlZIKLvDEdm6GgDCB5uw=";

// Runs each test with known settings and puts the previous ones back afterwards.
class QORStringEncryptionTest : public ::testing::Test {
protected:
    void SetUp() override {
        // This read also loads the settings if nothing has used them yet, so there is always a
        // value to put back.
        previous_ = QORStringEncryption::settings();
        // A fresh struct holds the built-in defaults whatever the environment says, so the
        // fallback texts expected below are fixed and only the master key differs.
        QORStringEncryptionSettings settings;
        settings.securityMasterKey = "MASTER_KEY_TEXT";
        QORStringEncryption::setSettings(settings);
    }
    // Runs even when a failed ASSERT has ended the test early, so the test's settings do not reach
    // later tests.
    void TearDown() override { QORStringEncryption::setSettings(previous_); }

    // Picks out the decryption errors by their prefix, so other log lines do not disturb the
    // count.
    std::vector<std::string> decryptFailureLines() {
        std::vector<std::string> found;
        for (const std::string& line : capture_.lines()) {
            if (line.find("String decrypt failed: ") != std::string::npos) found.push_back(line);
        }
        return found;
    }

    QORStringEncryptionSettings previous_;
    testkit::LogCapture capture_;
};

TEST_F(QORStringEncryptionTest, EmptyOrAbsentInputGivesEmptyTextWithoutLogging) {
    EXPECT_EQ(QORStringEncryption::encrypt(std::nullopt, "k"), "");
    EXPECT_EQ(QORStringEncryption::encrypt("", "k"), "");
    EXPECT_EQ(QORStringEncryption::decrypt(std::nullopt, "k"), "");
    EXPECT_EQ(QORStringEncryption::decrypt("", "k"), "");
    EXPECT_EQ(QORStringEncryption::encryptDynamic(""), "");
    EXPECT_EQ(QORStringEncryption::decryptDynamic(std::nullopt), "");
    // Such input returns before the cipher and the logger are reached, so the log must hold no
    // line of any kind.
    EXPECT_TRUE(capture_.lines().empty());
}

TEST_F(QORStringEncryptionTest, RoundTripUnderTheMasterKeyWithAFreshVector) {
    const std::string first = QORStringEncryption::encrypt("token-42", "session");
    const std::string second = QORStringEncryption::encrypt("token-42", "session");
    ASSERT_FALSE(first.empty());
    // The same text and key give different payloads, because a new random vector goes in front
    // each time. Both must still decrypt.
    EXPECT_NE(first, second);
    EXPECT_EQ(QORStringEncryption::decrypt(first, "session"), "token-42");
    EXPECT_EQ(QORStringEncryption::decrypt(second, "session"), "token-42");
    // The store's payload is the CBC form under the configured master key.
    EXPECT_EQ(AESUtils::decryptCBCPKCS7WithPrependedIV(first, "session", "MASTER_KEY_TEXT"), "token-42");
    // The text is 12 bytes of UTF-8, which the padding fills up to one 16-byte block. With the
    // 16-byte vector in front that makes 32 bytes, or 44 Base64 characters.
    EXPECT_EQ(QORStringEncryption::decrypt(kOpensslCipherText, "rotund_lamp"), "hello 世界");
    EXPECT_TRUE(capture_.lines().empty());
}

TEST_F(QORStringEncryptionTest, DynamicPairUsesTheConfiguredKeyText) {
    // One text shorter than a block, one longer than a block with multi-byte characters, and one
    // with a line break that must come back unchanged.
    for (const std::string& text : std::vector<std::string>{"a", "longer text with 中文 and symbols !@#", "x\ny"}) {
        const std::string payload = QORStringEncryption::encryptDynamic(text);
        EXPECT_EQ(QORStringEncryption::decryptDynamic(payload), text);
        // The dynamic form is plain encryption with the configured key text, so decrypt with that
        // same text must read its payload.
        EXPECT_EQ(QORStringEncryption::decrypt(payload, "rotund_lamp"), text);
    }
    EXPECT_EQ(QORStringEncryption::decryptDynamic(kOpensslCipherText), "hello 世界");
}

TEST_F(QORStringEncryptionTest, BadPayloadsAndWrongKeysGiveEmptyTextAndOneLine) {
    // A vector of 0xFB 0xFF 0xBF repeated puts "+" and "/" into the Base64 text.
    platform::Bytes payloadBytes;
    // The three bytes are the bits 111110 111111 111110 111111, that is 62, 63, 62, 63, which
    // Base64 writes as "+/+/".
    for (int i = 0; i < 16; ++i) payloadBytes.push_back(i % 3 == 0 ? 0xFB : (i % 3 == 1 ? 0xFF : 0xBF));
    // Built by hand because encrypt picks a random vector, which might contain neither character
    // and leave the url-safe form no different from the standard one.
    const auto cipher = platform::Aes::encryptCBC(AESUtils::deriveAESKey("MASTER_KEY_TEXT", "k"), payloadBytes,
                                                  platform::Bytes{'s', 'e', 'c', 'r', 'e', 't'});
    // The vector comes first and the cipher text follows, the layout that decrypt expects.
    payloadBytes.insert(payloadBytes.end(), cipher->begin(), cipher->end());
    const std::string good = platform::base64Encode(payloadBytes);
    // Shows that the payload is sound before it is altered, so the failures below come from the
    // alteration alone.
    ASSERT_EQ(QORStringEncryption::decrypt(good, "k"), "secret");
    // The payload is 32 bytes: ten groups of three and two bytes over, so its Base64 text ends in
    // one "=" and stripping leaves 43 characters.
    std::string stripped = good;
    while (stripped.back() == '=') stripped.pop_back();

    struct Case {
        std::string name;
        std::string payload;
        std::string key;
    };
    // 16 bytes are all vector and leave no cipher text; 20 bytes leave 4, which is not a whole
    // block. The wrong-key case uses the fixed payload because a wrong key can by chance leave
    // bytes that look like valid padding; with a fixed one the outcome is the same on every run.
    const std::vector<Case> cases = {
        {"vector only", platform::base64Encode(platform::Bytes(16, 3)), "k"},
        {"url-safe characters", AESUtils::toBase64URLSafe(good) + "==", "k"},
        {"padding stripped", stripped, "k"},
        {"wrong key text", kOpensslCipherText, "other"},
        {"unaligned cipher text", platform::base64Encode(platform::Bytes(20, 3)), "k"},
    };
    for (const Case& c : cases) {
        // Cleared for each case, so the single line counted below belongs to this one.
        capture_.clear();
        EXPECT_EQ(QORStringEncryption::decrypt(c.payload, c.key), "") << c.name;
        const auto lines = capture_.lines();
        // Ends the test when the line is missing, since the checks below read lines[0].
        ASSERT_EQ(lines.size(), 1u) << c.name;
        EXPECT_NE(lines[0].find("[ERROR][module=crypto][op=stringDecrypt]"), std::string::npos) << lines[0];
        EXPECT_NE(lines[0].find("] String decrypt failed: ["), std::string::npos) << lines[0];
        EXPECT_EQ(lines[0].find("MASTER_KEY_TEXT"), std::string::npos) << "the master key never reaches the log";
    }
}

TEST_F(QORStringEncryptionTest, MasterKeyDecidesWhatCanBeReadBack) {
    const std::string payload = QORStringEncryption::encrypt("kept under the first key", "k");
    // Starts from the settings in force, so the master key is the only thing that changes.
    QORStringEncryptionSettings other = QORStringEncryption::settings();
    other.securityMasterKey = "ANOTHER_MASTER_KEY";
    QORStringEncryption::setSettings(other);
    const std::string underOther = QORStringEncryption::decrypt(payload, "k");
    // The random vector makes the outcome vary: a wrong key may leave bytes that pass as padding,
    // so the result need not be empty. The test asks only that the old text does not come back.
    EXPECT_NE(underOther, "kept under the first key");
    // Holds whether or not the decryption logged a line.
    for (const std::string& line : capture_.lines()) {
        EXPECT_EQ(line.find("ANOTHER_MASTER_KEY"), std::string::npos);
    }
}

TEST_F(QORStringEncryptionTest, IntegrityHashIsExactSha256Base64) {
    const std::string hash = QORStringEncryption::generateStringHash("abc");
    EXPECT_EQ(hash, "ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0=");
    EXPECT_TRUE(QORStringEncryption::verifyStringIntegrity("abc", hash));
    // The right hash with its letters in upper case. Base64 tells the cases apart, so this is
    // another value and must fail.
    EXPECT_FALSE(QORStringEncryption::verifyStringIntegrity("abc", "UNGWV48BZ+PBQUDEXA4II7ADYAOWF3QCTBD/YFIAFA0="));
    EXPECT_FALSE(QORStringEncryption::verifyStringIntegrity("abd", hash));
    // A digest is always 32 bytes, which Base64 writes as 11 groups of four characters, so even
    // the empty text gives 44.
    EXPECT_EQ(QORStringEncryption::generateStringHash("").size(), 44u);
}

TEST_F(QORStringEncryptionTest, SecureStringsFallBackToTheSettings) {
    struct Case {
        const char* name;
        const char* expected;
    };
    // The last four names miss through letter case, a trailing space, an unknown name and an empty
    // one; names are neither trimmed nor folded.
    const std::vector<Case> cases = {
        {"api_key", "QXN_ZIP_LOT_FALLOWS"},
        {"api_secret", "MOR_GLEN_BRACKS_VOLUTE"},
        {"sdk_version", "1.0.0"},
        {"sdk_signature", "HIP_RUG_MOLDERING"},
        {"ad_unit_id", "OND_RX_DHUZ_EAAZCEU"},
        {"placement_id", "EJT_DFJTKVSYV_SRAQPGZ"},
        {"analytics_key", "FOX_PEBBLED_ROWAN"},
        {"API_KEY", ""},
        {"api_key ", ""},
        {"unknown", ""},
        {"", ""},
    };
    // The expected values are all fallbacks, so they hold only while the built-in table has no
    // entries.
    ASSERT_TRUE(QORStringEncryption::secureStringTable().empty());
    for (const Case& c : cases) EXPECT_EQ(QORStringEncryption::getSecureString(c.name), c.expected) << c.name;
    EXPECT_EQ(QORStringEncryption::getSecureString("api_domain"), QORSettings::apiBaseURL());
    EXPECT_EQ(QORStringEncryption::getSecureString("api_domain").rfind("https://", 0), 0u);
    EXPECT_EQ(QORStringEncryption::getSecureString("report_url").rfind("https://", 0), 0u);
    // The report address is cut down to its base, so its path must be gone.
    EXPECT_EQ(QORStringEncryption::getSecureString("report_url").find("/stats"), std::string::npos);

    // Fallbacks are read from the settings at each lookup, so the replaced keys must show at once,
    // without any reset.
    QORStringEncryptionSettings custom = QORStringEncryption::settings();
    custom.apiKey = "HOST_SUPPLIED_KEY";
    custom.analyticsKey = "HOST_ANALYTICS";
    QORStringEncryption::setSettings(custom);
    EXPECT_EQ(QORStringEncryption::getSecureString("api_key"), "HOST_SUPPLIED_KEY");
    EXPECT_EQ(QORStringEncryption::getSecureString("analytics_key"), "HOST_ANALYTICS");
    // Nothing was decrypted, and unknown names are answered without a log line.
    EXPECT_TRUE(capture_.lines().empty());
}

TEST_F(QORStringEncryptionTest, TableValuesDecryptUnderTheirOwnName) {
    const QORStringEncryption::SecureStringTable table = {
        {"api_key", QORStringEncryption::encrypt("FROM_TABLE", "api_key")},
        // Written under another key text, so it does not decrypt under its own name: logged, then the fallback.
        {"api_secret", kOpensslCipherText},
        {"custom", QORStringEncryption::encrypt("only in the table", "custom")},
    };
    EXPECT_EQ(QORStringEncryption::lookupSecureString(table, "api_key"), "FROM_TABLE");
    EXPECT_EQ(QORStringEncryption::lookupSecureString(table, "custom"), "only in the table");
    // Checked before the faulty entry is looked up, so that a line here could only come from the
    // two good ones.
    EXPECT_TRUE(decryptFailureLines().empty());

    EXPECT_EQ(QORStringEncryption::lookupSecureString(table, "api_secret"), "MOR_GLEN_BRACKS_VOLUTE");
    const auto failures = decryptFailureLines();
    ASSERT_EQ(failures.size(), 1u);
    // The fallback is itself a secret, so the line about the failed entry must not contain it.
    EXPECT_EQ(failures[0].find("MOR_GLEN_BRACKS_VOLUTE"), std::string::npos);
    // A name the table lacks goes straight to the fallback, with nothing to decrypt.
    EXPECT_EQ(QORStringEncryption::lookupSecureString(table, "sdk_version"), "1.0.0");
}

// The environment is process-wide; these tests change it only for the span of one call.
TEST(QORStringEncryptionSettingsTest, EnvironmentOverridesEachSecret) {
    const QORStringEncryptionSettings defaults;
    EXPECT_EQ(defaults.securityMasterKey.size(), 51u);
    EXPECT_EQ(defaults.dynamicKey, "rotund_lamp");

    ASSERT_EQ(::setenv("QOR_API_SECRET", "SECRET_FROM_ENV", 1), 0);
    ASSERT_EQ(::setenv("QOR_STRING_MASTER_KEY", "  ", 1), 0);  // blank counts as unset
    // The result is a copy, so it can be compared after the variables have been removed again.
    const QORStringEncryptionSettings read = QORStringEncryptionSettings::fromEnvironment();
    ::unsetenv("QOR_API_SECRET");
    ::unsetenv("QOR_STRING_MASTER_KEY");

    QORStringEncryptionSettings expected;
    expected.apiSecret = "SECRET_FROM_ENV";
    // Comparing the whole struct also shows that the blank variable left the default master key in
    // place and that no other field changed.
    EXPECT_EQ(read, expected);
}

TEST(QORStringEncryptionSettingsTest, ReportUrlFallbackIsTheReportHostBase) {
    struct Case {
        const char* reportURL;
        const char* expected;
    };
    // The first case loses its path and keeps its port, the second gets the brackets back round
    // its IPv6 host, and the third has neither path nor port and comes back as it was.
    for (const Case& c : {Case{"https://r.example:8443/stats/report", "https://r.example:8443"},
                          Case{"https://[::1]/stats/report", "https://[::1]"},
                          Case{"https://report.example", "https://report.example"}}) {
        ASSERT_EQ(::setenv(QORSettings::kReportURLVariable.data(), c.reportURL, 1), 0);
        // The lookup must happen while the variable is set. Each round expects its own address, so
        // the report URL has to be read anew at every call.
        const std::string found = QORStringEncryption::getSecureString("report_url");
        ::unsetenv(QORSettings::kReportURLVariable.data());
        EXPECT_EQ(found, c.expected) << c.reportURL;
    }
}

}  // namespace
}  // namespace qor
