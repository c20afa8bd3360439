/*
 * Tests the clean-up of identifiers, the mapping from consent to snapshot and the encoded bytes.
 * configurationWith builds the input, make() turns it into a snapshot, and snapshotFieldsOf reads
 * the encoding back into a map from field number to text. In that map a count of zero means the
 * field was left out. The last test compares an encoding with decoded message text instead.
 */
#include "qor/protocol_v2/QORSDKV2InitPrivacySnapshot.h"

#include <gtest/gtest.h>

#include "qor/protocol_v2/QORProtoWireReader.h"
#include "qor/protocol_v2/testdata/SDKV2TestSupport.h"

namespace qor {
namespace {

using platform::Bytes;
using Fields = QORConsentConfig::Fields;

TEST(QORSDKV2SanitizeIdentifierTest, KeepsOnlyTheSafeAlphabet) {
    // 60 letters and four other characters make exactly 64, the longest length accepted; the
    // second case adds one more and must come back empty.
    const std::string allowed64 = std::string(60, 'a') + "Z9._";
    struct Case {
        std::string input;
        std::string expected;
    };
    // The third case ends in an ideographic space, three bytes in UTF-8, so trimming has to know
    // more than ASCII blanks. A blank inside the text isn't trimmed and empties the value.
    const std::vector<Case> cases = {
        {allowed64, allowed64},
        {allowed64 + "-", ""},
        {" \n\tv1.2-rc_3 \u3000", "v1.2-rc_3"},
        {"v1 2", ""},
        {"v1/2", ""},
        {"vé", ""},
        {"", ""},
        {"   ", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(sanitizeIdentifier(c.input), c.expected) << c.input;
}

// The fields of an encoded snapshot: varints by number, strings by number.
std::map<std::uint64_t, std::string> snapshotFieldsOf(const Bytes& encoded) {
    std::map<std::uint64_t, std::string> fields;
    auto status =
        decodeProtoFields(encoded, [&](QORProtoWireReader& r, QORProtoWireReader::Tag tag) -> QORProtoWireStatus {
            // Wire type 0 is a varint. Flags arrive this way too, so true becomes the text "1".
            if (tag.wireType == 0) {
                std::int64_t value = 0;
                auto read = r.readInt64(value);
                fields[tag.fieldNumber] = std::to_string(value);
                // Returned only after the value is stored, so a failed read still fails the whole
                // decode.
                return read;
            }
            // The index creates the entry that readString then fills. Whatever isn't a varint is
            // taken as a string, which fits because the snapshot writes no other kind.
            return r.readString(fields[tag.fieldNumber]);
        });
    EXPECT_TRUE(status);
    return fields;
}

// Starts from the shared test configuration and replaces only the consent and the media data.
// media is taken by value, so a test can pass the same object twice.
QORConfiguration configurationWith(const Fields& consent, QORMediaRequestData media = {}) {
    QORConfiguration config = sdkv2test::configuration();
    config.consent = QORConsentConfig(consent);
    config.mediaRequestData = std::move(media);
    return config;
}

TEST(QORSDKV2InitPrivacySnapshotTest, FlagsFollowTheConsent) {
    QORMediaRequestData media;
    media.idfa = "idfa-1";
    media.brand = "brand";
    const auto snapshot =
        QORSDKV2InitPrivacySnapshot::make(configurationWith(testkit::permissiveConsentFields(), media));
    EXPECT_FALSE(snapshot.limitAdTracking);
    EXPECT_EQ(snapshot.attStatus, "authorized");
    EXPECT_TRUE(snapshot.personalizedAdsAllowed);
    EXPECT_TRUE(snapshot.advertisingIdCollectionAllowed);
    EXPECT_TRUE(snapshot.deviceIdentifiersAvailable);
    EXPECT_FALSE(snapshot.consentWithdrawn);
    EXPECT_TRUE(snapshot.adDeliveryAllowed);
    EXPECT_EQ(snapshot.policyVersion, "policy-1.2");
    EXPECT_EQ(snapshot.consentVersion, "consent_7");
    EXPECT_FALSE(snapshot.minorUser);
    const auto fields = snapshotFieldsOf(snapshot.encode());
    EXPECT_EQ(fields.at(17), "1690000000123");
    // limitAdTracking and minorUser are false and therefore absent, not written as 0.
    EXPECT_EQ(fields.count(1), 0u);
    EXPECT_EQ(fields.count(18), 0u);
    EXPECT_EQ(fields.at(4), "1");
    EXPECT_EQ(fields.at(10), "1");

    // An identifier, but a consent that does not permit host-supplied data: both identifier flags off.
    Fields noSensitive = testkit::permissiveConsentFields();
    noSensitive.sensitiveInfoAllowed = false;
    const auto withheld =
        snapshotFieldsOf(QORSDKV2InitPrivacySnapshot::make(configurationWith(noSensitive, media)).encode());
    EXPECT_EQ(withheld.count(4), 0u);
    EXPECT_EQ(withheld.count(10), 0u);
    // Media data without any identifier: off too.
    QORMediaRequestData brandOnly;
    brandOnly.brand = "brand";
    EXPECT_FALSE(QORSDKV2InitPrivacySnapshot::make(configurationWith(testkit::permissiveConsentFields(), brandOnly))
                     .advertisingIdCollectionAllowed);
}

TEST(QORSDKV2InitPrivacySnapshotTest, RefusedConsentMinorsAndVersions) {
    Fields refused = testkit::permissiveConsentFields();
    // Without basic ads the consent can't request ads, which shows below as field 11 set and field
    // 13 absent.
    refused.basicAdsAllowed = false;
    refused.minorMode = QORConsentConfig::MinorMode::unknown;
    refused.trackingStatus = QORConsentConfig::TrackingStatus::notApplicable;
    refused.limitAdTracking = true;
    // One character over the limit of 64. The consent version on the next line still has a blank
    // inside after trimming, so both end up empty and fields 15 and 16 drop out.
    refused.policyVersion = std::string(65, 'p');
    refused.consentVersion = " v 2 ";
    const Bytes encoded = QORSDKV2InitPrivacySnapshot::make(configurationWith(refused)).encode();
    const auto fields = snapshotFieldsOf(encoded);
    EXPECT_EQ(fields.at(11), "1");
    EXPECT_EQ(fields.count(13), 0u);
    EXPECT_EQ(fields.at(18), "1");
    EXPECT_EQ(fields.at(2), "unavailable");
    EXPECT_EQ(fields.at(1), "1");
    EXPECT_EQ(fields.count(15), 0u);
    EXPECT_EQ(fields.count(16), 0u);
    // Field 18 takes the two-byte tag 0x90 0x01.
    ASSERT_GE(encoded.size(), 3u);
    // 18 * 8 + 0 is 144, too large for seven bits: 0x90 holds the low seven bits with the
    // continuation bit set, and the first 0x01 holds the rest. The second 0x01 is the value true.
    // These bytes come last because write() appends minorUser last.
    EXPECT_EQ(Bytes(encoded.end() - 3, encoded.end()), sdkv2test::bytes({0x90, 0x01, 0x01}));

    Fields unissued = testkit::permissiveConsentFields();
    // A zero time passes through make() unchanged and is dropped only when encoding.
    unissued.issuedAtMillis = 0;
    unissued.minorMode = QORConsentConfig::MinorMode::minor;
    unissued.trackingStatus = QORConsentConfig::TrackingStatus::notDetermined;
    const auto snapshot = QORSDKV2InitPrivacySnapshot::make(configurationWith(unissued));
    EXPECT_EQ(snapshot.consentUpdatedAtMilliseconds, 0);
    EXPECT_TRUE(snapshot.minorUser);
    EXPECT_EQ(snapshot.attStatus, "not_determined");
    EXPECT_EQ(snapshotFieldsOf(snapshot.encode()).count(17), 0u);
}

TEST(QORSDKV2InitPrivacySnapshotTest, DecodesWithProtoc) {
    QOR_REQUIRE_PROTOC();
    // Filled by hand rather than by make(), so only the encoding is under test. Members left at
    // their defaults must not appear in the text.
    QORSDKV2InitPrivacySnapshot snapshot;
    snapshot.limitAdTracking = true;
    snapshot.attStatus = "denied";
    snapshot.consentWithdrawn = true;
    snapshot.policyVersion = "p1";
    snapshot.consentUpdatedAtMilliseconds = 1234;
    snapshot.minorUser = true;
    EXPECT_EQ(sdkv2test::decodeAs("PrivacySnapshot", snapshot.encode()),
              "limit_ad_tracking: true\natt_status: \"denied\"\nconsent_withdrawn: true\npolicy_version: \"p1\"\n"
              "consent_updated_at_ms: 1234\nminor_user: true\n");
}

}  // namespace
}  // namespace qor
