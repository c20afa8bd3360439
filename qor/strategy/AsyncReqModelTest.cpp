/*
 * Exercises the request part models one by one, then AsyncReqModel, which combines them. Several
 * cases set fields, convert the model to its record and check which values pass through and which
 * are dropped, such as identifiers, user data and location. Others check what initialize, populate
 * and load overwrite and what they leave alone. One case replaces the process-wide main bundle and
 * restores it before it ends.
 */
#include "qor/strategy/AsyncReqModel.h"

#include <gtest/gtest.h>

#include "qor/base/QORConfiguration.h"
#include "qor/platform/device/Bundle.h"
#include "qor/platform/device/OperatingSystem.h"
#include "qor/platform/text/Uuid.h"
#include "qor/strategy/StrategyModel.h"
#include "qor/util/StringHashUtils.h"
#include "testing/AdRequestFixtures.h"

namespace qor {
namespace {

using platform::JsonValue;

TEST(LegacyRequestModels, ANewDeviceModelHasItsDefaultsButSendsNoIdentifier) {
    DeviceModel device;
    EXPECT_EQ(device.getMac(), "02:00:00:00:00:00");
    EXPECT_EQ(device.getMac_md5(), StringHashUtils::md5("02:00:00:00:00:00"));
    EXPECT_EQ(device.getOst(), 3);
    EXPECT_EQ(device.getDevice_type(), 1);
    EXPECT_EQ(device.getScreen_density(), 1.0);
    EXPECT_EQ(device.getOsl(), platform::OperatingSystem::current().version.major);

    device.setIdfa("IDFA-1");
    device.setUser_agent("agent");
    device.setScreenWidth(1080);
    device.setScreenHeight(1920);
    device.setOsv("17.4");
    device.setPpi(460);
    device.setMac("aa:bb");
    // The digest is stored separately: setMac leaves it at the value for the default address.
    EXPECT_EQ(device.getMac_md5(), StringHashUtils::md5("02:00:00:00:00:00"));

    // The address, its digest, the idfa and the user agent come out empty, while screen, system
    // and density values pass through.
    const DeviceInfo info = device.toDeviceInfo();
    EXPECT_EQ(info.mac, "");
    EXPECT_EQ(info.macMd5, "");
    EXPECT_EQ(info.idfa, "");
    EXPECT_EQ(info.userAgent, "");
    EXPECT_EQ(info.screenWidth, 1080);
    EXPECT_EQ(info.screenHeight, 1920);
    EXPECT_EQ(info.screenDensity, 1.0);
    EXPECT_EQ(info.osv, "17.4");
    EXPECT_EQ(info.ost, 3);
    EXPECT_EQ(info.deviceType, 1);
    EXPECT_EQ(info.ppi, 460);
    EXPECT_EQ(info.memTotal, 0);
}

TEST(LegacyRequestModels, PopulateCopiesTheSharedFieldsOnly) {
    DeviceInfo info;
    info.idfa = "IDFA";
    info.brand = "Acme";
    info.language = "zh";
    info.screenDensity = 3;
    DeviceModel device;
    // These two fields are outside what populate copies, so they must survive it.
    device.setHwoaid("kept");
    device.setOsl(99);
    device.populate(info);
    EXPECT_EQ(device.getIdfa(), "IDFA");
    EXPECT_EQ(device.getBrand(), "Acme");
    EXPECT_EQ(device.getLanguage(), "zh");
    EXPECT_EQ(device.getScreen_density(), 3.0);
    // info.mac was never set, and its empty value replaces the model's default address.
    EXPECT_EQ(device.getMac(), "");
    EXPECT_EQ(device.getHwoaid(), "kept");
    EXPECT_EQ(device.getOsl(), 99);
}

TEST(LegacyRequestModels, DeviceInitializeUsesTheHostsConsentFilteredData) {
    DeviceModel device;
    device.initialize({}, testkit::configurationFor("http://127.0.0.1:1"));
    EXPECT_EQ(device.getIdfa(), testkit::configurationFor("http://127.0.0.1:1").mediaRequestData.idfa);
    EXPECT_EQ(device.getOsv(), platform::OperatingSystem::current().versionString);

    DeviceModel withoutConfig;
    withoutConfig.initialize({}, std::nullopt);
    EXPECT_EQ(withoutConfig.getIdfa(), "");
    // Without a configuration the default address is cleared too, not kept.
    EXPECT_EQ(withoutConfig.getMac(), "");
}

TEST(LegacyRequestModels, NetworkInitializeNeedsAConsentThatAllowsAdRequests) {
    NetworkModel network;
    // Stale values, so the checks below show that initialize without a configuration resets them.
    network.setIp("1.2.3.4");
    network.setCarrier(5);
    network.initialize({}, std::nullopt);
    EXPECT_EQ(network.getConnection_type(), 0);
    EXPECT_EQ(network.getIp(), "");
    EXPECT_EQ(network.getCarrier(), 0);

    QORConfiguration config = testkit::configurationFor("http://127.0.0.1:1");
    // The copying checked next depends on this consent, so the test stops here if the fixture ever
    // lacks it.
    ASSERT_TRUE(config.consent.canRequestAds());
    network.initialize({}, config);
    EXPECT_EQ(network.getIp(), config.mediaRequestData.ip);
    EXPECT_EQ(network.getIpv6(), config.mediaRequestData.ipv6);
    EXPECT_EQ(network.getCarrier(), 0);
    const NetworkInfo sent = network.toNetworkInfo();
    EXPECT_EQ(sent.connectionType, network.getConnection_type());
    EXPECT_EQ(sent.ip, "");
    EXPECT_EQ(sent.ipv6, "");
}

TEST(LegacyRequestModels, FullScreenImpressionsAreAlways1080By1920) {
    struct Case {
        std::int64_t type;
        std::int64_t w;
        std::int64_t h;
    };
    // Each case asks for 320 by 50. Types 2, 4 and 7 override it with 1080 by 1920; types 3 and 1
    // keep it.
    for (const Case& c :
         std::vector<Case>{{2, 1080, 1920}, {4, 1080, 1920}, {7, 1080, 1920}, {3, 320, 50}, {1, 320, 50}}) {
        ImplModel imp;
        // Set before initialize, which must leave both fields as they are.
        imp.setDplink(1);
        imp.setSp("pkg");
        imp.initialize({}, c.type, "tag", 320, 50, 2);
        ASSERT_TRUE(imp.getNatives().has_value());
        EXPECT_EQ(*imp.getNatives(), ImplModel::Natives(c.w, c.h, 2)) << c.type;
        EXPECT_EQ(imp.getDplink(), 1);
        EXPECT_EQ(imp.getSp(), "pkg");
    }
    EXPECT_EQ(ImplModel().toImpInfo().natives, NativeInfo{});
}

TEST(LegacyRequestModels, UserAndLocationNeverLeaveTheModels) {
    UserModel user;
    EXPECT_EQ(user.getYob(), 0);
    user.setYob(1990);
    user.setGender("f");
    user.setId("u1");
    EXPECT_EQ(user.getYob(), 1990);
    EXPECT_EQ(user.toUserInfo(), UserInfo{});

    GeoModel geo(GeoInfo{.lat = 31.2, .lon = 121.5, .type = 1, .country = "CN", .region = "SH", .city = "Shanghai"});
    EXPECT_EQ(geo.getCity(), "Shanghai");
    EXPECT_EQ(geo.toGeoInfo(), GeoInfo{});
    // Called without a helper, it clears the stored location instead of looking one up.
    geo.getLocInfo();
    EXPECT_EQ(geo.getCity(), "");
    EXPECT_EQ(geo.getLat(), 0.0);
}

TEST(LegacyRequestModels, AppInitializeReadsTheConfigurationOrTheMainBundle) {
    platform::Bundle bundle;
    bundle.identifier = "com.example.host";
    bundle.infoDictionary =
        platform::JsonObject{{"CFBundleDisplayName", "Host"}, {"CFBundleShortVersionString", "4.5"}};
    // Replaces the bundle for the whole process. The checks below use EXPECT, which does not end
    // the test on failure, so resetMain still runs.
    platform::Bundle::setMain(bundle);

    AppModel fromBundle("app-1", std::nullopt);
    EXPECT_EQ(fromBundle.getId(), "app-1");
    EXPECT_EQ(fromBundle.getName(), "Host");
    EXPECT_EQ(fromBundle.getBundle(), "com.example.host");
    EXPECT_EQ(fromBundle.getVer(), "4.5");

    const QORConfiguration config = testkit::configurationFor("http://127.0.0.1:1");
    AppModel fromConfig;
    // A non-empty list to start with, so the check below proves that initialize clears it.
    fromConfig.setPackages("x,y");
    fromConfig.initialize({}, "app-2", config);
    EXPECT_EQ(fromConfig.getName(), config.appName);
    EXPECT_EQ(fromConfig.getBundle(), config.appBundle);
    EXPECT_EQ(fromConfig.getPackages(), "");
    EXPECT_EQ(fromConfig.toAppInfo(),
              (AppInfo{.id = "app-2", .name = config.appName, .bundle = config.appBundle, .ver = config.appVersion}));
    platform::Bundle::resetMain();
}

TEST(LegacyRequestModels, ANewRequestModelHasVersion23AndNoFloor) {
    AsyncReqModel model;
    EXPECT_EQ(model.getVersion(), "2.3");
    const AdRequest request = model.toAdRequest();
    // The floor starts at 0, which counts as none, so the key is absent from the JSON rather than
    // written as 0.
    EXPECT_FALSE(request.bidfloor.has_value());
    EXPECT_FALSE(request.toJson().contains("bidfloor"));
    EXPECT_EQ(request.version, "2.3");
}

TEST(LegacyRequestModels, TheFloorIsSentOnlyAboveZeroAndThePackageListNever) {
    AsyncReqModel model;
    model.setPkgInstalled("com.a,com.b");
    // The impression alone still converts with the list; AsyncReqModel is what removes it.
    EXPECT_EQ(model.getImp()->toImpInfo().sp, "com.a,com.b");
    EXPECT_EQ(model.toAdRequest().imp.sp, "");
    // 0 and -3 give no floor and 1 is sent as 1, so the limit lies between 0 and 1.
    for (const auto& [floor, sent] : std::vector<std::pair<std::int64_t, std::optional<std::int64_t>>>{
             {0, std::nullopt}, {-3, std::nullopt}, {1, 1}}) {
        model.setBidfloor(floor);
        EXPECT_EQ(model.toAdRequest().bidfloor, sent) << floor;
    }
}

TEST(LegacyRequestModels, LoadTakesTheStrategysPlacementAndLeavesTheOtherParts) {
    StrategyModel strategy;
    strategy.setAdType(QORAdType::custom);
    strategy.setMediaSiteId("m-7");
    strategy.setAppID("app-7");
    strategy.setBidfloor(15);

    AsyncReqModel model;
    // City, dplink and version are given values that load must not touch.
    model.getGeo()->setCity("kept");
    model.getImp()->setDplink(1);
    model.setVersion("9");
    model.load({}, strategy, 320, 50, 3);

    EXPECT_TRUE(platform::Uuid::parse(model.getId()).has_value());
    // Parsing and formatting again gives the same text only if the id is already in its lower-case
    // form.
    EXPECT_EQ(model.getId(), platform::Uuid::parse(model.getId())->lowerString());
    EXPECT_EQ(model.getBidfloor(), 15);
    EXPECT_EQ(model.getApp()->getId(), "app-7");
    // custom maps to type 0, which is not a full-screen type, so the 320 by 50 passed to load is
    // kept.
    EXPECT_EQ(model.getImp()->getType(), 0);
    EXPECT_EQ(model.getImp()->getTagid(), "m-7");
    EXPECT_EQ(*model.getImp()->getNatives(), ImplModel::Natives(320, 50, 3));
    EXPECT_EQ(model.getImp()->getDplink(), 1);
    EXPECT_EQ(model.getGeo()->getCity(), "kept");
    EXPECT_EQ(model.getVersion(), "9");

    strategy.setAdType(QORAdType::rewardedVideo);
    model.load({}, strategy, 320, 50, 3);
    // rewardedVideo maps to type 4, so the same 320 by 50 now becomes 1080 by 1920.
    EXPECT_EQ(model.getImp()->getType(), 4);
    EXPECT_EQ(*model.getImp()->getNatives(), ImplModel::Natives(1080, 1920, 3));

    // Two loads left the city alone; it is this call that clears it.
    model.getLocInfo();
    EXPECT_EQ(model.getGeo()->getCity(), "");
    const AdRequest request = model.toAdRequest();
    EXPECT_EQ(request.id, model.getId());
    EXPECT_EQ(request.imp.tagid, "m-7");
    EXPECT_EQ(request.bidfloor, 15);
}

}  // namespace
}  // namespace qor
