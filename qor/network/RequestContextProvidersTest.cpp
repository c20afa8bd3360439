#include <gtest/gtest.h>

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
    void TearDown() override {
        platform::Screen::resetMain();
        platform::NetworkPath::resetCurrent();
    }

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

    auto task = platform::Task<DeviceInfo>::run([&] { return provider.makeDeviceInfo(config); });
    ASSERT_TRUE(platform::MainLoop::shared().runUntil([&] { return task.isFinished(); }, 20));
    const DeviceInfo info = task.value();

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
    EXPECT_EQ(sha.idfaMd5, "");
    EXPECT_EQ(sha.idfaHash, "h-idfa");
    EXPECT_EQ(sha.hashAlgorithm, "SHA256");

    media.hashAlgorithm = QORMediaRequestData::HashAlgorithm::md5;
    DeviceInfo md5 = provider.makeDeviceInfo(configWith(media));
    EXPECT_EQ(md5.idfaMd5, "h-idfa");
    EXPECT_EQ(md5.idfaHash, "h-idfa");
    EXPECT_EQ(md5.hashAlgorithm, "MD5");

    media.cpuCoreCount = 0;
    EXPECT_EQ(provider.makeDeviceInfo(configWith(media)).cpuNum, "");
    media.cpuCoreCount = 8;
    EXPECT_EQ(provider.makeDeviceInfo(configWith(media)).cpuNum, "8");
}

TEST_F(RequestContextProvidersTest, TheDeviceBlockCarriesOnlyWhatTheConsentLetThrough) {
    DefaultDeviceInfoProvider provider;
    const QORConfiguration contextual =
        testkit::configurationFor("https://ads.example.com", testkit::contextualConsent());
    const DeviceInfo info = provider.makeDeviceInfo(contextual);
    EXPECT_EQ(info.idfa, "");
    EXPECT_EQ(info.idfaHash, "");
    EXPECT_EQ(info.caid, "");
    EXPECT_EQ(info.model, "");
    EXPECT_TRUE(info.runtimeSignals.empty());

    const DeviceInfo full = provider.makeDeviceInfo(testkit::configurationFor("https://ads.example.com"));
    EXPECT_EQ(full.idfa, testkit::sampleMediaData().idfa);
    EXPECT_EQ(full.caid, "caid-value-1");
}

// A block written over an earlier request's keeps nothing of it, and the screen and the system's version are read
// anew each time: whatever came before, the result is what a fresh block would be.
TEST_F(RequestContextProvidersTest, ABlockWrittenOverAnEarlierOneIsWhatAFreshOneWouldBe) {
    DefaultDeviceInfoProvider provider;
    QORMediaRequestData md5Media = testkit::sampleMediaData();
    md5Media.hashAlgorithm = QORMediaRequestData::HashAlgorithm::md5;
    md5Media.macHash = "h-mac";
    md5Media.imeiHash = "h-imei";
    struct Case {
        const char* name;
        QORConfiguration config;
        platform::Screen screen;
        std::string osVersion;
    };
    const std::vector<Case> cases = {
        {"full, md5, landscape", configWith(md5Media), {.width = 844, .height = 390, .scale = 3}, "Version 17.4 (Build A)"},
        {"contextual", testkit::configurationFor("https://ads.example.com", testkit::contextualConsent()),
         {.width = 390, .height = 844, .scale = 2}, "Version 18.0 (Build B)"},
        {"full", testkit::configurationFor("https://ads.example.com"), {.width = 1024, .height = 768, .scale = 1}, "V"},
        {"no media data", configWith({}), {.width = 320, .height = 480, .scale = 2}, ""},
    };
    platform::OperatingSystem system = platform::OperatingSystem::current();
    for (const Case& before : cases) {
        for (const Case& after : cases) {
            SCOPED_TRACE(std::string(before.name) + " then " + after.name);
            platform::Screen::setMain(before.screen);
            system.versionString = before.osVersion;
            platform::OperatingSystem::setCurrent(system);
            DeviceInfo reused;
            provider.fillDeviceInfo(before.config, reused);
            reused.startupTime = "left over";
            reused.mbTime = "left over";
            reused.phoneName = "left over";

            platform::Screen::setMain(after.screen);
            system.versionString = after.osVersion;
            platform::OperatingSystem::setCurrent(system);
            provider.fillDeviceInfo(after.config, reused);

            EXPECT_EQ(reused, provider.makeDeviceInfo(after.config));
            EXPECT_EQ(reused.osv, after.osVersion);
            EXPECT_EQ(reused.screenWidth, static_cast<std::int64_t>(after.screen.width * after.screen.scale));
        }
    }
    platform::OperatingSystem::resetCurrent();
}

TEST_F(RequestContextProvidersTest, NetworkBlockOnlyWhenTheConsentAllowsAdRequests) {
    int resolverCalls = 0;
    DefaultNetworkInfoProvider provider([&] {
        ++resolverCalls;
        return std::int64_t{2};
    });
    const NetworkInfo allowed = provider.makeNetworkInfo(testkit::configurationFor("https://a.example.com"));
    EXPECT_EQ(allowed.connectionType, 2);
    EXPECT_EQ(allowed.ip, "203.0.113.7");
    EXPECT_EQ(allowed.carrier, 0);

    const NetworkInfo refused =
        provider.makeNetworkInfo(testkit::configurationFor("https://a.example.com", QORConsentConfig::legacy(false)));
    EXPECT_EQ(refused, NetworkInfo{});
    EXPECT_EQ(resolverCalls, 1);
}

TEST_F(RequestContextProvidersTest, ConnectionTypesClassifyThePath) {
    EXPECT_EQ(QORNetworkPathObserver::classify(NetworkPath::offline()), 0);
    EXPECT_EQ(QORNetworkPathObserver::classify(NetworkPath::over(Type::wifi)), 2);
    EXPECT_EQ(QORNetworkPathObserver::classify(NetworkPath::over(Type::cellular)), 3);
    NetworkPath both = NetworkPath::over(Type::wifi);
    both.availableInterfaces.push_back(Type::wiredEthernet);
    EXPECT_EQ(QORNetworkPathObserver::classify(both), 1);
    NetworkPath offlineWifi = NetworkPath::over(Type::wifi);
    offlineWifi.status = NetworkPath::Status::unsatisfied;
    EXPECT_EQ(QORNetworkPathObserver::classify(offlineWifi), 0);
    EXPECT_EQ(QORNetworkPathObserver::classify(NetworkPath::over(Type::loopback)), 0);
}

TEST_F(RequestContextProvidersTest, TheDefaultResolverReadsTheCurrentPathWhileNothingIsHeld) {
    NetworkPath::setCurrent(NetworkPath::over(Type::cellular));
    auto& observer = QORNetworkPathObserver::shared();
    // An update may already have been delivered; either way the answer describes the current path.
    ASSERT_TRUE(platform::MainLoop::shared().runUntil(
        [&] { return QORNetworkPathObserver::resolveConnectionType() == 3; }, 20));
    (void)observer;
}

TEST_F(RequestContextProvidersTest, GeoPrivacyAndUserAgentGatherNothing) {
    QORConfiguration config = testkit::configurationFor("https://a.example.com");
    config.injectedLocation = QORLocation{31.23, 121.47, "CN", "Shanghai", "Shanghai", 1};
    DefaultGeoInfoProvider geo(std::make_shared<DefaultPrivacyPermissionProvider>());
    EXPECT_EQ(geo.makeGeoInfo(config), GeoInfo{});

    DefaultPrivacyPermissionProvider privacy;
    EXPECT_EQ(privacy.attStatus(), QORTrackingAuthorizationStatus::unavailable);
    EXPECT_EQ(privacy.locationAuthorizationStatus(), QORLocationAuthorizationStatus::unavailable);
    EXPECT_FALSE(privacy.canAccessIDFA());
    EXPECT_FALSE(privacy.locationAuthorized());

    DefaultUserAgentProvider userAgent([] { return std::optional<std::string>("UA"); }, "fallback");
    EXPECT_EQ(userAgent.userAgent(), "");
}

}  // namespace
}  // namespace qor
