/*
 * Checks how a price becomes URL-safe AES text, how it fills the tracking URLs of ad data, and how
 * it describes a bidding win. The tests that encrypt first set the key through a scoped
 * environment variable; the SDK test adds a key from a running configuration on top. Fixed cipher
 * texts pin the output format, while a decryptor built on OpenSSL alone reads a filled URL back as
 * the receiving side would. The environment and the configured key outlive a single call, so the
 * order of steps inside a test matters, and tests sharing one process must not run at the same
 * time.
 */
#include "qor/bidding/PriceEncryptionHelper.h"

#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "qor/base/QORConfiguration.h"
#include "qor/base/QORSettings.h"
#include "qor/bidding/BiddingResult.h"
#include "qor/core/QORSdk.h"
#include "qor/core/QorAdsConstant.h"
#include "qor/strategy/SdkSupplier.h"
#include "testing/AdRequestFixtures.h"
#include "testing/BiddingFixtures.h"
#include "testing/JsonValuePrinter.h"

namespace qor {
namespace {

using platform::JsonArray;
using platform::JsonObject;
using platform::JsonValue;
using testkit::BiddingFixtures::DebugLogs;

// Expected texts from `printf 123 | openssl enc -aes-128-ecb -K <hex of the key> -base64`, made URL-safe.
constexpr const char* kPriceEncryptionTestKey = "TestBiddingKey16";
// One 16-byte AES block gives 24 Base64 characters ending in "=="; without that padding 22 remain,
// as here.
constexpr const char* kEncrypted123 = "pdul5iwF1ZHqu02lQq17cQ";
// The "_" stands where standard Base64 has "/", so this value also catches a switch back to the
// ordinary alphabet.
constexpr const char* kEncrypted100 = "ka_EAo7lUiBjXFbV6KyyJw";

// Sets the bidding key setting for one test and puts the previous value back.
class PriceEncryptionScopedKey {
public:
    // Takes effect for the whole process until the destructor runs, so the object must live as
    // long as the calls that need the key.
    explicit PriceEncryptionScopedKey(const char* key) {
        const std::string name(QORSettings::kBiddingEncryptionKeyVariable);
        // The old value is copied before setenv runs, because the pointer from getenv may no
        // longer be valid once the variable changes.
        if (const char* old = std::getenv(name.c_str())) previous_ = old;
        ::setenv(name.c_str(), key, 1);
    }
    // A variable that was absent is removed, not set to empty, since the two states can be told
    // apart by whoever reads the environment next.
    ~PriceEncryptionScopedKey() {
        const std::string name(QORSettings::kBiddingEncryptionKeyVariable);
        if (previous_) {
            ::setenv(name.c_str(), previous_->c_str(), 1);
        } else {
            ::unsetenv(name.c_str());
        }
    }

private:
    // Empty when the variable did not exist before, which tells the destructor to unset it.
    std::optional<std::string> previous_;
};

// The empty second URL shows that list entries keep their places, and the title that unrelated
// keys pass through.
JsonObject priceEncryptionAdData() {
    return JsonObject{
        {"showMurls", JsonArray{"https://t.example/s?p=${AUCTION_PRICE}&e=${AUCTION_PRICE_ENC}", ""}},
        {"title", "keep me"},
    };
}

TEST(PriceEncryptionHelperTest, EncryptsTheWholePriceAsTheDecryptingPeerReadsIt) {
    PriceEncryptionScopedKey key(kPriceEncryptionTestKey);
    // The fraction is cut off, not rounded: 123.9 must encrypt as "123", not "124".
    EXPECT_EQ(PriceEncryptionHelper::encryptPrice(123.9), kEncrypted123);
    EXPECT_EQ(PriceEncryptionHelper::encryptPrice(100.2), kEncrypted100);
    EXPECT_EQ(PriceEncryptionHelper::encryptPrice(100.9), kEncrypted100);
    // Validation cuts its price in the same way, so 100.9 matches the text made for 100 while 101
    // does not.
    EXPECT_TRUE(PriceEncryptionHelper::validateEncryption(100.9, kEncrypted100));
    EXPECT_FALSE(PriceEncryptionHelper::validateEncryption(101, kEncrypted100));
    EXPECT_FALSE(PriceEncryptionHelper::validateEncryption(100, std::nullopt));
    // None of these has a whole value in a signed 64-bit integer, whose maximum is about 9.22e18;
    // the result is then absent instead of the encryption of some clamped number.
    for (double price : {testkit::BiddingFixtures::kNaN, testkit::BiddingFixtures::kInf, 1e19}) {
        EXPECT_EQ(PriceEncryptionHelper::encryptPrice(price), std::nullopt) << price;
    }
}

TEST(PriceEncryptionHelperTest, FillsBothMacrosInTheTrackingLists) {
    PriceEncryptionScopedKey key(kPriceEncryptionTestKey);
    JsonObject data = priceEncryptionAdData();
    data.set("clickMurls", "https://t.example/c?p=${AUCTION_PRICE}");  // a single text, not a list
    const auto out = PriceEncryptionHelper::processAdDataWithPrice(data, 123.9);
    ASSERT_TRUE(out);
    EXPECT_EQ((*out)["showMurls"],
              (JsonValue(JsonArray{std::string("https://t.example/s?p=123&e=") + kEncrypted123, ""})));
    // A tracking key that holds anything but a list is left out of the result, so no URL with an
    // unfilled macro goes out under it.
    EXPECT_FALSE(out->contains("clickMurls"));
    EXPECT_EQ((*out)["auction_price"], JsonValue(123));
    EXPECT_EQ((*out)["auction_price_encrypted"], JsonValue(kEncrypted123));
    EXPECT_EQ((*out)["price_unit"], JsonValue("cent"));
    EXPECT_EQ((*out)["title"], JsonValue("keep me"));
    EXPECT_EQ(data["clickMurls"], JsonValue("https://t.example/c?p=${AUCTION_PRICE}"));  // the caller's map stays

    // Every occurrence, in both lists; a list holding anything but texts is dropped.
    const auto twice = PriceEncryptionHelper::processAdDataWithPrice(
        JsonObject{{"clickMurls", JsonArray{"a=${AUCTION_PRICE}&b=${AUCTION_PRICE}"}},
                   {"showMurls", JsonArray{"x", 5}}},
        7);
    ASSERT_TRUE(twice);
    EXPECT_EQ((*twice)["clickMurls"], JsonValue(JsonArray{"a=7&b=7"}));
    // A single number among the texts is enough to drop the whole list; the texts beside it are
    // not kept.
    EXPECT_FALSE(twice->contains("showMurls"));

    DebugLogs logs;
    // Absent ad data is reported with one warning and gives an absent result, not an empty object.
    EXPECT_EQ(PriceEncryptionHelper::processAdDataWithPrice(std::nullopt, 1), std::nullopt);
    EXPECT_EQ(logs.linesOf("priceEncryption"),
              std::vector<std::string>{"[WARNING][module=sdk][op=priceEncryption] advData is nil"});
}

// AES-128 needs a key of 16 bytes and "short" has 5, so each encryption here fails. The clear
// price may still appear where the clear price belongs, but never in a place meant for the
// encrypted one.
TEST(PriceEncryptionHelperTest, AnUnusableKeyLeavesNoClearPriceInTheEncryptedSlots) {
    PriceEncryptionScopedKey key("short");
    DebugLogs logs;
    EXPECT_EQ(PriceEncryptionHelper::encryptPrice(250), std::nullopt);
    // Offers the clear price as its own encrypted text, which would pass if encryption fell back
    // to plain text on failure.
    EXPECT_FALSE(PriceEncryptionHelper::validateEncryption(250, "250"));

    JsonObject data = priceEncryptionAdData();
    // Planting an old value shows that a failed encryption removes the entry; merely not writing
    // it would leave "stale" beside the new price.
    data.set("auction_price_encrypted", "stale");
    const auto out = PriceEncryptionHelper::processAdDataWithPrice(data, 250);
    ASSERT_TRUE(out);
    // The two macros are independent: the price is filled with 250 while the encrypted macro stays
    // as literal text.
    EXPECT_EQ((*out)["showMurls"], (JsonValue(JsonArray{"https://t.example/s?p=250&e=${AUCTION_PRICE_ENC}", ""})));
    EXPECT_EQ((*out)["auction_price"], JsonValue(250));
    EXPECT_FALSE(out->contains("auction_price_encrypted"));

    // Extension data takes a separate route to the same keys, so the rule is checked there as
    // well.
    auto result = std::make_shared<BiddingResult>(testkit::BiddingFixtures::supplier("KS"), 250);
    const JsonObject extension = PriceEncryptionHelper::createBiddingExtensionData(result);
    EXPECT_EQ(extension["auction_price"], JsonValue(250));
    EXPECT_FALSE(extension.contains("auction_price_encrypted"));

    const auto lines = logs.linesOf("priceEncryption");
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "[ERROR][module=crypto][op=priceEncryption] failed to encrypt bidding price price=250");
    // Searches the captured lines of every operation, not just the encryption ones, for the key
    // text, which must not reach the logs.
    for (const std::string& line : logs.lines()) EXPECT_EQ(line.find("short"), std::string::npos) << line;
}

// NaN has no whole value, so neither price entry is written and the URLs keep both macros; the
// call still returns the ad data.
TEST(PriceEncryptionHelperTest, APriceWithoutWholeValueFillsNothing) {
    PriceEncryptionScopedKey key(kPriceEncryptionTestKey);
    const auto out =
        PriceEncryptionHelper::processAdDataWithPrice(priceEncryptionAdData(), testkit::BiddingFixtures::kNaN);
    ASSERT_TRUE(out);
    EXPECT_EQ((*out)["showMurls"], priceEncryptionAdData()["showMurls"]);
    EXPECT_FALSE(out->contains("auction_price"));
    EXPECT_FALSE(out->contains("auction_price_encrypted"));
}

TEST(PriceEncryptionHelperTest, ReplacesPlaceholdersInSingleURLs) {
    // Absent stays absent and empty stays empty, so a caller can still tell the two apart
    // afterwards.
    EXPECT_EQ(PriceEncryptionHelper::replacePricePlaceholders(std::nullopt, "1", "e"), std::nullopt);
    EXPECT_EQ(PriceEncryptionHelper::replacePricePlaceholders("", "1", "e"), "");
    // Macro names are matched by exact case, which leaves the lower-case form untouched.
    EXPECT_EQ(PriceEncryptionHelper::replacePricePlaceholders("${AUCTION_PRICE_ENC}/${AUCTION_PRICE}/${auction_price}",
                                                              "1", "e"),
              "e/1/${auction_price}");
    // Without an encrypted text its macro survives, while the price macro beside it is still
    // filled.
    EXPECT_EQ(
        PriceEncryptionHelper::replacePricePlaceholders("${AUCTION_PRICE_ENC}/${AUCTION_PRICE}", "1", std::nullopt),
        "${AUCTION_PRICE_ENC}/1");
}

// The lists are filled in one pass per URL; each URL must come out as the two replacements one after the other
// would make it, also where macros touch, nest or are cut short, and with or without an encrypted text.
TEST(PriceEncryptionHelperTest, ListFillingMatchesReplacingEachMacroInTurn) {
    // In the nested entries just the complete inner macro counts. With price 123,
    // "${AUCTION_PRICE_ENC${AUCTION_PRICE}}" becomes "${AUCTION_PRICE_ENC123}", and the unfinished
    // outer opening stays as text.
    const char* urls[] = {
        "${AUCTION_PRICE}${AUCTION_PRICE_ENC}${AUCTION_PRICE}",
        "${AUCTION_PRICE${AUCTION_PRICE_ENC}}",
        "${AUCTION_PRICE_ENC${AUCTION_PRICE}}",
        "$${AUCTION_PRICE}}",
        "${AUCTION_PRICE",
        "${AUCTION_PRICE_EN}",
        "x${AUCTION_PRICE_ENC",
        "${AUCTION_PRICE_ENC}}${AUCTION_PRICE}}",
        "no macro",
        "",
    };
    // The second key cannot encrypt, so that round covers the filling without an encrypted text.
    // The scoped key ends with each round, before the next one is set.
    for (const char* keyText : {kPriceEncryptionTestKey, "short"}) {
        PriceEncryptionScopedKey key(keyText);
        JsonArray list;
        for (const char* url : urls) list.push_back(url);
        const auto out = PriceEncryptionHelper::processAdDataWithPrice(JsonObject{{"showMurls", list}}, 123.9);
        ASSERT_TRUE(out);
        // ECB has no random part, so encrypting 123 again yields the same text that 123.9 put into
        // the list. The string is kept in a variable because the view passed below only points
        // into it.
        const std::optional<std::string> encrypted = PriceEncryptionHelper::encryptPrice(123);
        const JsonArray* filled = (*out)["showMurls"].ifArray();
        ASSERT_NE(filled, nullptr);
        // This and the null check stop the test before the loop could index past a shorter list.
        ASSERT_EQ(filled->size(), std::size(urls));
        for (std::size_t i = 0; i < std::size(urls); ++i) {
            const auto expected = PriceEncryptionHelper::replacePricePlaceholders(
                urls[i], "123", encrypted ? std::optional<std::string_view>(*encrypted) : std::nullopt);
            EXPECT_EQ((*filled)[i], JsonValue(*expected)) << keyText << " " << urls[i];
        }
    }
}

TEST(PriceEncryptionHelperTest, ExtensionDataDescribesTheWin) {
    PriceEncryptionScopedKey key(kPriceEncryptionTestKey);
    // A missing result and a result without a supplier both give an empty object, not one with
    // blank fields.
    EXPECT_TRUE(PriceEncryptionHelper::createBiddingExtensionData(nullptr).empty());
    EXPECT_TRUE(PriceEncryptionHelper::createBiddingExtensionData(
                    std::make_shared<BiddingResult>(nullptr, std::nullopt, 100, 0))
                    .empty());

    auto result = std::make_shared<BiddingResult>(testkit::BiddingFixtures::supplier("GDT"), 100);
    // Set after construction, so the 123 expected below shows that the price is read from this
    // field at the time of the call.
    result->winningPrice = 123.9;
    result->responseTime = 42;
    result->extraData.set("foo", 1);
    const JsonObject data = PriceEncryptionHelper::createBiddingExtensionData(result);
    EXPECT_EQ(data["platform"], JsonValue("GDT"));
    EXPECT_EQ(data["auction_price"], JsonValue(123));
    EXPECT_EQ(data["auction_price_encrypted"], JsonValue(kEncrypted123));
    EXPECT_EQ(data["price_unit"], JsonValue("cent"));
    EXPECT_EQ(data["response_time"], JsonValue(42));
    // The bound tells milliseconds from seconds: a present-day time in seconds has only ten digits
    // and would fail.
    EXPECT_GT(data["bid_timestamp"].asInt64().value_or(0), 1'600'000'000'000);
    EXPECT_EQ(data["ext_foo"], JsonValue(1));
    // Six fixed entries plus one "ext_" entry per extra item; an unexpected further key would
    // break the sum.
    EXPECT_EQ(data.size(), 6 + result->extraData.size());
}

// What the host's peer does with a fired "${AUCTION_PRICE_ENC}", written against OpenSSL alone: URL-safe Base64
// without "=" back to bytes, then AES-128-ECB with PKCS#7 padding under `key`. Absent when the text does not
// decrypt under the key.
std::optional<std::string> peerDecryptedPrice(std::string text, const std::string& key) {
    std::ranges::replace(text, '-', '+');
    std::ranges::replace(text, '_', '/');
    while (text.size() % 4 != 0) text += '=';
    // Base64 turns four characters into three bytes, so a buffer as long as the text is more than
    // enough.
    std::vector<unsigned char> cipher(text.size());
    const int decoded = EVP_DecodeBlock(cipher.data(), reinterpret_cast<const unsigned char*>(text.data()),
                                        static_cast<int>(text.size()));
    // EVP_DecodeBlock returns -1 for characters outside the alphabet. The key length is checked
    // here because OpenSSL receives a bare pointer and would read 16 bytes from it whatever the
    // string holds.
    if (decoded < 0 || key.size() != 16) return std::nullopt;
    // EVP_DecodeBlock counts the "=" padding as zero bytes.
    std::size_t length = static_cast<std::size_t>(decoded);
    // For a 22-character text padded to 24, decoding reports 18 bytes; taking off one per "="
    // leaves the 16 of the cipher block.
    for (auto it = text.rbegin(); it != text.rend() && *it == '='; ++it) --length;
    // The smart pointer frees the context on the failing return as well as on the normal one.
    const std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> context(EVP_CIPHER_CTX_new(),
                                                                                  &EVP_CIPHER_CTX_free);
    // Decryption may write up to one block more than its input, hence the extra 16 bytes.
    std::vector<unsigned char> plain(length + 16);
    int written = 0;
    int last = 0;
    // The calls must run in this order, and || stops at the first failure. A wrong key nearly
    // always shows in the final step as broken padding, which is what the tests for a key no
    // longer in force rely on.
    if (EVP_DecryptInit_ex(context.get(), EVP_aes_128_ecb(), nullptr,
                           reinterpret_cast<const unsigned char*>(key.data()), nullptr) != 1 ||
        EVP_DecryptUpdate(context.get(), plain.data(), &written, cipher.data(), static_cast<int>(length)) != 1 ||
        EVP_DecryptFinal_ex(context.get(), plain.data() + written, &last) != 1) {
        return std::nullopt;
    }
    // With padding on, the last block is held back until the final step: for "240" the update
    // writes 0 bytes and the final step 3.
    return std::string(plain.begin(), plain.begin() + written + last);
}

// The encrypted price of the show URL a host fires after filling the macros, read back from its "e" item.
std::optional<std::string> firedEncryptedPrice(double price) {
    const auto filled = PriceEncryptionHelper::processAdDataWithPrice(priceEncryptionAdData(), price);
    if (!filled) return std::nullopt;
    const JsonArray* urls = (*filled)["showMurls"].ifArray();
    if (urls == nullptr || urls->empty() || !urls->front().ifString()) return std::nullopt;
    const std::string& url = *urls->front().ifString();
    const auto at = url.find("&e=");
    if (at == std::string::npos) return std::nullopt;
    // Skips the three characters of "&e="; the macro ends the URL, so the rest is the encrypted
    // text. An unfilled macro would come back literally and then fail to decode because of its
    // "$".
    return url.substr(at + 3);
}

// Walks one process through successive start-ups and stops, asking after each which key decrypts
// the fired price. The steps build on each other, so moving one changes what the next starts from.
TEST(PriceEncryptionHelperTest, TheRunningConfigurationsKeyWinsOverTheSetting) {
    // Each of the three keys is exactly 16 characters long, so a mismatch means a different key
    // was used and not an unusable one.
    constexpr const char* kSettingKey = "SettingPriceKey1";
    constexpr const char* kHostKey = "HostPeerPriceKy1";
    constexpr const char* kOtherHostKey = "OtherHostPrice16";
    PriceEncryptionScopedKey setting(kSettingKey);
    // Gives "240" only when the price was encrypted under the given key, since 240.7 is cut to
    // 240; under another key the result is absent.
    const auto firedUnder = [](const char* key) -> std::optional<std::string> {
        const auto encrypted = firedEncryptedPrice(240.7);
        return encrypted ? peerDecryptedPrice(*encrypted, key) : std::nullopt;
    };
    const auto configured = [](const char* key) {
        QORConfiguration configuration = testkit::configurationFor("http://127.0.0.1:9");
        configuration.biddingEncryptionKey = key;
        return configuration;
    };

    ASSERT_EQ(firedUnder(kSettingKey), "240") << "without a running configuration the setting serves";

    const auto host = QORSdk::make();
    host->initialize(configured(kHostKey));
    ASSERT_FALSE(host->initializationError()) << host->initializationError()->debugDescription;
    EXPECT_EQ(firedUnder(kHostKey), "240") << "the configured key wins";
    // The same question from the other side: the setting is still in the environment but no longer
    // used.
    EXPECT_EQ(firedUnder(kSettingKey), std::nullopt);
    EXPECT_EQ(QorAdsConstant::BIDDING_ENCRYPTION_KEY(), kHostKey);

    // Another SDK object that stops, or never ran, leaves the host's key in force.
    {
        const auto other = QORSdk::make();
        other->shutdown();
        EXPECT_EQ(firedUnder(kHostKey), "240");
    }
    // Asked again after the other object's destructor has run, as that is a separate path from its
    // shutdown.
    EXPECT_EQ(firedUnder(kHostKey), "240");

    // The latest start-up holds the key: an empty key defers to the setting, a new one replaces the old.
    host->initialize(configured(""));
    EXPECT_EQ(firedUnder(kSettingKey), "240");
    host->initialize(configured(kOtherHostKey));
    EXPECT_EQ(firedUnder(kOtherHostKey), "240");

    // A start-up that fails, a shutdown and the object's end each take the configured key away.
    QORConfiguration invalid = configured(kHostKey);
    // Clearing the app id makes the start-up fail although the configuration still carries a
    // usable key.
    invalid.appId.clear();
    host->initialize(invalid);
    ASSERT_TRUE(host->initializationError());
    // Neither the key of the failed start-up nor the one in force before it remains.
    EXPECT_EQ(firedUnder(kSettingKey), "240");
    host->initialize(configured(kHostKey));
    host->shutdown();
    EXPECT_EQ(firedUnder(kSettingKey), "240");
    {
        // Never shut down explicitly, so the key must go when the object is destroyed at the end
        // of the block.
        const auto brief = QORSdk::make();
        brief->initialize(configured(kHostKey));
        EXPECT_EQ(firedUnder(kHostKey), "240");
    }
    EXPECT_EQ(firedUnder(kSettingKey), "240");
    EXPECT_EQ(QorAdsConstant::BIDDING_ENCRYPTION_KEY(), kSettingKey);
}

// The unit changes at 100 fen: 99 is still shown in fen, 100 as "1.00元" with two decimals. Zero
// and negative amounts stay in fen.
TEST(PriceEncryptionHelperTest, FormatsFenAndYuan) {
    const std::pair<double, const char*> cases[] = {
        {99, "99分"}, {100, "1.00元"}, {12345, "123.45元"}, {-5, "-5分"}, {0, "0分"}};
    for (const auto& [price, text] : cases) EXPECT_EQ(PriceEncryptionHelper::formatPrice(price), text) << price;
}

}  // namespace
}  // namespace qor
