// qor-demo: a host program for the SDK. It starts the embedded loopback ad service, drives the SDK's runtime the
// way a host app's main thread would, and loads one ad through the SDK's ad request service.
#include <csignal>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "qor/core/QORConfiguration.h"
#include "qor/display/QORDisplayModelMapper.h"
#include "qor/network/DefaultAdRequestService.h"
#include "qor/network/DefaultDeviceInfoProvider.h"
#include "qor/network/DefaultGeoInfoProvider.h"
#include "qor/network/DefaultNetworkInfoProvider.h"
#include "qor/network/DefaultPrivacyPermissionProvider.h"
#include "qor/network/URLSessionHTTPClient.h"
#include "qor/platform/http/HttpSession.h"
#include "qor/platform/json/JsonValue.h"
#include "qor/platform/runtime/MainLoop.h"
#include "qor/platform/runtime/Task.h"
#include "qor/protocol_v2/QORSDKV2AdRoute.h"
#include "qor/protocol_v2/QORSDKV2Runtime.h"
#include "qor/reporting/APITouchInfo.h"
#include "qor/reporting/DefaultMacroReplaceService.h"
#include "qor/reporting/DefaultReportService.h"
#include "qor/reporting/QORTrackingURLResolver.h"
#include "testing/AdRequestFixtures.h"
#include "testing/EmbeddedAdService.h"
#include "testing/EmbeddedSDKV2Service.h"

using qor::platform::JsonValue;
using qor::platform::MainLoop;
using qor::platform::Task;
using qor::testkit::EmbeddedAdService;
using qor::testkit::EmbeddedSDKV2Service;
using qor::testkit::LoopbackServer;

namespace {

std::string text(const JsonValue& value) {
    if (auto s = value.asString()) return *s;
    return value.write().value_or("");
}

// What went over the wire, as the embedded service received it.
void printRequestSummary(const EmbeddedAdService::AdRequestRecord& record) {
    auto json = JsonValue::parse(record.json);
    if (!json) {
        std::printf("  request: %zu bytes (not JSON)\n", record.json.size());
        return;
    }
    const JsonValue& imp = (*json)["imp"];
    const JsonValue& device = (*json)["device"];
    std::printf("  request: POST %s (%s, Content-Encoding: %s), %zu bytes of JSON\n", EmbeddedAdService::kAdPath,
                record.contentType.c_str(), record.contentEncoding.c_str(), record.json.size());
    std::printf("    id=%s version=%s app=%s/%s\n", text((*json)["id"]).c_str(), text((*json)["version"]).c_str(),
                text((*json)["app"]["id"]).c_str(), text((*json)["app"]["bundle"]).c_str());
    std::printf("    imp: type=%s tagid=%s size=%sx%s images=%s\n", text(imp["type"]).c_str(),
                text(imp["tagid"]).c_str(), text(imp["natives"]["w"]).c_str(), text(imp["natives"]["h"]).c_str(),
                text(imp["natives"]["iamount"]).c_str());
    std::printf("    device: os=%s screen=%sx%s@%s make=%s model=%s\n", text(device["osv"]).c_str(),
                text(device["screenWidth"]).c_str(), text(device["screenHeight"]).c_str(),
                text(device["screenDensity"]).c_str(), text(device["make"]).c_str(), text(device["model"]).c_str());
}

void printBids(const qor::AdResponse& response) {
    std::size_t seats = response.seatbid ? response.seatbid->size() : 0;
    std::printf("  response: id=%s seats=%zu no-fill=%s\n", response.id.value_or("").c_str(), seats,
                response.isNoFill() ? "yes" : "no");
    if (!response.seatbid) return;
    for (const auto& seat : *response.seatbid) {
        if (!seat.bid) continue;
        for (const auto& bid : *seat.bid) {
            std::printf("    bid %s: price=%lld title=\"%s\" images=%zu click=%s\n", bid.id.value_or("?").c_str(),
                        static_cast<long long>(bid.price.value_or(0)), bid.title.value_or("").c_str(),
                        bid.images ? bid.images->size() : std::size_t{0}, bid.clickurl.value_or("").c_str());
        }
    }
}

// The first bid's show and click, reported through the report service as the SDK object does: the show with the
// event's time, the click with the macros of the touch that caused it.
bool fireTracking(const qor::QORConfiguration& configuration, const qor::AdResponse& response) {
    const auto models = qor::QORDisplayModelMapper::map(response);
    if (models.empty()) return false;
    const qor::QORAdDisplayModel& model = models.front();
    auto reports = std::make_shared<qor::DefaultReportService>(
        [configuration] { return std::optional<qor::QORConfiguration>(configuration); },
        std::make_shared<qor::DefaultMacroReplaceService>(),
        std::make_shared<qor::URLSessionHTTPClient>(qor::platform::HttpSession::shared()),
        std::make_shared<qor::QORTrackingURLResolver>(),
        std::make_shared<qor::QORTrackingDeduplicator>(600, 1000, [] { return qor::platform::Date::now(); }));

    qor::ReportContext show;
    show.bid = model.rawBid;
    show.eventType = qor::ReportEventType::show;
    show.macroContext = qor::MacroContext::now();
    show.adType = qor::QORAdType::native;

    qor::APITouchInfo touch;
    const std::int64_t now = show.macroContext.eventTimestampMillis;
    touch.recordTouchDown(120.6, 48.2, 0, 0, 140.6, 300.2, std::nullopt, std::nullopt, now);
    touch.recordTouchUp(121.4, 49.9, 0, 0, 141.4, 301.9, std::nullopt, std::nullopt, now + 90);
    qor::ReportContext click = show;
    click.eventType = qor::ReportEventType::click;
    click.macroContext = touch.makeMacroContext();

    auto fired = Task<std::vector<qor::ReportBatchResult>>::run([reports, show, click] {
        return std::vector<qor::ReportBatchResult>{reports->reportBatch(show, std::nullopt),
                                                   reports->reportBatch(click, std::nullopt)};
    });
    if (!MainLoop::shared().runUntil([&] { return fired.isFinished(); }, 20.0)) {
        std::fprintf(stderr, "qor-demo: the tracking requests did not finish\n");
        return false;
    }
    const auto results = fired.value();
    const char* names[] = {"show", "click"};
    for (std::size_t i = 0; i < results.size(); ++i) {
        std::printf("  %s: %s, %lld of %lld URLs answered 2xx\n", names[i],
                    std::string(qor::toString(results[i].status)).c_str(),
                    static_cast<long long>(results[i].successCount), static_cast<long long>(results[i].total));
    }
    return true;
}

}  // namespace

// One load through the SDK's ad request service, on a task, as the load pipeline makes it; nothing when it did
// not finish in time.
std::optional<qor::Result<qor::AdResponse>> loadOnTask(const qor::QORConfiguration& configuration,
                                                       const qor::AdLoadRequest& request,
                                                       std::shared_ptr<qor::SDKV2AdRoute> sdkV2 = nullptr) {
    auto adService = std::make_shared<qor::DefaultAdRequestService>(
        [configuration] { return configuration; }, std::make_shared<qor::DefaultDeviceInfoProvider>(),
        std::make_shared<qor::DefaultNetworkInfoProvider>(),
        std::make_shared<qor::DefaultGeoInfoProvider>(std::make_shared<qor::DefaultPrivacyPermissionProvider>()),
        std::make_shared<qor::URLSessionHTTPClient>(qor::platform::HttpSession::shared()), std::nullopt,
        qor::DefaultAdRequestService::Collaborators{.sdkV2 = std::move(sdkV2)});
    auto load = Task<qor::Result<qor::AdResponse>>::run([adService, request] { return adService->loadAd(request); });
    if (!MainLoop::shared().runUntil([&] { return load.isFinished(); }, 20.0)) {
        std::fprintf(stderr, "qor-demo: the ad request did not finish\n");
        return std::nullopt;
    }
    return load.value();
}

int main() {
    // The demo's own report lines go to standard output too: like most hosts it prefers a failed write to being
    // ended by `qor-demo | head`. The SDK's log lines never raise the signal whatever the host chooses.
    std::signal(SIGPIPE, SIG_IGN);
    MainLoop::shared().adoptCurrentThread();

    EmbeddedAdService service;
    service.server().route("GET", "/health", [](const LoopbackServer::Request&) {
        return LoopbackServer::Response{.status = 200, .body = R"({"status":"ok"})"};
    });
    if (!service.start()) {
        std::fprintf(stderr, "qor-demo: could not start the loopback ad service\n");
        return 1;
    }
    // The bids' tracking URLs point back at the service, which writes down every hit.
    service.setAdAnswer(EmbeddedAdService::answer(EmbeddedAdService::Fixture::fill, EmbeddedAdService::Encoding::gzip,
                                                  service.trackingBaseUrl()));
    std::printf("qor-demo: loopback ad service at %s\n", service.baseUrl().c_str());
    for (const auto& route : service.server().routes()) std::printf("  serves %s\n", route.c_str());

    // A background task hands its result to the main thread, as the SDK does with every load.
    auto task = Task<std::string>::run([] {
        return qor::platform::runOnMainSync([] { return std::string(MainLoop::isMainThread() ? "main" : "worker"); });
    });
    if (!MainLoop::shared().runUntil([&] { return task.isFinished(); }, 10.0)) {
        std::fprintf(stderr, "qor-demo: the main loop did not receive the task's result\n");
        return 1;
    }
    std::printf("qor-demo: runtime ok (task result delivered on the %s thread)\n", task.value().c_str());

    // One ad request through the SDK's service, on a task, as the load pipeline makes it.
    const qor::QORConfiguration configuration = qor::testkit::configurationFor(service.baseUrl());
    const qor::AdLoadRequest request = qor::testkit::nativeLoadRequest();
    std::printf("qor-demo: loading a native ad for placement %s\n", request.mediaSiteId.c_str());
    const auto result = loadOnTask(configuration, request);
    if (service.requestCount(EmbeddedAdService::kStrategyPath) > 0) {
        std::printf("  strategy: GET %s settled the display style\n", EmbeddedAdService::kStrategyPath);
    }
    const auto received = service.adRequests();
    if (!received.empty()) printRequestSummary(received.back());
    if (!result) return 1;
    if (!*result) {
        std::fprintf(stderr, "qor-demo: ad request failed: %s (%s)\n", result->error().description().c_str(),
                     result->error().debugDescription.c_str());
        return 1;
    }
    printBids(**result);

    std::printf("qor-demo: reporting the first bid's show and click\n");
    if (!fireTracking(configuration, **result)) return 1;
    std::printf("  the service received:\n");
    for (const auto& hit : service.trackingHits()) {
        std::printf("    %s %s?%s -> %d\n", hit.method.c_str(), hit.path.c_str(), hit.query.c_str(), hit.status);
    }

    // The same placement over the second-generation protocol: a signed session first, then a protobuf ad request.
    qor::QORConfiguration v2Configuration = configuration;
    v2Configuration.sdkV2Enabled = true;
    v2Configuration.sdkV2BaseURL = service.baseUrl();
    v2Configuration.authToken = service.sdkV2().settings().authToken;
    std::printf("qor-demo: loading it again over the second-generation protocol\n");
    const auto v2Result = loadOnTask(v2Configuration, request, std::make_shared<qor::QORSDKV2AdRoute>());
    for (const char* path : {EmbeddedSDKV2Service::kInitPath, EmbeddedSDKV2Service::kConfigPath,
                             EmbeddedSDKV2Service::kAdsPath}) {
        std::printf("  POST %s (application/x-protobuf, signed): %zu request(s)\n", path,
                    service.sdkV2().received(path).size());
    }
    if (!v2Result) return 1;
    if (!*v2Result) {
        std::fprintf(stderr, "qor-demo: second-generation ad request failed: %s (%s)\n",
                     v2Result->error().description().c_str(), v2Result->error().debugDescription.c_str());
        return 1;
    }
    printBids(**v2Result);
    qor::QORSDKV2Runtime::shared().reset();

    service.stop();
    std::printf("qor-demo: done\n");
    return 0;
}
