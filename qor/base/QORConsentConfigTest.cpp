/*
 * Pins down how a consent record turns its fields into decisions, and how records derived from it
 * behave. The fixture installs a manual clock, so rules that depend on time give exact answers.
 * Most tests start from one record that allows everything, change a single aspect, build the
 * immutable consent and compare its rules and state. Later tests chain the deriving methods,
 * checking that they can take permissions away but not give them back, and that the source record
 * stays unchanged. The last ones cover the text form of the enums and the gate that holds the
 * current record.
 */
#include "qor/base/QORConsentConfig.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "qor/core/QORPrivacyGate.h"
#include "qor/platform/runtime/Clock.h"
#include "testing/AdRequestFixtures.h"

namespace qor {
namespace {

using Purpose = QORConsentConfig::Purpose;
using MinorMode = QORConsentConfig::MinorMode;
using State = QORConsentConfig::State;
using TrackingStatus = QORConsentConfig::TrackingStatus;

// The same instant as the fixture's clock, in milliseconds: 1'700'000'000 s times 1000. The two
// must change together, or the expiry rows one millisecond either side of now lose their meaning.
constexpr std::int64_t kNowMillis = 1'700'000'000'000;

// Holds time still for each test; it moves only when a test advances clock_.
class ConsentTest : public ::testing::Test {
protected:
    std::shared_ptr<platform::ManualClock> clock_ =
        std::make_shared<platform::ManualClock>(platform::Date::fromSecondsSince1970(1'700'000'000.0));
    // Declared after clock_ because members are initialised in declaration order, and this one
    // takes the finished clock as its argument.
    platform::ScopedClock scopedClock_{clock_};
};

// A record that allows everything: the starting point each table row changes one thing of.
QORConsentConfig::Fields everythingAllowed() {
    QORConsentConfig::Fields fields = testkit::permissiveConsentFields();
    // 1 is the smallest issue time that survives normalisation; anything lower becomes 0, and a
    // record issued at 0 allows nothing.
    fields.issuedAtMillis = 1;
    fields.evidenceRef = "ev";
    return fields;
}

// Expected results of one row, filled by position, so the order here must match every braced list
// below. In the table, state is personalized exactly where advertisingId is true, and
// installedApps is true only where media is true as well.
struct Answers {
    bool ads, advertisingId, vendorId, basicDevice, media, installedApps, sensitive;
    State state;
};

// Expected both for the untouched record and for changes that must have no effect, such as blanks
// around the schema version.
constexpr Answers kAll{true, true, true, true, true, true, true, State::personalized};
constexpr Answers kNoAnswers{false, false, false, false, false, false, false, State::disabled};
// Differs from kNoAnswers only in the state: both refuse everything, but a withdrawal stays
// distinguishable from a record that is invalid or expired.
constexpr Answers kWithdrawn{false, false, false, false, false, false, false, State::withdrawn};

struct ConsentCase {
    const char* name;
    // Edits the raw fields before construction, so a row also passes through the constructor's
    // normalisation. A negative expiry, for example, reaches the rules as 0.
    std::function<void(QORConsentConfig::Fields&)> change;
    Answers expected;
};

// Each row departs from the full record in one respect, which ties a changed answer to its cause.
// Where the expectation is written out instead of using a shared constant, the change blocks some
// rules and leaves others standing.
TEST_F(ConsentTest, DerivedRulesAndStateOfEachRecord) {
    const std::vector<ConsentCase> cases = {
        {"everything allowed", [](auto&) {}, kAll},
        {"schema version with blanks is trimmed", [](auto& f) { f.schemaVersion = " 1.0\n"; }, kAll},
        {"schema version 1.00", [](auto& f) { f.schemaVersion = "1.00"; }, kNoAnswers},
        {"schema version 1", [](auto& f) { f.schemaVersion = "1"; }, kNoAnswers},
        {"schema version 2.0", [](auto& f) { f.schemaVersion = "2.0"; }, kNoAnswers},
        {"empty policy version", [](auto& f) { f.policyVersion = ""; }, kNoAnswers},
        {"blank consent version", [](auto& f) { f.consentVersion = " \t"; }, kNoAnswers},
        {"notice not acknowledged", [](auto& f) { f.noticeAcknowledged = false; }, kNoAnswers},
        {"processing disabled", [](auto& f) { f.processingEnabled = false; }, kNoAnswers},
        {"issued at 0", [](auto& f) { f.issuedAtMillis = 0; }, kNoAnswers},
        {"issued at a negative time", [](auto& f) { f.issuedAtMillis = -5; }, kNoAnswers},
        {"basic ads not allowed", [](auto& f) { f.basicAdsAllowed = false; }, kNoAnswers},
        {"no ad delivery purpose", [](auto& f) { f.purposeGrants.erase(Purpose::adDelivery); }, kNoAnswers},
        {"minor with guardian consent",
         [](auto& f) {
             // Only the mode and guardian flag are set, so the permission flags are still on. The
             // refusals therefore come from the rules themselves, not from the clearing that
             // settingMinorMode does.
             f.minorMode = MinorMode::minor;
             f.guardianConsent = true;
         },
         {true, false, false, false, false, false, false, State::minorContextual}},
        {"minor without guardian consent", [](auto& f) { f.minorMode = MinorMode::minor; }, kNoAnswers},
        {"unknown minor mode",
         [](auto& f) { f.minorMode = MinorMode::unknown; },
         {true, false, true, true, false, false, false, State::contextual}},
        {"expiry present and 0 never expires", [](auto& f) { f.expiresAtMillis = 0; }, kAll},
        {"negative expiry becomes 0", [](auto& f) { f.expiresAtMillis = -7; }, kAll},
        {"expired one millisecond ago", [](auto& f) { f.expiresAtMillis = kNowMillis - 1; }, kNoAnswers},
        {"expires right now", [](auto& f) { f.expiresAtMillis = kNowMillis; }, kNoAnswers},
        {"expires in one millisecond", [](auto& f) { f.expiresAtMillis = kNowMillis + 1; }, kAll},
        {"withdrawn at 0", [](auto& f) { f.withdrawnAtMillis = 0; }, kWithdrawn},
        {"withdrawn at a negative time", [](auto& f) { f.withdrawnAtMillis = -1; }, kWithdrawn},
        {"withdrawn in the future still counts", [](auto& f) { f.withdrawnAtMillis = kNowMillis + 10'000; },
         kWithdrawn},
        {"withdrawn and expired",
         [](auto& f) {
             // Both times lie in the past, so both conditions hold; the expected state shows that
             // withdrawal takes precedence over expiry, which alone would give disabled.
             f.withdrawnAtMillis = 5;
             f.expiresAtMillis = 6;
         },
         kWithdrawn},
        {"limit ad tracking",
         [](auto& f) { f.limitAdTracking = true; },
         {true, false, true, true, false, false, true, State::contextual}},
        {"no third-party provision",
         [](auto& f) { f.thirdPartyProvisionAllowed = false; },
         {true, false, false, false, false, false, true, State::contextual}},
        {"no advertising identifier",
         [](auto& f) { f.advertisingIdentifierAllowed = false; },
         {true, false, true, true, false, false, true, State::contextual}},
        {"no sensitive information",
         [](auto& f) { f.sensitiveInfoAllowed = false; },
         {true, true, true, true, false, false, false, State::personalized}},
        {"no installed application list",
         [](auto& f) { f.installedApplicationListAllowed = false; },
         {true, true, true, true, true, false, true, State::personalized}},
        {"no vendor identifier",
         [](auto& f) { f.vendorIdentifierAllowed = false; },
         {true, true, false, true, true, true, true, State::personalized}},
        {"no basic device info",
         [](auto& f) { f.basicDeviceInfoAllowed = false; },
         {true, true, true, false, true, true, true, State::personalized}},
        {"only measurement and telemetry besides delivery",
         [](auto& f) {
             // Assigning replaces the whole granted set. The advertising identifier survives
             // without the personalizedAds purpose, while the vendor identifier, device info and
             // media data each lack a purpose that opens them.
             f.purposeGrants = {Purpose::adDelivery, Purpose::basicMeasurement, Purpose::debugTelemetry};
         },
         {true, true, false, false, false, false, true, State::personalized}},
        {"attribution is enough for media data",
         [](auto& f) {
             // Against the row above, attribution opens media data and, with it, the installed
             // application list, but neither the vendor identifier nor basic device info.
             f.purposeGrants = {Purpose::adDelivery, Purpose::attribution};
         },
         {true, true, false, false, true, true, true, State::personalized}},
        {"frequency capping gives the vendor identifier",
         [](auto& f) {
             // Paired with the next row: this purpose opens the vendor identifier and not device
             // info, while fraud prevention does the reverse. Both open media data.
             f.purposeGrants = {Purpose::adDelivery, Purpose::frequencyCapping};
         },
         {true, true, true, false, true, true, true, State::personalized}},
        {"fraud prevention gives basic device info",
         [](auto& f) {
             f.purposeGrants = {Purpose::adDelivery, Purpose::fraudPrevention};
         },
         {true, true, false, true, true, true, true, State::personalized}},
        {"tracking status enters no rule", [](auto& f) { f.trackingStatus = TrackingStatus::denied; }, kAll},
        {"personalised ads flag does not enter the state", [](auto& f) { f.personalizedAdsAllowed = false; }, kAll},
        {"cross-border flag enters no rule", [](auto& f) { f.crossBorderAllowed = false; }, kAll},
    };
    for (const auto& c : cases) {
        // The checks below are shared by all rows, so a failure needs the row's name to be
        // traceable.
        SCOPED_TRACE(c.name);
        // Built anew for each row so that one row's change can't leak into the next.
        auto fields = everythingAllowed();
        c.change(fields);
        const QORConsentConfig consent(fields);
        EXPECT_EQ(consent.canRequestAds(), c.expected.ads);
        EXPECT_EQ(consent.permitsAdvertisingIdentifier(), c.expected.advertisingId);
        EXPECT_EQ(consent.permitsVendorIdentifier(), c.expected.vendorId);
        EXPECT_EQ(consent.permitsBasicDeviceInfo(), c.expected.basicDevice);
        EXPECT_EQ(consent.permitsMediaProvidedRequestData(), c.expected.media);
        EXPECT_EQ(consent.permitsInstalledApplicationList(), c.expected.installedApps);
        EXPECT_EQ(consent.permitsSensitiveInformation(), c.expected.sensitive);
        EXPECT_EQ(consent.state(), c.expected.state);
    }
}

TEST_F(ConsentTest, ConstructionTrimsTextsAndRaisesTimesBelowOne) {
    auto fields = everythingAllowed();
    fields.policyVersion = "  p2 ";
    fields.consentVersion = "\nc2\t";
    fields.evidenceRef = " ref ";
    fields.issuedAtMillis = -3;
    fields.expiresAtMillis = -1;
    // Absent has to stay absent: if it were raised to 0 like the other times, the record would
    // count as withdrawn, as the table's row for 0 shows.
    fields.withdrawnAtMillis = std::nullopt;
    const QORConsentConfig consent(fields);
    EXPECT_EQ(consent.policyVersion(), "p2");
    EXPECT_EQ(consent.consentVersion(), "c2");
    EXPECT_EQ(consent.evidenceRef(), "ref");
    EXPECT_EQ(consent.issuedAtMillis(), 0);
    EXPECT_EQ(consent.expiresAtMillis(), std::optional<std::int64_t>(0));
    EXPECT_EQ(consent.withdrawnAtMillis(), std::nullopt);

    // The host API's argument order puts the vendor and device flags last.
    const QORConsentConfig positional(" 1.0 ", "p", "c", true, true, true, false, false, true, false, false, false,
                                      MinorMode::unknown, false, TrackingStatus::notDetermined, true,
                                      {Purpose::adDelivery, Purpose::frequencyCapping}, 10, std::nullopt, std::nullopt,
                                      "", true, false);
    EXPECT_EQ(positional.schemaVersion(), "1.0");
    // The last two arguments differ, true then false, so swapping them would fail here.
    EXPECT_TRUE(positional.vendorIdentifierAllowed());
    EXPECT_FALSE(positional.basicDeviceInfoAllowed());
    EXPECT_TRUE(positional.thirdPartyProvisionAllowed());
    // Holds although ad tracking is limited and the minor mode is unknown: the flag, third-party
    // provision and the frequency capping purpose are enough.
    EXPECT_TRUE(positional.permitsVendorIdentifier());
}

TEST_F(ConsentTest, LegacyRecords) {
    const auto accepted = QORConsentConfig::legacy(true);
    EXPECT_TRUE(accepted.canRequestAds());
    // Contextual, not personalized: the accepted record limits ad tracking and permits no
    // advertising identifier.
    EXPECT_EQ(accepted.state(), State::contextual);
    EXPECT_FALSE(accepted.permitsAdvertisingIdentifier());
    EXPECT_FALSE(accepted.permitsVendorIdentifier());
    EXPECT_FALSE(accepted.permitsBasicDeviceInfo());
    EXPECT_FALSE(accepted.permitsMediaProvidedRequestData());
    EXPECT_FALSE(accepted.permitsSensitiveInformation());
    EXPECT_EQ(accepted.policyVersion(), "legacy");
    EXPECT_EQ(accepted.issuedAtMillis(), kNowMillis);
    EXPECT_EQ(accepted.purposeGrants(), std::set<Purpose>{Purpose::adDelivery});
    EXPECT_EQ(accepted.trackingStatus(), TrackingStatus::denied);
    EXPECT_TRUE(accepted.limitAdTracking());

    const auto refused = QORConsentConfig::legacy(false);
    EXPECT_FALSE(refused.canRequestAds());
    EXPECT_EQ(refused.state(), State::disabled);
    // A refused record carries no current time, so it equals a default-constructed one whenever
    // either is built.
    EXPECT_EQ(refused.issuedAtMillis(), 0);
    EXPECT_TRUE(refused.purposeGrants().empty());
    EXPECT_EQ(refused, QORConsentConfig());
    EXPECT_NE(refused, accepted);
}

TEST_F(ConsentTest, ExpiryTurnsAnAllowingRecordIntoDisabledAsTheClockPasses) {
    auto fields = everythingAllowed();
    fields.expiresAtMillis = kNowMillis + 1000;
    const QORConsentConfig consent(fields);
    EXPECT_EQ(consent.state(), State::personalized);
    // The argument is in seconds, so 1.0 adds 1000 ms and lands exactly on the expiry, which
    // already counts as expired. The record itself doesn't change; its rules read the clock again
    // on each call.
    clock_->advance(1.0);
    EXPECT_FALSE(consent.canRequestAds());
    EXPECT_EQ(consent.state(), State::disabled);
}

TEST_F(ConsentTest, WithdrawnClearsPermissionsAndKeepsVersionsAndPurposes) {
    const auto withdrawn = QORConsentConfig::legacy(true).withdrawn();
    // The ad delivery purpose is still granted, so the refusal below can't be explained by a
    // missing purpose.
    EXPECT_EQ(withdrawn.purposeGrants(), std::set<Purpose>{Purpose::adDelivery});
    EXPECT_FALSE(withdrawn.canRequestAds());
    EXPECT_EQ(withdrawn.state(), State::withdrawn);
    EXPECT_EQ(withdrawn.withdrawnAtMillis(), std::optional<std::int64_t>(kNowMillis));
    EXPECT_EQ(withdrawn.policyVersion(), "legacy");
    EXPECT_TRUE(withdrawn.noticeAcknowledged());

    // Starting from the full record makes each false below evidence of clearing, since a flag that
    // was off already would prove nothing.
    const auto full = QORConsentConfig(everythingAllowed()).withdrawn();
    EXPECT_FALSE(full.processingEnabled());
    EXPECT_FALSE(full.basicAdsAllowed());
    EXPECT_FALSE(full.personalizedAdsAllowed());
    EXPECT_FALSE(full.advertisingIdentifierAllowed());
    EXPECT_FALSE(full.vendorIdentifierAllowed());
    EXPECT_FALSE(full.basicDeviceInfoAllowed());
    EXPECT_FALSE(full.thirdPartyProvisionAllowed());
    EXPECT_FALSE(full.sensitiveInfoAllowed());
    EXPECT_FALSE(full.installedApplicationListAllowed());
    EXPECT_FALSE(full.crossBorderAllowed());
    EXPECT_TRUE(full.limitAdTracking());
    EXPECT_EQ(full.trackingStatus(), TrackingStatus::authorized);
    EXPECT_EQ(full.minorMode(), MinorMode::adult);
    EXPECT_EQ(full.issuedAtMillis(), 1);
    EXPECT_EQ(full.evidenceRef(), "ev");

    // Nothing leads out of withdrawn.
    EXPECT_EQ(full.settingPersonalizedAdsAllowed(true).state(), State::withdrawn);
    EXPECT_EQ(full.settingMinorMode(MinorMode::adult, false).state(), State::withdrawn);
}

// Copies share one record: deriving from a copy or moving it away must leave every other holder as it was.
TEST_F(ConsentTest, CopiesStayIndependentOfWhatIsDerivedOrMovedFromThem) {
    const QORConsentConfig full(everythingAllowed());
    QORConsentConfig copy = full;
    QORConsentConfig derived = copy.withdrawn();
    // Reassigning points derived at another record and must not write through to the one that copy
    // and full share.
    derived = copy.settingMinorMode(MinorMode::minor, false);
    EXPECT_EQ(copy, full);
    EXPECT_EQ(full.state(), State::personalized);
    EXPECT_EQ(derived.state(), State::disabled);

    // With copy operations declared and no move, std::move selects the copy constructor, so copy
    // keeps its record.
    QORConsentConfig taken = std::move(copy);
    EXPECT_EQ(taken, full);
    EXPECT_EQ(copy.state(), State::personalized);  // NOLINT(bugprone-use-after-move): a moved-from record answers
    // Replaces only what this holder refers to; taken still holds the full record.
    copy = QORConsentConfig::legacy(false);
    EXPECT_EQ(taken.state(), State::personalized);
    EXPECT_NE(copy, taken);
}

TEST_F(ConsentTest, PersonalisationCanBeSwitchedOffButNeverOn) {
    const QORConsentConfig full(everythingAllowed());
    const auto off = full.settingPersonalizedAdsAllowed(false);
    // Switching off also removes the advertising identifier and the purpose, not just the flag.
    EXPECT_FALSE(off.personalizedAdsAllowed());
    EXPECT_FALSE(off.advertisingIdentifierAllowed());
    EXPECT_FALSE(off.hasPurpose(Purpose::personalizedAds));
    EXPECT_EQ(off.state(), State::contextual);

    const auto stillOn = full.settingPersonalizedAdsAllowed(true);
    EXPECT_EQ(stillOn, full);

    // The receiver had personalisation off but the purpose granted: the flags stay, the purpose goes.
    auto fields = everythingAllowed();
    fields.personalizedAdsAllowed = false;
    const QORConsentConfig mixed(fields);
    const auto attempt = mixed.settingPersonalizedAdsAllowed(true);
    EXPECT_FALSE(attempt.personalizedAdsAllowed());
    // This flag was on in mixed, so passing true to a receiver with personalisation off ends like
    // passing false.
    EXPECT_FALSE(attempt.advertisingIdentifierAllowed());
    EXPECT_FALSE(attempt.hasPurpose(Purpose::personalizedAds));
}

TEST_F(ConsentTest, MinorModeClearsPersonalPermissionsForGood) {
    const QORConsentConfig full(everythingAllowed());
    const auto minor = full.settingMinorMode(MinorMode::minor, true);
    EXPECT_EQ(minor.minorMode(), MinorMode::minor);
    EXPECT_TRUE(minor.guardianConsent());
    EXPECT_FALSE(minor.personalizedAdsAllowed());
    EXPECT_FALSE(minor.advertisingIdentifierAllowed());
    EXPECT_FALSE(minor.vendorIdentifierAllowed());
    EXPECT_FALSE(minor.basicDeviceInfoAllowed());
    EXPECT_FALSE(minor.sensitiveInfoAllowed());
    EXPECT_FALSE(minor.installedApplicationListAllowed());
    EXPECT_FALSE(minor.crossBorderAllowed());
    EXPECT_TRUE(minor.limitAdTracking());
    EXPECT_FALSE(minor.hasPurpose(Purpose::personalizedAds));
    // Third-party provision and tracking status are outside what the minor switch clears.
    EXPECT_TRUE(minor.thirdPartyProvisionAllowed());
    EXPECT_EQ(minor.trackingStatus(), TrackingStatus::authorized);
    EXPECT_EQ(minor.state(), State::minorContextual);

    const auto adultAgain = minor.settingMinorMode(MinorMode::adult, false);
    EXPECT_EQ(adultAgain.minorMode(), MinorMode::adult);
    EXPECT_FALSE(adultAgain.advertisingIdentifierAllowed());
    // Contextual because the identifier stays off and tracking stays limited after the return to
    // adult.
    EXPECT_EQ(adultAgain.state(), State::contextual);

    const auto unknown = full.settingMinorMode(MinorMode::unknown, false);
    // Unknown mode keeps the flag, yet the state is only contextual, since personalised ads
    // require a known adult.
    EXPECT_TRUE(unknown.advertisingIdentifierAllowed());
    EXPECT_EQ(unknown.state(), State::contextual);
}

TEST(ConsentRawValues, AreExactAndCaseSensitive) {
    EXPECT_EQ(toString(Purpose::adDelivery), "AD_DELIVERY");
    EXPECT_EQ(toString(Purpose::debugTelemetry), "DEBUG_TELEMETRY");
    EXPECT_EQ(toString(MinorMode::unknown), "UNKNOWN");
    EXPECT_EQ(toString(TrackingStatus::notApplicable), "NOT_APPLICABLE");
    EXPECT_EQ(toString(State::minorContextual), "MINOR_CONTEXTUAL");
    // The round trip over all purposes catches a missing or duplicated name in the table.
    for (auto purpose : allCases<QORConsentConfig::Purpose>()) {
        EXPECT_EQ(fromString<Purpose>(toString(purpose)), purpose);
    }
    EXPECT_EQ(fromString<Purpose>("ad_delivery"), std::nullopt);
    EXPECT_EQ(fromString<MinorMode>("MINOR"), MinorMode::minor);
    EXPECT_EQ(fromString<MinorMode>("Minor"), std::nullopt);
    EXPECT_EQ(fromString<TrackingStatus>("NOT_DETERMINED"), TrackingStatus::notDetermined);
    EXPECT_EQ(fromString<State>("WITHDRAWN"), State::withdrawn);
    // Unlike the record's texts, enum names aren't trimmed.
    EXPECT_EQ(fromString<State>(" WITHDRAWN"), std::nullopt);
}

TEST_F(ConsentTest, PrivacyGateHoldsTheCurrentRecord) {
    QORPrivacyGate gate;
    // A new gate starts from the refusing record, so nothing is allowed before the first update.
    EXPECT_FALSE(gate.canRequestAds());
    EXPECT_EQ(gate.current(), QORConsentConfig::legacy(false));

    const QORConsentConfig full(everythingAllowed());
    EXPECT_EQ(gate.update(full), full);
    EXPECT_TRUE(gate.canRequestAds());

    const auto withdrawn = gate.withdraw();
    // Equality includes the withdrawal time; it holds because both calls read the same unmoving
    // clock.
    EXPECT_EQ(withdrawn, full.withdrawn());
    EXPECT_EQ(gate.current(), withdrawn);
    EXPECT_FALSE(gate.canRequestAds());
}

}  // namespace
}  // namespace qor
