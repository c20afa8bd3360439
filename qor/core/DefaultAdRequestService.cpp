/*
 * Turns one ad request into a posted network call and its answer into a single completion.
 * startLoadAd checks the input, settles the display style by the second-generation policy, a
 * resolver or a strategy fetch, then goes through send, post and answer to finish; loadAd starts
 * the same path and waits. A shared StartedLoad, captured by the callbacks, carries the state from
 * step to step. The style has to be settled before the image count, and both before assembly.
 * Loads share only the scratch buffers, behind a flag, and the joined addresses, behind a lock.
 */
#include "qor/core/DefaultAdRequestService.h"

#include <cmath>
#include <condition_variable>
#include <mutex>

#include "qor/base/QORConfiguration.h"
#include "qor/diagnostics/QORAdEventRecorder.h"
#include "qor/diagnostics/QORErrorMapper.h"
#include "qor/diagnostics/QORLogger.h"
#include "qor/diagnostics/QORTraceGenerator.h"
#include "qor/network/AdLoadTrace.h"
#include "qor/network/GzipCodec.h"
#include "qor/network/RequestBuilder.h"
#include "qor/platform/http/HttpSession.h"
#include "qor/platform/json/JsonValue.h"
#include "qor/platform/runtime/Date.h"
#include "qor/platform/runtime/TaskContext.h"
#include "qor/platform/runtime/WorkerPool.h"
#include "qor/platform/text/Text.h"
#include "qor/platform/text/Uuid.h"
#include "qor/protocol_v2/QORSDKV2AdRoute.h"
#include "qor/response/AdResponseHandling.h"
#include "qor/strategy/DefaultStrategyService.h"
#include "qor/strategy/QORDisplayStyleResolution.h"

namespace qor {

namespace {

constexpr const char* kLoadAdOperation = "loadAd";
constexpr const char* kAdPath = "/get/gzip/ads";
constexpr const char* kSdkV2AdPath = "/sdk/v2/ads";
// In seconds, like the configured and the caller's timeouts; only the placement's value arrives in
// milliseconds.
constexpr double kMinimumSendTimeout = 0.1;

// Everything one load carries between its steps. The caller's context and request are read where they are; the
// request is copied only once settling its display style changes it.
struct Load {
    // Copies neither argument, so the context and the request must outlive this object.
    Load(const QORRequestContext& context, const AdLoadRequest& request) : context(context), request(&request) {}
    // After a change `request` points into this object's own `settled`; a member-wise copy would
    // keep pointing into the source.
    Load(const Load&) = delete;
    Load& operator=(const Load&) = delete;

    // The working request: the caller's, or its settled copy.
    const AdLoadRequest& working() const { return *request; }
    AdLoadRequest& changed() {
        // The first call copies the caller's request and points `request` at the copy, so
        // working() shows changes from then on. Later calls return the same copy, which keeps a
        // settled style when the image count is changed after it.
        if (!settled) request = &settled.emplace(*request);
        return *settled;
    }
    void settleDisplayStyle(QORSDKDisplayStyle style) {
        // An equal style leaves the caller's request in use and spares the copy.
        if (style != request->displayStyle) changed().displayStyle = style;
    }

    const QORRequestContext& context;
    // Holds this default until Steps::begin derives the real type from the request; traces, log
    // metadata and answer handling read it afterwards.
    QORAdType adType = QORAdType::custom;
    bool verbose = false;

private:
    // Points at the caller's request until changed() is first called, then at the value inside
    // `settled`. It is never null, which is why working() dereferences it without a test.
    const AdLoadRequest* request;
    std::optional<AdLoadRequest> settled;
};

// The level is tested before anything is forwarded, but the message has already been built by
// then. Callers with text that is costly to build therefore test `verbose` or wouldLog themselves
// first.
void log(const Load& load, QORLogLevel level, std::string message, std::optional<QORLogMetadata> metadata = {}) {
    if (!QORLogger::shared().wouldLog(level)) return;
    QORLogger::shared().log(level, std::move(message), QORErrorModule::ad, std::string(kLoadAdOperation), load.context,
                            std::move(metadata));
}

QORLogMetadata assemblyMetadata(const Load& load, QORAdTraceStage stage, std::string event) {
    QORLogMetadata metadata;
    metadata.traceId = load.context.traceId;
    metadata.requestId = load.context.requestId;
    metadata.adType = load.adType;
    metadata.placementId = load.working().mediaSiteId;
    metadata.stage = stage;
    metadata.event = std::move(event);
    return metadata;
}

// Only builds the error. Nothing is traced or recorded until the result goes through fail, and the
// ids come from the load's context so that the two agree.
QORError inputError(const Load& load, QORErrorCode code, const std::string& text) {
    QORErrorContext context;
    context.module = QORErrorModule::ad;
    context.operation = kLoadAdOperation;
    context.requestId = load.context.requestId;
    context.traceId = load.context.traceId;
    return QORError(code, std::move(context), text, text, QORErrorDomain::sdk, QORErrorLevel::error,
                    QORErrorStage::request);
}

// The one way out of a failed load: mapped, traced, recorded and logged once.
QORError fail(const Load& load, const AdLoadFailure& failure) {
    QORError error = QORErrorMapper::map(failure, QORErrorModule::ad, kLoadAdOperation, load.context);
    // An answer's refusal names the answer's ids; where it has none the host can still find the load by its own.
    const auto orLoads = [](std::optional<std::string>& id, const std::string& loads) {
        // An id the answer supplied wins. For example, an error without a request id in a load
        // whose own is "r1" leaves with "r1", while one that already names "r2" keeps "r2".
        if ((!id || id->empty()) && !loads.empty()) id = loads;
    };
    // Filled in before the error is recorded, so the recorder and the host receive the same ids.
    orLoads(error.context.requestId, load.context.requestId);
    orLoads(error.context.traceId, load.context.traceId);
    traceAdLoad(load.context, load.adType, load.working().mediaSiteId, QORAdTraceStage::error,
                std::string(toString(error.code)) + ": " + error.debugDescription);
    QORAdEventRecorder::shared().record(error);
    // A load whose caller gave up on it (a format's timeout, a host going away) fails by design: worth a line, not
    // an error in the host's log.
    const bool abandoned = platform::this_task::isCancelled() || error.code == QORErrorCode::requestCancelled;
    // Two signs count as giving up: the current task is cancelled, or the mapped code says so. The
    // first also covers a cancelled load whose transport reported some other error.
    log(load, abandoned ? QORLogLevel::info : QORLogLevel::error, error.debugDescription);
    return error;
}

// The request as the verbose log shows it: identifiers and addresses masked here, because the log sanitizer
// does not know every key of the device block (the hashed forms, for one).
std::optional<std::string> requestTextForLog(const AdRequest& request) {
    static constexpr const char* kDeviceKeys[] = {"mac",           "mac_md5",
                                                  "android_id",    "androidId_md5",
                                                  "oaid",          "oaid_md5",
                                                  "imsi",          "idfa",
                                                  "idfa_md5",      "openudid",
                                                  "idfv",          "imei",
                                                  "imei_md5",      "caid",
                                                  "aaid",          "paid",
                                                  "oaid_hash",     "android_id_hash",
                                                  "idfa_hash",     "idfv_hash",
                                                  "imei_hash",     "mac_hash",
                                                  "caid_hash",     "iccid",
                                                  "meid",          "device_serial_number",
                                                  "app_scoped_id", "wifi_identifier"};
    static constexpr const char* kNetworkKeys[] = {"ip", "ipv6"};
    // A separate JSON tree is built from the request, so masking changes the logged text and never
    // the record that is sent.
    platform::JsonValue json = request.toJson();
    const auto mask = [](platform::JsonValue& block, std::string_view key) {
        platform::JsonObject* object = block.ifObject();
        if (object == nullptr) return;
        platform::JsonValue* value = object->find(key);
        // Only a non-empty string is replaced. An absent key is not added and an empty one stays
        // empty, so the log still shows which identifiers were filled in.
        if (value != nullptr && value->isString() && !value->ifString()->empty()) *value = "***";
    };
    for (const char* key : kDeviceKeys) mask(json.member("device"), key);
    for (const char* key : kNetworkKeys) mask(json.member("network"), key);
    auto text = json.write();
    // The caller then leaves out the log line; a request that cannot be shown is still sent.
    if (!text) return std::nullopt;
    return AdResponseHandling::jsonStringForLog(platform::Bytes(text->begin(), text->end()));
}

}  // namespace

DefaultAdRequestService::DefaultAdRequestService(ConfigProvider configProvider,
                                                 std::shared_ptr<DeviceInfoProvider> deviceInfoProvider,
                                                 std::shared_ptr<NetworkInfoProvider> networkInfoProvider,
                                                 std::shared_ptr<GeoInfoProvider> geoInfoProvider,
                                                 std::shared_ptr<HTTPClient> httpClient,
                                                 std::optional<std::uint64_t> sdkV2RuntimeGeneration,
                                                 Collaborators collaborators)
    : configProvider_(std::move(configProvider)),
      deviceInfoProvider_(std::move(deviceInfoProvider)),
      networkInfoProvider_(std::move(networkInfoProvider)),
      geoInfoProvider_(std::move(geoInfoProvider)),
      httpClient_(std::move(httpClient)),
      sdkV2RuntimeGeneration_(sdkV2RuntimeGeneration),
      collaborators_(std::move(collaborators)) {
    // From here on the route pointer is set, and startLoadAd, post and answer use it without a
    // null test. The display-style resolver may stay null, which is what selects the strategy
    // fetch in startLoadAd.
    if (!collaborators_.sdkV2) collaborators_.sdkV2 = std::make_shared<QORSDKV2AdRoute>();
}

double DefaultAdRequestService::resolveSendTimeout(double configuredTimeout,
                                                   std::optional<std::int64_t> placementTimeoutMilliseconds,
                                                   std::optional<double> callerTimeout) {
    double base = configuredTimeout;
    if (placementTimeoutMilliseconds && *placementTimeoutMilliseconds > 0) {
        base = std::max(static_cast<double>(*placementTimeoutMilliseconds) / 1000.0, kMinimumSendTimeout);
    }
    if (callerTimeout) base = *callerTimeout;
    // Tested apart because std::max(base, minimum) returns its first argument when the comparison
    // is false, and each comparison with NaN is false: NaN would come through as the timeout.
    if (std::isnan(base)) return kMinimumSendTimeout;
    return std::max(base, kMinimumSendTimeout);
}

// On the JSON route this decides whether a style is looked up at all; on the second-generation
// route it is only passed on to the configuration refresh.
bool DefaultAdRequestService::isDisplayStyleEligible(const AdLoadRequest& request) {
    return request.allowsSDKDisplayStyle && (request.adType == 1 || request.adType == 3) &&
           request.renderMode != QORAdRenderMode::appNative;
}

AdRequest DefaultAdRequestService::assembleAdRequest(const AdLoadRequest& request,
                                                     const QORConfiguration& config) const {
    AdRequest assembled;
    assembleAdRequest(request, config, assembled);
    return assembled;
}

// `into` may be the scratch record still holding an earlier load's values, so a field added to the
// record has to be written here even when its value is empty or a default.
void DefaultAdRequestService::assembleAdRequest(const AdLoadRequest& request, const QORConfiguration& config,
                                                AdRequest& into) const {
    // Made anew for each assembly, so assembling the same request twice gives two different ids.
    // It is separate from the request id in the load's context.
    into.id = platform::Uuid::random().lowerString();
    into.version = config.requestVersion;
    deviceInfoProvider_->fillDeviceInfo(config, into.device);
    into.network = networkInfoProvider_->makeNetworkInfo(config);
    into.geo = geoInfoProvider_->makeGeoInfo(config);
    AppInfo& app = into.app;
    app.id = config.appId;
    app.name = config.appName;
    app.bundle = config.appBundle;
    app.ver = config.appVersion;
    app.packages = config.appBundle;

    ImpInfo& imp = into.imp;
    imp.id = request.impId;
    imp.type = request.adType;
    // A tag of " a1 " is sent as "a1"; one that is empty after trimming gives way to the media
    // site id. Both sides of the choice are views, so the text is copied just once, into the
    // record.
    const std::string_view tag = platform::text::trimmedView(request.tagId);
    imp.tagid = tag.empty() ? std::string_view(request.mediaSiteId) : tag;
    imp.dplink = request.dplink;
    // Joined with "," in place.
    imp.sp.clear();
    // Packages "a" and "b" give "a,b", and an empty list leaves the text empty. The clearing above
    // matters when the record is reused, as the loop only appends.
    const std::vector<std::string>& packages = config.mediaRequestData.installedPackages;
    for (std::size_t i = 0; i < packages.size(); ++i) {
        if (i > 0) imp.sp += ',';
        imp.sp += packages[i];
    }
    imp.natives = {request.width, request.height, request.imageCount};

    into.bidfloor = request.bidfloor;
    // Reset to defaults, so that nothing an earlier load left in a reused record goes out with
    // this one.
    into.user = UserInfo{};
}

// Keeps one address per route. The lock is not held while joining, so two loads may join at the
// same time; whichever stores last stays, and a later call with another base joins again. A failed
// join is returned and not kept. The result is a copy, because another load may overwrite the kept
// text as soon as the lock is released.
std::expected<std::string, NetworkError> DefaultAdRequestService::adsURL(const std::string& base, bool sdkV2) {
    JoinedURL& kept = sdkV2 ? sdkV2URL_ : jsonURL_;
    {
        std::lock_guard lock(urlLock_);
        // The test for an empty text keeps an entry that was never filled from matching an empty
        // base.
        if (!kept.text.empty() && kept.base == base) return kept.text;
    }
    auto url = RequestBuilder::makeURL(base, sdkV2 ? kSdkV2AdPath : kAdPath);
    if (!url) return std::unexpected(std::move(url.error()));
    std::string text = url->absoluteString();
    std::lock_guard lock(urlLock_);
    // Base and text are stored under one lock, so a reader never sees the address of one base
    // beside the name of another.
    kept.base = base;
    kept.text = text;
    return text;
}

// The steps loadAd and startLoadAd share.
struct DefaultAdRequestServiceSteps {
    // A missing context is made for the load.
    static QORRequestContext contextFor(std::optional<QORRequestContext>&& requestContext) {
        // A caller's context is used as it came, ids included; only a missing one gets new ids and
        // a start time.
        if (requestContext) return std::move(*requestContext);
        QORRequestContext fresh;
        fresh.module = QORErrorModule::ad;
        fresh.operation = kLoadAdOperation;
        fresh.traceId = QORTraceGenerator::makeTraceId();
        fresh.requestId = QORTraceGenerator::makeRequestId();
        fresh.startTime = platform::Date::now();
        return fresh;
    }

    // The load's start: traced, and its app and placement checked.
    static std::optional<QORError> begin(Load& load, const QORConfiguration& config) {
        // Set before the first trace and the first check, because the trace and fail both report
        // the type.
        load.adType = qorAdTypeFromApiAdType(load.working().adType);
        traceAdLoad(load.context, load.adType, load.working().mediaSiteId, QORAdTraceStage::requestStart,
                    "service.loadAd start");
        if (config.appId.empty() || config.appName.empty() || config.appBundle.empty()) {
            // The text says that the application information is incomplete.
            const std::string text = "应用信息不完整";
            log(load, QORLogLevel::error, text);
            return fail(load, inputError(load, QORErrorCode::missingAppInfo, text));
        }
        if (platform::text::isBlank(load.working().mediaSiteId)) {
            // The text says that the placement information is incomplete.
            const std::string text = "广告位信息不完整";
            log(load, QORLogLevel::error, text);
            return fail(load, inputError(load, QORErrorCode::missingPlacementInfo, text));
        }
        // Copied from the configuration once the checks have passed; post and answer read it from
        // the load.
        load.verbose = config.enableVerboseNetworkLog;
        return std::nullopt;
    }

    // The request's image count follows the settled display style.
    static void settleImageCount(Load& load) {
        // A style without a count of its own leaves the request's number alone, and an equal
        // number avoids copying the request. This has to run before assembly, which writes the
        // count into the impression's `natives`.
        if (auto count = imageCount(load.working().displayStyle); count && *count != load.working().imageCount) {
            load.changed().imageCount = *count;
        }
    }

    // The ad request on the wire: assembled, encoded (gzip JSON, or the second generation's own), addressed; with
    // the send timeout it goes out with.
    static std::expected<URLRequest, QORError> post(DefaultAdRequestService& service, Load& load,
                                                    const QORConfiguration& config,
                                                    const std::optional<SDKV2AdRoute::ResolvedPlacement>& placement,
                                                    std::optional<double> timeout, double& sendTimeout) {
        // Read from the load's configuration snapshot, so the encoding chosen here and the
        // decoding chosen in answer belong to the same route.
        const bool sdkV2 = config.sdkV2Enabled;
        if (load.verbose) {
            log(load, QORLogLevel::debug, "assemble request start mediaSiteId=" + load.working().mediaSiteId,
                assemblyMetadata(load, QORAdTraceStage::requestStart, "assemble_request_start"));
        }
        // Held for the assembly and the encoding only.
        struct ScratchHold {
            // Null when another load holds the scratch. release() then does nothing, so a load
            // that lost the race cannot clear the winner's flag.
            std::atomic<bool>* taken;
            // exchange returns the previous value: false means the flag was free and is now held,
            // true means it was already taken. The attempt never waits. Acquire pairs with the
            // release store below, so the new holder sees the previous holder's writes as
            // finished.
            explicit ScratchHold(std::atomic<bool>& flag)
                : taken(flag.exchange(true, std::memory_order_acquire) ? nullptr : &flag) {}
            ~ScratchHold() { release(); }
            ScratchHold(const ScratchHold&) = delete;
            ScratchHold& operator=(const ScratchHold&) = delete;
            void release() {
                // The pointer is cleared as the flag is lowered, so the explicit release further
                // down and the destructor lower it only once between them. A second store could
                // end a hold that another load has taken in the meantime.
                if (taken) std::exchange(taken, nullptr)->store(false, std::memory_order_release);
            }
        } scratchHold(service.scratchTaken_);
        std::optional<AdRequest> ownRequest;
        // The private record is built only when the scratch is taken. Record and text follow the
        // same flag, so a load uses either both shared buffers or both of its own.
        AdRequest& assembled = scratchHold.taken ? service.scratch_ : ownRequest.emplace();
        std::string ownText;
        std::string& json = scratchHold.taken ? service.scratchText_ : ownText;
        service.assembleAdRequest(load.working(), config, assembled);
        const AdRequest& adRequest = assembled;
        if (load.verbose) {
            log(load, QORLogLevel::debug, "assemble request end mediaSiteId=" + load.working().mediaSiteId,
                assemblyMetadata(load, QORAdTraceStage::requestEnd, "assemble_request_end"));
        }

        // Body, URL and headers.
        platform::Bytes body;
        // A starting value only; both branches below replace it, and the result is tested once
        // after them.
        std::expected<std::string, NetworkError> url = std::unexpected(NetworkError::invalidResponse());
        // In the order the wire has always carried them: by name.
        std::vector<platform::HttpHeaders::Field> headers;
        headers.reserve(2);
        if (sdkV2) {
            auto encoded = service.collaborators_.sdkV2->encodeAdsRequest(adRequest, load.working(), config,
                                                                          load.context, placement);
            // An early return such as this one gives the scratch back through the destructor of
            // `scratchHold`, after fail has run.
            if (!encoded) return std::unexpected(fail(load, encoded.error()));
            body = std::move(*encoded);
            url = service.adsURL(config.sdkV2BaseURL, true);
            headers.emplace_back("Accept", "application/x-protobuf");
            headers.emplace_back("Content-Type", "application/x-protobuf");
        } else {
            // Writes the JSON into `json`, the shared or the private text; the returned value is
            // only checked for an error.
            auto encoded = adRequest.encodeText(json);
            if (!encoded) return std::unexpected(fail(load, encoded.error()));
            if (load.verbose) {
                // Logs a masked rendering made from the record, not `json`, which holds the
                // identifiers as they are sent.
                if (auto text = requestTextForLog(adRequest)) {
                    log(load, QORLogLevel::debug, "request.params.json=" + *text);
                }
            }
            // Compresses straight from the text's bytes through a view, so `json` must stay
            // unchanged until the call returns; the hold on the scratch lasts past this point for
            // that reason.
            auto compressed =
                GzipCodec::compress(std::span(reinterpret_cast<const std::uint8_t*>(json.data()), json.size()));
            if (!compressed) return std::unexpected(fail(load, compressed.error()));
            body = std::move(*compressed);
            if (load.verbose) {
                log(load, QORLogLevel::debug,
                    "request raw=" + std::to_string(json.size()) + " gzip=" + std::to_string(body.size()));
            }
            url = service.adsURL(config.adBaseURL(), false);
            headers.emplace_back("Content-Encoding", "gzip");
            headers.emplace_back("Content-Type", "application/octet-stream");
        }
        // Nothing reads the request record past here.
        scratchHold.release();
        // With the hold given up, `assembled`, `adRequest` and `json` may already be another
        // load's. The code from here on uses only `body`, `url` and `headers`, which own their
        // contents.
        if (!url) return std::unexpected(fail(load, url.error()));
        // The level is tested here as well, so the address is not joined into a message that
        // nobody will see.
        if (QORLogger::shared().wouldLog(QORLogLevel::info)) log(load, QORLogLevel::info, "request url=" + *url);
        URLRequest urlRequest;
        urlRequest.method = toString(HTTPMethod::post);
        urlRequest.url = std::move(*url);
        urlRequest.body = std::move(body);
        urlRequest.headers = platform::HttpHeaders(std::move(headers));

        // Written only on success; the early returns leave the caller's variable as it was.
        // Without a placement, as on the JSON route, only the configured and the caller's timeouts
        // count.
        sendTimeout = DefaultAdRequestService::resolveSendTimeout(
            config.requestTimeout,
            placement ? std::optional<std::int64_t>(placement->requestTimeoutMilliseconds) : std::nullopt, timeout);
        return urlRequest;
    }

    // The service befriends this struct alone, so the free function send reaches the private
    // client through here.
    static HTTPClient& httpClient(DefaultAdRequestService& service) { return *service.httpClient_; }

    // What the service's answer says.
    static Result<AdResponse> answer(DefaultAdRequestService& service, Load& load, const QORConfiguration& config,
                                     HTTPResult sent) {
        // A transport failure ends the load before any decoding; an answer that arrived but is
        // refused goes through fail further down.
        if (!sent) return std::unexpected(fail(load, sent.error()));
        AdResponseHandling::Input input;
        input.route = config.sdkV2Enabled ? AdResponseHandling::Route::sdkV2 : AdResponseHandling::Route::json;
        // The input borrows the request, context and route by pointer. They belong to the load and
        // the service, both of which outlast the call.
        input.request = &load.working();
        input.adType = load.adType;
        input.context = &load.context;
        input.responseSummaryLog = config.enableResponseSummaryLog;
        input.verbose = load.verbose;
        input.sdkV2 = service.collaborators_.sdkV2.get();
        auto handled = AdResponseHandling::handle(*sent, input);
        if (!handled) return std::unexpected(fail(load, handled.error()));
        return std::move(*handled);
    }
};

using Steps = DefaultAdRequestServiceSteps;

namespace {

// One load, kept by its callbacks from step to step: what every step reads is here, so that each callback holds
// the load alone.
struct StartedLoad {
    // Takes its arguments by value and moves them in, so later steps, possibly on another thread,
    // do not depend on the caller's variables.
    StartedLoad(DefaultAdRequestService& service, QORRequestContext requestContext, AdLoadRequest request,
                QORConfigurationSnapshot snapshot, std::optional<double> timeout,
                std::shared_ptr<platform::TaskContext> task, AdRequestService::LoadCompletion completion)
        : service(service),
          context(std::move(requestContext)),
          request(std::move(request)),
          snapshot(std::move(snapshot)),
          timeout(timeout),
          task(std::move(task)),
          completion(std::move(completion)) {}
    StartedLoad(const StartedLoad&) = delete;
    StartedLoad& operator=(const StartedLoad&) = delete;

    // Borrowed, not owned: the service has to stay alive until the load's completion has run.
    DefaultAdRequestService& service;
    const QORRequestContext context;
    const AdLoadRequest request;
    // Taken once at the start, so the load's own steps see one configuration even if the provider
    // returns a newer one meanwhile.
    const QORConfigurationSnapshot snapshot;
    const std::optional<double> timeout;
    const std::shared_ptr<platform::TaskContext> task;
    AdRequestService::LoadCompletion completion;
    // Must stay declared after `context` and `request`: it binds to both, and members are built in
    // order of declaration and destroyed in reverse.
    Load load{context, request};
    // Filled on the second-generation route only. When empty, post resolves the timeout without a
    // placement value.
    std::optional<SDKV2AdRoute::ResolvedPlacement> placement;
};

void finish(StartedLoad& started, Result<AdResponse> outcome) {
    // Moved out before the call, so the load does not hold on to what the completion captured. It
    // can therefore be called only once, and each path through the steps must end here a single
    // time.
    AdRequestService::LoadCompletion completion = std::move(started.completion);
    completion(std::move(outcome));
}

// The request on the wire, once the display style is settled; its answer ends the load where it arrives.
void send(const std::shared_ptr<StartedLoad>& started) {
    // The style is final by now, and post assembles from the working request, so the count is
    // settled in between.
    Steps::settleImageCount(started->load);
    double sendTimeout = 0;
    auto urlRequest = Steps::post(started->service, started->load, *started->snapshot, started->placement,
                                  started->timeout, sendTimeout);
    if (!urlRequest) {
        // The error has already been through fail inside post; passing it there again would trace
        // and record it twice.
        finish(*started, std::unexpected(std::move(urlRequest.error())));
        return;
    }
    Steps::httpClient(started->service)
        .startWithin(
            started->task, std::move(*urlRequest), sendTimeout,
            [started](HTTPResult sent) {
                finish(*started, Steps::answer(started->service, started->load, *started->snapshot, std::move(sent)));
            },
            true);
}

// Both asynchronous and direct style lookups of the JSON route end here. A failed lookup ends the
// load: nothing is sent with the style the request came with.
void settled(const std::shared_ptr<StartedLoad>& started, Result<QORSDKDisplayStyle> style) {
    if (!style) {
        finish(*started, std::unexpected(fail(started->load, style.error())));
        return;
    }
    started->load.settleDisplayStyle(*style);
    send(started);
}

}  // namespace

Result<AdResponse> DefaultAdRequestService::loadAd(const AdLoadRequest& request,
                                                   const std::optional<QORRequestContext>& requestContext,
                                                   std::optional<double> timeout) {
    // The started load, waited for: under the caller's task, so that cancelling it ends the load. An idle
    // transport runs the exchanges on this thread, and the answer is then here when startLoadAd returns.
    struct Waiting {
        std::mutex mutex;
        std::condition_variable answered;
        std::optional<Result<AdResponse>> outcome;
    };
    // Shared with the callback, because notify_one is called after the lock is released: this
    // thread may already have seen the outcome and returned, and the condition variable must still
    // exist.
    auto waiting = std::make_shared<Waiting>();
    std::shared_ptr<platform::TaskContext> context = platform::TaskContext::current();
    // startLoadAd runs its steps under a task, so a caller without a current one gets a new one.
    if (!context) context = platform::TaskContext::make();
    // This thread waits for the answer anyway: the session may drive an idle network on it, whatever thread it is.
    const platform::HttpSession::CallerWaitsScope callerWaits;
    startLoadAd(request, requestContext, timeout, context, [waiting](Result<AdResponse> outcome) {
        {
            // Unlocked before the notification, so the woken thread does not run straight into a
            // mutex that is still held.
            std::lock_guard lock(waiting->mutex);
            waiting->outcome.emplace(std::move(outcome));
        }
        waiting->answered.notify_one();
    });
    // Locked only after startLoadAd has returned. The completion may run on this very thread
    // during that call and takes the same mutex.
    std::unique_lock lock(waiting->mutex);
    // An answer that is already here skips both the blocking scope and the wait.
    if (!waiting->outcome) {
        platform::BlockingScope blocking;
        // The predicate covers spurious wake-ups, and the outcome is stored under the same mutex,
        // so an answer cannot slip in unseen between the test and the wait.
        waiting->answered.wait(lock, [&] { return waiting->outcome.has_value(); });
    }
    return std::move(*waiting->outcome);
}

void DefaultAdRequestService::startLoadAd(AdLoadRequest request, std::optional<QORRequestContext> requestContext,
                                          std::optional<double> timeout,
                                          const std::shared_ptr<platform::TaskContext>& context,
                                          LoadCompletion completion) {
    // What runs here runs under the load's task too, as every later step does.
    platform::CurrentTaskScope scope(context);
    // The parameters are moved from after this statement; the steps below read the request through
    // load.working() and the configuration through the snapshot.
    auto started =
        std::make_shared<StartedLoad>(*this, Steps::contextFor(std::move(requestContext)), std::move(request),
                                      configProvider_(), timeout, context, std::move(completion));
    const QORConfiguration& config = *started->snapshot;
    Load& load = started->load;
    // begin has already reported the refusal through fail, so it is only handed to the completion
    // here.
    if (auto refused = Steps::begin(load, config)) {
        finish(*started, std::unexpected(std::move(*refused)));
        return;
    }

    // The second-generation route's configuration refresh and placement policy, and a display-style resolver of
    // the caller's, answer by returning: they run here, on the load's thread and under its task.
    if (config.sdkV2Enabled) {
        SDKV2AdRoute* route = collaborators_.sdkV2.get();
        // A generation given at construction is used for each load; without one, the route is
        // asked for its current value each time.
        const std::uint64_t generation =
            sdkV2RuntimeGeneration_ ? *sdkV2RuntimeGeneration_ : route->currentRuntimeGeneration();
        // The refresh comes before the placement policy is resolved, and a failure in either ends
        // the load without sending an ad request.
        auto refreshed = route->refreshConfig(config, httpClient_, generation, isDisplayStyleEligible(load.working()));
        if (!refreshed) {
            finish(*started, std::unexpected(fail(load, refreshed.error())));
            return;
        }
        auto resolved = route->resolvePlacementPolicy(load.working());
        if (!resolved) {
            finish(*started, std::unexpected(fail(load, resolved.error())));
            return;
        }
        // Kept for post, which passes it to the encoder and takes the placement's timeout from it.
        // The style is then read from the kept copy, as `resolved` has been moved from.
        started->placement = std::move(*resolved);
        load.settleDisplayStyle(started->placement->displayStyle);
        send(started);
        return;
    }
    // The request goes out with the display style it came with, and no strategy is fetched.
    if (!isDisplayStyleEligible(load.working())) {
        send(started);
        return;
    }
    if (collaborators_.displayStyleResolver) {
        settled(started, collaborators_.displayStyleResolver->resolveDisplayStyle(load.working(), config,
                                                                                  configProvider_, httpClient_));
        return;
    }
    // The placement's strategy afresh, without the cache: one strategy service per load.
    DefaultStrategyService strategyService(configProvider_, httpClient_);
    strategyService.startLoadStrategyWithConfiguration(
        QORDisplayStyleResolution::strategyRequest(load.working(), config), config, context,
        [started](Result<StrategyResponse> fetched) {
            // A successful fetch may still carry no strategy data; resolve then receives a null
            // pointer together with the fetched style. A failed fetch is passed on as an error,
            // which settled turns into the end of the load.
            settled(started, fetched
                                 ? QORDisplayStyleResolution::resolve(
                                       started->load.working(),
                                       fetched->strategyData ? &*fetched->strategyData : nullptr, fetched->displayStyle)
                                 : Result<QORSDKDisplayStyle>(std::unexpected(std::move(fetched.error()))));
        });
}

}  // namespace qor
