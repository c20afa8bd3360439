/*
 * Checks SDKUtils against platform state that the tests set themselves. ScopedFact puts a made-up
 * bundle in place for the length of a block, URLOpenService records what it is asked, and the main
 * loop is drained or run by hand so that queued opens take effect. Value rules are mostly written
 * as tables whose failure messages name the case. The deep-link tests share one service, so their
 * fixture resets it around each test.
 */
#include "qor/platform/device/FactStore.h"
#include "qor/util/SDKUtils.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

#include "qor/platform/app/URLOpenService.h"
#include "qor/platform/device/Bundle.h"
#include "qor/platform/runtime/MainLoop.h"

namespace qor {
namespace {

using platform::Bundle;
using platform::JsonArray;
using platform::JsonObject;
using platform::JsonValue;
using platform::ScopedFact;
using platform::URLOpenService;

// The dictionary is empty by default, which is not the same as having none. Tests that need a
// missing dictionary or identifier change the returned copy.
Bundle hostBundle(JsonObject info = {}) {
    Bundle bundle;
    bundle.identifier = "com.host";
    bundle.infoDictionary = std::move(info);
    return bundle;
}

TEST(SDKUtilsTest, AppKeyReadsTextOrNumber) {
    struct Case {
        const char* name;
        // Without a value the bundle has no dictionary at all, as opposed to one that lacks the
        // key.
        std::optional<JsonObject> info;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"number", JsonObject{{"APPKey", 12345}}, "12345"},
        {"whole floating number", JsonObject{{"APPKey", 12.0}}, "12"},
        {"fraction", JsonObject{{"APPKey", 12.5}}, "12.5"},
        {"text", JsonObject{{"APPKey", " key-1 "}}, " key-1 "},
        {"boolean", JsonObject{{"APPKey", true}}, ""},
        {"date as a dictionary", JsonObject{{"APPKey", JsonObject{{"date", 1}}}}, ""},
        {"array", JsonObject{{"APPKey", JsonArray{1, 2}}}, ""},
        {"missing", JsonObject{{"Other", 1}}, ""},
        {"no dictionary", std::nullopt, ""},
    };
    for (const Case& c : cases) {
        Bundle bundle = hostBundle();
        // Replaces the empty dictionary from hostBundle, so the last case really runs with none.
        bundle.infoDictionary = c.info;
        ScopedFact<Bundle> scoped(bundle);
        EXPECT_EQ(SDKUtils::getAppKey(nullptr), c.expected) << c.name;
    }
}

TEST(SDKUtilsTest, BundleFacts) {
    {
        // The inner block ends this fact before the second bundle is put in place.
        ScopedFact<Bundle> scoped(hostBundle({{"CFBundleShortVersionString", "2.3.1"}}));
        EXPECT_EQ(SDKUtils::getPackageName(nullptr), "com.host");
        EXPECT_EQ(SDKUtils::getVersionCode(nullptr), "2.3.1");
    }
    // The version is the number 2 here. Unlike the app key, which accepts numbers, the version is
    // then reported as absent.
    Bundle bare = hostBundle({{"CFBundleShortVersionString", 2}});
    bare.identifier.reset();
    ScopedFact<Bundle> scoped(bare);
    EXPECT_EQ(SDKUtils::getPackageName(nullptr), std::nullopt);
    EXPECT_EQ(SDKUtils::getVersionCode(nullptr), std::nullopt);
}

TEST(SDKUtilsTest, OwnPackageChecksCompareExactly) {
    ScopedFact<Bundle> scoped(hostBundle());
    EXPECT_TRUE(SDKUtils::checkApkExist(nullptr, "com.host"));
    EXPECT_TRUE(SDKUtils::isInstallApp(nullptr, "com.host"));
    // Each name misses by one thing only: an outer blank, letter case, or having no content.
    for (const std::optional<std::string>& name :
         {std::optional<std::string>(" com.host"), std::optional<std::string>("   "), std::optional<std::string>(""),
          std::optional<std::string>("COM.HOST"), std::optional<std::string>()}) {
        EXPECT_FALSE(SDKUtils::checkApkExist(nullptr, name)) << name.value_or("<absent>");
    }

    // Splits into "com.other", blank, "com.host", empty and "com.host". The two matches are kept
    // without merging the duplicate.
    EXPECT_EQ(SDKUtils::packageProcessor(nullptr, " com.other , , com.host,,com.host"), "com.host,com.host");
    // Entries are compared whole, so a longer name that starts with the identifier doesn't count.
    EXPECT_EQ(SDKUtils::packageProcessor(nullptr, "com.other,com.hostess"), "");
    EXPECT_EQ(SDKUtils::packageProcessor(nullptr, "\tcom.host\n"), "com.host");
    EXPECT_EQ(SDKUtils::packageProcessor(nullptr, std::nullopt), "");

    Bundle anonymous = hostBundle();
    anonymous.identifier.reset();
    // Takes the place of the first fact for the rest of the test, leaving the app without an
    // identifier to compare with.
    ScopedFact<Bundle> noIdentifier(anonymous);
    EXPECT_FALSE(SDKUtils::checkApkExist(nullptr, "com.host"));
    EXPECT_EQ(SDKUtils::packageProcessor(nullptr, "com.host"), "");
}

TEST(SDKUtilsTest, FixedAndroidAnswers) {
    EXPECT_EQ(SDKUtils::getApkPackageName(nullptr, "/sdcard/app.apk"), std::nullopt);
    EXPECT_EQ(SDKUtils::getRunningActivityName(nullptr), "");
    EXPECT_TRUE(SDKUtils::isCurProcess(nullptr));
    EXPECT_EQ(SDKUtils::getLineNumber(std::runtime_error("x")), -1);
    EXPECT_EQ(SDKUtils::fun(std::runtime_error("x")), "");
    EXPECT_EQ(SDKUtils::getBytes(std::nullopt), platform::Bytes());
    // The zero byte in front shows that the data isn't cut off as a C string would be.
    EXPECT_EQ(SDKUtils::getBytes(platform::Bytes{0, 255, 7}), (platform::Bytes{0, 255, 7}));
}

TEST(SDKUtilsTest, AddressTextPutsTheLowByteFirst) {
    struct Case {
        std::int64_t ip;
        const char* text;
    };
    for (const Case& c :
         {Case{0, "0.0.0.0"}, Case{(1 << 24) + 127, "127.0.0.1"}, Case{-1, "255.255.255.255"},
          Case{0x0100A8C0, "192.168.0.1"}, Case{INT32_MIN, "0.0.0.128"}, Case{0x1'0000'0001, "1.0.0.0"}}) {
        EXPECT_EQ(SDKUtils::intIP2StringIP(c.ip), c.text) << c.ip;
    }
}

TEST(SDKUtilsTest, LooseIntegerReading) {
    struct Case {
        JsonValue value;
        std::int64_t checkInt;
        std::int64_t checkCoopId;
    };
    // The two expected columns differ only where reading fails: "0" and "-0" give 0 in both, while
    // "abc" gives 0 and 1. The largest 64-bit value still reads, and the next one up counts as a
    // failure instead of being clamped.
    const std::vector<Case> cases = {
        {" 42 ", 42, 42},
        {"\n-17\t", -17, -17},
        {"+7", 7, 7},
        {"-0", 0, 0},
        {"0", 0, 0},
        {"4 2", 0, 1},
        {"+", 0, 1},
        {"++1", 0, 1},
        {"abc", 0, 1},
        {"3.0", 0, 1},
        {"", 0, 1},
        {"   ", 0, 1},
        {"9223372036854775807", INT64_MAX, INT64_MAX},
        {"9223372036854775808", 0, 1},
        {"-9223372036854775808", INT64_MIN, INT64_MIN},
        {"١٢", 0, 1},  // digits other than ASCII
        {42, 42, 42},
        {-5, -5, -5},
        {3.0, 0, 1},  // a floating-point number describes itself with its decimal point
        {2.5, 0, 1},
        {true, 0, 1},
        {JsonValue(), 0, 1},
        {JsonArray{1}, 0, 1},
    };
    for (const Case& c : cases) {
        // The JSON text labels a failure; "?" stands in when the value can't be written.
        const std::string shown = c.value.write().value_or("?");
        EXPECT_EQ(SDKUtils::checkInt(c.value), c.checkInt) << shown;
        EXPECT_EQ(SDKUtils::checkLong(c.value), c.checkInt) << shown;
        EXPECT_EQ(SDKUtils::checkCoopId(c.value), c.checkCoopId) << shown;
    }
}

class SDKUtilsDeepLinkTest : public ::testing::Test {
protected:
    void SetUp() override { URLOpenService::shared().reset(); }
    // Draining comes before the reset so that opens still queued by this test are recorded now and
    // wiped, not counted in the next test.
    void TearDown() override {
        platform::MainLoop::shared().drain();
        URLOpenService::shared().reset();
    }
};

TEST_F(SDKUtilsDeepLinkTest, CanOpenAsksTheSystemOnlyForParsableURLs) {
    // Only this scheme gets an answer set. The web link is accepted without one, and "weixin" is
    // refused.
    URLOpenService::shared().setAnswerForScheme("tbopen", URLOpenService::Answer::opens());
    EXPECT_TRUE(SDKUtils::isCanOpenDeeplink(nullptr, "https://shop.example/item?id=1"));
    EXPECT_TRUE(SDKUtils::isCanOpenDeeplink(nullptr, "tbopen://item/1"));
    EXPECT_FALSE(SDKUtils::isCanOpenDeeplink(nullptr, "weixin://dl/business"));
    EXPECT_FALSE(SDKUtils::isCanOpenDeeplink(nullptr, "not a url"));
    EXPECT_FALSE(SDKUtils::isCanOpenDeeplink(nullptr, std::nullopt));
    const auto requests = URLOpenService::shared().requests();
    // Five questions lead to three requests. A refused link is still recorded, since the service
    // itself had to say no.
    ASSERT_EQ(requests.size(), 3u) << "unparsable and absent texts never reach the system";
    EXPECT_EQ(requests[2].url, "weixin://dl/business");
}

TEST_F(SDKUtilsDeepLinkTest, OpenReturnsAtOnceWhateverTheOutcome) {
    // True even for a scheme that the service reports it can't open, because the result says only
    // that the open was handed over.
    EXPECT_TRUE(SDKUtils::openDeepLink(nullptr, "weixin://dl/business"));
    EXPECT_TRUE(SDKUtils::openDeepLink(nullptr, "https://a.example", JsonObject{{"k", "v"}}));
    EXPECT_FALSE(SDKUtils::openDeepLink(nullptr, "not a url"));
    EXPECT_FALSE(SDKUtils::openDeepLink(nullptr, std::nullopt, std::nullopt));
    // These are turned down before anything is queued. The mixed-case entry shows that the scheme
    // is matched without regard to case.
    for (const char* refused :
         {"javascript:alert(1)", "JavaScript:alert(1)", "data:text/html,x", "file:///etc/passwd", "about:blank",
          "blob:https://a.example/1", "vbscript:x", "tel:10086", "mailto:a@b.example", "/relative/only"}) {
        EXPECT_FALSE(SDKUtils::openDeepLink(nullptr, refused)) << refused;
    }
    platform::MainLoop::shared().drain();
    const auto requests = URLOpenService::shared().requests();
    // Only the two accepted links arrive; the refused, unparsable and absent ones leave no trace.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0], (URLOpenService::Request{URLOpenService::RequestKind::open, "weixin://dl/business"}));
    EXPECT_EQ(requests[1], (URLOpenService::Request{URLOpenService::RequestKind::open, "https://a.example"}));
}

TEST_F(SDKUtilsDeepLinkTest, BackgroundCallsHopToTheMainThread) {
    std::atomic<bool> done = false;
    // Plain variables are enough for the results, as they are read only after the worker is
    // joined.
    bool canOpen = false;
    bool opened = false;
    std::thread worker([&] {
        canOpen = SDKUtils::isCanOpenDeeplink(nullptr, "https://a.example");
        opened = SDKUtils::openDeepLink(nullptr, "https://b.example");
        done = true;
    });
    // The main loop has to run here: the worker's first call waits for the main thread, so joining
    // straight away would leave both waiting for ever.
    EXPECT_TRUE(platform::MainLoop::shared().runUntil([&] { return done.load(); }));
    worker.join();
    EXPECT_TRUE(canOpen);
    EXPECT_TRUE(opened);
    // The worker can finish while its open is still queued, so the queue is emptied before the
    // requests are counted.
    platform::MainLoop::shared().drain();
    const auto requests = URLOpenService::shared().requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].kind, URLOpenService::RequestKind::open);
}

}  // namespace
}  // namespace qor
