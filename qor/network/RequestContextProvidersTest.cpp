/*
 * Checks the device, network, location and user agent blocks that providers build from a
 * configuration for an ad request. The device block also depends on process-wide records of the
 * screen and the operating system, and the default connection type on the current network path, so
 * tests set these before calling a provider and put them back afterwards. A device block can be
 * returned fresh or written over an existing one, and both ways must give the same result. Consent
 * decides what reaches the blocks, so several tests compare a full consent with a reduced one.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string_view>
#include <thread>

#include "qor/base/QORConfiguration.h"
#include "qor/network/DefaultDeviceInfoProvider.h"
#include "qor/network/DefaultGeoInfoProvider.h"
#include "qor/network/DefaultNetworkInfoProvider.h"
#include "qor/network/DefaultPrivacyPermissionProvider.h"
#include "qor/network/DefaultUserAgentProvider.h"
#include "qor/network/QORNetworkPathObserver.h"
#include "qor/platform/device/NetworkPath.h"
#include "qor/platform/device/OperatingSystem.h"
#include "qor/platform/device/Screen.h"
#include "qor/platform/runtime/MainLoop.h"
#include "qor/platform/runtime/Task.h"
#include "testing/AdRequestFixtures.h"

namespace qor {
namespace {

using platform::NetworkPath;
using Type = NetworkPath::InterfaceType;

class RequestContextProvidersTest : public ::testing::Test {
protected:
    // Runs after each test, even one that an ASSERT ended early, so a screen or path set here does
    // not reach the next test. The operating system record is not covered: a test that changes it
    // resets it itself.
    void TearDown() override {
        platform::Screen::resetMain();
        platform::NetworkPath::resetCurrent();
    }

    // The media data is assigned after the configuration is built and replaces what the fixture
    // put there, so the provider sees the values just as the test wrote them. It is taken by
    // value, which leaves the caller's copy intact for later comparisons.
    QORConfiguration configWith(QORMediaRequestData media, const QORConsentConfig& consent = testkit::fullConsent()) {
        QORConfiguration config = testkit::configurationFor("https://ads.example.com", consent);
        config.mediaRequestData = std::move(media);
        return config;
    }
};

TEST_F(RequestContextProvidersTest, DeviceBlockReadsTheScreenFromAWorker) {
    platform::Screen::setMain({.width = 844, .height = 390, .scale = 3});
    DefaultDeviceInfoProvider provider;
    const QORConfiguration config = testkit::configurationFor("https://ads.example.com");

    // The block is made in a task while this thread drives the main loop, so work that needs the
    // main loop can still finish; plain waiting would block it. The lambda refers to locals by
    // reference, so they must outlive the task, and the value is read only once the task has
    // finished.
    auto task = platform::Task<DeviceInfo>::run([&] { return provider.makeDeviceInfo(config); });
    ASSERT_TRUE(platform::MainLoop::shared().runUntil([&] { return task.isFinished(); }, 20));
    const DeviceInfo info = task.value();

    // Sizes are sent in pixels, as points times scale: 844 * 3 = 2532 and 390 * 3 = 1170. The
    // orientation is 2 for this screen, which is wider than it is tall.
    EXPECT_EQ(info.screenWidth, 2532);
    EXPECT_EQ(info.screenHeight, 1170);
    EXPECT_EQ(info.screenOrientation, 2);
    EXPECT_EQ(info.screenDensity, 3.0);
    EXPECT_EQ(info.ppi, 3);
    EXPECT_EQ(info.ost, 3);
    EXPECT_EQ(info.deviceType, 1);
    EXPECT_EQ(info.appstoreVersion, "1.4.0");
    EXPECT_EQ(info.osv, platform::OperatingSystem::current().versionString);
    EXPECT_EQ(info.make, "Apple");
    EXPECT_EQ(info.cpuNum, "6");
    // No source is set for these two, and the block leaves them empty.
    EXPECT_EQ(info.startupTime, "");
    EXPECT_EQ(info.phoneName, "");
}

TEST_F(RequestContextProvidersTest, HashFieldsFollowTheHashAlgorithm) {
    DefaultDeviceInfoProvider provider;
    QORMediaRequestData media;
    media.idfa = "IDFA-1";
    media.idfaHash = "h-idfa";
    media.hashAlgorithm = QORMediaRequestData::HashAlgorithm::sha256;
    DeviceInfo sha = provider.makeDeviceInfo(configWith(media));
    // The host's hash is passed on as given, not computed from the idfa. Under sha256 it fills
    // only the hash field; under md5 the same "h-idfa" fills the md5 field as well.
    EXPECT_EQ(sha.idfaMd5, "");
    EXPECT_EQ(sha.idfaHash, "h-idfa");
    EXPECT_EQ(sha.hashAlgorithm, "SHA256");

    media.hashAlgorithm = QORMediaRequestData::HashAlgorithm::md5;
    DeviceInfo md5 = provider.makeDeviceInfo(configWith(media));
    EXPECT_EQ(md5.idfaMd5, "h-idfa");
    EXPECT_EQ(md5.idfaHash, "h-idfa");
    EXPECT_EQ(md5.hashAlgorithm, "MD5");

    // A core count of 0 means unknown and gives an empty text, not "0"; 8 gives "8".
    media.cpuCoreCount = 0;
    EXPECT_EQ(provider.makeDeviceInfo(configWith(media)).cpuNum, "");
    media.cpuCoreCount = 8;
    EXPECT_EQ(provider.makeDeviceInfo(configWith(media)).cpuNum, "8");
}

// Every host text lands in its own device field: each source holds a distinct value, so a field read from the
// wrong source, or not at all, shows.
TEST_F(RequestContextProvidersTest, EveryHostTextLandsInItsOwnDeviceField) {
    using M = QORMediaRequestData;
    using D = DeviceInfo;
    // Ties a device field to the media field it is read from. Member pointers let one loop fill
    // the sources and another check the targets, so a new field needs only a new row.
    struct Field {
        const char* name;
        std::string D::*device;
        std::string M::*media;
    };
    // The last five rows reuse the sources of the hash rows. Their names must end in "md5", since
    // the filling loop below recognises them by that ending.
    const std::vector<Field> fields = {
        {"mac", &D::mac, &M::mac},
        {"android_id", &D::androidId, &M::androidID},
        {"oaid", &D::oaid, &M::oaid},
        {"imsi", &D::imsi, &M::imsi},
        {"idfa", &D::idfa, &M::idfa},
        {"openudid", &D::openudid, &M::openUDID},
        {"idfv", &D::idfv, &M::idfv},
        {"imei", &D::imei, &M::imei},
        {"caid", &D::caid, &M::caid},
        {"caidVersion", &D::caidVersion, &M::caidVersion},
        {"aaid", &D::aaid, &M::aaid},
        {"user_agent", &D::userAgent, &M::userAgent},
        {"make", &D::make, &M::manufacturer},
        {"model", &D::model, &M::model},
        {"brand", &D::brand, &M::brand},
        {"country_code", &D::countryCode, &M::countryCode},
        {"local_tz_name", &D::localTzName, &M::timeZone},
        {"language", &D::language, &M::language},
        {"paid", &D::paid, &M::paid},
        {"oaid_hash", &D::oaidHash, &M::oaidHash},
        {"android_id_hash", &D::androidIdHash, &M::androidIDHash},
        {"idfa_hash", &D::idfaHash, &M::idfaHash},
        {"idfv_hash", &D::idfvHash, &M::idfvHash},
        {"imei_hash", &D::imeiHash, &M::imeiHash},
        {"mac_hash", &D::macHash, &M::macHash},
        {"caid_hash", &D::caidHash, &M::caidHash},
        {"iccid", &D::iccid, &M::iccid},
        {"meid", &D::meid, &M::meid},
        {"device_serial_number", &D::deviceSerialNumber, &M::deviceSerialNumber},
        {"app_scoped_id", &D::appScopedId, &M::appScopedID},
        {"wifi_identifier", &D::wifiIdentifier, &M::wifiIdentifier},
        {"mac_md5", &D::macMd5, &M::macHash},
        {"androidId_md5", &D::androidIdMd5, &M::androidIDHash},
        {"oaid_md5", &D::oaidMd5, &M::oaidHash},
        {"idfa_md5", &D::idfaMd5, &M::idfaHash},
        {"imei_md5", &D::imeiMd5, &M::imeiHash},
    };
    QORMediaRequestData media;
    // Needed for the md5 rows: under sha256 the idfa md5 field stays empty, as the test above
    // shows, and the check for non-empty fields would fail.
    media.hashAlgorithm = QORMediaRequestData::HashAlgorithm::md5;
    media.runtimeSignals = {{"battery", "80"}};
    media.sensorSignals = {{"tilt", "2"}};
    media.totalMemoryBytes = 6;
    media.totalDiskBytes = 128;
    // The md5 fields share their hash's source; name the source by the hash field.
    for (const Field& field : fields) {
        if (std::string_view(field.name).ends_with("md5")) continue;
        // The row's own name makes each value distinct. For example macHash becomes "from
        // mac_hash", and both the mac_hash and the mac_md5 row then expect that text.
        media.*field.media = std::string("from ") + field.name;
    }
    const DeviceInfo info = DefaultDeviceInfoProvider().makeDeviceInfo(configWith(media));
    for (const Field& field : fields) {
        EXPECT_EQ(info.*field.device, media.*field.media) << field.name;
        // Equality alone would also hold for two empty texts, so this catches a row whose source
        // was never filled.
        EXPECT_FALSE((info.*field.device).empty()) << field.name;
    }
    EXPECT_EQ(info.runtimeSignals, media.runtimeSignals);
    EXPECT_EQ(info.sensorSignals, media.sensorSignals);
    EXPECT_EQ(info.memTotal, 6);
    EXPECT_EQ(info.diskTotal, 128);
}

// The system's version is read in place from the shared record while a host may change it: every block holds one
// whole version text that was set, never a mix of two or a text from before the change it followed.
TEST_F(RequestContextProvidersTest, TheSystemVersionReadInPlaceIsNeverMixedOrStale) {
    platform::OperatingSystem system = platform::OperatingSystem::current();
    // The two texts differ greatly in length and content, so a mix of them equals neither, and the
    // size printed on failure hints at which one was being read.
    const std::string longText = "Version 99.1 (Build " + std::string(200, 'L') + ")";
    const std::string shortText = "Version 1.0";
    // Set before the thread starts, so the very first block already finds one of the two expected
    // texts and not the platform's own version.
    system.versionString = shortText;
    platform::OperatingSystem::setCurrent(system);
    DefaultDeviceInfoProvider provider;
    const QORConfiguration config = testkit::configurationFor("https://ads.example.com");

    std::atomic<bool> done{false};
    // The thread changes its own copy and publishes it whole through setCurrent. This thread must
    // leave `system` alone until the join, because the lambda reads it by reference.
    std::thread changer([&] {
        platform::OperatingSystem changing = system;
        for (int i = 0; i < 400; ++i) {
            // Even turns set the long text and odd ones the short. The last turn is 399, so the
            // record ends on the short text, and the loop after the join starts with a real change
            // to the long one.
            changing.versionString = i % 2 == 0 ? longText : shortText;
            platform::OperatingSystem::setCurrent(changing);
        }
        done = true;
    });
    // One block is reused for all reads, so each new version is written over the text of an
    // earlier one.
    DeviceInfo reused;
    while (!done) {
        provider.fillDeviceInfo(config, reused);
        ASSERT_TRUE(reused.osv == longText || reused.osv == shortText) << reused.osv.size();
    }
    changer.join();
    // The last change shows in the next block, over a block that held the other text.
    for (const std::string& text : {longText, shortText, longText}) {
        system.versionString = text;
        platform::OperatingSystem::setCurrent(system);
        provider.fillDeviceInfo(config, reused);
        EXPECT_EQ(reused.osv, text);
    }
    // Put back here because TearDown does not reset the system record.
    platform::OperatingSystem::resetCurrent();
}

TEST_F(RequestContextProvidersTest, TheDeviceBlockCarriesOnlyWhatTheConsentLetThrough) {
    DefaultDeviceInfoProvider provider;
    const QORConfiguration contextual =
        testkit::configurationFor("https://ads.example.com", testkit::contextualConsent());
    // Nothing is removed by the test itself: identifiers, model and signals are empty because of
    // the consent the configuration was built with.
    const DeviceInfo info = provider.makeDeviceInfo(contextual);
    EXPECT_EQ(info.idfa, "");
    EXPECT_EQ(info.idfaHash, "");
    EXPECT_EQ(info.caid, "");
    EXPECT_EQ(info.model, "");
    EXPECT_TRUE(info.runtimeSignals.empty());

    // The counter-check: with full consent the same provider does return the identifiers, so the
    // empty fields above are not due to sample data that lacks them.
    const DeviceInfo full = provider.makeDeviceInfo(testkit::configurationFor("https://ads.example.com"));
    EXPECT_EQ(full.idfa, testkit::sampleMediaData().idfa);
    EXPECT_EQ(full.caid, "caid-value-1");
}

// A block written over an earlier request's keeps nothing of it, and the screen and the system's version are read
// anew each time: whatever came before, the result is what a fresh block would be.
TEST_F(RequestContextProvidersTest, ABlockWrittenOverAnEarlierOneIsWhatAFreshOneWouldBe) {
    DefaultDeviceInfoProvider provider;
    // The md5 algorithm and the extra hashes fill fields that the other rows leave empty, so a
    // block written after this one has something to clear.
    QORMediaRequestData md5Media = testkit::sampleMediaData();
    md5Media.hashAlgorithm = QORMediaRequestData::HashAlgorithm::md5;
    md5Media.macHash = "h-mac";
    md5Media.imeiHash = "h-imei";
    // All inputs of one block, switched together between the two fills.
    struct Case {
        const char* name;
        QORConfiguration config;
        platform::Screen screen;
        std::string osVersion;
    };
    // The rows range from a block with md5 fields to one without media data. The empty system
    // version in the last row must clear a longer text left by the row before it.
    const std::vector<Case> cases = {
        {"full, md5, landscape",
         configWith(md5Media),
         {.width = 844, .height = 390, .scale = 3},
         "Version 17.4 (Build A)"},
        {"contextual",
         testkit::configurationFor("https://ads.example.com", testkit::contextualConsent()),
         {.width = 390, .height = 844, .scale = 2},
         "Version 18.0 (Build B)"},
        {"full", testkit::configurationFor("https://ads.example.com"), {.width = 1024, .height = 768, .scale = 1}, "V"},
        {"no media data", configWith({}), {.width = 320, .height = 480, .scale = 2}, ""},
    };
    platform::OperatingSystem system = platform::OperatingSystem::current();
    // Each row is paired with each, itself included: 16 pairs, so both filling up and clearing are
    // covered.
    for (const Case& before : cases) {
        for (const Case& after : cases) {
            SCOPED_TRACE(std::string(before.name) + " then " + after.name);
            platform::Screen::setMain(before.screen);
            system.versionString = before.osVersion;
            platform::OperatingSystem::setCurrent(system);
            DeviceInfo reused;
            provider.fillDeviceInfo(before.config, reused);
            // Planted by hand, since a first fill need not leave text in these fields. The second
            // fill has to clear them, or the comparison with a fresh block fails.
            reused.startupTime = "left over";
            reused.mbTime = "left over";
            reused.phoneName = "left over";

            platform::Screen::setMain(after.screen);
            system.versionString = after.osVersion;
            platform::OperatingSystem::setCurrent(system);
            provider.fillDeviceInfo(after.config, reused);

            // Compares the whole block with a fresh one. Both could still share an outdated screen
            // or version, so the next two checks go back to the inputs, for example 390 * 2 = 780
            // for the contextual row.
            EXPECT_EQ(reused, provider.makeDeviceInfo(after.config));
            EXPECT_EQ(reused.osv, after.osVersion);
            EXPECT_EQ(reused.screenWidth, static_cast<std::int64_t>(after.screen.width * after.screen.scale));
        }
    }
    platform::OperatingSystem::resetCurrent();
}

TEST_F(RequestContextProvidersTest, NetworkBlockOnlyWhenTheConsentAllowsAdRequests) {
    // Counts how often the provider asks for the connection type, which shows whether a refused
    // request still triggers the lookup.
    int resolverCalls = 0;
    DefaultNetworkInfoProvider provider([&] {
        ++resolverCalls;
        return std::int64_t{2};
    });
    const NetworkInfo allowed = provider.makeNetworkInfo(testkit::configurationFor("https://a.example.com"));
    EXPECT_EQ(allowed.connectionType, 2);
    EXPECT_EQ(allowed.ip, "203.0.113.7");
    EXPECT_EQ(allowed.carrier, 0);

    // Without permission for ad requests the block equals a default one, and the resolver is not
    // asked: the count stays at 1 from the allowed call.
    const NetworkInfo refused =
        provider.makeNetworkInfo(testkit::configurationFor("https://a.example.com", QORConsentConfig::legacy(false)));
    EXPECT_EQ(refused, NetworkInfo{});
    EXPECT_EQ(resolverCalls, 1);
}

TEST_F(RequestContextProvidersTest, ConnectionTypesClassifyThePath) {
    EXPECT_EQ(QORNetworkPathObserver::classify(NetworkPath::offline()), 0);
    EXPECT_EQ(QORNetworkPathObserver::classify(NetworkPath::over(Type::wifi)), 2);
    EXPECT_EQ(QORNetworkPathObserver::classify(NetworkPath::over(Type::cellular)), 3);
    // Wired wins over wifi when a path offers both, even though wifi comes first in the list.
    NetworkPath both = NetworkPath::over(Type::wifi);
    both.availableInterfaces.push_back(Type::wiredEthernet);
    EXPECT_EQ(QORNetworkPathObserver::classify(both), 1);
    // The status is decisive: an unsatisfied path gives 0 although it still lists wifi. Loopback
    // alone also gives 0, the same answer as offline.
    NetworkPath offlineWifi = NetworkPath::over(Type::wifi);
    offlineWifi.status = NetworkPath::Status::unsatisfied;
    EXPECT_EQ(QORNetworkPathObserver::classify(offlineWifi), 0);
    EXPECT_EQ(QORNetworkPathObserver::classify(NetworkPath::over(Type::loopback)), 0);
}

TEST_F(RequestContextProvidersTest, TheDefaultResolverReadsTheCurrentPathWhileNothingIsHeld) {
    // Cellular is classified as 3, the answer awaited below. The question is repeated while the
    // main loop runs, so an update delivered in between does not upset the test.
    NetworkPath::setCurrent(NetworkPath::over(Type::cellular));
    auto& observer = QORNetworkPathObserver::shared();
    // An update may already have been delivered; either way the answer describes the current path.
    ASSERT_TRUE(platform::MainLoop::shared().runUntil(
        [&] { return QORNetworkPathObserver::resolveConnectionType() == 3; }, 20));
    (void)observer;
}

TEST_F(RequestContextProvidersTest, GeoPrivacyAndUserAgentGatherNothing) {
    QORConfiguration config = testkit::configurationFor("https://a.example.com");
    // A complete location is supplied on purpose: the geo block must stay empty even then, so the
    // provider does not pass the host's location on.
    config.injectedLocation = QORLocation{
        .latitude = 31.23, .longitude = 121.47, .country = "CN", .region = "Shanghai", .city = "Shanghai", .type = 1};
    DefaultGeoInfoProvider geo(std::make_shared<DefaultPrivacyPermissionProvider>());
    EXPECT_EQ(geo.makeGeoInfo(config), GeoInfo{});

    DefaultPrivacyPermissionProvider privacy;
    EXPECT_EQ(privacy.attStatus(), QORTrackingAuthorizationStatus::unavailable);
    EXPECT_EQ(privacy.locationAuthorizationStatus(), QORLocationAuthorizationStatus::unavailable);
    EXPECT_FALSE(privacy.canAccessIDFA());
    EXPECT_FALSE(privacy.locationAuthorized());

    // Both a working source and a fallback are given, and neither shows: the provider answers with
    // an empty text.
    DefaultUserAgentProvider userAgent([] { return std::optional<std::string>("UA"); }, "fallback");
    EXPECT_EQ(userAgent.userAgent(), "");
}

}  // namespace
}  // namespace qor
