/*
 * Pins down which field sets an impression record accepts and how its JSON fails to decode. The
 * parameterised part takes the valid fixture fields, makes one change, and expects `make` and
 * `fromJson` to give the same verdict. The later tests start from a valid record and check
 * trimming, the round trip, the kind of decoding error, ageing and redaction. The record tests
 * depend on a manual clock held by the fixture, because a timestamp is judged against the current
 * time.
 */
#include "qor/display/QORSKAdNetworkImpression.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>

#include "qor/display/QORPrivacyAttributionFramework.h"
#include "testing/AttributionFixtures.h"

namespace qor {
namespace {

using Fields = QORSKAdNetworkImpression::Fields;
using testkit::ManualClockAt;

// One change to a valid field set and the verdict it must bring. The change works on fields built
// afresh for its own test, so rows can't influence each other.
struct CheckCase {
    const char* name;
    std::function<void(Fields&)> change;
    bool passes;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// `CheckCase`. Without it a failing row would be printed as raw bytes.
void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.name; }

// The record's JSON form, written whatever the values.
platform::JsonValue jsonOf(const Fields& f) {
    // Built by hand because `toJson` needs a record, and `make` gives none for the refused rows.
    // This is how bad values reach the decoder at all.
    platform::JsonObject json{
        {"sourceAppStoreItemIdentifier", f.sourceAppStoreItemIdentifier},
        {"advertisedAppStoreItemIdentifier", f.advertisedAppStoreItemIdentifier},
        {"adNetworkIdentifier", f.adNetworkIdentifier},
        {"campaignIdentifier", f.campaignIdentifier},
        {"impressionIdentifier", f.impressionIdentifier},
        {"timestampMilliseconds", f.timestampMilliseconds},
        {"signature", f.signature},
        {"version", f.version},
    };
    // An absent optional leaves its key out, so a row that resets `sourceIdentifier` tests a
    // missing key and not a null.
    if (f.sourceIdentifier) json.set("sourceIdentifier", *f.sourceIdentifier);
    if (f.adType) json.set("adType", *f.adType);
    if (f.adDescription) json.set("adDescription", *f.adDescription);
    if (f.adPurchaserName) json.set("adPurchaserName", *f.adPurchaserName);
    return json;
}

class SKAdNetworkCheckTest : public ::testing::TestWithParam<CheckCase> {
protected:
    // The test bodies of this fixture never mention the clock. Constructing it is what holds the
    // time at `kNow`, which the timestamp rows need to hit their limits exactly.
    ManualClockAt clock_;
};

TEST_P(SKAdNetworkCheckTest, RefusesWhatFailsAnyCheck) {
    const CheckCase& c = GetParam();
    Fields fields = testkit::validSKAdNetworkFields();
    // The other fields stay valid, so a refusal can be put down to what this row changed.
    c.change(fields);
    const auto made = QORSKAdNetworkImpression::make(fields);
    EXPECT_EQ(made.has_value(), c.passes);
    if (!c.passes) {
        // `make` fails with the plain error value, so it can be compared directly. The one error
        // covers every refused row, whichever field caused it.
        EXPECT_EQ(made.error(), QORPrivacyAttributionError::invalidSKAdNetworkConfiguration);
    }
    // The decoder runs the same check.
    const auto decoded = QORSKAdNetworkImpression::fromJson(jsonOf(fields));
    // Only the verdict is compared, because the decoder's error is a variant that can also hold a
    // `JsonDecodingError`. A row passes whichever of the two kinds the decoder refuses with.
    EXPECT_EQ(decoded.has_value(), c.passes);
}

// The timestamp rows are worked out from the clock's start, so they stay on the exact millisecond
// if that start is changed.
constexpr std::int64_t kNow = ManualClockAt::kStartMillis;
// 24 × 60 × 60 × 1000 milliseconds, the greatest age still accepted.
constexpr std::int64_t kDay = 86'400'000;
// 5 × 60 × 1000 milliseconds, the furthest a timestamp may lie ahead of the clock.
constexpr std::int64_t kFiveMinutes = 300'000;

// Limits are tested on both sides: campaign 100 passes and 101 fails, an age of one day passes and
// one millisecond more fails. The signature length counts padding, so 31 letters and "=" make 32
// and pass, while 31 letters alone fail. 33 letters are long enough but leave one over after
// groups of four, and a single Base64 character holds 6 bits, less than a byte. `adTypeTrimmed` is
// 67 bytes as given but 64 once trimmed. Subtracting `INT64_MIN` from a positive time would
// overflow, so the age check has to cope with that row.
INSTANTIATE_TEST_SUITE_P(
    Boundaries, SKAdNetworkCheckTest,
    ::testing::Values(
        CheckCase{"valid", [](Fields&) {}, true},
        CheckCase{"v4WithoutSource", [](Fields& f) { f.sourceIdentifier.reset(); }, false},
        CheckCase{"v4Source9999", [](Fields& f) { f.sourceIdentifier = 9999; }, true},
        CheckCase{"v4Source10000", [](Fields& f) { f.sourceIdentifier = 10000; }, false},
        CheckCase{"v4SourceNegative", [](Fields& f) { f.sourceIdentifier = -1; }, false},
        CheckCase{"v3WithSource", [](Fields& f) { f.version = "3.0"; }, false},
        CheckCase{"v3", [](Fields& f) { f.version = "3.0"; f.sourceIdentifier.reset(); }, true},
        CheckCase{"v22", [](Fields& f) { f.version = "2.2"; f.sourceIdentifier.reset(); }, true},
        CheckCase{"v5", [](Fields& f) { f.version = "5.0"; f.sourceIdentifier.reset(); }, false},
        CheckCase{"campaign0", [](Fields& f) { f.campaignIdentifier = 0; }, false},
        CheckCase{"campaign1", [](Fields& f) { f.campaignIdentifier = 1; }, true},
        CheckCase{"campaign100", [](Fields& f) { f.campaignIdentifier = 100; }, true},
        CheckCase{"campaign101", [](Fields& f) { f.campaignIdentifier = 101; }, false},
        CheckCase{"sourceApp0", [](Fields& f) { f.sourceAppStoreItemIdentifier = 0; }, true},
        CheckCase{"sourceApp2p63", [](Fields& f) { f.sourceAppStoreItemIdentifier = std::uint64_t{1} << 63; }, false},
        CheckCase{"advertised0", [](Fields& f) { f.advertisedAppStoreItemIdentifier = 0; }, false},
        CheckCase{"advertisedBelow2p63",
                  [](Fields& f) { f.advertisedAppStoreItemIdentifier = (std::uint64_t{1} << 63) - 1; }, true},
        CheckCase{"network9", [](Fields& f) { f.adNetworkIdentifier = "abcd12345.skadnetwork"; }, false},
        CheckCase{"network11", [](Fields& f) { f.adNetworkIdentifier = "abcd1234567.skadnetwork"; }, false},
        CheckCase{"networkUpperCase", [](Fields& f) { f.adNetworkIdentifier = "Abcd123456.skadnetwork"; }, false},
        CheckCase{"networkDash", [](Fields& f) { f.adNetworkIdentifier = "abcd-23456.skadnetwork"; }, false},
        CheckCase{"networkOtherSuffix", [](Fields& f) { f.adNetworkIdentifier = "abcd123456.adattributionkit"; },
                  false},
        CheckCase{"impressionLowerCase",
                  [](Fields& f) { f.impressionIdentifier = "6f1c8c4a-2b7e-4d53-9a61-0e2f3b4c5d6e"; }, true},
        CheckCase{"impressionWithoutDashes",
                  [](Fields& f) { f.impressionIdentifier = "6F1C8C4A2B7E4D539A610E2F3B4C5D6E"; }, false},
        CheckCase{"impressionNotHex",
                  [](Fields& f) { f.impressionIdentifier = "6F1C8C4A-2B7E-4D53-9A61-0E2F3B4C5D6G"; }, false},
        CheckCase{"exactlyADayOld", [](Fields& f) { f.timestampMilliseconds = kNow - kDay; }, true},
        CheckCase{"aDayAndAMillisecondOld", [](Fields& f) { f.timestampMilliseconds = kNow - kDay - 1; }, false},
        CheckCase{"fiveMinutesAhead", [](Fields& f) { f.timestampMilliseconds = kNow + kFiveMinutes; }, true},
        CheckCase{"beyondFiveMinutes", [](Fields& f) { f.timestampMilliseconds = kNow + kFiveMinutes + 1; }, false},
        CheckCase{"timestampZero", [](Fields& f) { f.timestampMilliseconds = 0; }, false},
        CheckCase{"timestampMinimum", [](Fields& f) { f.timestampMilliseconds = INT64_MIN; }, false},
        CheckCase{"timestampMaximum", [](Fields& f) { f.timestampMilliseconds = INT64_MAX; }, false},
        CheckCase{"signatureLeadingSpace", [](Fields& f) { f.signature = " " + f.signature; }, false},
        CheckCase{"signatureUnpadded", [](Fields& f) { f.signature = std::string(43, 'A'); }, true},
        CheckCase{"signatureURLAlphabet", [](Fields& f) { f.signature = std::string(40, '-') + std::string(4, '_'); },
                  true},
        CheckCase{"signature32WithPadding", [](Fields& f) { f.signature = std::string(31, 'A') + "="; }, true},
        CheckCase{"signature31Bytes", [](Fields& f) { f.signature = std::string(31, 'A'); }, false},
        CheckCase{"signature2048", [](Fields& f) { f.signature = std::string(2048, 'A'); }, true},
        CheckCase{"signature2049", [](Fields& f) { f.signature = std::string(2049, 'A'); }, false},
        CheckCase{"signatureForeignCharacter", [](Fields& f) { f.signature = std::string(39, 'A') + "*"; }, false},
        CheckCase{"signatureOfImpossibleLength", [](Fields& f) { f.signature = std::string(33, 'A'); }, false},
        CheckCase{"adTypeTrimmed", [](Fields& f) { f.adType = "  " + std::string(64, 't') + "\n"; }, true},
        CheckCase{"adType65", [](Fields& f) { f.adType = std::string(65, 't'); }, false},
        CheckCase{"adTypeBlankNotCounted", [](Fields& f) { f.adType = std::string(100, ' '); }, true},
        CheckCase{"description512", [](Fields& f) { f.adDescription = std::string(512, 'd'); }, true},
        CheckCase{"description513", [](Fields& f) { f.adDescription = std::string(513, 'd'); }, false},
        CheckCase{"purchaser128", [](Fields& f) { f.adPurchaserName = std::string(128, 'p'); }, true},
        // Bytes, not characters: 43 three-byte characters are 129 bytes.
        CheckCase{"purchaser129Bytes", [](Fields& f) { f.adPurchaserName = [] {
                      // 42 of these characters would be 126 bytes and pass. A limit counting
                      // characters would see only 43 and let this row through, so the row guards
                      // the unit as well as the number.
                      std::string s;
                      for (int i = 0; i < 43; ++i) s += "广";
                      return s;
                  }(); }, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The same clock for tests that take no parameter. The clock is a member, so each test gets a new
// one and advancing it in one test doesn't age the records of another.
class SKAdNetworkRecordTest : public ::testing::Test {
protected:
    ManualClockAt clock_;
};

TEST_F(SKAdNetworkRecordTest, StoresOptionalTextsTrimmedAndRoundTrips) {
    Fields fields = testkit::validSKAdNetworkFields();
    fields.adType = "  banner \n";
    // Text that trims to nothing is stored as absent, not as an empty string, which is why the key
    // is missing from the JSON below.
    fields.adDescription = "   ";
    const auto made = QORSKAdNetworkImpression::make(fields);
    // An assertion and not an expectation, since the lines below dereference the result.
    ASSERT_TRUE(made);
    EXPECT_EQ(made->adType(), "banner");
    EXPECT_EQ(made->adDescription(), std::nullopt);
    const platform::JsonValue json = made->toJson();
    EXPECT_FALSE(json.contains("adDescription")) << "an absent optional is left out, not written as null";
    EXPECT_EQ(json["campaignIdentifier"], platform::JsonValue(42));
    const auto decoded = QORSKAdNetworkImpression::fromJson(json);
    ASSERT_TRUE(decoded);
    // Holds only because the record keeps the trimmed texts: "banner" trims to itself, and the
    // blank description is absent on both sides.
    EXPECT_EQ(*decoded, *made);
}

TEST_F(SKAdNetworkRecordTest, JSONOfTheWrongShapeFailsAsDecodingNotAsAttribution) {
    // The result is used unchecked, so this test relies on the fixture fields being valid at the
    // clock's start.
    platform::JsonValue json = QORSKAdNetworkImpression::make(testkit::validSKAdNetworkFields())->toJson();
    struct Case {
        const char* name;
        const char* key;
        platform::JsonValue value;  // null: removed
    };
    // One case for each way a shape can be wrong: a missing key, text for a number, a negative
    // number for an unsigned field and a fraction for a whole one.
    const Case cases[] = {
        {"missingSignature", "signature", nullptr},
        {"campaignAsText", "campaignIdentifier", "42"},
        {"negativeItem", "sourceAppStoreItemIdentifier", -1},
        {"fractionalTimestamp", "timestampMilliseconds", 1.5},
    };
    for (const Case& c : cases) {
        // Each case changes its own copy, so exactly one key is wrong at a time.
        platform::JsonValue changed = json;
        if (c.value.isNull()) {
            changed.ifObject()->erase(c.key);
        } else {
            changed.set(c.key, c.value);
        }
        const auto decoded = QORSKAdNetworkImpression::fromJson(changed);
        ASSERT_FALSE(decoded) << c.name;
        // A wrong shape and a refused value are told apart by the variant's alternative. The next
        // test covers the other alternative.
        EXPECT_TRUE(std::holds_alternative<JsonDecodingError>(decoded.error())) << c.name;
    }
}

TEST_F(SKAdNetworkRecordTest, AStoredPayloadNoLongerDecodesADayLater) {
    const platform::JsonValue json = QORSKAdNetworkImpression::make(testkit::validSKAdNetworkFields())->toJson();
    // An age of exactly one day still passes, so the refusal below also needs the fixture's
    // timestamp to lie before the clock's start. Setting it to `kNow` would make this test fail.
    clock_.advanceMillis(86'400'000);
    const auto decoded = QORSKAdNetworkImpression::fromJson(json);
    ASSERT_FALSE(decoded);
    // `std::get` throws if the error holds the other alternative, so a decoding error fails the
    // test here too.
    EXPECT_EQ(std::get<QORPrivacyAttributionError>(decoded.error()),
              QORPrivacyAttributionError::invalidSKAdNetworkConfiguration);
}

TEST_F(SKAdNetworkRecordTest, TheDescriptionNeverShowsTheSignature) {
    const auto made = QORSKAdNetworkImpression::make(testkit::validSKAdNetworkFields());
    EXPECT_EQ(made->description(), "QORSKAdNetworkImpression(version: 4.0, signature: <redacted>)");
    // Debug output is a second way for the signature to reach a log, so it must give the same
    // redacted text.
    EXPECT_EQ(made->debugDescription(), made->description());
}

TEST(PrivacyAttributionErrorTest, CodesAndTextsFollowTheTable) {
    // Numbers and texts are written out as literals, so reordering or rewording the enumerators
    // shows up here.
    EXPECT_EQ(errorCode(QORPrivacyAttributionError::invalidSignedPayload), 0);
    EXPECT_EQ(errorCode(QORPrivacyAttributionError::invalidReengagementURL), 8);
    EXPECT_EQ(errorDescription(QORPrivacyAttributionError::duplicateTap), "同一归因展示会话不能重复处理点击");
    EXPECT_EQ(toString(QORPrivacyAttributionFramework::skAdNetwork), "SK_AD_NETWORK");
    EXPECT_EQ(fromString<QORPrivacyAttributionFramework>("AD_ATTRIBUTION_KIT"),
              QORPrivacyAttributionFramework::adAttributionKit);
}

}  // namespace
}  // namespace qor
