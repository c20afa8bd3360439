// The SDK object's common load pipeline: preflight, request check, duplicate guard, registration, and the load
// task that decides, requests and completes.
#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "qor/base/QORAdType.h"
#include "qor/base/SharedValue.h"
#include "qor/core/QORSdk.h"
#include "qor/core/QORSdkFields.h"
#include "qor/core/SDKRequestValidator.h"
#include "qor/diagnostics/QORAdTracker.h"
#include "qor/diagnostics/QORLogger.h"
#include "qor/diagnostics/QORMetricsCollector.h"
#include "qor/diagnostics/QORRequestContext.h"
#include "qor/diagnostics/QORTraceGenerator.h"
#include "qor/network/AdLoadRequest.h"
#include "qor/platform/runtime/Clock.h"
#include "qor/platform/runtime/DispatchQueue.h"
#include "qor/platform/runtime/TaskContext.h"
#include "qor/platform/runtime/WorkerPool.h"
#include "qor/platform/text/NumberText.h"
#include "qor/platform/text/Text.h"
#include "qor/platform/text/Uuid.h"
#include "qor/reporting/MacroContext.h"
#include "qor/reporting/QORLegacyReportCompatibility.h"
#include "qor/reporting/ReportContext.h"
#include "qor/response/AdRequestService.h"
#include "qor/response/AdResponse.h"
#include "qor/strategy/QORAdLoadDecision.h"
#include "qor/strategy/QORAdRequestPolicyBuilder.h"
#include "qor/strategy/QORFrequencyController.h"
#include "qor/strategy/QORStrategyDecisionEngine.h"
#include "qor/strategy/QORStrategyDiagnostics.h"

namespace qor {

namespace {

constexpr const char* kLoadOperation = "loadAd";

// The error a load completes with when start-up, shutdown, a forbidding consent or deleteUserData() abandons it.
QORError loadCancelledError(const QORRequestContext& context) {
    return sdk_errors::make(QORErrorCode::requestCancelled, kLoadOperation, "请求已取消", "load cancelled",
                            QORErrorDomain::request, QORErrorLevel::error, QORErrorStage::request, context.requestId,
                            context.traceId);
}

QORLogMetadata loadMetadata(const QORRequestContext& context, QORAdType adType, const std::string& placementId,
                            QORAdTraceStage stage, std::string event) {
    QORLogMetadata metadata;
    metadata.traceId = context.traceId;
    metadata.requestId = context.requestId;
    metadata.adType = adType;
    metadata.placementId = placementId;
    metadata.stage = stage;
    metadata.event = std::move(event);
    return metadata;
}

std::int64_t nowNanos() { return platform::Clock::current()->uptimeNanos(); }

// A size in points as whole points toward zero; 0 when not finite or out of range.
std::int64_t truncatedDimension(double value) { return platform::text::truncatedInt64(value).value_or(0); }

// A stage's time: the two facts MacroContext::now() sets, which are all a stage report's time carries.
struct StageTime {
    std::int64_t millis = 0;
    std::int64_t seconds = 0;

    static StageTime now() {
        const MacroContext context = MacroContext::now();
        return {context.eventTimestampMillis, context.eventTimestampSeconds};
    }
    MacroContext context() const {
        MacroContext context;
        context.eventTimestampMillis = millis;
        context.eventTimestampSeconds = seconds;
        return context;
    }
};

// The part of a bid a stage report reads. Stage events track nothing, so their reports read only a bid's ids (the
// event client's, the report context's) and its size: those alone are kept, not the whole bid with its creative
// and tracking URLs.
struct StageBid {
    std::optional<std::string> id;
    std::optional<std::string> auctionId;
    std::optional<std::string> bidId;
    std::optional<std::string> impid;
    std::optional<std::string> adid;
    std::optional<std::int64_t> price;
    std::optional<std::int64_t> w;
    std::optional<std::int64_t> h;

    static StageBid of(const Bid& bid) {
        return {.id = bid.id,
                .auctionId = bid.auctionId,
                .bidId = bid.bidId,
                .impid = bid.impid,
                .adid = bid.adid,
                .price = bid.price,
                .w = bid.w,
                .h = bid.h};
    }
    // Into a bid that holds at most these ids, as the load's own stage bid does: it then equals a bid made of them
    // alone, without a whole bid built and moved.
    void moveInto(Bid& bid) && {
        bid.id = std::move(id);
        bid.auctionId = std::move(auctionId);
        bid.bidId = std::move(bidId);
        bid.impid = std::move(impid);
        bid.adid = std::move(adid);
        bid.price = price;
        bid.w = w;
        bid.h = h;
    }
};

bool anyTracks(std::span<const ReportEventType> events) {
    return std::any_of(events.begin(), events.end(), [](ReportEventType event) {
        return QORLegacyReportCompatibility::mapTrackingEvent(event).has_value();
    });
}

}  // namespace

// What a load task owns. Made on the caller's thread and freed on the worker: kept small enough for the
// allocator's per-thread cache, which a whole bid or report time held here (several kilobytes) was not.
struct QORSdk::LoadTask {
    // The stage events of the load's outcome, with the time they carry. Their bid is the best bid's ids, the whole
    // best bid when an event tracks, or, when neither is kept, the load's own stage bid (see setLoadStageBid).
    struct StageReports {
        static constexpr std::size_t kMaxEvents = 3;
        std::array<ReportEventType, kMaxEvents> events{};
        std::size_t eventCount = 0;
        StageTime time;
        std::optional<StageBid> ids;
        std::unique_ptr<Bid> whole;

        StageReports(std::span<const ReportEventType> list, StageTime stageTime)
            : eventCount(std::min(list.size(), kMaxEvents)), time(stageTime) {
            std::copy_n(list.begin(), eventCount, events.begin());
        }
        StageReports(std::span<const ReportEventType> list, const Bid& best, StageTime stageTime)
            : StageReports(list, stageTime) {
            if (anyTracks(eventList())) {
                whole = std::make_unique<Bid>(best);
            } else {
                ids = StageBid::of(best);
            }
        }
        std::span<const ReportEventType> eventList() const { return {events.data(), eventCount}; }
    };

    // Handed out through holderOf(), which shares the load's own allocation.
    QORAdLoadTaskHolder holder;
    // Never null; shared with the format loader and the load action that started the load.
    std::shared_ptr<const QORRequestContext> context;
    // The configuration the load was checked on and is decided on; never null once the load is registered.
    QORConfigurationSnapshot configuration;
    std::uint64_t generation = 0;
    // While startLoadAd runs on the load's own thread: an answer that comes back within it is settled there.
    std::atomic<std::thread::id> startingThread{};
    std::string dedupKey;
    std::uint64_t dedupClaim = 0;
    AdLoadRequest request;
    QORAdType adType = QORAdType::custom;
    AdLoadCompletion completion;
    std::shared_ptr<AdRequestService> service;
    std::shared_ptr<ReportService> reportService;
    std::int64_t startNanos = 0;
    // When the load started: the time its requestDown report carries.
    StageTime startTime;
    // The holder a load is registered with, in the load's own allocation. Never kept by the load itself: it
    // would keep itself alive.
    static std::shared_ptr<QORAdLoadTaskHolder> holderOf(const std::shared_ptr<LoadTask>& load) {
        return {load, &load->holder};
    }

    // The stage reports the load made, sent together once it is settled (see runLoadTask): requestDown (on the
    // load's own stage bid), then the one of the load's outcome.
    bool requestDownReport = false;
    std::optional<StageReports> outcomeReport;
    // The local decision the request was made with, from the start of the request to its answer: in the shared
    // block the answer takes it in, so that it is neither copied nor held here at full size.
    std::optional<SharedValue<QORAdLoadDecision>> decision;
};

// ---- preflight ------------------------------------------------------------------------------------------------

namespace {

// Why a load may not start on `config` (null when none is held), in the order the checks are made.
std::optional<QORError> preconditionError(const QORConfiguration* config, const QORPrivacyGate& privacyGate,
                                          const std::optional<std::string>& placementId, const std::string& operation) {
    const bool configured = config != nullptr;
    const bool sdkEnabled = configured && config->sdkEnabled;
    const bool placementDisabled = configured && placementId && config->disabledPlacementIds.contains(*placementId);
    using C = QORErrorCode;
    using L = QORErrorLevel;
    if (!configured) {
        return sdk_errors::make(C::configurationMissing, operation, "配置缺失", "sdk not initialized",
                                QORErrorDomain::sdk, L::error);
    }
    if (!privacyGate.canRequestAds()) {
        return sdk_errors::make(C::trackingPermissionDenied, operation, "追踪权限未授权",
                                "valid consent for basic advertising is required", QORErrorDomain::sdk, L::warning);
    }
    if (!sdkEnabled) {
        return sdk_errors::make(C::sdkDisabled, operation, "SDK 已关闭", "sdk global switch disabled",
                                QORErrorDomain::sdk, L::error);
    }
    if (placementDisabled) {
        return sdk_errors::make(C::placementDisabled, operation, "广告位已关闭", "placement disabled: " + *placementId,
                                QORErrorDomain::sdk, L::error);
    }
    return std::nullopt;
}

}  // namespace

std::optional<QORError> QORSdk::loadPreconditionError(const std::optional<std::string>& placementId,
                                                      const std::string& operation) const {
    QORConfigurationSnapshot config;
    {
        std::lock_guard guard(lock_);
        config = fields_->config;
    }
    return preconditionError(config.get(), privacyGate_, placementId, operation);
}

// ---- the synchronous part -------------------------------------------------------------------------------------

std::optional<platform::Task<void>> QORSdk::loadAd(const AdLoadRequest& request,
                                                   const std::optional<QORRequestContext>& context,
                                                   AdLoadCompletion completion) {
    return startLoad(request, context ? std::make_shared<const QORRequestContext>(*context) : nullptr,
                     std::move(completion));
}

std::optional<platform::Task<void>> QORSdk::startLoad(AdLoadRequest request,
                                                      std::shared_ptr<const QORRequestContext> context,
                                                      AdLoadCompletion completion) {
    const auto complete = [&completion](Result<AdResponse> outcome) {
        if (completion) completion(std::move(outcome));
    };
    // The load's readiness, read once: the configuration it is checked and decided on, its services and
    // generation, and the start-up's error for a load that finds no service.
    auto load = std::make_shared<LoadTask>();
    std::optional<QORError> storedError;
    {
        std::lock_guard guard(lock_);
        load->configuration = fields_->config;
        load->service = fields_->adRequestService;
        load->reportService = fields_->reportService;
        load->generation = fields_->runtimeGeneration;
        if (!load->service) storedError = fields_->initializationError;
    }
    if (auto refused =
            preconditionError(load->configuration.get(), privacyGate_, request.mediaSiteId, kLoadOperation)) {
        complete(std::unexpected(std::move(*refused)));
        return std::nullopt;
    }
    if (auto invalid = SDKRequestValidator::validateAdRequestForDecision(request)) {
        QORLogger::shared().log(QORLogLevel::error, invalid->debugDescription, QORErrorModule::sdk, kLoadOperation);
        complete(std::unexpected(std::move(*invalid)));
        return std::nullopt;
    }
    if (!load->service) {
        complete(std::unexpected(storedError ? std::move(*storedError) : sdk_errors::notInitialized(kLoadOperation)));
        return std::nullopt;
    }

    load->adType = qorAdTypeFromApiAdType(request.adType);
    load->context =
        context
            ? std::move(context)
            : std::make_shared<const QORRequestContext>(QORRequestContext::make(QORErrorModule::ad, kLoadOperation));
    const QORRequestContext& loadContext = *load->context;
    load->dedupKey.reserve(request.mediaSiteId.size() + 21);
    load->dedupKey.append(request.mediaSiteId).append("|").append(std::to_string(request.adType));

    QORAdTracker& tracker = QORAdTracker::shared();
    const std::optional<std::uint64_t> claim = tracker.claimRequestDedup(load->dedupKey, kDuplicateRequestWindow);
    if (!claim) {
        std::string message = "duplicate request key=" + load->dedupKey;
        QORLogger::shared().log(QORLogLevel::warning, message, QORErrorModule::sdk, kLoadOperation, std::nullopt,
                                loadMetadata(loadContext, load->adType, request.mediaSiteId,
                                             QORAdTraceStage::requestStart, "duplicateRequest"));
        QORError duplicate = sdk_errors::make(QORErrorCode::duplicateRequest, kLoadOperation, "重复请求已拦截", message,
                                              QORErrorDomain::sdk, QORErrorLevel::warning, QORErrorStage::request,
                                              loadContext.requestId, loadContext.traceId);
        // The trace gets "duplicateRequest: <message>" while tracing is on; the recorder always gets the error.
        tracker.recordError(loadContext.traceId, loadContext.requestId, load->adType, request.mediaSiteId, duplicate);
        // The key stays: it belongs to the load already running.
        complete(std::unexpected(std::move(duplicate)));
        return std::nullopt;
    }

    load->dedupClaim = *claim;
    load->startNanos = nowNanos();
    tracker.record(loadContext.traceId, loadContext.requestId, load->adType, request.mediaSiteId,
                   QORAdTraceStage::requestStart, "loadAd start", QORMetricKey::request);
    load->request = std::move(request);
    load->startTime = StageTime::now();

    const std::shared_ptr<QORAdLoadTaskHolder> holder = LoadTask::holderOf(load);
    bool registered = false;
    {
        std::lock_guard guard(lock_);
        if (fields_->config && fields_->runtimeGeneration == load->generation) {
            registerActiveLoadLocked(loadContext.requestId, holder, load->dedupKey, load->dedupClaim);
            registered = true;
        }
    }
    if (!registered) {
        // A start-up, shutdown or suspension came between the copy and the registration.
        const MacroContext startTime = load->startTime.context();
        Bid stageBid;
        setLoadStageBid(stageBid, load->request, loadContext.requestId);
        startLoadStageReports({ReportEventType::requestDown}, std::move(stageBid), loadContext,
                              load->request.mediaSiteId, load->adType, load->reportService, &startTime);
        tracker.releaseRequestDedup(load->dedupKey, load->dedupClaim);
        complete(std::unexpected(loadCancelledError(loadContext)));
        return std::nullopt;
    }

    load->completion = std::move(completion);
    // Brief until the load hands the host its result or waits: a burst of loads starts on a few warm workers.
    const platform::BriefSubmitScope brief;
    auto task = platform::Task<void>::runHandingOn(
        [self = shared_from_this(), load](platform::TaskFinish finish) { self->runLoadTask(load, std::move(finish)); });
    holder->setTask(task);
    return task;
}

void QORSdk::loadAd(const AdLoadRequest& request, AdLoadCompletion completion) {
    (void)loadAd(request, std::nullopt, std::move(completion));
}

void QORSdk::loadAd(const std::string& mediaSiteId, const std::string& tagId, std::int64_t adType, double width,
                    double height, std::int64_t imageCount, std::optional<std::int64_t> bidfloor, std::int64_t dplink,
                    AdLoadCompletion completion) {
    const std::string tag = platform::text::trimmed(tagId).empty() ? mediaSiteId : tagId;
    AdLoadRequest request(mediaSiteId, adType, platform::Uuid::random().lowerString(), tag, truncatedDimension(width),
                          truncatedDimension(height), imageCount, bidfloor, dplink, "", QORAdRenderMode::automatic);
    (void)loadAd(request, std::nullopt, std::move(completion));
}

std::function<std::optional<platform::Task<void>>(QORSdk::AdLoadCompletion)> QORSdk::makeLoadAdAction(
    AdLoadRequest request, QORRequestContext context) {
    return makeLoadAdAction(std::move(request), std::make_shared<const QORRequestContext>(std::move(context)));
}

std::function<std::optional<platform::Task<void>>(QORSdk::AdLoadCompletion)> QORSdk::makeLoadAdAction(
    AdLoadRequest request, std::shared_ptr<const QORRequestContext> context) {
    return [weak = weak_from_this(), request = std::move(request),
            context = std::move(context)](AdLoadCompletion completion) -> std::optional<platform::Task<void>> {
        auto sdk = weak.lock();
        if (!sdk) return std::nullopt;
        return sdk->startLoad(request, context, std::move(completion));
    };
}

// ---- the load task --------------------------------------------------------------------------------------------

void QORSdk::runLoadTask(const std::shared_ptr<LoadTask>& load, platform::TaskFinish finish) {
    std::optional<AdLoadRequest> effective;
    if (std::optional<Result<AdResponse>> ended = beginLoadTask(load, effective)) {
        platform::endBriefJob();
        endLoadTask(load, std::move(*ended), false);
        finish();
        return;
    }
    const std::optional<double> timeout = (*load->decision)->requestPolicy.requestTimeoutSeconds;
    const std::shared_ptr<platform::TaskContext> context = finish.context();
    // The service runs the request on this thread when the network is idle, and its answer then comes back here,
    // before startLoadAd returns: settled at once, with nothing handed on.
    load->startingThread.store(std::this_thread::get_id(), std::memory_order_relaxed);
    load->service->startLoadAd(
        std::move(*effective), *load->context, timeout, context,
        [self = shared_from_this(), load, finish = std::move(finish)](Result<AdResponse> answer) mutable {
            if (load->startingThread.load(std::memory_order_relaxed) == std::this_thread::get_id()) {
                platform::endBriefJob();
                self->answerLoadTask(load, std::move(answer));
                finish();
                return;
            }
            // The rest runs the host's completion, which must hold up no answer of another load: not here, where
            // the answers come, but on a worker once that thread has handed them all on, without waking one.
            platform::WorkerPool::shared().submitDeferred(
                [self = std::move(self), load, finish = std::move(finish), answer = std::move(answer)]() mutable {
                    platform::CurrentTaskScope scope(finish.context());
                    self->answerLoadTask(load, std::move(answer));
                    finish();
                });
        });
    load->startingThread.store(std::thread::id(), std::memory_order_relaxed);
}

void QORSdk::answerLoadTask(const std::shared_ptr<LoadTask>& load, Result<AdResponse> answer) {
    bool keyReleased = false;
    Result<AdResponse> outcome = settleLoadTask(load, std::move(answer), keyReleased);
    endLoadTask(load, std::move(outcome), keyReleased);
}

void QORSdk::endLoadTask(const std::shared_ptr<LoadTask>& load, Result<AdResponse> outcome, bool keyReleased) {
    if (!keyReleased) QORAdTracker::shared().releaseRequestDedup(load->dedupKey, load->dedupClaim);
    removeActiveLoadTask(load->context->requestId, LoadTask::holderOf(load));
    if (load->reportService && load->requestDownReport) {
        // Every stage report of the load in one job, which this worker runs once the load is done: a report
        // started while the load waits for the ad service would wake another thread for it. Each keeps the time
        // of its stage. One report record serves them all; the load's request is not read again.
        stageReports_->asyncDeferred([self = shared_from_this(), load] {
            ReportContext report;
            report.requestId = load->context->requestId;
            report.traceId = load->context->traceId;
            report.adType = load->adType;
            // The load's own stage bid, made before its placement moves into the report; sending leaves it as is.
            setLoadStageBid(report.bid, load->request, load->context->requestId);
            report.placementId = std::move(load->request.mediaSiteId);
            const auto eventClient = self->sdkV2EventClient();
            static constexpr std::array kRequestDown{ReportEventType::requestDown};
            report.macroContext = load->startTime.context();
            self->sendLoadStageEvents(report, kRequestDown, load->reportService, eventClient);
            if (LoadTask::StageReports* outcome = load->outcomeReport ? &*load->outcomeReport : nullptr) {
                if (outcome->whole) {
                    report.bid = std::move(*outcome->whole);
                } else if (outcome->ids) {
                    std::move(*outcome->ids).moveInto(report.bid);
                }
                report.macroContext = outcome->time.context();
                self->sendLoadStageEvents(report, outcome->eventList(), load->reportService, eventClient);
            }
            QORAdTracker::shared().dropRetiredTrace();
        });
    }
    // Last: once the host has its result, this thread has nothing of the load's left to do or free, so a host
    // thread woken onto this core runs at once. The trace its start evicted is let go after, by the stage-report
    // job when there is one.
    if (load->completion) load->completion(std::move(outcome));
    if (!load->reportService || !load->requestDownReport) QORAdTracker::shared().dropRetiredTrace();
}

std::optional<Result<AdResponse>> QORSdk::beginLoadTask(const std::shared_ptr<LoadTask>& load,
                                                        std::optional<AdLoadRequest>& effective) {
    QORAdTracker& tracker = QORAdTracker::shared();
    const QORRequestContext& context = *load->context;
    const std::string& placementId = load->request.mediaSiteId;
    const auto isLoadCurrent = [&] { return !platform::this_task::isCancelled() && isCurrent(load->generation); };
    const auto abandon = [&]() -> Result<AdResponse> { return std::unexpected(loadCancelledError(context)); };
    const auto failBeforeRequest = [&](QORError error) -> Result<AdResponse> {
        tracker.recordError(context.traceId, context.requestId, load->adType, placementId, error);
        return std::unexpected(std::move(error));
    };

    // Every load that got this far reports requestDown, also one abandoned below.
    load->requestDownReport = load->reportService != nullptr;
    if (!isLoadCurrent()) return abandon();
    auto decision = apiLocalDefaultDecision(load->request, context, *load->configuration);
    if (!decision) return failBeforeRequest(std::move(decision.error()));
    effective = QORAdRequestPolicyBuilder::makeRequest(load->request, *decision);
    if (auto invalid = SDKRequestValidator::validateEffectiveAdRequest(*effective)) {
        return failBeforeRequest(std::move(*invalid));
    }
    if (!isLoadCurrent()) return abandon();
    load->decision.emplace(std::move(*decision));
    return std::nullopt;
}

Result<AdResponse> QORSdk::settleLoadTask(const std::shared_ptr<LoadTask>& load, Result<AdResponse> outcome,
                                          bool& keyReleased) {
    QORAdTracker& tracker = QORAdTracker::shared();
    const QORRequestContext& context = *load->context;
    const std::string& placementId = load->request.mediaSiteId;
    const auto isLoadCurrent = [&] { return !platform::this_task::isCancelled() && isCurrent(load->generation); };
    const auto releaseKey = [&] {
        if (!std::exchange(keyReleased, true)) tracker.releaseRequestDedup(load->dedupKey, load->dedupClaim);
    };
    const auto abandon = [&]() -> Result<AdResponse> { return std::unexpected(loadCancelledError(context)); };

    if (!outcome) {
        QORError error = std::move(outcome.error());
        if (!isLoadCurrent()) return abandon();
        const bool timedOut = error.code == QORErrorCode::requestTimeout;
        if (load->reportService) {
            const std::array failed{timedOut ? ReportEventType::timeout : ReportEventType::error};
            load->outcomeReport.emplace(failed, StageTime::now());
        }
        QORLogger::shared().log(
            QORLogLevel::error, "ad request fail code=" + std::string(toString(error.code)), QORErrorModule::sdk,
            kLoadOperation, std::nullopt,
            loadMetadata(context, load->adType, placementId, QORAdTraceStage::requestEnd, "ad.request.fail"));
        tracker.recordError(context.traceId, context.requestId, load->adType, placementId, error);
        releaseKey();
        if (!isLoadCurrent()) return abandon();
        if (QORLogger::shared().wouldLog(QORLogLevel::debug)) {
            logStageMetric("load_total", "failure", load->startNanos,
                           loadMetadata(context, load->adType, placementId, QORAdTraceStage::requestEnd,
                                        "performance.load_total"));
        }
        return std::unexpected(std::move(error));
    }

    AdResponse& response = *outcome;
    if (!isLoadCurrent()) return abandon();
    // The local decision is not read again: handed over, not copied, when the answer brings none of its own.
    if (!response.strategyDecision) response.strategyDecision = SharedOptional<QORAdLoadDecision>(*load->decision);
    load->decision.reset();
    if (response.resolvedDisplayStyle) {
        response.strategyDecision.mutate()->displayStyle = *response.resolvedDisplayStyle;
    }

    const bool noFill = response.isNoFill();
    if (noFill) {
        QORLogger::shared().log(
            QORLogLevel::warning, "no fill mediaSiteId=" + placementId, QORErrorModule::sdk, kLoadOperation,
            std::nullopt, loadMetadata(context, load->adType, placementId, QORAdTraceStage::requestEnd, "no_fill"));
    }
    tracker.record(context.traceId, context.requestId, load->adType, placementId, QORAdTraceStage::requestEnd,
                   noFill ? "request success no_fill" : "request success fill",
                   noFill ? std::nullopt : std::optional(QORMetricKey::fill));

    if (load->reportService) {
        const Bid* best = bestBid(response);
        static constexpr std::array kNoFillEvents{ReportEventType::requestUpper, ReportEventType::filterFill};
        static constexpr std::array kFillEvents{ReportEventType::requestUpper, ReportEventType::fill,
                                                ReportEventType::fillCount};
        const auto events =
            noFill ? std::span<const ReportEventType>(kNoFillEvents) : std::span<const ReportEventType>(kFillEvents);
        if (best) {
            load->outcomeReport.emplace(events, *best, StageTime::now());
        } else {
            load->outcomeReport.emplace(events, StageTime::now());
        }
    }
    releaseKey();
    if (!isLoadCurrent()) return abandon();
    // The line's metadata is built only for a line that will be written.
    if (QORLogger::shared().wouldLog(QORLogLevel::debug)) {
        logStageMetric(
            "load_total", noFill ? "no_fill" : "fill", load->startNanos,
            loadMetadata(context, load->adType, placementId, QORAdTraceStage::requestEnd, "performance.load_total"));
    }
    return outcome;
}

Result<QORAdLoadDecision> QORSdk::apiLocalDefaultDecision(const AdLoadRequest& request,
                                                          const QORRequestContext& requestContext,
                                                          const QORConfiguration& configuration) {
    const QORAdType adType = qorAdTypeFromApiAdType(request.adType);
    // The process's frequency controller never changes: one engine serves every load. Never destroyed: a worker
    // may still settle a load while the process exits.
    static const QORStrategyDecisionEngine* const engine =
        new QORStrategyDecisionEngine(QORFrequencyController::shared());
    auto decision = engine->resolve(requestContext, request, adType, nullptr, QORStrategySource::localDefault,
                                    std::nullopt, std::nullopt, configuration);
    if (!decision) {
        QORStrategyDiagnostics::shared().recordError(request.mediaSiteId, adType, decision.error());
        return decision;
    }
    QORStrategyDiagnostics::shared().record(*decision, "not_limited", std::nullopt);
    QORAdTracker::shared().record(requestContext.traceId, requestContext.requestId, adType, request.mediaSiteId,
                                  QORAdTraceStage::requestStart,
                                  "api_only_local_default reason=" + decision->decisionReason);
    return decision;
}

void QORSdk::startLoadStageReports(std::vector<ReportEventType> events, Bid bid, const QORRequestContext& context,
                                   const std::string& placementId, QORAdType adType,
                                   const std::shared_ptr<ReportService>& reportService, const MacroContext* macro) {
    if (!reportService) return;
    // Not tied to the load: they run on after the load ends or is cancelled. The time is the stage's own.
    // Deferred: the load's own worker sends them once the load is done or waiting for the ad service.
    stageReports_->asyncDeferred([self = shared_from_this(), events = std::move(events), bid = std::move(bid),
                                  requestId = context.requestId, traceId = context.traceId, placementId, adType,
                                  reportService, macro = macro ? *macro : MacroContext::now()]() mutable {
        self->reportLoadStageEvents(events, std::move(bid), requestId, traceId, placementId, adType, reportService,
                                    macro);
    });
}

// ---- support operations ---------------------------------------------------------------------------------------

namespace {

// Price descending, a missing price below every other; equal prices by bid id, a missing id as the empty text.
struct RankKey {
    std::int64_t price;
    std::string_view id;

    static RankKey of(const Bid& bid) {
        return {bid.price.value_or(INT64_MIN), bid.id ? std::string_view(*bid.id) : std::string_view()};
    }

    // Below zero when this ranks before `other`, above after it, zero alike.
    int compare(const RankKey& other) const {
        if (price != other.price) return price > other.price ? -1 : 1;
        return id.compare(other.id);
    }
};

bool ranksBefore(const Bid& a, const Bid& b) { return RankKey::of(a).compare(RankKey::of(b)) < 0; }

}  // namespace

std::vector<std::reference_wrapper<const Bid>> QORSdk::rankedBids(const AdResponse& response) {
    std::vector<std::reference_wrapper<const Bid>> ranked;
    if (!response.seatbid) return ranked;
    std::size_t count = 0;
    for (const SeatBid& seat : *response.seatbid) count += seat.bid ? seat.bid->size() : 0;
    // Sorted by small keys, not by the bids: a long answer's bids are megabytes, and each comparison would
    // otherwise read two of them at random. The place in the answer settles what the keys leave equal, as a
    // stable sort would.
    struct Placed {
        RankKey key;
        std::size_t place;
        const Bid* bid;
    };
    std::vector<Placed> placed;
    placed.reserve(count);
    for (const SeatBid& seat : *response.seatbid) {
        if (!seat.bid) continue;
        for (const Bid& bid : *seat.bid) placed.push_back({RankKey::of(bid), placed.size(), &bid});
    }
    std::sort(placed.begin(), placed.end(), [](const Placed& a, const Placed& b) {
        const int order = a.key.compare(b.key);
        return order != 0 ? order < 0 : a.place < b.place;
    });
    ranked.reserve(count);
    for (const Placed& entry : placed) ranked.push_back(*entry.bid);
    return ranked;
}

std::vector<Bid> QORSdk::sortedBids(const AdResponse& response) {
    const std::vector<std::reference_wrapper<const Bid>> ranked = rankedBids(response);
    return std::vector<Bid>(ranked.begin(), ranked.end());
}

const Bid* QORSdk::bestBid(const AdResponse& response) {
    const Bid* best = nullptr;
    if (!response.seatbid) return nullptr;
    for (const SeatBid& seat : *response.seatbid) {
        if (!seat.bid) continue;
        // Strictly better only: of equal bids the first in response order stays, as the stable sort keeps it.
        for (const Bid& bid : *seat.bid) {
            if (best == nullptr || ranksBefore(bid, *best)) best = &bid;
        }
    }
    return best;
}

std::optional<Bid> QORSdk::firstUsableBid(const AdResponse& response) {
    const Bid* best = bestBid(response);
    if (best == nullptr) return std::nullopt;
    return *best;
}

bool QORSdk::hasImageURL(const Bid& bid) {
    if (!bid.images) return false;
    return std::any_of(bid.images->begin(), bid.images->end(),
                       [](const std::string& image) { return !platform::text::trimmedView(image).empty(); });
}

std::optional<QORSdk::StrategyCacheEntry> QORSdk::strategyCacheEntry(const std::string& key) const {
    std::lock_guard guard(lock_);
    auto found = fields_->strategyCache.find(key);
    if (found == fields_->strategyCache.end()) return std::nullopt;
    return found->second;
}

void QORSdk::registerActiveLoadLocked(const std::string& requestId, const std::shared_ptr<QORAdLoadTaskHolder>& holder,
                                      const std::string& dedupKey, std::uint64_t dedupClaim) {
    auto& table = fields_->activeAdLoadTasks;
    auto& spare = fields_->spareActiveLoad;
    if (!spare) {
        table[requestId] = {holder, dedupKey, dedupClaim};
        return;
    }
    // Assigned, so each text keeps the spare's storage when it fits.
    spare.key() = requestId;
    Fields::ActiveLoad& load = spare.mapped();
    load.holder = holder;
    load.dedupKey = dedupKey;
    load.dedupClaim = dedupClaim;
    auto placed = table.insert(std::move(spare));
    if (!placed.inserted) {
        // The id is taken: the newer load replaces the entry, as an assignment would.
        placed.position->second = std::move(placed.node.mapped());
        placed.node.mapped().holder = nullptr;
        spare = std::move(placed.node);
    }
}

void QORSdk::removeActiveLoadTask(const std::string& requestId, const std::shared_ptr<QORAdLoadTaskHolder>& holder) {
    // Let go after the lock: the entry's holder may own the last reference to its load.
    std::shared_ptr<QORAdLoadTaskHolder> released;
    std::lock_guard guard(lock_);
    auto found = fields_->activeAdLoadTasks.find(requestId);
    if (found != fields_->activeAdLoadTasks.end() && found->second.holder == holder) {
        auto entry = fields_->activeAdLoadTasks.extract(found);
        released = std::move(entry.mapped().holder);
        fields_->spareActiveLoad = std::move(entry);
    }
}

void QORSdk::logStageMetric(std::string_view stage, std::string_view outcome, std::int64_t startNanos,
                            std::optional<QORLogMetadata> metadata) {
    QORLogger& logger = QORLogger::shared();
    if (!logger.wouldLog(QORLogLevel::debug)) return;
    const std::int64_t now = nowNanos();
    // Unsigned, so that no pair of readings overflows: now > start makes the difference exact.
    const std::uint64_t elapsedMs =
        now > startNanos ? (static_cast<std::uint64_t>(now) - static_cast<std::uint64_t>(startNanos)) / 1'000'000 : 0;
    std::string message = "metric stage=";
    message.append(stage).append(" outcome=").append(outcome).append(" durationMs=").append(std::to_string(elapsedMs));
    logger.log(QORLogLevel::debug, std::move(message), QORErrorModule::sdk, "performance", std::nullopt,
               std::move(metadata));
}

}  // namespace qor
