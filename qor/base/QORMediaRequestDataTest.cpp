/*
 * Exercises normalisation, consent filtering and the presence checks of the media request record.
 * The normalisation tests feed hand-built input at and just past each limit. The filter tests take
 * a full record from everything and a consent from permitting, then change one setting at a time,
 * so a failure points at a single rule. Loops over the record's own field lists cover the text
 * fields, so a field added to those lists is tested without further edits.
 */
#include "qor/base/QORMediaRequestData.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "qor/base/QORConsentConfig.h"
#include "qor/platform/text/NumberText.h"

namespace qor {
namespace {

using Purpose = QORConsentConfig::Purpose;
using D = QORMediaRequestData;

// The unit may span several bytes, so count is a number of characters and not of bytes.
std::string repeat(std::string_view unit, std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) out += unit;
    return out;
}

// Padding to three digits makes text order equal number order, k002 before k010, which the tests
// of the caps rely on.
std::string numbered(const char* prefix, int i) { return prefix + platform::text::formatC("%03d", i); }

// Covers both sides of the 512 limit in one-, three- and four-byte characters, and "null" as a
// whole value against "null" as part of a longer one.
TEST(MediaRequestDataNormalisation, ValuesAreTrimmedCappedAt512CharactersAndNullIsEmpty) {
    struct Case {
        std::string input;
        std::string expected;
    };
    const std::string ascii512 = repeat("a", 512);
    // "e" + combining acute: one user-perceived character of three bytes.
    const std::string combined512 = repeat("e\xCC\x81", 512);
    // Four bytes per character, so 2048 bytes still fit the limit and one more emoji makes 513
    // characters.
    const std::string emoji512 = repeat("\xF0\x9F\x91\x8D", 512);
    const std::vector<Case> cases = {
        {"  value \n", "value"},
        {ascii512, ascii512},
        {ascii512 + "a", ""},
        {"  " + ascii512 + "\t", ascii512},
        {combined512, combined512},
        {combined512 + "e\xCC\x81", ""},
        {emoji512, emoji512},
        {emoji512 + "\xF0\x9F\x91\x8D", ""},
        {"null", ""},
        {"NULL", ""},
        {" nUlL\n", ""},
        {"nullable", "nullable"},
        {"null null", "null null"},
        {" \t\n", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        // The message shows only the first 40 bytes, so a failing long case stays readable.
        EXPECT_EQ(D::normalizedValue(c.input), c.expected) << c.input.substr(0, 40);
    }
}

TEST(MediaRequestDataNormalisation, MakeNormalisesEveryFieldAndKeepsTheHashAlgorithm) {
    D raw;
    // Padding every text shows that each one is trimmed. The fields set below must come after this
    // loop, which would overwrite them.
    for (auto field : D::textFields()) raw.*field = " x ";
    raw.oaid = "NULL";
    raw.hashAlgorithm = D::HashAlgorithm::sha256;
    raw.cpuCoreCount = -4;
    raw.totalMemoryBytes = 0;
    raw.totalDiskBytes = 5;
    raw.runtimeSignals = {{" k ", " v "}};
    // " b " equals "b" only once it is trimmed, so the three entries become two, sorted.
    raw.installedPackages = {" b ", "a", "b"};
    const D made = D::make(raw);
    EXPECT_EQ(made.oaid, "");
    for (auto field : D::textFields()) {
        // oaid held "NULL" and was checked above, so it is the one text that does not become "x".
        if (field != &D::oaid) {
            EXPECT_EQ(made.*field, "x");
        }
    }
    EXPECT_EQ(made.hashAlgorithm, D::HashAlgorithm::sha256);
    EXPECT_EQ(made.cpuCoreCount, 0);
    EXPECT_EQ(made.totalMemoryBytes, 0);
    EXPECT_EQ(made.totalDiskBytes, 5);
    EXPECT_EQ(made.runtimeSignals, (std::map<std::string, std::string>{{"k", "v"}}));
    EXPECT_EQ(made.installedPackages, (std::vector<std::string>{"a", "b"}));

    // Plain field writes are not normalised.
    D written = made;
    // The blanks survive because a plain write does not pass through normalizedValue.
    written.brand = " raw ";
    EXPECT_EQ(written.brand, " raw ");
}

TEST(MediaRequestDataNormalisation, SignalsKeepAtMost32PairsOfTheSmallestKeys) {
    std::map<std::string, std::string> forty;
    // Creates k000 to k039; the cap keeps k000 to k031 and drops the last eight.
    for (int i = 0; i < 40; ++i) forty[numbered("k", i)] = "v";
    const auto kept = D::normalizedSignals(forty);
    ASSERT_EQ(kept.size(), 32u);
    EXPECT_EQ(kept.begin()->first, "k000");
    EXPECT_EQ(kept.rbegin()->first, "k031");
}

TEST(MediaRequestDataNormalisation, RejectedSignalPairsStillUseUpTheFirst32) {
    std::map<std::string, std::string> signals;
    // The two smallest keys are rejected (empty value, the word null), yet only 32 pairs are examined.
    signals["a0"] = "";
    signals["a1"] = "Null";
    // "a0" and "a1" sort before these keys and use two of the 32 places, which leaves 30 for k000
    // to k029.
    for (int i = 0; i < 40; ++i) signals[numbered("k", i)] = "v";
    const auto kept = D::normalizedSignals(signals);
    EXPECT_EQ(kept.size(), 30u);
    EXPECT_FALSE(kept.contains("a0"));
    EXPECT_FALSE(kept.contains("a1"));
    EXPECT_EQ(kept.rbegin()->first, "k029");
}

TEST(MediaRequestDataNormalisation, SignalKeysAreLimitedTo64CharactersAndCollidingKeysKeepTheLaterValue) {
    const std::string key64 = repeat("k", 64);
    const std::string key65 = repeat("q", 65);
    // Six pairs go in and two come out: the 65-character key, the blank key and the "null" value
    // are dropped, and the two spellings of "dup" merge into one.
    const std::map<std::string, std::string> signals = {
        {key64, "kept"},
        {key65, "dropped"},
        {"   ", "blank key"},
        {"v", " null "},
        // " dup" sorts before "dup", so the value of "dup" (without the blank) wins.
        {" dup", "first"},
        {"dup", "second"},
    };
    const auto kept = D::normalizedSignals(signals);
    EXPECT_EQ(kept, (std::map<std::string, std::string>{{key64, "kept"}, {"dup", "second"}}));

    // Characters, not bytes, count toward the key limit.
    const std::string wideKey64 = repeat("\xE5\xAD\x97", 64);
    // The key has 64 characters in 192 bytes and is accepted; one more character makes 65 and the
    // pair is dropped.
    EXPECT_EQ(D::normalizedSignals({{wideKey64, "v"}}).size(), 1u);
    EXPECT_TRUE(D::normalizedSignals({{wideKey64 + "\xE5\xAD\x97", "v"}}).empty());
}

TEST(MediaRequestDataNormalisation, PackagesAreDedupedSortedAndCappedAt256) {
    std::vector<std::string> packages;
    // Adding the names in descending order shows that the function does the sorting. The padded
    // p000, the blank entry and "null" add nothing, so 300 distinct names are cut to p000 through
    // p255.
    for (int i = 299; i >= 0; --i) packages.push_back("com.app." + numbered("p", i));
    packages.push_back(" com.app.p000 ");
    packages.push_back("   ");
    packages.push_back("null");
    const auto kept = D::normalizedPackages(packages);
    ASSERT_EQ(kept.size(), 256u);
    EXPECT_EQ(kept.front(), "com.app.p000");
    EXPECT_EQ(kept.back(), "com.app.p255");
    EXPECT_TRUE(std::is_sorted(kept.begin(), kept.end()));

    // Below the cap, trimming alone makes " a" and "a " the same entry, and the empty text
    // disappears.
    EXPECT_EQ(D::normalizedPackages({"b", " a", "b", "", "a "}), (std::vector<std::string>{"a", "b"}));
}

// A record with every field given.
D everything(D::HashAlgorithm algorithm = D::HashAlgorithm::md5) {
    // The default algorithm is md5 because the filter empties the hash texts of a record that
    // declares none. The values are clean already, so make changes nothing here.
    D data;
    for (auto field : D::textFields()) data.*field = "value";
    data.hashAlgorithm = algorithm;
    data.cpuCoreCount = 8;
    data.totalMemoryBytes = 4096;
    data.totalDiskBytes = 8192;
    data.runtimeSignals = {{"battery", "80"}};
    data.sensorSignals = {{"gyro", "1"}};
    data.installedPackages = {"com.a", "com.b"};
    return D::make(data);
}

// Builds consent fields in which only the three arguments vary. The media argument drives three
// settings: the advertising identifier and sensitive information are allowed with it, and ad
// tracking is limited without it. Tracking is authorised and the application list allowed
// throughout, so a test can copy the fields and switch off just one of them.
QORConsentConfig::Fields permitting(bool media, bool vendor, bool device) {
    return QORConsentConfig::Fields{
        .schemaVersion = "1.0",
        .policyVersion = "p",
        .consentVersion = "c",
        .noticeAcknowledged = true,
        .processingEnabled = true,
        .basicAdsAllowed = true,
        .advertisingIdentifierAllowed = media,
        .vendorIdentifierAllowed = vendor,
        .basicDeviceInfoAllowed = device,
        .thirdPartyProvisionAllowed = true,
        .sensitiveInfoAllowed = media,
        .installedApplicationListAllowed = true,
        .minorMode = QORConsentConfig::MinorMode::adult,
        .trackingStatus = QORConsentConfig::TrackingStatus::authorized,
        .limitAdTracking = !media,
        .purposeGrants = {Purpose::adDelivery, Purpose::frequencyCapping, Purpose::fraudPrevention},
        .issuedAtMillis = 1,
    };
}

// Runs six combinations of the three permissions and works out the expected value of each text
// field from the permissions themselves.
TEST(MediaRequestDataFilter, KeepsWhatEachPermissionAllows) {
    const D data = everything();
    const std::vector<std::string D::*> basicDevice = {&D::brand, &D::manufacturer, &D::model, &D::userAgent};
    struct Case {
        const char* name;
        bool media, vendor, device;
    };
    for (const Case& c : std::vector<Case>{{"media", true, false, false},
                                           {"media, vendor and device", true, true, true},
                                           {"vendor only", false, true, false},
                                           {"device only", false, false, true},
                                           {"vendor and device", false, true, true},
                                           {"nothing", false, false, false}}) {
        SCOPED_TRACE(c.name);
        const QORConsentConfig consent(permitting(c.media, c.vendor, c.device));
        // Checks the consent's own answers first, so that a mistake in permitting is not taken for
        // one in the filter.
        ASSERT_EQ(consent.permitsMediaProvidedRequestData(), c.media);
        ASSERT_EQ(consent.permitsVendorIdentifier(), c.vendor);
        ASSERT_EQ(consent.permitsBasicDeviceInfo(), c.device);
        const D filtered = data.filteredByConsent(consent);
        // Media alone returns the whole record, even with vendor and device off, because this
        // record declares an algorithm, tracking is authorised and the application list is
        // allowed.
        if (c.media) {
            EXPECT_EQ(filtered, data);
            continue;
        }
        for (auto field : D::textFields()) {
            const bool isBasicDevice = std::find(basicDevice.begin(), basicDevice.end(), field) != basicDevice.end();
            // idfv follows the vendor permission and the four basic device texts follow the device
            // permission. idfvHash is expected to be empty in every case that gets here.
            const bool kept = (field == &D::idfv && c.vendor) || (isBasicDevice && c.device);
            EXPECT_EQ(filtered.*field, kept ? "value" : "");
        }
        // The source record declares md5, but without media the result starts from an empty
        // record, so the algorithm falls back to its default.
        EXPECT_EQ(filtered.hashAlgorithm, D::HashAlgorithm::none);
        EXPECT_EQ(filtered.cpuCoreCount, 0);
        EXPECT_EQ(filtered.totalMemoryBytes, 0);
        EXPECT_EQ(filtered.totalDiskBytes, 0);
        EXPECT_TRUE(filtered.runtimeSignals.empty());
        EXPECT_TRUE(filtered.sensorSignals.empty());
        EXPECT_TRUE(filtered.installedPackages.empty());
    }
}

TEST(MediaRequestDataFilter, VendorOnlyLeavesAtMostTheVendorIdentifier) {
    const D filtered = everything().filteredByConsent(QORConsentConfig(permitting(false, true, false)));
    // Comparing whole records catches a leak in any field, including the counts, signals and
    // packages that the text field list does not cover.
    D expected;
    expected.idfv = "value";
    EXPECT_EQ(filtered, expected);
}

TEST(MediaRequestDataFilter, AdvertisingIdentifierNeedsAuthorisedTracking) {
    auto fields = permitting(true, false, false);
    // Tracking is the only change from a consent that permits media, so just idfa and its hash may
    // disappear.
    fields.trackingStatus = QORConsentConfig::TrackingStatus::denied;
    const D filtered = everything().filteredByConsent(QORConsentConfig(fields));
    EXPECT_EQ(filtered.idfa, "");
    EXPECT_EQ(filtered.idfaHash, "");
    EXPECT_EQ(filtered.imei, "value");
    EXPECT_EQ(filtered.oaid, "value");
    // Vendor permission is off here; the hash is kept through the media permission.
    EXPECT_EQ(filtered.idfvHash, "value");
}

TEST(MediaRequestDataFilter, HashesNeedADeclaredAlgorithm) {
    const QORConsentConfig consent(permitting(true, true, true));
    // Everything is permitted, so the missing algorithm is the only reason for the hashes to go.
    // The plain oaid shows that other identifiers stay.
    const D withoutAlgorithm = everything(D::HashAlgorithm::none).filteredByConsent(consent);
    for (auto field : D::hashFields()) EXPECT_EQ(withoutAlgorithm.*field, "");
    EXPECT_EQ(withoutAlgorithm.oaid, "value");

    const D withMd5 = everything(D::HashAlgorithm::md5).filteredByConsent(consent);
    for (auto field : D::hashFields()) EXPECT_EQ(withMd5.*field, "value");
}

TEST(MediaRequestDataFilter, InstalledPackagesNeedMediaDataAndTheApplicationListPermission) {
    auto fields = permitting(true, true, true);
    // Only this switch differs between the first two checks, so the list permission alone decides
    // whether the packages stay.
    fields.installedApplicationListAllowed = false;
    EXPECT_TRUE(everything().filteredByConsent(QORConsentConfig(fields)).installedPackages.empty());
    fields.installedApplicationListAllowed = true;
    EXPECT_EQ(everything().filteredByConsent(QORConsentConfig(fields)).installedPackages,
              (std::vector<std::string>{"com.a", "com.b"}));
    // Without media data the list permission alone keeps nothing.
    EXPECT_TRUE(
        everything().filteredByConsent(QORConsentConfig(permitting(false, true, true))).installedPackages.empty());
}

TEST(MediaRequestDataFilter, DoesNotNormaliseAgain) {
    D data = everything();
    // Written after make has run, so the blanks are still there; a filter that trimmed again would
    // return "spaced".
    data.brand = "  spaced  ";
    EXPECT_EQ(data.filteredByConsent(QORConsentConfig(permitting(false, false, true))).brand, "  spaced  ");
}

TEST(MediaRequestDataPresence, ValuesAndIdentifiers) {
    EXPECT_FALSE(D{}.hasAnyValue());
    EXPECT_FALSE(D{}.hasAnyIdentifier());

    D onlyAlgorithm;
    // The algorithm only describes the hashes, so a record with nothing else counts as empty.
    onlyAlgorithm.hashAlgorithm = D::HashAlgorithm::md5;
    EXPECT_FALSE(onlyAlgorithm.hasAnyValue());

    D versionAndBrand;
    // Both texts are values worth sending, yet neither is in the list of identifiers.
    versionAndBrand.caidVersion = "v1";
    versionAndBrand.brand = "b";
    EXPECT_TRUE(versionAndBrand.hasAnyValue());
    EXPECT_FALSE(versionAndBrand.hasAnyIdentifier());

    for (auto field : D::identifierFields()) {
        // A fresh record for each field proves that one identifier is enough by itself, and that
        // it also counts as a value.
        D one;
        one.*field = "x";
        EXPECT_TRUE(one.hasAnyIdentifier());
        EXPECT_TRUE(one.hasAnyValue());
    }

    // These members have different types, so setters stand in for member pointers. The counts use
    // 1, the smallest amount that counts as given.
    const std::vector<std::function<void(D&)>> nonText = {
        [](D& d) { d.cpuCoreCount = 1; },         [](D& d) { d.totalMemoryBytes = 1; },
        [](D& d) { d.totalDiskBytes = 1; },       [](D& d) { d.runtimeSignals["a"] = "b"; },
        [](D& d) { d.sensorSignals["a"] = "b"; }, [](D& d) { d.installedPackages.push_back("p"); },
    };
    for (const auto& set : nonText) {
        D one;
        set(one);
        EXPECT_TRUE(one.hasAnyValue());
        EXPECT_FALSE(one.hasAnyIdentifier());
    }
}

TEST(MediaRequestDataHashAlgorithm, RawValues) {
    EXPECT_EQ(toString(D::HashAlgorithm::sha256), "SHA256");
    EXPECT_EQ(fromString<D::HashAlgorithm>("MD5"), D::HashAlgorithm::md5);
    // Names match in exact case only, so lower case gives no algorithm.
    EXPECT_EQ(fromString<D::HashAlgorithm>("md5"), std::nullopt);
    EXPECT_EQ(fromString<D::HashAlgorithm>("NONE"), D::HashAlgorithm::none);
}

}  // namespace
}  // namespace qor
