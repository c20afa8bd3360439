/*
 * Drives the ad request service against an embedded HTTP server and checks what goes out on the
 * wire, what comes back to the caller, and what is logged, traced and recorded on the way. The
 * fixture owns the server, a session, a recording client and a mutable configuration. Services
 * built from it read that configuration through a callback, so a test can change it between loads.
 * Loads run either blocking on a background task or through the started form with a completion,
 * while the test thread turns the main loop. Fakes stand in for the second-generation route and
 * the display-style resolver where a test needs to script or count those calls. The tracker,
 * recorder and logger are shared by the whole process, so tests find their own entries by trace id
 * or by comparing counts before and after.
 */
#include "qor/core/DefaultAdRequestService.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <vector>
#include <thread>
#include <functional>
#include <chrono>

#include "qor/base/QORConfiguration.h"
#include "qor/diagnostics/QORAdEventRecorder.h"
#include "qor/diagnostics/QORAdTracker.h"
#include "qor/diagnostics/QORLogger.h"
#include "qor/network/DefaultDeviceInfoProvider.h"
#include "qor/network/DefaultGeoInfoProvider.h"
#include "qor/network/DefaultNetworkInfoProvider.h"
#include "qor/network/DefaultPrivacyPermissionProvider.h"
#include "qor/network/GzipCodec.h"
#include "qor/network/URLSessionHTTPClient.h"
#include "qor/platform/device/OperatingSystem.h"
#include "qor/platform/http/HttpSession.h"
#include "qor/platform/json/JsonValue.h"
#include "qor/platform/runtime/MainLoop.h"
#include "qor/platform/runtime/Task.h"
#include "qor/platform/runtime/TaskContext.h"
#include "qor/platform/text/Text.h"
#include "qor/platform/text/Uuid.h"
#include "testing/AdRequestFixtures.h"
#include "testing/EmbeddedAdService.h"
#include "testing/LogCapture.h"
#include "testing/RecordingHTTPClient.h"
#include "testing/StrategyFixtures.h"

namespace qor {
namespace {

using platform::JsonObject;
using platform::JsonValue;
using testkit::EmbeddedAdService;
using Fixture = EmbeddedAdService::Fixture;
using Encoding = EmbeddedAdService::Encoding;

class FakeSdkV2Route final : public SDKV2AdRoute {
public:
    // Reported when a service is built without a generation of its own. The value 7 differs from
    // the 3 a test passes explicitly, so the refresh log shows which of the two was used.
    std::uint64_t runtimeGeneration = 7;
    // Handed back for whatever request is asked about. Tests set its display style and its timeout
    // in milliseconds to see both reach the load.
    ResolvedPlacement placement;
    std::optional<QORError> refreshError;
    // What decoding yields whatever the server sent. Left unset, decoding succeeds with a
    // default-constructed response.
    std::optional<AdResponse> response;
    // One entry per refresh in call order: the generation passed and whether the refresh was
    // forced. It has no lock, so read it only once the load has finished.
    std::vector<std::pair<std::uint64_t, bool>> refreshes;
    // Lets a test prove that a service given its own generation never asks the route for one.
    std::atomic<int> generationReads{0};

    std::uint64_t currentRuntimeGeneration() override {
        ++generationReads;
        return runtimeGeneration;
    }
    // The call is recorded before the scripted error is returned, so a test can still see which
    // generation a failed refresh was made with.
    Result<void> refreshConfig(const QORConfiguration&, const std::shared_ptr<HTTPClient>&, std::uint64_t generation,
                               bool force) override {
        refreshes.emplace_back(generation, force);
        if (refreshError) return std::unexpected(*refreshError);
        return {};
    }
    Result<ResolvedPlacement> resolvePlacementPolicy(const AdLoadRequest&) override { return placement; }
    // Uses the characters of the request id as the body. That gives a body tied to the request
    // without protobuf, and the test's server route answers without looking at it.
    Result<platform::Bytes> encodeAdsRequest(const AdRequest& request, const AdLoadRequest&, const QORConfiguration&,
                                             const QORRequestContext&,
                                             const std::optional<ResolvedPlacement>&) override {
        return platform::Bytes(request.id.begin(), request.id.end());
    }
    Result<AdResponse> decodeAdsResponse(const platform::Bytes&, const std::string&) override {
        return response.value_or(AdResponse{});
    }
};

// Resolver with one scripted answer and a call counter. The counter is raised before the answer is
// returned, so a failing resolution counts as a call too.
class FakeDisplayStyleResolver final : public DisplayStyleResolver {
public:
    // Either a style or an error. A test may replace it after the service is built, because the
    // service and the test share the same resolver object.
    Result<QORSDKDisplayStyle> answer = QORSDKDisplayStyle::doubleImage;
    std::atomic<int> calls{0};

    Result<QORSDKDisplayStyle> resolveDisplayStyle(const AdLoadRequest&, const QORConfiguration&, const ConfigProvider&,
                                                   const std::shared_ptr<HTTPClient>&) override {
        ++calls;
        return answer;
    }
};

// Common ground for the tests that run whole loads. A test usually scripts an answer, adjusts
// config, runs a load, then reads adService for what arrived and client for what was sent.
class DefaultAdRequestServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The server has to be up before its base URL goes into the configuration, and a fatal
        // assertion here keeps the test body from running without it.
        ASSERT_TRUE(adService.start());
        // A strategy without placements or a style: eligible loads keep the default style unless a test serves one.
        adService.setStrategyAnswer({.status = 200, .body = R"({"code":0,"msg":"ok"})"});
        config = testkit::configurationFor(adService.baseUrl());
        // Both are process-wide singletons. They are switched on for each test and off again in
        // TearDown, so later tests in the same process do not inherit tracing from this one.
        QORAdTracker::shared().configure(true);
        QORAdEventRecorder::shared().configure(true);
    }

    void TearDown() override {
        QORAdTracker::shared().configure(false);
        QORAdEventRecorder::shared().configure(false);
    }

    // Builds a service around real device, network and geo providers. A null transport means the
    // fixture's recording client, and an absent generation leaves the second-generation route to
    // be asked for its current one. The service holds a callback that points into this fixture, so
    // it must not run a load after the fixture is gone.
    std::shared_ptr<DefaultAdRequestService> makeService(DefaultAdRequestService::Collaborators collaborators = {},
                                                         std::optional<std::uint64_t> generation = std::nullopt,
                                                         std::shared_ptr<HTTPClient> transport = nullptr) {
        return std::make_shared<DefaultAdRequestService>(
            [this] {
                // Loads call this from their own threads. The configuration is copied while the
                // lock is held, so a load works on one consistent set of values even if the test
                // changes config for the next one.
                std::lock_guard lock(configMutex);
                return config;
            },
            std::make_shared<DefaultDeviceInfoProvider>(), std::make_shared<DefaultNetworkInfoProvider>(),
            std::make_shared<DefaultGeoInfoProvider>(std::make_shared<DefaultPrivacyPermissionProvider>()),
            transport ? std::move(transport) : client, generation, std::move(collaborators));
    }

    // Runs the blocking load on a background task while the test thread turns the main loop for up
    // to 30 seconds. The task's lambda refers to this call's arguments, which is fine only because
    // the function waits for the task before it returns.
    Result<AdResponse> load(AdRequestService& service, const AdLoadRequest& request,
                            std::optional<QORRequestContext> context = std::nullopt,
                            std::optional<double> timeout = std::nullopt) {
        auto task = platform::Task<Result<AdResponse>>::run([&] { return service.loadAd(request, context, timeout); });
        EXPECT_TRUE(platform::MainLoop::shared().runUntil([&] { return task.isFinished(); }, 30));
        return task.value();
    }

    // The load through startLoadAd, under a task context of the test's: waited for on the main loop.
    Result<AdResponse> startedLoad(AdRequestService& service, const AdLoadRequest& request,
                                   const std::shared_ptr<platform::TaskContext>& task = platform::TaskContext::make(),
                                   std::optional<QORRequestContext> context = std::nullopt) {
        // The completion may run on another thread, so the outcome list and the flag are read and
        // written under this mutex.
        std::mutex mutex;
        // A list rather than a single slot, so that a completion called twice shows up as two
        // entries instead of overwriting the first.
        std::vector<Result<AdResponse>> outcomes;
        bool underTask = true;
        service.startLoadAd(request, context, std::nullopt, task, [&](Result<AdResponse> outcome) {
            std::lock_guard lock(mutex);
            // Combined with the earlier value, so one completion under the wrong task context
            // leaves the flag false for good.
            underTask = underTask && platform::TaskContext::current() == task;
            outcomes.push_back(std::move(outcome));
        });
        // Takes the lock for each look, because the main loop polls this while a completion may be
        // appending.
        const auto count = [&] {
            std::lock_guard lock(mutex);
            return outcomes.size();
        };
        EXPECT_TRUE(platform::MainLoop::shared().runUntil([&] { return count() > 0; }, 30));
        // The condition is never true, so this simply keeps the loop turning for another 20 ms. A
        // second completion arriving late gets a chance to be counted by the check below.
        platform::MainLoop::shared().runUntil([] { return false; }, 0.02);
        std::lock_guard lock(mutex);
        EXPECT_EQ(outcomes.size(), 1u) << "one completion";
        EXPECT_TRUE(underTask) << "the completion runs under the load's task";
        // After a timeout there is nothing to take from the front. Returning an error lets the
        // calling test fail normally instead of reading an empty vector.
        if (outcomes.empty()) return std::unexpected(QORError(QORErrorCode::unknown, QORErrorContext{}));
        return std::move(outcomes.front());
    }

    // Makes a new service for each call, so two calls share no state inside a service. The
    // server's and the client's records do carry on, so the second load of a test is found at
    // index 1.
    Result<AdResponse> load(const AdLoadRequest& request = testkit::nativeLoadRequest()) {
        auto service = makeService();
        return load(*service, request);
    }

    // Gives the JSON of the ad request at that position in arrival order. A missing or unreadable
    // request fails the test but still returns a default value, so the caller's next lookup does
    // not run past the end of the list.
    JsonValue posted(std::size_t index = 0) {
        const auto requests = adService.adRequests();
        EXPECT_GT(requests.size(), index);
        if (requests.size() <= index) return {};
        auto parsed = JsonValue::parse(requests[index].json);
        EXPECT_TRUE(parsed.has_value()) << requests[index].json;
        return parsed.value_or(JsonValue());
    }

    // Replaces the generated trace id with a known one, which is how a test later finds its own
    // load through traceEvents.
    static QORRequestContext context(const std::string& traceId) {
        QORRequestContext context = QORRequestContext::make(QORErrorModule::ad, "loadAd");
        context.traceId = traceId;
        return context;
    }

    // Gathers the events of one stage for one trace id. Filtering by id is needed because the
    // tracker is shared, and a list is returned so that tests can assert exactly one event rather
    // than at least one.
    static std::vector<QORAdTraceEvent> traceEvents(const std::string& traceId, QORAdTraceStage stage) {
        std::vector<QORAdTraceEvent> events;
        for (const auto& trace : QORAdTracker::shared().snapshot(200).recentTraces) {
            if (trace.traceId != traceId) continue;
            for (const auto& event : trace.events) {
                if (event.stage == stage) events.push_back(event);
            }
        }
        return events;
    }

    // Declaration order matters for these members, since they are destroyed in reverse: the client
    // goes before the session it was built on, the session before the server it talks to, and the
    // log capture last.
    testkit::LogCapture logs;
    EmbeddedAdService adService;
    platform::HttpSession session;
    // Strategy fetches (an eligible JSON load makes one first) pass through; the embedded service counts those.
    std::shared_ptr<testkit::RecordingHTTPClient> client =
        std::make_shared<testkit::RecordingHTTPClient>(session, [](const URLRequest& request) {
            // A match means the request is passed on without being recorded. That is why
            // client->requests() and client->timeouts() in the tests speak of ad requests alone,
            // even for loads that fetched a strategy first.
            return request.url.find(EmbeddedAdService::kStrategyPath) != std::string::npos;
        });
    // Guards config against the provider callback in makeService. Release it before starting a
    // load: the load takes it to read the configuration and would wait forever on a lock held by
    // the test that is waiting for the load.
    std::mutex configMutex;
    QORConfiguration config;
};

// ---- the posted request -----------------------------------------------------------------------------------

TEST_F(DefaultAdRequestServiceTest, PostsTheGzippedAdRequestWithExactHeaders) {
    const auto result = load();
    ASSERT_TRUE(result.has_value()) << result.error().description();

    // The same request is checked from both ends. The server's record shows what it understood
    // after unpacking, and the client's record below shows the raw bytes and the exact header set.
    const auto records = adService.adRequests();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_TRUE(records[0].bodyWasGzip);
    EXPECT_EQ(records[0].contentType, "application/octet-stream");
    EXPECT_EQ(records[0].contentEncoding, "gzip");

    const auto sent = client->requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].method, "POST");
    EXPECT_EQ(sent[0].url, adService.baseUrl() + "/get/gzip/ads");
    // Two separate bounds are involved. The request itself keeps 60 seconds, while the configured
    // 3.0 is handed to the client alongside it and is checked at the end of this test.
    EXPECT_EQ(sent[0].timeoutSeconds, 60.0);
    EXPECT_EQ(sent[0].headers,
              (platform::HttpHeaders{{"Content-Encoding", "gzip"}, {"Content-Type", "application/octet-stream"}}));
    ASSERT_GE(sent[0].body.size(), 2u);
    // 0x1f 0x8b are the two bytes every gzip stream starts with, so the body really is compressed
    // and not merely labelled so.
    EXPECT_EQ(sent[0].body[0], 0x1f);
    EXPECT_EQ(sent[0].body[1], 0x8b);
    EXPECT_EQ(client->timeouts(), std::vector<double>{3.0});
}

TEST_F(DefaultAdRequestServiceTest, TheBodyCarriesTheRequestAppImpressionAndConsentFilteredDevice) {
    ASSERT_TRUE(load().has_value());
    const JsonValue body = posted();

    // Compares the keys in the order they are written, so a moved field fails as well as a missing
    // or extra one. No bidfloor key appears because the request sets no floor.
    EXPECT_EQ(body.ifObject()->keys(),
              (std::vector<std::string>{"id", "version", "device", "network", "geo", "app", "imp", "user"}));
    EXPECT_TRUE(platform::Uuid::parse(*body["id"].asString()).has_value());
    // Parsing alone would accept upper case, so this separately requires the id to be in lower
    // case.
    EXPECT_EQ(*body["id"].asString(), platform::text::lowercased(*body["id"].asString()));
    EXPECT_EQ(body["version"], JsonValue("2.1.1"));
    EXPECT_FALSE(body.contains("bidfloor"));
    EXPECT_EQ(body["user"], JsonValue(JsonObject{{"id", ""}}));
    EXPECT_EQ(body["app"], JsonValue(JsonObject{{"id", "app-demo-1"},
                                                {"name", "QOR Demo"},
                                                {"bundle", "com.example.qordemo"},
                                                {"ver", "1.4.0"},
                                                {"packages", "com.example.qordemo"}}));
    EXPECT_EQ(body["imp"], JsonValue(JsonObject{{"id", "3f1c0c8e-5a8b-4c1e-9b8f-0d2f5c7a9e11"},
                                                {"type", 1},
                                                {"tagid", "tag-1"},
                                                {"dplink", 1},
                                                {"sp", "com.example.alpha,com.example.beta"},
                                                {"natives", JsonObject{{"w", 1080}, {"h", 607}, {"iamount", 1}}}}));
    EXPECT_EQ(body["network"]["ip"], JsonValue("203.0.113.7"));
    EXPECT_EQ(body["geo"]["lat"], JsonValue(0));

    const JsonValue& device = body["device"];
    EXPECT_EQ(device["idfa"], JsonValue(testkit::sampleMediaData().idfa));
    // The one hash from the sample data is posted under two keys, idfa_md5 and idfa_hash. The
    // algorithm name goes with the second, newer-style set of hash keys.
    EXPECT_EQ(device["idfa_md5"], JsonValue(testkit::sampleMediaData().idfaHash));
    EXPECT_EQ(device["idfa_hash"], JsonValue(testkit::sampleMediaData().idfaHash));
    EXPECT_EQ(device["oaid_hash"], JsonValue(testkit::sampleMediaData().oaidHash));
    EXPECT_EQ(device["hash_algorithm"], JsonValue("MD5"));
    // Optional values that are not there are left out entirely, unlike fields such as mac, which
    // are posted as empty strings.
    EXPECT_FALSE(device.contains("caid_hash"));
    EXPECT_FALSE(device.contains("iccid"));
    EXPECT_EQ(device["runtime_signals"], JsonValue(JsonObject{{"boot", "1700000000"}}));
    EXPECT_EQ(device["cpuNum"], JsonValue("6"));
    EXPECT_EQ(device["ost"], JsonValue(3));
    // The posted device must also read back through the type's own parser, so writer and reader
    // agree on keys and value types.
    ASSERT_TRUE(DeviceInfo::fromJson(device).has_value());
}

// Without consent the fields are withheld in two different ways. Long-standing keys stay in the
// body with an empty string, while the hash keys and runtime signals disappear altogether. Both
// forms are checked, since a receiver may tell an empty value from an absent key.
TEST_F(DefaultAdRequestServiceTest, AContextualConsentSendsNoIdentifiersPackagesOrHashes) {
    config = testkit::configurationFor(adService.baseUrl(), testkit::contextualConsent());
    ASSERT_TRUE(load().has_value());
    const JsonValue body = posted();
    const JsonValue& device = body["device"];
    for (const char* key : {"idfa", "idfa_md5", "idfv", "caid", "oaid", "model", "user_agent"}) {
        EXPECT_EQ(device[key], JsonValue("")) << key;
    }
    for (const char* key : {"idfa_hash", "oaid_hash", "hash_algorithm", "runtime_signals"}) {
        EXPECT_FALSE(device.contains(key)) << key;
    }
    // The installed-package list and the IP address sit outside the device object, so they need
    // their own checks.
    EXPECT_EQ(body["imp"]["sp"], JsonValue(""));
    EXPECT_EQ(body["network"]["ip"], JsonValue(""));
}

// A tag made only of white space counts as no tag, and the placement id ms-native-1 is posted in
// its place. A tag with text is trimmed, so "  tag-2 " goes out as "tag-2".
TEST_F(DefaultAdRequestServiceTest, FloorBlankTagAndStyleImageCount) {
    AdLoadRequest request = testkit::nativeLoadRequest();
    request.bidfloor = 150;
    request.tagId = " \n ";
    // With SDK styles not allowed, no strategy is consulted and the style named by the request
    // itself sets the image count: doubleImage gives iamount 2.
    request.allowsSDKDisplayStyle = false;
    request.displayStyle = QORSDKDisplayStyle::doubleImage;
    adService.setAdAnswer(EmbeddedAdService::answer(Fixture::fill));

    ASSERT_TRUE(load(request).has_value());
    const JsonValue body = posted();
    EXPECT_EQ(body["bidfloor"], JsonValue(150));
    EXPECT_EQ(body["imp"]["tagid"], JsonValue("ms-native-1"));
    EXPECT_EQ(body["imp"]["natives"]["iamount"], JsonValue(2));

    request.tagId = "  tag-2 ";
    ASSERT_TRUE(load(request).has_value());
    // Index 1 because the server's list still holds the first load of this test, although each
    // load had a service of its own.
    EXPECT_EQ(posted(1)["imp"]["tagid"], JsonValue("tag-2"));
}

// The posted bytes of the shared request fixtures, request id aside (it is random). Any change to how the request
// records are written shows here first.
const std::string kFullConsentBody =
    R"j({"id":"00000000-0000-0000-0000-000000000000","version":"2.1.1","device":{"mac":"","mac_md5":"",")j"
    R"j(android_id":"","androidId_md5":"","oaid":"oaid-value-1","oaid_md5":"0f6b8c6a6a1b0e5b0bbd3f1ab0c1)j"
    R"j(e6d2","imsi":"","idfa":"6D92078A-8246-4BA4-AE5B-76104861E7DC","idfa_md5":"3b5d3c7d207e37dceeedd3)j"
    R"j(01e35e2e58","openudid":"","idfv":"599F9C00-92DC-4B5C-9464-7971F01F8370","imei":"","imei_md5":"",)j"
    R"j("caid":"caid-value-1","caidVersion":"20230330","aaid":"","screenOrientation":1,"screenDensity":3)j"
    R"j(,"screenHeight":2532,"screenWidth":1170,"appstoreVersion":"1.4.0","ost":3,"osv":"Version 17.4.1","device)j"
    R"j(_type":1,"user_agent":"Mozilla\/5.0 (iPhone; CPU iPhone OS 17_2 like Mac OS X)","ppi":3,"make":")j"
    R"j(Apple","model":"iPhone15,2","brand":"Apple","startup_time":"","mb_time":"","mem_total":600000000)j"
    R"j(0,"disk_total":128000000000,"country_code":"CN","local_tz_name":"Asia\/Shanghai","language":"zh-)j"
    R"j(Hans-CN","phone_name":"","cpuNum":"6","paid":"","oaid_hash":"0f6b8c6a6a1b0e5b0bbd3f1ab0c1e6d2",")j"
    R"j(idfa_hash":"3b5d3c7d207e37dceeedd301e35e2e58","hash_algorithm":"MD5","runtime_signals":{"boot":")j"
    R"j(1700000000"}},"network":{"connection_type":1,"ip":"203.0.113.7","ipv6":"","carrier":0},"geo":{"l)j"
    R"j(at":0,"lon":0,"type":0,"country":"","region":"","city":""},"app":{"id":"app-demo-1","name":"QOR )j"
    R"j(Demo","bundle":"com.example.qordemo","ver":"1.4.0","packages":"com.example.qordemo"},"imp":{"id")j"
    R"j(:"3f1c0c8e-5a8b-4c1e-9b8f-0d2f5c7a9e11","type":1,"tagid":"tag-1","dplink":1,"sp":"com.example.al)j"
    R"j(pha,com.example.beta","natives":{"w":1080,"h":607,"iamount":1}},"user":{"id":""}})j";
// The same fixtures without consent. Identifier and model fields stay as empty strings, memory and
// disk totals become 0, and the hash fields and runtime signals are gone, while screen size and
// app details remain. The custom raw-string delimiter matters for the body above, whose user agent
// ends in a parenthesis followed by a quote and would close a plain raw string early.
const std::string kContextualConsentBody =
    R"j({"id":"00000000-0000-0000-0000-000000000000","version":"2.1.1","device":{"mac":"","mac_md5":"",")j"
    R"j(android_id":"","androidId_md5":"","oaid":"","oaid_md5":"","imsi":"","idfa":"","idfa_md5":"","ope)j"
    R"j(nudid":"","idfv":"","imei":"","imei_md5":"","caid":"","caidVersion":"","aaid":"","screenOrientat)j"
    R"j(ion":1,"screenDensity":3,"screenHeight":2532,"screenWidth":1170,"appstoreVersion":"1.4.0","ost":)j"
    R"j(3,"osv":"Version 17.4.1","device_type":1,"user_agent":"","ppi":3,"make":"","model":"","brand":"","startu)j"
    R"j(p_time":"","mb_time":"","mem_total":0,"disk_total":0,"country_code":"","local_tz_name":"","langu)j"
    R"j(age":"","phone_name":"","cpuNum":"","paid":""},"network":{"connection_type":1,"ip":"","ipv6":"",)j"
    R"j("carrier":0},"geo":{"lat":0,"lon":0,"type":0,"country":"","region":"","city":""},"app":{"id":"ap)j"
    R"j(p-demo-1","name":"QOR Demo","bundle":"com.example.qordemo","ver":"1.4.0","packages":"com.example)j"
    R"j(.qordemo"},"imp":{"id":"3f1c0c8e-5a8b-4c1e-9b8f-0d2f5c7a9e11","type":1,"tagid":"tag-1","dplink":)j"
    R"j(1,"sp":"","natives":{"w":1080,"h":607,"iamount":1}},"user":{"id":""}})j";

// One row of the exact-bytes table. The name becomes part of the test's name, and an absent
// bidfloor means that the key must not be posted at all.
struct PostedBytesCase {
    const char* name;
    bool contextual;
    std::optional<std::int64_t> bidfloor;
    std::string json;
};

// Joins the load fixture with a parameter, so these cases get the same server, client and
// configuration as the plain tests.
class PostedBytesTest : public DefaultAdRequestServiceTest, public ::testing::WithParamInterface<PostedBytesCase> {};

TEST_P(PostedBytesTest, TheFixturesPostTheseExactBytes) {
    const PostedBytesCase& c = GetParam();
    // Pins the operating system for the length of the test. The expected bodies contain "Version
    // 17.4.1", which would otherwise depend on the machine running the tests.
    const platform::ScopedFact<platform::OperatingSystem> system(
        platform::OperatingSystem{"iOS", {17, 4, 1}, "Version 17.4.1"});
    // Replaced before the load starts, because the service reads the configuration when it loads.
    if (c.contextual) config = testkit::configurationFor(adService.baseUrl(), testkit::contextualConsent());
    AdLoadRequest request = testkit::nativeLoadRequest();
    request.bidfloor = c.bidfloor;
    ASSERT_TRUE(load(request).has_value());
    const auto records = adService.adRequests();
    ASSERT_EQ(records.size(), 1u);
    std::string json = records[0].json;
    const std::string prefix = R"({"id":")";
    // The fixed offset used next is valid only if the id is the very first field, so the start of
    // the body is checked first.
    ASSERT_TRUE(json.starts_with(prefix)) << json;
    // The random id begins right after the 7-character prefix, and a UUID in text form is 36
    // characters long. Overwriting exactly those leaves every other byte open to comparison.
    json.replace(prefix.size(), 36, "00000000-0000-0000-0000-000000000000");
    EXPECT_EQ(json, c.json);
}

// A floor goes between the impression and the user.
std::string withFloor(std::string body) {
    // The closing quote is part of the search text, so the device's "user_agent" key cannot match.
    // Searching from the end finds the top-level user object.
    const std::string user = R"(,"user")";
    // The insertion point is before the comma, giving ...},"bidfloor":150,"user":... with valid
    // separators. The floor is fixed at 150, so a case using this helper has to request 150.
    return body.insert(body.rfind(user), R"(,"bidfloor":150)");
}

// The last argument turns each row's name into the test suffix. GoogleTest accepts only letters,
// digits and underscores there, so names in this table must keep to those. The expected strings
// are defined earlier in this file and are therefore initialized before they are copied here.
INSTANTIATE_TEST_SUITE_P(Fixtures, PostedBytesTest,
                         ::testing::Values(PostedBytesCase{"fullConsent", false, std::nullopt, kFullConsentBody},
                                           PostedBytesCase{"contextualConsent", true, std::nullopt,
                                                           kContextualConsentBody},
                                           PostedBytesCase{"withFloor", false, 150, withFloor(kFullConsentBody)}),
                         [](const auto& info) { return std::string(info.param.name); });

// One service writes load after load into the same request record: each body is exactly its own load's, with
// nothing left over from a fuller one before it and an id of its own.
TEST_F(DefaultAdRequestServiceTest, LoadsThroughOneServiceEachPostExactlyTheirOwnBody) {
    const platform::ScopedFact<platform::OperatingSystem> system(
        platform::OperatingSystem{"iOS", {17, 4, 1}, "Version 17.4.1"});
    struct Step {
        bool contextual;
        std::optional<std::int64_t> bidfloor;
        std::string json;
    };
    // The order is the point. A full body with a floor comes before a lean one, and lean and full
    // then alternate, so a leftover floor, hash or identifier would show in the next comparison,
    // as would a field that stayed blank after a lean load.
    const std::vector<Step> steps = {
        {false, 150, withFloor(kFullConsentBody)},
        {true, std::nullopt, kContextualConsentBody},
        {false, std::nullopt, kFullConsentBody},
        {true, std::nullopt, kContextualConsentBody},
    };
    auto service = makeService();
    std::set<std::string> ids;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE("load " + std::to_string(i));
        {
            // Held only for the assignment. The load below reads the configuration under the same
            // mutex from another thread.
            std::lock_guard lock(configMutex);
            config = steps[i].contextual ? testkit::configurationFor(adService.baseUrl(), testkit::contextualConsent())
                                         : testkit::configurationFor(adService.baseUrl());
        }
        AdLoadRequest request = testkit::nativeLoadRequest();
        request.bidfloor = steps[i].bidfloor;
        ASSERT_TRUE(load(*service, request).has_value());
        const auto records = adService.adRequests();
        // The server keeps the earlier bodies, so load number i must be the (i+1)th record and no
        // load may have posted twice.
        ASSERT_EQ(records.size(), i + 1);
        std::string json = records[i].json;
        const std::string prefix = R"({"id":")";
        ASSERT_TRUE(json.starts_with(prefix)) << json;
        // The id is kept before it is overwritten with zeros for the byte comparison.
        ids.insert(json.substr(prefix.size(), 36));
        json.replace(prefix.size(), 36, "00000000-0000-0000-0000-000000000000");
        EXPECT_EQ(json, steps[i].json);
    }
    // A set drops duplicates, so equal sizes mean the four loads had four different ids.
    EXPECT_EQ(ids.size(), steps.size());
}

// Loads through one service at once: whichever of them writes into the service's own request record and whichever
// finds it taken, each posts its own placement and tag and none is lost.
TEST_F(DefaultAdRequestServiceTest, LoadsAtOnceThroughOneServiceEachPostTheirOwnRequest) {
    auto service = makeService();
    constexpr int kLoads = 8;
    std::vector<platform::Task<Result<AdResponse>>> tasks;
    for (int i = 0; i < kLoads; ++i) {
        AdLoadRequest request = testkit::nativeLoadRequest();
        request.tagId = "tag-at-once-" + std::to_string(i);
        request.impId = "imp-at-once-" + std::to_string(i);
        // The service and the request are captured by value, since the request variable ends with
        // each turn of the loop while its task is still running.
        tasks.push_back(platform::Task<Result<AdResponse>>::run(
            [service, request] { return service->loadAd(request, std::nullopt, std::nullopt); }));
    }
    // Waits for all of the tasks together, so the loads can really overlap. Waiting inside the
    // loop above would run them one after another.
    ASSERT_TRUE(platform::MainLoop::shared().runUntil(
        [&] { return std::ranges::all_of(tasks, [](const auto& task) { return task.isFinished(); }); }, 30));
    for (auto& task : tasks) EXPECT_TRUE(task.value().has_value());

    // A set, because the order in which simultaneous loads reach the server is not fixed. Tag and
    // impression id are stored as a pair, so a body mixing one load's tag with another's
    // impression fails even though each value was expected somewhere.
    std::set<std::pair<std::string, std::string>> posted;
    for (std::size_t i = 0; i < static_cast<std::size_t>(kLoads); ++i) {
        // The local set hides the fixture's method of the same name, hence the explicit this.
        const JsonValue body = this->posted(i);
        posted.emplace(*body["imp"]["tagid"].asString(), *body["imp"]["id"].asString());
    }
    std::set<std::pair<std::string, std::string>> expected;
    for (int i = 0; i < kLoads; ++i) {
        expected.emplace("tag-at-once-" + std::to_string(i), "imp-at-once-" + std::to_string(i));
    }
    EXPECT_EQ(posted, expected);
}

// ---- timeouts -----------------------------------------------------------------------------------------------

struct TimeoutCase {
    // The configured and caller values and the expected result are in seconds, while the
    // placement's value is in milliseconds, as it comes from the placement policy.
    double configured;
    std::optional<std::int64_t> placementMilliseconds;
    std::optional<double> caller;
    double expected;
};

// Needs no server or fixture, because the resolution is a static function of its three inputs.
class SendTimeoutTest : public ::testing::TestWithParam<TimeoutCase> {};

TEST_P(SendTimeoutTest, ResolvesCallerPlacementAndConfiguration) {
    const auto& c = GetParam();
    EXPECT_DOUBLE_EQ(DefaultAdRequestService::resolveSendTimeout(c.configured, c.placementMilliseconds, c.caller),
                     c.expected);
}

// The caller's value wins over the placement's, and the placement's over the configuration's. So
// 800 ms with a caller's 5.0 gives 5.0, and without a caller gives 0.8. The result never falls
// below 0.1: 50 ms would be 0.05 and is raised. A placement value of 0 or -5 counts as unset and
// gives way to the configured 3.0, but a caller's 0, -1 or NaN still counts as given and ends at
// the minimum instead of falling back.
INSTANTIATE_TEST_SUITE_P(
    Table, SendTimeoutTest,
    ::testing::Values(TimeoutCase{3.0, std::nullopt, 0.0, 0.1}, TimeoutCase{3.0, 800, 5.0, 5.0},
                      TimeoutCase{3.0, 800, std::nullopt, 0.8}, TimeoutCase{3.0, 50, std::nullopt, 0.1},
                      TimeoutCase{3.0, 0, std::nullopt, 3.0}, TimeoutCase{3.0, -5, std::nullopt, 3.0},
                      TimeoutCase{0.0, std::nullopt, std::nullopt, 0.1},
                      TimeoutCase{std::nan(""), std::nullopt, std::nullopt, 0.1},
                      TimeoutCase{3.0, std::nullopt, std::nan(""), 0.1}, TimeoutCase{3.0, std::nullopt, -1.0, 0.1}));

TEST_F(DefaultAdRequestServiceTest, TheResolvedTimeoutReachesTheTransport) {
    // One service serves all three loads, so the last one also shows that a changed configuration
    // takes effect without building a new service.
    auto service = makeService();
    // A real exchange bounded by 0.1 s may time out on a busy machine: what counts is the bound it was given.
    (void)load(*service, testkit::nativeLoadRequest(), std::nullopt, 0.0);
    ASSERT_TRUE(load(*service, testkit::nativeLoadRequest(), std::nullopt, 5.0).has_value());
    // The previous load has finished by now, so no load is reading the configuration while it
    // changes.
    config.requestTimeout = 0;
    (void)load(*service, testkit::nativeLoadRequest());
    // In order: the caller's 0.0 raised to the minimum, the caller's 5.0 as given, and the
    // configured 0 raised to the minimum.
    EXPECT_EQ(client->timeouts(), (std::vector<double>{0.1, 5.0, 0.1}));
}

TEST_F(DefaultAdRequestServiceTest, AServerSlowerThanTheTimeoutFailsAsRequestTimeoutOnce) {
    // The answer is held for 2 seconds against a bound of 0.2, a wide enough gap that a slow
    // machine does not change the outcome.
    adService.scriptNextAd({.status = 200, .body = EmbeddedAdService::fillResponseJson(), .delaySeconds = 2.0});
    auto service = makeService();
    const auto result = load(*service, testkit::nativeLoadRequest(), std::nullopt, 0.2);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().code, QORErrorCode::requestTimeout);
    // A single recorded request shows that a timeout is reported straight away and not retried.
    EXPECT_EQ(client->requests().size(), 1u);
}

// ---- the answer ---------------------------------------------------------------------------------------------

struct AnswerCase {
    const char* name;
    EmbeddedAdService::Answer answer;
    std::optional<QORErrorCode> error;  // nothing: a result
    // Read only for rows without an error, where it separates an answer without bids from a fill.
    bool noFill = false;
};

// Parameterized over server answers. Each row runs one complete load, so the status check,
// unpacking, decoding and format check all take part.
class AdResponseCheckTest : public DefaultAdRequestServiceTest, public ::testing::WithParamInterface<AnswerCase> {};

// Scripts a single answer, runs a default load and compares the error code or the kind of result.
// Failures must also name the ad module in their context, whichever step raised them.
TEST_P(AdResponseCheckTest, ChecksTheAnswer) {
    const auto& c = GetParam();
    adService.scriptNextAd(c.answer);
    const auto result = load();
    if (c.error) {
        ASSERT_FALSE(result.has_value()) << c.name;
        EXPECT_EQ(result.error().code, *c.error) << result.error().description();
        EXPECT_EQ(result.error().context.module, QORErrorModule::ad);
    } else {
        ASSERT_TRUE(result.has_value()) << c.name << ": " << result.error().description();
        EXPECT_EQ(result->isNoFill(), c.noFill);
        // The load is eligible for a style, but the strategy answer from SetUp names none, so the
        // default style has to come back.
        EXPECT_EQ(result->resolvedDisplayStyle, QORSDKDisplayStyle::defaultStyle);
    }
}

// Takes the answer by value and returns the changed copy, so it can wrap a temporary inside the
// table below. The header name is stored as written, which lets a row use lower case.
EmbeddedAdService::Answer withHeader(EmbeddedAdService::Answer answer, std::string name, std::string value) {
    answer.headers.emplace_back(std::move(name), std::move(value));
    return answer;
}

// The body is a good fill whatever the code, so the status alone decides the outcome of such a
// row.
EmbeddedAdService::Answer status(int code) { return {.status = code, .body = EmbeddedAdService::fillResponseJson()}; }

// Statuses 200 to 299 pass, so 204 fails for its empty body and not for its status. A gzip token
// in Content-Encoding is matched in any case and also within a list such as "GZIP, br", but x-gzip
// does not count. If the header says gzip and the body will not unpack, plain JSON is still
// accepted, and anything else is a decompression failure. A packed body without the header goes
// straight to the parser and fails there. An empty seat list is a no-fill, while a missing one is
// a format error.
INSTANTIATE_TEST_SUITE_P(
    Table, AdResponseCheckTest,
    ::testing::Values(
        AnswerCase{"fillPlain", EmbeddedAdService::answer(Fixture::fill), std::nullopt},
        AnswerCase{"fillGzip", EmbeddedAdService::answer(Fixture::fill, Encoding::gzip), std::nullopt},
        AnswerCase{"status200", status(200), std::nullopt}, AnswerCase{"status299", status(299), std::nullopt},
        AnswerCase{"status204", {.status = 204}, QORErrorCode::emptyResponseData},
        AnswerCase{"status300", status(300), QORErrorCode::invalidHTTPStatus},
        AnswerCase{"serverError", EmbeddedAdService::answer(Fixture::serverError), QORErrorCode::invalidHTTPStatus},
        AnswerCase{"badRequest", EmbeddedAdService::answer(Fixture::badRequest), QORErrorCode::invalidHTTPStatus},
        AnswerCase{"emptyBody", EmbeddedAdService::answer(Fixture::emptyBody), QORErrorCode::emptyResponseData},
        AnswerCase{"upperGzipWithBr",
                   withHeader({.status = 200, .body = EmbeddedAdService::gzip(EmbeddedAdService::fillResponseJson())},
                              "content-encoding", "GZIP, br"),
                   std::nullopt},
        AnswerCase{"xGzipIsNotInflated",
                   withHeader({.status = 200, .body = EmbeddedAdService::gzip(EmbeddedAdService::fillResponseJson())},
                              "Content-Encoding", "x-gzip"),
                   QORErrorCode::jsonDecodingFailed},
        AnswerCase{
            "xGzipPlainBody",
            withHeader({.status = 200, .body = EmbeddedAdService::fillResponseJson()}, "Content-Encoding", "x-gzip"),
            std::nullopt},
        AnswerCase{"gzipBodyWithoutHeader",
                   {.status = 200, .body = EmbeddedAdService::gzip(EmbeddedAdService::fillResponseJson())},
                   QORErrorCode::jsonDecodingFailed},
        AnswerCase{"gzipHeaderPlainJson", EmbeddedAdService::answer(Fixture::plainBodyGzipHeader), std::nullopt},
        AnswerCase{"gzipHeaderNotJson", EmbeddedAdService::answer(Fixture::notJsonGzipHeader),
                   QORErrorCode::gzipDecompressionFailed},
        AnswerCase{"truncatedGzip", EmbeddedAdService::answer(Fixture::truncatedGzip),
                   QORErrorCode::gzipDecompressionFailed},
        AnswerCase{"malformedJson", EmbeddedAdService::answer(Fixture::malformedJson),
                   QORErrorCode::jsonDecodingFailed},
        AnswerCase{"wrongType", EmbeddedAdService::answer(Fixture::wrongType), QORErrorCode::jsonDecodingFailed},
        AnswerCase{"noFill", EmbeddedAdService::answer(Fixture::noFill, Encoding::gzip), std::nullopt, true},
        AnswerCase{"emptySeatList", EmbeddedAdService::answer(Fixture::emptySeatList), std::nullopt, true},
        AnswerCase{"missingSeatbid", EmbeddedAdService::answer(Fixture::missingSeatbid),
                   QORErrorCode::invalidResponseFormat},
        AnswerCase{"videoFill", EmbeddedAdService::answer(Fixture::videoFill), std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// The server's body text becomes the debug description, kept apart from the fixed message meant
// for users.
TEST_F(DefaultAdRequestServiceTest, StatusErrorsCarryTheStatusAndTheBodyText) {
    adService.scriptNextAd(EmbeddedAdService::answer(Fixture::serverError));
    const auto text = load();
    ASSERT_FALSE(text.has_value());
    EXPECT_EQ(text.error().context.statusCode, 500);
    EXPECT_EQ(text.error().debugDescription, "internal error");
    EXPECT_EQ(text.error().userDescription, "服务响应状态异常");
    EXPECT_EQ(text.error().errorDomain, QORErrorDomain::request);

    // These bytes are not valid UTF-8, so they cannot be shown as text and the debug description
    // falls back to a fixed phrase.
    adService.scriptNextAd({.status = 502, .body = std::string("\xff\xfe\x01", 3), .contentType = "text/plain"});
    const auto binary = load();
    ASSERT_FALSE(binary.has_value());
    EXPECT_EQ(binary.error().debugDescription, "http status error");

    // A large error page: its first KiB, marked, in the error and in the log line alike.
    const std::string page = "<html>" + std::string(60'000, 'z') + "</html>";
    adService.scriptNextAd({.status = 503, .body = page, .contentType = "text/html"});
    const auto large = load();
    ASSERT_FALSE(large.has_value());
    // The page is 6 + 60000 + 7 = 60013 bytes. The first 1024 are kept, followed by an ellipsis
    // and the full size, so a reader can tell that the text was cut.
    EXPECT_EQ(large.error().debugDescription, page.substr(0, 1024) + "\u2026 (truncated, 60013 bytes)");
    EXPECT_TRUE(logs.anyLineContains("(truncated, 60013 bytes)"));
    // The closing tag is at the very end of the page, so finding it in the log would mean that the
    // whole page had been written there.
    EXPECT_FALSE(logs.anyLineContains("</html>"));
}

TEST_F(DefaultAdRequestServiceTest, NoFillAndPlainBodyWarningsAreLoggedWithoutVerboseMode) {
    // Scripted answers are used up in order: the first load gets the no-fill, the second the plain
    // body with a gzip header.
    adService.scriptNextAd(EmbeddedAdService::answer(Fixture::noFill));
    adService.scriptNextAd(EmbeddedAdService::answer(Fixture::plainBodyGzipHeader));
    auto service = makeService();
    const auto noFill = load(*service, testkit::nativeLoadRequest());
    ASSERT_TRUE(noFill.has_value());
    EXPECT_EQ(noFill->nbr, 3);
    ASSERT_TRUE(load(*service, testkit::nativeLoadRequest()).has_value());

    const auto messages = logs.messages();
    // Compares whole messages, so a change in the wording or in the fields of this line fails
    // here.
    EXPECT_NE(std::find(messages.begin(), messages.end(), "result=no_fill nbr=3 seatbid=0"), messages.end());
    EXPECT_NE(std::find(messages.begin(), messages.end(), "response header=gzip but payload already decoded json"),
              messages.end());
    // These two lines belong to verbose network logging, where another test expects them. Here
    // they must be absent although the warnings above are present.
    EXPECT_FALSE(logs.anyLineContains("response gzip="));
    EXPECT_FALSE(logs.anyLineContains("response.body.json="));
}

// A style can need more material than a bid brings. The resolver asks for doubleImage, so a fill
// with one image is refused with the operation displayStyleMaterial, while the server's normal
// fill passes and keeps the style.
TEST_F(DefaultAdRequestServiceTest, TheDisplayStyleMaterialCheckRefusesBidsThatCannotFillTheStyle) {
    FakeDisplayStyleResolver* resolver = nullptr;
    auto resolverOwner = std::make_shared<FakeDisplayStyleResolver>();
    // A plain view of the resolver for reading its counter. The shared pointers held by this test
    // and the service keep the object alive.
    resolver = resolverOwner.get();
    auto service = makeService({.displayStyleResolver = resolverOwner});

    adService.scriptNextAd(EmbeddedAdService::answer(Fixture::singleImageFill));
    const auto refused = load(*service, testkit::nativeLoadRequest());
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().code, QORErrorCode::invalidResponseFormat);
    EXPECT_EQ(refused.error().context.operation, "displayStyleMaterial");
    // The request had already asked for two images, so the refusal concerns what the server
    // answered and not what it was asked for.
    EXPECT_EQ(posted(0)["imp"]["natives"]["iamount"], JsonValue(2));

    const auto filled = load(*service, testkit::nativeLoadRequest());
    ASSERT_TRUE(filled.has_value()) << filled.error().description();
    EXPECT_EQ(filled->resolvedDisplayStyle, QORSDKDisplayStyle::doubleImage);
    // One call per load: a resolved style is not kept for the next load.
    EXPECT_EQ(resolver->calls.load(), 2);
}

// ---- routes and display styles -----------------------------------------------------------------------------

TEST_F(DefaultAdRequestServiceTest, OnlyEligibleJsonRequestsConsultTheDisplayStyleResolver) {
    auto resolverOwner = std::make_shared<FakeDisplayStyleResolver>();
    auto service = makeService({.displayStyleResolver = resolverOwner});

    // Two kinds of request that skip style resolution: ad type 3 rendered app-native, and ad type
    // 5. Both still load normally.
    AdLoadRequest bannerAppNative = testkit::nativeLoadRequest();
    bannerAppNative.adType = 3;
    bannerAppNative.renderMode = QORAdRenderMode::appNative;
    AdLoadRequest interstitial = testkit::nativeLoadRequest();
    interstitial.adType = 5;
    ASSERT_TRUE(load(*service, bannerAppNative).has_value());
    ASSERT_TRUE(load(*service, interstitial).has_value());
    EXPECT_EQ(resolverOwner->calls.load(), 0);

    // Swapped in after two loads through the same service. The next request is eligible, so its
    // load meets this error.
    resolverOwner->answer = std::unexpected(QORError(QORErrorCode::strategyFetchFailed, QORErrorContext{}));
    const auto failed = load(*service, testkit::nativeLoadRequest());
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().code, QORErrorCode::strategyFetchFailed);
    EXPECT_EQ(resolverOwner->calls.load(), 1);
    // Still the two requests from the ineligible loads. A failed style resolution ends the load
    // before its ad request is sent.
    EXPECT_EQ(adService.adRequests().size(), 2u);
}

TEST_F(DefaultAdRequestServiceTest, AnEligibleJsonRequestTakesItsPlacementsStyleFromAFreshStrategyFetch) {
    // Replaces the strategy answer from SetUp, which has no placements, with one that lists
    // several, among them the one the sample request asks for.
    adService.setStrategyAnswer(testkit::StrategyFixtures::answer(testkit::StrategyFixtures::Fixture::multiPlacement));
    const auto result = load();
    ASSERT_TRUE(result.has_value()) << result.error().description();
    EXPECT_EQ(result->resolvedDisplayStyle, QORSDKDisplayStyle::doubleImage);
    // The fetched style has already shaped the request: doubleImage asks for two images.
    EXPECT_EQ(posted()["imp"]["natives"]["iamount"], JsonValue(2));

    // One fetch, before the ad request, for this placement with the configuration's token.
    const auto received = adService.server().received();
    // The server's own log is used because the recording client leaves strategy fetches out. Its
    // order also proves that the fetch came first.
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0].path, EmbeddedAdService::kStrategyPath);
    // A substring check on the raw target fixes the order of these parameters and leaves room for
    // others around them.
    EXPECT_NE(received[0].target.find("token=token-demo&mediaSiteId=ms-native-1&appId=app-demo-1"), std::string::npos)
        << received[0].target;
    EXPECT_EQ(received[1].path, EmbeddedAdService::kAdPath);

    // The same fetch again for the next load: nothing is cached.
    ASSERT_TRUE(load().has_value());
    EXPECT_EQ(adService.requestCount(EmbeddedAdService::kStrategyPath), 2u);
}

TEST_F(DefaultAdRequestServiceTest, OnlyEligibleJsonRequestsFetchTheStrategy) {
    adService.setStrategyAnswer(testkit::StrategyFixtures::answer(testkit::StrategyFixtures::Fixture::multiPlacement));
    // Three separate reasons for a load to be ineligible: an app-native type 3, ad type 2, and a
    // request that does not allow SDK styles. The served strategy does offer a style, so getting
    // the default back means that it was not looked at.
    AdLoadRequest bannerAppNative = testkit::nativeLoadRequest();
    bannerAppNative.adType = 3;
    bannerAppNative.renderMode = QORAdRenderMode::appNative;
    AdLoadRequest splash = testkit::nativeLoadRequest();
    splash.adType = 2;
    AdLoadRequest notAllowed = testkit::nativeLoadRequest();
    notAllowed.allowsSDKDisplayStyle = false;
    for (const AdLoadRequest& request : {bannerAppNative, splash, notAllowed}) {
        const auto result = load(request);
        ASSERT_TRUE(result.has_value()) << result.error().description();
        EXPECT_EQ(result->resolvedDisplayStyle, QORSDKDisplayStyle::defaultStyle);
    }
    EXPECT_EQ(adService.requestCount(EmbeddedAdService::kStrategyPath), 0u);
}

TEST_F(DefaultAdRequestServiceTest, AnUnmatchedPlacementTakesTheAnswersTopLevelStyle) {
    // This answer carries a style at its top level instead of a matching placement entry. The
    // style imageLeftTextRight needs one image, so iamount is 1.
    adService.setStrategyAnswer(testkit::StrategyFixtures::answer(testkit::StrategyFixtures::Fixture::legacyFlat));
    const auto result = load();
    ASSERT_TRUE(result.has_value()) << result.error().description();
    EXPECT_EQ(result->resolvedDisplayStyle, QORSDKDisplayStyle::imageLeftTextRight);
    EXPECT_EQ(posted()["imp"]["natives"]["iamount"], JsonValue(1));
}

TEST_F(DefaultAdRequestServiceTest, AFailedStrategyFetchOrAnUnknownStyleEndsTheLoadUnsent) {
    // The transport succeeds but the body reports a business failure. It is turned into a format
    // error carrying the code and an empty message.
    adService.setStrategyAnswer(testkit::StrategyFixtures::answer(testkit::StrategyFixtures::Fixture::businessError));
    const auto business = load();
    ASSERT_FALSE(business.has_value());
    EXPECT_EQ(business.error().code, QORErrorCode::invalidResponseFormat);
    EXPECT_EQ(business.error().debugDescription, "business code=1, msg=");

    // The style is given here as a text name that the service does not know. That ends the load as
    // a configuration error instead of falling back to the default style.
    adService.setStrategyAnswer({.status = 200, .body = R"({"code":0,"displayStyle":"double_image"})"});
    const auto unknown = load();
    ASSERT_FALSE(unknown.has_value());
    EXPECT_EQ(unknown.error().code, QORErrorCode::configurationMissing);
    EXPECT_EQ(unknown.error().debugDescription, "Unsupported SDK display style");
    // Checked after both loads, so neither failure let an ad request out.
    EXPECT_EQ(adService.adRequests().size(), 0u);
}

// The load started without a thread waiting for it ends as the blocking load does, case by case: the same outcome,
// the same requests to the service, the same style settled.
// One route: the blocking load is the started one waited for, so both send the same requests and end alike, on
// the JSON route, the second-generation route and with a caller's display-style resolver.
TEST_F(DefaultAdRequestServiceTest, AStartedLoadEndsAsTheBlockingLoadDoes) {
    using Strategy = testkit::StrategyFixtures::Fixture;
    using Collaborators = DefaultAdRequestService::Collaborators;
    // One scenario, run twice. arrange adjusts the server and configuration after they have been
    // reset, and collaborators is a factory rather than a value, so the two runs do not share a
    // fake and its counters.
    struct Case {
        const char* name;
        std::function<void()> arrange;
        AdLoadRequest request = testkit::nativeLoadRequest();
        std::function<Collaborators()> collaborators = [] { return Collaborators{}; };
    };
    // Builds a new route on each call and registers its server address as well. It is called after
    // the server has been cleared for the run, so the address is there when the load starts.
    const auto secondGeneration = [this] {
        auto route = std::make_shared<FakeSdkV2Route>();
        route->placement.displayStyle = QORSDKDisplayStyle::imageLeftTextRight;
        route->response = AdResponse(std::string("v2"), std::nullopt,
                                     std::vector<SeatBid>{SeatBid{std::vector<Bid>{Bid::make(
                                         {.images = std::vector<std::string>{"https://cdn.example.com/a.jpg"}})}}},
                                     std::nullopt);
        adService.server().route("POST", "/v2base/sdk/v2/ads", [](const testkit::LoopbackServer::Request&) {
            return testkit::LoopbackServer::Response{
                .status = 200, .body = "wire", .contentType = "application/x-protobuf"};
        });
        return Collaborators{.sdkV2 = route};
    };
    // Writes into config, so it works only as an arrange step. Set any earlier, it would be
    // overwritten by the reset at the start of each run.
    const auto enableSecondGeneration = [this] {
        config.sdkV2Enabled = true;
        config.sdkV2BaseURL = adService.baseUrl() + "/v2base/";
    };
    // Returns a factory with the answer captured by value, so both runs get a fresh resolver
    // giving the same answer.
    const auto resolver = [](Result<QORSDKDisplayStyle> answer) {
        return [answer] {
            auto owned = std::make_shared<FakeDisplayStyleResolver>();
            owned->answer = answer;
            return Collaborators{.displayStyleResolver = owned};
        };
    };
    AdLoadRequest notEligible = testkit::nativeLoadRequest();
    notEligible.allowsSDKDisplayStyle = false;
    AdLoadRequest blankPlacement = testkit::nativeLoadRequest();
    blankPlacement.mediaSiteId = " ";
    // Covers loads that succeed, loads that fail after sending, and loads that end before anything
    // is sent. In the last group both forms must agree on sending nothing. Fields left out of a
    // row take the defaults of Case.
    const std::vector<Case> cases = {
        {"fill with the placement's style",
         [this] { adService.setStrategyAnswer(testkit::StrategyFixtures::answer(Strategy::multiPlacement)); }},
        {"fill without a strategy fetch", [] {}, notEligible},
        {"no fill", [this] { adService.setAdAnswer(EmbeddedAdService::answer(Fixture::noFill)); }},
        {"gzip answer", [this] { adService.setAdAnswer(EmbeddedAdService::answer(Fixture::fill, Encoding::gzip)); }},
        {"ad status error", [this] { adService.setAdAnswer({.status = 500, .body = "no"}); }},
        {"strategy business error",
         [this] { adService.setStrategyAnswer(testkit::StrategyFixtures::answer(Strategy::businessError)); }},
        {"unknown style",
         [this] {
             adService.setStrategyAnswer({.status = 200, .body = R"({"code":0,"displayStyle":"double_image"})"});
         }},
        {"strategy status error", [this] { adService.setStrategyAnswer({.status = 503, .body = "down"}); }},
        {"missing app info", [this] { config.appName = ""; }},
        {"blank placement", [] {}, blankPlacement},
        {"second generation", enableSecondGeneration, testkit::nativeLoadRequest(), secondGeneration},
        {"caller's resolver", [] {}, testkit::nativeLoadRequest(), resolver(QORSDKDisplayStyle::doubleImage)},
        {"caller's resolver fails", [] {}, testkit::nativeLoadRequest(),
         resolver(std::unexpected(QORError(QORErrorCode::invalidResponseFormat, QORErrorContext{})))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // What one run left behind. The initial error stands in until the load's outcome is
        // assigned, since a Result always holds a value or an error.
        struct Seen {
            Result<AdResponse> outcome = std::unexpected(QORError(QORErrorCode::unknown, QORErrorContext{}));
            std::vector<std::string> paths;
            std::string posted;
            std::vector<std::pair<std::string, platform::HttpHeaders>> recorded;
        };
        std::vector<Seen> seen;
        // The blocking run comes first and ends up at index 0, the started run at index 1. The
        // comparison below relies on that order.
        for (const bool started : {false, true}) {
            // Everything is put back before arrange, so neither the previous case nor the previous
            // run shows through. The order matters: arrange overrides these defaults and has to
            // come after them.
            adService.clear();
            adService.setStrategyAnswer({.status = 200, .body = R"({"code":0,"msg":"ok"})"});
            adService.setAdAnswer(EmbeddedAdService::answer(Fixture::fill));
            config = testkit::configurationFor(adService.baseUrl());
            c.arrange();
            auto service = makeService(c.collaborators());
            // The client's record is not cleared between runs, so only the entries past this point
            // belong to the current one.
            const std::size_t recordedBefore = client->requests().size();
            Seen run;
            run.outcome = started ? startedLoad(*service, c.request) : load(*service, c.request);
            // The server's paths include strategy fetches, which the client's record leaves out,
            // so the order of fetch and ad request is compared as well.
            for (const auto& received : adService.server().received()) run.paths.push_back(received.path);
            const auto sent = client->requests();
            for (std::size_t i = recordedBefore; i < sent.size(); ++i) {
                run.recorded.emplace_back(sent[i].url, sent[i].headers);
            }
            const auto posts = adService.adRequests();
            // Empty when the load ended unsent or took the second-generation route, which posts to
            // another path. The posted text then stays empty in both runs and still compares
            // equal.
            if (!posts.empty()) {
                auto body = JsonValue::parse(posts[0].json);
                ASSERT_TRUE(body.has_value());
                // Only the impression is kept, because the request id is random and would make two
                // whole bodies differ.
                run.posted = body->member("imp").write().value_or("?");
            }
            seen.push_back(std::move(run));
        }
        const Seen& blocking = seen[0];
        const Seen& started = seen[1];
        EXPECT_EQ(started.paths, blocking.paths);
        EXPECT_EQ(started.posted, blocking.posted);
        EXPECT_EQ(started.recorded, blocking.recorded);
        // Fatal on purpose: the branches below read the value or the error of both outcomes and
        // need them to be of the same kind.
        ASSERT_EQ(started.outcome.has_value(), blocking.outcome.has_value());
        if (blocking.outcome) {
            EXPECT_EQ(started.outcome->id, blocking.outcome->id);
            EXPECT_EQ(started.outcome->isNoFill(), blocking.outcome->isNoFill());
            EXPECT_EQ(started.outcome->resolvedDisplayStyle, blocking.outcome->resolvedDisplayStyle);
            EXPECT_EQ(started.outcome->seatbid.has_value(), blocking.outcome->seatbid.has_value());
        } else {
            EXPECT_EQ(started.outcome.error().code, blocking.outcome.error().code);
            EXPECT_EQ(started.outcome.error().debugDescription, blocking.outcome.error().debugDescription);
        }
    }
}

// On the session's own client, a load started on a worker while the network is idle runs its strategy fetch and its
// ad request on that worker and ends before startLoadAd returns; one started while another transfer is in flight
// ends after it returns. Both end as the blocking load does.
TEST_F(DefaultAdRequestServiceTest, OnAnIdleNetworkAStartedLoadRunsOnItsOwnWorker) {
    adService.setStrategyAnswer(testkit::StrategyFixtures::answer(testkit::StrategyFixtures::Fixture::multiPlacement));
    // Answers once the test lets it, so that it is in flight for the whole load.
    std::mutex heldMutex;
    std::condition_variable heldChanged;
    bool heldOpen = false;
    // The flag is set under the lock and the waiter is woken afterwards, so the handler cannot
    // miss the change between checking the flag and going to sleep.
    const auto openHeld = [&] {
        {
            std::lock_guard lock(heldMutex);
            heldOpen = true;
        }
        heldChanged.notify_all();
    };
    adService.server().route("GET", "/held", [&](const testkit::LoopbackServer::Request&) {
        std::unique_lock lock(heldMutex);
        // The flag is checked again at each wake-up, which takes care of spurious ones. The
        // 20-second limit keeps the handler from hanging for good if the test ends before opening
        // it.
        heldChanged.wait_for(lock, std::chrono::seconds(20), [&] { return heldOpen; });
        return testkit::LoopbackServer::Response{.status = 200, .body = "late", .contentType = "text/plain"};
    });
    // Uses the session's own client in place of the recording one. The held request below goes
    // through the same session, which is what makes the network busy from this client's point of
    // view.
    auto service = makeService({}, std::nullopt, std::make_shared<URLSessionHTTPClient>(session));
    // The result that both started loads are compared with.
    const auto blocking = load(*service, testkit::nativeLoadRequest());
    ASSERT_TRUE(blocking.has_value()) << blocking.error().description();
    // The idle case has to come first. Once the held request has been released it stays open, and
    // a later one would no longer keep the network busy.
    for (const bool otherInFlight : {false, true}) {
        SCOPED_TRACE(otherInFlight ? "another transfer in flight" : "idle");
        std::atomic<bool> otherDone{false};
        if (otherInFlight) {
            platform::HttpRequest held;
            held.url = adService.baseUrl() + "/held";
            session.start(held, [&](platform::HttpResult) { otherDone.store(true); });
        }
        // Shared between the worker and the completion, which may run on different threads. The
        // completion holds its own reference, so the object stays alive for as long as either of
        // them needs it.
        struct Seen {
            std::atomic<bool> returned{false};
            std::optional<Result<AdResponse>> outcome;
            bool beforeReturn = false;
        };
        auto seen = std::make_shared<Seen>();
        std::atomic<bool> done{false};
        platform::Task<void>::run([&] {
            // Another thread may end the load before this one has marked the return: only this thread's own run
            // counts.
            const std::thread::id caller = std::this_thread::get_id();
            service->startLoadAd(testkit::nativeLoadRequest(), std::nullopt, std::nullopt,
                                 platform::TaskContext::make(), [&, seen, caller](Result<AdResponse> outcome) {
                                     // True only if the completion runs on the thread that called
                                     // startLoadAd and before that call has returned, meaning that
                                     // the load was carried out inside the call.
                                     seen->beforeReturn =
                                         std::this_thread::get_id() == caller && !seen->returned.load();
                                     seen->outcome.emplace(std::move(outcome));
                                     // Stored last. The test thread reads the other fields only
                                     // after seeing this flag, so they are complete by then
                                     // without a lock.
                                     done.store(true);
                                 });
            // Set as soon as startLoadAd returns. Waiting for the task below also keeps the
            // variables that its lambda refers to alive while it runs.
            seen->returned.store(true);
        }).wait();
        ASSERT_TRUE(platform::MainLoop::shared().runUntil([&] { return done.load(); }, 30));
        // Idle expects the load to have ended inside the call, busy expects it to have ended later
        // or elsewhere.
        EXPECT_EQ(seen->beforeReturn, !otherInFlight);
        ASSERT_TRUE(seen->outcome->has_value()) << seen->outcome->error().description();
        EXPECT_EQ((*seen->outcome)->id, blocking->id);
        EXPECT_EQ((*seen->outcome)->resolvedDisplayStyle, blocking->resolvedDisplayStyle);
        // Opened only here: opened after the idle case, the held request would answer at once and leave the
        // network idle again before the load starts.
        if (otherInFlight) {
            openHeld();
            ASSERT_TRUE(platform::MainLoop::shared().runUntil([&] { return otherDone.load(); }, 30));
        }
    }
}

// Cancelling a load's task, started or blocking, while its strategy fetch or its ad request is out ends the load at
// once, as a failure, logged as information (not an error) once, traced and recorded once; cancelled during the
// fetch, the ad request is never sent.
TEST_F(DefaultAdRequestServiceTest, CancellingALoadsTaskEndsItWhereverItWaits) {
    QORLogger::shared().setEnabled(true);
    // slowStrategy chooses which of the two requests is held up and so where the cancel lands.
    // adRequestsSent follows from that: 0 if cancelled during the fetch, 1 if the ad request was
    // already out.
    struct Case {
        const char* name;
        bool slowStrategy;
        std::size_t adRequestsSent;
        bool started;
    };
    for (const Case& c : {Case{"started, during the strategy fetch", true, 0, true},
                          Case{"started, during the ad request", false, 1, true},
                          Case{"blocking, during the strategy fetch", true, 0, false},
                          Case{"blocking, during the ad request", false, 1, false}}) {
        SCOPED_TRACE(c.name);
        adService.clear();
        logs.clear();
        // Only one of the two answers takes 3 seconds. A load that waits at the strategy fetch
        // therefore never gets to the ad request before the cancel.
        adService.setStrategyAnswer(
            {.status = 200, .body = R"({"code":0,"msg":"ok"})", .delaySeconds = c.slowStrategy ? 3.0 : 0.0});
        EmbeddedAdService::Answer slow = EmbeddedAdService::answer(Fixture::fill);
        slow.delaySeconds = c.slowStrategy ? 0 : 3;
        adService.setAdAnswer(slow);
        auto service = makeService();
        // A separate trace id for each case, since the tracker still holds the traces of the cases
        // before it.
        const std::string traceId = std::string("trace-cancel-") + c.name;
        // The recorder is shared and keeps earlier errors, so the check below looks for a growth
        // of exactly one.
        const auto before = QORAdEventRecorder::shared().snapshot(1000).recentErrors.size();
        const auto task = platform::TaskContext::make();
        std::optional<platform::Task<Result<AdResponse>>> blocking;
        const auto started = std::chrono::steady_clock::now();
        if (!c.started) {
            blocking.emplace(platform::Task<Result<AdResponse>>::run(
                [&] { return service->loadAd(testkit::nativeLoadRequest(), context(traceId), std::nullopt); }));
        }
        // The path whose first arrival shows that the load has reached the point where it is to be
        // cancelled.
        const std::string path = c.slowStrategy ? EmbeddedAdService::kStrategyPath : EmbeddedAdService::kAdPath;
        // A thread of its own is needed because startedLoad keeps the test thread busy until the
        // load ends. It polls every 5 ms, at most 2000 times or about 10 seconds, so the cancel
        // lands while the request is out and not before it was made. After that it cancels in any
        // case, so the load cannot hang.
        std::thread canceller([&] {
            for (int i = 0; i < 2000 && adService.requestCount(path) == 0; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            // A started load is cancelled through the context it was given, a blocking one through
            // the task that runs it.
            if (c.started) {
                task->cancel();
            } else {
                blocking->cancel();
            }
        });
        Result<AdResponse> result = std::unexpected(QORError(QORErrorCode::unknown, QORErrorContext{}));
        if (c.started) {
            result = startedLoad(*service, testkit::nativeLoadRequest(), task, context(traceId));
        } else {
            EXPECT_TRUE(platform::MainLoop::shared().runUntil([&] { return blocking->isFinished(); }, 30));
            result = blocking->value();
        }
        // Joined before the checks, because the thread refers to variables of this loop turn.
        canceller.join();
        // The answer would take 3 seconds, so ending within 2.5 shows that the cancel ended the
        // load and not the answer.
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(2500)) << "not the 3 s answer";
        ASSERT_FALSE(result.has_value());
        // Leaves another 100 ms for anything late, such as an ad request sent after the cancel or
        // a second error trace, before the counts are taken.
        platform::MainLoop::shared().runUntil([] { return false; }, 0.1);
        EXPECT_EQ(adService.adRequests().size(), c.adRequestsSent);
        EXPECT_EQ(traceEvents(traceId, QORAdTraceStage::error).size(), 1u);
        EXPECT_EQ(QORAdEventRecorder::shared().snapshot(1000).recentErrors.size(), before + 1);
        std::size_t errorLines = 0;
        for (const auto& line : logs.lines()) {
            if (line.find("][ERROR][") == std::string::npos) continue;
            // Only error lines of the ad module count. Other modules may log errors of their own
            // around a broken-off request.
            if (line.find("module=ad") != std::string::npos) ++errorLines;
        }
        EXPECT_EQ(errorLines, 0u) << ::testing::PrintToString(logs.lines());
    }
}

TEST_F(DefaultAdRequestServiceTest, TheSecondGenerationRouteIsTakenForEveryRequestWhenEnabled) {
    auto route = std::make_shared<FakeSdkV2Route>();
    route->placement.displayStyle = QORSDKDisplayStyle::imageLeftTextRight;
    // Given in milliseconds and seen by the client as 0.8 seconds for the load without a timeout
    // of its own. The second load passes 5.0, which takes precedence.
    route->placement.requestTimeoutMilliseconds = 800;
    route->response = AdResponse(std::string("v2"), std::nullopt,
                                 std::vector<SeatBid>{SeatBid{std::vector<Bid>{Bid::make(
                                     {.images = std::vector<std::string>{"https://cdn.example.com/a.jpg"}})}}},
                                 std::nullopt);
    // Supplied only to show that it is not used: on this route the style comes from the route's
    // placement policy.
    auto resolverOwner = std::make_shared<FakeDisplayStyleResolver>();
    config.sdkV2Enabled = true;
    config.sdkV2BaseURL = adService.baseUrl() + "/v2base/";
    adService.server().route("POST", "/v2base/sdk/v2/ads", [](const testkit::LoopbackServer::Request&) {
        return testkit::LoopbackServer::Response{
            .status = 200, .body = "wire", .contentType = "application/x-protobuf"};
    });
    auto service = makeService({.sdkV2 = route, .displayStyleResolver = resolverOwner});

    const auto eligible = load(*service, testkit::nativeLoadRequest());
    ASSERT_TRUE(eligible.has_value()) << eligible.error().description();
    EXPECT_EQ(eligible->id, "v2");
    EXPECT_EQ(eligible->resolvedDisplayStyle, QORSDKDisplayStyle::imageLeftTextRight);
    // Ad type 2 takes no SDK style on the JSON route, yet it goes through the second-generation
    // route like the native load.
    AdLoadRequest splash = testkit::nativeLoadRequest();
    splash.adType = 2;
    ASSERT_TRUE(load(*service, splash, std::nullopt, 5.0).has_value());

    // Both refreshes carry 7, the route's own generation, because the service was built without
    // one. The native load forces its refresh and the type 2 load does not.
    EXPECT_EQ(route->refreshes, (std::vector<std::pair<std::uint64_t, bool>>{{7, true}, {7, false}}));
    EXPECT_EQ(resolverOwner->calls.load(), 0);
    // Nothing went to the JSON address, so enabling the route replaces that request and does not
    // add a second one.
    EXPECT_EQ(adService.adRequests().size(), 0u);
    const auto sent = client->requests();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].url, adService.baseUrl() + "/v2base/sdk/v2/ads");
    EXPECT_EQ(sent[0].headers, (platform::HttpHeaders{{"Accept", "application/x-protobuf"},
                                                      {"Content-Type", "application/x-protobuf"}}));
    EXPECT_EQ(client->timeouts(), (std::vector<double>{0.8, 5.0}));
}

// One service follows the configuration's addresses from load to load, on either route.
TEST_F(DefaultAdRequestServiceTest, EachLoadPostsToTheAddressOfItsOwnConfiguration) {
    const std::string base = adService.baseUrl();
    // These addresses answer 204 with no body, so the loads fail after sending. That does not
    // matter here, as only the address of the sent request is checked and the outcome is dropped.
    adService.server().route("POST", "/alt/get/gzip/ads", [](const testkit::LoopbackServer::Request&) {
        return testkit::LoopbackServer::Response{.status = 204};
    });
    adService.server().route("POST", "/v2/sdk/v2/ads", [](const testkit::LoopbackServer::Request&) {
        return testkit::LoopbackServer::Response{.status = 204};
    });
    auto route = std::make_shared<FakeSdkV2Route>();
    auto service = makeService({.sdkV2 = route});
    AdLoadRequest request = testkit::nativeLoadRequest();
    // Keeps the JSON loads from fetching a strategy first, so each step comes down to one ad
    // request or none.
    request.allowsSDKDisplayStyle = false;

    struct Step {
        std::string apiHost;
        bool sdkV2;
        std::string sdkV2Base;
        std::string expected;  // empty: the load fails unsent
    };
    // The host changes, gains a path, becomes unusable and finally comes back, so an address
    // remembered from an earlier step would show. A trailing slash on "/alt/" must not double in
    // the result. In the fourth step both addresses are set and the second-generation one is used.
    // In the fifth the same base is still set but the route is off, so the API host counts again.
    const std::vector<Step> steps = {
        {base, false, "", base + "/get/gzip/ads"},
        {base + "/alt/", false, "", base + "/alt/get/gzip/ads"},
        {"not a url", false, "", ""},
        {base + "/alt", true, base + "/v2", base + "/v2/sdk/v2/ads"},
        {base + "/alt", false, base + "/v2", base + "/alt/get/gzip/ads"},
        {base, false, "", base + "/get/gzip/ads"},
    };
    std::vector<std::string> expected;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        {
            // Released before the load, which reads the same configuration under this lock.
            std::lock_guard lock(configMutex);
            config.environment.apiHost = steps[i].apiHost;
            config.sdkV2Enabled = steps[i].sdkV2;
            config.sdkV2BaseURL = steps[i].sdkV2Base;
        }
        const auto sentBefore = client->requests().size();
        (void)load(*service, request);
        const auto sent = client->requests();
        // An unusable host must add nothing to the client's record, so the comparison is against
        // the count taken just before the load.
        if (steps[i].expected.empty()) {
            EXPECT_EQ(sent.size(), sentBefore) << "step " << i;
            continue;
        }
        ASSERT_EQ(sent.size(), sentBefore + 1) << "step " << i;
        EXPECT_EQ(sent.back().url, steps[i].expected) << "step " << i;
        EXPECT_EQ(sent.back().method, "POST") << "step " << i;
    }
}

TEST_F(DefaultAdRequestServiceTest, AGivenGenerationIsUsedAndAStaleOneFailsBeforeSending) {
    auto route = std::make_shared<FakeSdkV2Route>();
    QORErrorContext context;
    context.module = QORErrorModule::sdk;
    context.operation = "sdkV2ConfigRefresh";
    route->refreshError =
        QORError(QORErrorCode::requestCancelled, context, "请求已取消", "stale SDK V2 runtime generation",
                 QORErrorDomain::request, QORErrorLevel::error, QORErrorStage::request);
    config.sdkV2Enabled = true;
    config.sdkV2BaseURL = adService.baseUrl();
    // The 3 is the service's own generation and must reach the refresh in place of the route's 7.
    auto service = makeService({.sdkV2 = route}, 3);

    const auto result = load(*service, testkit::nativeLoadRequest());
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().code, QORErrorCode::requestCancelled);
    // The route's error comes out with its own code and operation, so a caller can tell a stale
    // generation from a failed ad request.
    EXPECT_EQ(result.error().context.operation, "sdkV2ConfigRefresh");
    // The refresh was attempted with the given generation, and the next line shows that the route
    // was never asked for its current one.
    EXPECT_EQ(route->refreshes.at(0).first, 3u);
    EXPECT_EQ(route->generationReads.load(), 0);
    EXPECT_TRUE(client->requests().empty());
}

// ---- input checks, contexts and the failure path --------------------------------------------------------------

TEST_F(DefaultAdRequestServiceTest, AppInfoIsCheckedBeforeThePlacement) {
    // Both inputs are missing at once, so the error that comes back shows which one is checked
    // first.
    config.appName = "";
    AdLoadRequest request = testkit::nativeLoadRequest();
    request.mediaSiteId = "";
    const auto app = load(request);
    ASSERT_FALSE(app.has_value());
    EXPECT_EQ(app.error().code, QORErrorCode::missingAppInfo);
    EXPECT_EQ(app.error().debugDescription, "应用信息不完整");
    EXPECT_EQ(app.error().errorDomain, QORErrorDomain::sdk);

    // The two checks treat white space differently. An app name of two spaces passes, while a
    // placement id made only of white space counts as missing, so this load gets as far as the
    // placement error.
    config.appName = "  ";
    request.mediaSiteId = " \n\t";
    const auto placement = load(request);
    ASSERT_FALSE(placement.has_value());
    EXPECT_EQ(placement.error().code, QORErrorCode::missingPlacementInfo);
    EXPECT_EQ(placement.error().userDescription, "广告位信息不完整");
    EXPECT_TRUE(client->requests().empty());
}

TEST_F(DefaultAdRequestServiceTest, AMissingContextIsMadeForTheLoad) {
    // An empty app id makes the load fail early, and the returned error carries the context that
    // the service made for itself.
    config.appId = "";
    const auto result = load();
    ASSERT_FALSE(result.has_value());
    const std::string traceId = result.error().context.traceId.value_or("");
    // A generated trace id is 32 lower-case hexadecimal digits, that is, a UUID's length without
    // its hyphens.
    EXPECT_EQ(traceId.size(), 32u);
    EXPECT_EQ(traceId.find_first_not_of("0123456789abcdef"), std::string::npos);
    // Searching backwards from position 0 can match only at the very start, so this checks that
    // the id begins with "req_".
    EXPECT_EQ(result.error().context.requestId.value_or("").rfind("req_", 0), 0u);
    // The start event is present although the load failed on its input, so tracing begins before
    // the inputs are checked.
    EXPECT_EQ(traceEvents(traceId, QORAdTraceStage::requestStart).size(), 1u);
    EXPECT_EQ(traceEvents(traceId, QORAdTraceStage::requestStart).at(0).detail, "service.loadAd start");
}

TEST_F(DefaultAdRequestServiceTest, AFailureWritesOneErrorLineOneErrorTraceAndOneRecordedError) {
    adService.scriptNextAd(EmbeddedAdService::answer(Fixture::serverError));
    auto service = makeService();
    const auto before = QORAdEventRecorder::shared().snapshot(1000).recentErrors.size();

    const auto result = load(*service, testkit::nativeLoadRequest(), context("trace-failure-1"));

    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().context.traceId, "trace-failure-1");
    const auto errors = traceEvents("trace-failure-1", QORAdTraceStage::error);
    ASSERT_EQ(errors.size(), 1u);
    // The trace detail is the name of the error code followed by the debug description, here the
    // server's body text.
    EXPECT_EQ(errors[0].detail, "invalidHTTPStatus: internal error");
    EXPECT_EQ(QORAdEventRecorder::shared().snapshot(1000).recentErrors.size(), before + 1);
    int errorLines = 0;
    for (const auto& line : logs.lines()) {
        // Accepts the level in either case, so the count covers both the formatted and the plain
        // spelling of an error line.
        if (line.find("[ERROR]") != std::string::npos || line.find("[error]") != std::string::npos) ++errorLines;
    }
    EXPECT_EQ(errorLines, 1) << ::testing::PrintToString(logs.lines());
    EXPECT_EQ(client->requests().size(), 1u);
}

TEST_F(DefaultAdRequestServiceTest, ALoadCancelledInFlightIsAnInformationLineButStillTracedAndRecorded) {
    QORLogger::shared().setEnabled(true);
    EmbeddedAdService::Answer slow = EmbeddedAdService::answer(Fixture::fill);
    slow.delaySeconds = 3;
    adService.scriptNextAd(slow);
    auto service = makeService();
    const auto before = QORAdEventRecorder::shared().snapshot(1000).recentErrors.size();
    auto task = platform::Task<Result<AdResponse>>::run(
        [&] { return service->loadAd(testkit::nativeLoadRequest(), context("trace-cancel-1"), std::nullopt); });
    // The cancel has to wait until the server has seen the request. Earlier, the load could end
    // without ever having been in flight, which is a different case.
    ASSERT_TRUE(platform::MainLoop::shared().runUntil([&] { return !adService.adRequests().empty(); }, 20));
    task.cancel();
    ASSERT_TRUE(platform::MainLoop::shared().runUntil([&] { return task.isFinished(); }, 20));

    const auto result = task.value();
    ASSERT_FALSE(result.has_value()) << "the answer came after the cancel";
    EXPECT_EQ(traceEvents("trace-cancel-1", QORAdTraceStage::error).size(), 1u);
    EXPECT_EQ(QORAdEventRecorder::shared().snapshot(1000).recentErrors.size(), before + 1);
    std::size_t errorLines = 0;
    std::size_t cancelLines = 0;
    for (const auto& line : logs.lines()) {
        // The brackets on both sides match the level field of a line, not the word ERROR somewhere
        // in its message.
        if (line.find("][ERROR][") != std::string::npos) ++errorLines;
        // The information line is recognized by the load's own error text, so unrelated
        // information lines are not counted.
        if (line.find("][INFO][") != std::string::npos &&
            line.find(result.error().debugDescription) != std::string::npos) {
            ++cancelLines;
        }
    }
    EXPECT_EQ(errorLines, 0u) << ::testing::PrintToString(logs.lines());
    EXPECT_EQ(cancelLines, 1u) << ::testing::PrintToString(logs.lines());
}

TEST_F(DefaultAdRequestServiceTest, AnInputFailureIsLoggedTwiceButTracedOnce) {
    config.appBundle = "";
    auto service = makeService();
    const auto result = load(*service, testkit::nativeLoadRequest(), context("trace-input-1"));
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(traceEvents("trace-input-1", QORAdTraceStage::error).size(), 1u);
    const auto messages = logs.messages();
    // Counts whole messages, so it expects exactly two lines with this text for one failure, while
    // the trace above holds a single error event.
    EXPECT_EQ(std::count(messages.begin(), messages.end(), "应用信息不完整"), 2);
}

TEST_F(DefaultAdRequestServiceTest, WithTracingOffNothingIsTracedButTheErrorIsStillRecorded) {
    // Undoes what SetUp switched on. The event recorder stays on, so the test can tell the two
    // apart.
    QORAdTracker::shared().configure(false);
    adService.scriptNextAd(EmbeddedAdService::answer(Fixture::emptyBody));
    auto service = makeService();
    const auto before = QORAdEventRecorder::shared().snapshot(1000);

    const auto result = load(*service, testkit::nativeLoadRequest(), context("trace-off-1"));

    ASSERT_FALSE(result.has_value());
    const auto after = QORAdEventRecorder::shared().snapshot(1000);
    // The error list grows by one while the event list does not grow, so recording an error does
    // not depend on tracing, but recording events does.
    EXPECT_EQ(after.recentErrors.size(), before.recentErrors.size() + 1);
    EXPECT_EQ(after.recentEvents.size(), before.recentEvents.size());
    EXPECT_TRUE(QORAdTracker::shared().snapshot(10).recentTraces.empty());
}

TEST_F(DefaultAdRequestServiceTest, SuccessAndNoFillEndTheTrace) {
    auto service = makeService();
    ASSERT_TRUE(load(*service, testkit::nativeLoadRequest(), context("trace-ok-1")).has_value());
    // Scripted after the first load has taken the server's standing fill, so only the second load
    // meets the empty seat list.
    adService.scriptNextAd(EmbeddedAdService::answer(Fixture::emptySeatList));
    ASSERT_TRUE(load(*service, testkit::nativeLoadRequest(), context("trace-nofill-1")).has_value());

    // Success and no-fill both close the trace with one end event and are told apart only by its
    // detail. A no-fill is therefore not traced as an error.
    const auto ok = traceEvents("trace-ok-1", QORAdTraceStage::requestEnd);
    ASSERT_EQ(ok.size(), 1u);
    EXPECT_EQ(ok[0].detail, "service.loadAd success");
    const auto noFill = traceEvents("trace-nofill-1", QORAdTraceStage::requestEnd);
    ASSERT_EQ(noFill.size(), 1u);
    EXPECT_EQ(noFill[0].detail, "service.loadAd no_fill");
}

TEST_F(DefaultAdRequestServiceTest, VerboseLogsNeverCarryIdentifiersInTheClear) {
    // Verbose output needs both the logger's level and the configuration's network flag, so the
    // test sets the two together.
    QORLogger::shared().configure(true, QORLogLevel::verbose, true, true, false, 200);
    config.enableVerboseNetworkLog = true;
    // An answer without a seat list reaches the widest set of log lines in one load: the gzip
    // line, the body line and the line reporting the missing list.
    adService.scriptNextAd(EmbeddedAdService::answer(Fixture::missingSeatbid, Encoding::gzip));

    const auto result = load();

    ASSERT_FALSE(result.has_value());
    // These checks come first for a reason. Without proof that the request and response bodies
    // were logged, finding no identifiers below would mean nothing.
    EXPECT_TRUE(logs.anyLineContains("request.params.json="));
    EXPECT_TRUE(logs.anyLineContains("request raw="));
    EXPECT_TRUE(logs.anyLineContains("response gzip="));
    EXPECT_TRUE(logs.anyLineContains("response.body.json="));
    EXPECT_TRUE(logs.anyLineContains("assemble request start mediaSiteId=ms-native-1"));
    EXPECT_TRUE(logs.anyLineContains("seatbid is nil body="));
    // The same sample data that the full-consent request is filled from, so these values did take
    // part in the load being logged.
    const QORMediaRequestData media = testkit::sampleMediaData();
    // Hashes and the IP address are held to the same rule as the raw identifiers, since they too
    // can single out a device.
    for (const std::string& secret :
         {media.idfa, media.idfv, media.idfaHash, media.oaid, media.oaidHash, media.caid, media.ip}) {
        EXPECT_FALSE(logs.anyLineContains(secret)) << secret;
    }
}

}  // namespace
}  // namespace qor
