// The SDK object's requests against a server that paces its answer as it likes or sends too much: a typed load, a
// strategy fetch and a tracking hit each end once, within their configured timeout, with an error the host can
// act on.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "qor/core/QORSdk.h"
#include "qor/core/QORSdkInternals.h"
#include "qor/diagnostics/QORAdEventRecorder.h"
#include "qor/diagnostics/QORAdTracker.h"
#include "qor/formats/native/QORNativeAdLoadResult.h"
#include "qor/platform/runtime/MainLoop.h"
#include "qor/reporting/ReportBatchResult.h"
#include "qor/response/AdResponse.h"
#include "qor/strategy/StrategyResponse.h"
#include "testing/AdRequestFixtures.h"
#include "testing/LogCapture.h"
#include "testing/SdkTestHost.h"

namespace qor {
namespace {

using testkit::EmbeddedAdService;
using testkit::LoopbackServer;
using testkit::Received;
using testkit::SdkTestHost;
using SteadyClock = std::chrono::steady_clock;

// Generous for a loaded machine, yet far below what a trickling answer takes without a deadline.
constexpr double kPacedCompletionMargin = 1.5;

// How the server sends a well-formed answer.
enum class Pacing {
    // One byte every 0.5 s: never silent for long, never done in time.
    trickle,
    // Four pieces 0.2 s apart: slow, but whole within the timeout.
    slowInTime,
    // 20 MiB at once: past the response size cap.
    oversized,
};

// The trickle must meet its deadline; the other answers test what ends them, not how fast, so their limits leave
// room for a loaded machine under sanitizers (20 MiB through ASan can take seconds there).
double pacedTimeout(Pacing pacing) {
    switch (pacing) {
        case Pacing::trickle: return 1.0;
        case Pacing::slowInTime: return 3.0;
        case Pacing::oversized: return 10.0;
    }
    return 1.0;
}

const char* pacingName(Pacing pacing) {
    switch (pacing) {
        case Pacing::trickle: return "trickle";
        case Pacing::slowInTime: return "slowInTime";
        case Pacing::oversized: return "oversized";
    }
    return "?";
}

LoopbackServer::Response paced(LoopbackServer::Response answer, Pacing pacing) {
    switch (pacing) {
        case Pacing::trickle:
            answer.paceBytes = 1;
            answer.paceSeconds = 0.5;
            break;
        case Pacing::slowInTime:
            answer.paceBytes = (answer.body.size() + 3) / 4;
            answer.paceSeconds = 0.2;
            break;
        case Pacing::oversized: answer.body.resize(20u << 20, ' '); break;
    }
    return answer;
}

// How one request of the SDK object ended, and when.
struct PacedOutcome {
    bool success = false;
    std::optional<QORError> error;
    SteadyClock::time_point at;
};

// One kind of request: the service path its answer comes from, a well-formed answer for it, and how to start it.
struct PacedRequest {
    const char* name;
    std::string path;
    std::function<LoopbackServer::Response(SdkTestHost&)> answer;
    std::function<void(SdkTestHost&, std::function<void(PacedOutcome)>)> start;
};

Bid trackedBid(const SdkTestHost& host) {
    const std::string body = R"({"id":"r","seatbid":[{"bid":[{"id":"b-paced","clickMurls":[")" +
                             host.service.trackingBaseUrl() + R"(/click"]}]}]})";
    return AdResponse::decode(platform::Bytes(body.begin(), body.end()))->seatbid->at(0).bid->at(0);
}

std::vector<PacedRequest> pacedRequests() {
    return {
        {"typedLoad", EmbeddedAdService::kAdPath,
         [](SdkTestHost& host) {
             return EmbeddedAdService::answer(EmbeddedAdService::Fixture::fill, EmbeddedAdService::Encoding::plain,
                                              host.service.trackingBaseUrl());
         },
         [](SdkTestHost& host, std::function<void(PacedOutcome)> done) {
             const QORNativeAdLoadRequest request = testkit::appNativeAdRequest();
             host.sdk->loadNativeAd(request, [done](const QORNativeAdLoadResult& result) {
                 done({result.isSuccess(), result.error, SteadyClock::now()});
             });
         }},
        {"strategyFetch", EmbeddedAdService::kStrategyPath,
         [](SdkTestHost&) { return LoopbackServer::Response{.status = 200, .body = R"({"code":0,"msg":"ok"})"}; },
         [](SdkTestHost& host, std::function<void(PacedOutcome)> done) {
             QORSdkInternals::loadStrategy(*host.sdk, "ms-native-1", [done](Result<StrategyResponse> result) {
                 done({result.has_value(), result ? std::nullopt : std::optional<QORError>(result.error()),
                       SteadyClock::now()});
             });
         }},
        {"trackingHit", std::string(EmbeddedAdService::kTrackingPathPrefix) + "click",
         [](SdkTestHost&) {
             return LoopbackServer::Response{.status = 200, .body = "tracked, thank you", .contentType = "text/plain"};
         },
         [](SdkTestHost& host, std::function<void(PacedOutcome)> done) {
             host.sdk->reportClick(trackedBid(host), std::nullopt, [done](const ReportBatchResult& result) {
                 std::optional<QORError> error;
                 if (!result.results.empty()) error = result.results.front().error;
                 done({result.status == ReportBatchStatus::allSuccess, error, SteadyClock::now()});
             });
         }},
    };
}

class QORSdkDeadlineTest : public ::testing::Test {
protected:
    void TearDown() override {
        QORAdTracker::shared().configure(false);
        QORAdEventRecorder::shared().configure(false);
    }

    testkit::LogCapture logs;
};

// Runs one request against one pacing on a host of its own.
void expectPacedOutcome(const PacedRequest& request, Pacing pacing) {
    SdkTestHost host;
    QORConfiguration configuration = host.configuration();
    configuration.requestTimeout = pacedTimeout(pacing);
    configuration.reportTimeout = pacedTimeout(pacing);
    host.sdk->initialize(configuration);
    host.service.scriptNext(request.path, paced(request.answer(host), pacing));

    Received<PacedOutcome> received;
    const auto started = SteadyClock::now();
    request.start(host, received.callback());
    const double bound = pacedTimeout(pacing) + kPacedCompletionMargin;
    ASSERT_TRUE(received.waitFor(1, bound + 1));
    const PacedOutcome outcome = received.first();
    EXPECT_LT(std::chrono::duration<double>(outcome.at - started).count(), bound);

    switch (pacing) {
        case Pacing::trickle:
            ASSERT_TRUE(outcome.error);
            EXPECT_EQ(outcome.error->code, QORErrorCode::requestTimeout);
            // The transfer itself ended: the server finds its client gone.
            EXPECT_TRUE(platform::MainLoop::shared().runUntil(
                [&] { return host.service.server().abandonedCount(request.path) == 1; }, 10));
            break;
        case Pacing::slowInTime: EXPECT_TRUE(outcome.success); break;
        case Pacing::oversized:
            ASSERT_TRUE(outcome.error);
            EXPECT_EQ(outcome.error->code, QORErrorCode::invalidResponseFormat);
            EXPECT_NE(outcome.error->debugDescription.find("16777216 bytes"), std::string::npos)
                << outcome.error->debugDescription;
            break;
    }
    EXPECT_EQ(received.count(), 1u);
    EXPECT_EQ(host.service.requestCount(request.path), 1u);
}

TEST_F(QORSdkDeadlineTest, EveryRequestEndsOnceWithinItsTimeoutHoweverTheAnswerIsPaced) {
    for (const PacedRequest& request : pacedRequests()) {
        for (const Pacing pacing : {Pacing::trickle, Pacing::slowInTime, Pacing::oversized}) {
            SCOPED_TRACE(std::string(request.name) + " " + pacingName(pacing));
            expectPacedOutcome(request, pacing);
        }
    }
}

}  // namespace
}  // namespace qor
