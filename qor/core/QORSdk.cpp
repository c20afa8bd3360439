// The SDK object itself: shared instance, start-up, shutdown, consent, switches and what start-up stored.
#include "qor/core/QORSdk.h"

#include <utility>

#include "qor/base/QORConfiguration.h"
#include "qor/base/QORSDKVersion.h"
#include "qor/base/QORSettings.h"
#include "qor/core/DefaultAdRequestService.h"
#include "qor/core/DefaultInitPreflightService.h"
#include "qor/core/QORDebugPanel.h"
#include "qor/core/QORSdkFields.h"
#include "qor/core/QorInitializerRequestCallback.h"
#include "qor/core/SDKInitializationValidator.h"
#include "qor/diagnostics/QORAdEventRecorder.h"
#include "qor/diagnostics/QORAdTracker.h"
#include "qor/diagnostics/QORErrorMapper.h"
#include "qor/diagnostics/QORLogger.h"
#include "qor/diagnostics/QORMetricsCollector.h"
#include "qor/network/DefaultDeviceInfoProvider.h"
#include "qor/network/DefaultGeoInfoProvider.h"
#include "qor/network/DefaultNetworkInfoProvider.h"
#include "qor/network/DefaultPrivacyPermissionProvider.h"
#include "qor/network/URLSessionHTTPClient.h"
#include "qor/platform/http/HttpSession.h"
#include "qor/platform/runtime/Clock.h"
#include "qor/platform/runtime/DispatchQueue.h"
#include "qor/platform/runtime/TaskContext.h"
#include "qor/protocol_v2/QORSDKV2BootstrapClient.h"
#include "qor/protocol_v2/QORSDKV2DiagnosticClient.h"
#include "qor/protocol_v2/QORSDKV2EventClient.h"
#include "qor/protocol_v2/QORSDKV2Runtime.h"
#include "qor/reporting/DefaultMacroReplaceService.h"
#include "qor/reporting/DefaultReportService.h"
#include "qor/reporting/QORTrackingDeduplicator.h"
#include "qor/reporting/QORTrackingURLResolver.h"
#include "qor/strategy/DefaultStrategyService.h"
#include "qor/strategy/QORFrequencyController.h"
#include "qor/strategy/QORStrategyCache.h"
#include "qor/strategy/QORStrategyDecisionEngine.h"
#include "qor/strategy/QORStrategyDiagnostics.h"
#include "qor/strategy/QORStrategyManager.h"
#include "qor/util/DefaultCryptoService.h"

namespace qor {

namespace {

// Start-up and shutdown pass the same sizes, so switching the tracker or recorder off does not
// change its capacity.
constexpr std::int64_t kTraceCount = 120;
constexpr std::int64_t kRecorderEvents = 200;
constexpr std::int64_t kRecorderErrors = 80;
constexpr double kTrackingDedupWindow = 600;
constexpr std::int64_t kTrackingDedupKeys = 1000;

void configureLogger(const QORConfiguration& configuration) {
    QORLogger::shared().configure(configuration.debugLogEnabled, configuration.logLevel,
                                  configuration.enableVerboseNetworkLog, configuration.enableResponseSummaryLog,
                                  configuration.enableInMemoryLogBuffer, configuration.maxBufferedLogCount);
}

// Needs both flags: with enableTraceRecorder on and debugLogEnabled off the recorder stays off,
// while startUp() turns the tracker on from enableTraceRecorder alone.
void configureRecorder(const QORConfiguration& configuration) {
    QORAdEventRecorder::shared().configure(configuration.enableTraceRecorder && configuration.debugLogEnabled,
                                           kRecorderEvents, kRecorderErrors);
}

// The Android-style callback's code for a start-up error.
std::int64_t initializerFailureCode(QORErrorCode code) {
    // Codes without a case of their own share 5002. A bootstrap that was cancelled or overtaken
    // carries requestCancelled, for example, and is reported as 5002.
    switch (code) {
        case QORErrorCode::missingAppInfo: return 4001;
        case QORErrorCode::configurationMissing: return 4002;
        case QORErrorCode::mainThreadViolation: return 4003;
        default: return 5002;
    }
}

// The outcome of a bootstrap whose exchange succeeded but whose start-up has since been replaced
// or shut down.
QORError staleBootstrapError() {
    return sdk_errors::make(QORErrorCode::requestCancelled, "sdkV2Bootstrap", "请求已取消", "stale SDK V2 bootstrap",
                            QORErrorDomain::request, QORErrorLevel::error);
}

}  // namespace

QORSdk::QORSdk()
    : fields_(std::make_unique<Fields>()),
      stageReports_(
          platform::DispatchQueue::makeSerial(std::string(QORSDKVersion::kProductIdentifier) + ".stage-reports")) {}

// A configuration's bidding key lasts as long as the object that runs it.
QORSdk::~QORSdk() { QORSettings::withdrawConfiguredBiddingEncryptionKey(this); }

QORSdk& QORSdk::shared() {
    // Never destroyed: loads, reports and the bootstrap may still run while the process exits.
    static std::shared_ptr<QORSdk>* instance = new std::shared_ptr<QORSdk>(make());
    return **instance;
}

// An instance has to be owned by a shared_ptr: makeConfigurationProvider() and startUp() rely on
// weak_from_this(), which is empty otherwise. The providers would then return just their captured
// configuration, and a bootstrap would end as stale.
std::shared_ptr<QORSdk> QORSdk::make() { return std::shared_ptr<QORSdk>(new QORSdk()); }

// ---- start-up -------------------------------------------------------------------------------------------------

QORSdk::TakenWork QORSdk::takeRunningWorkLocked() {
    // The caller holds lock_. The work is moved out here and cancelled later by cancelTakenWork(),
    // once the lock is free, so that cancelling does not hold up other threads that need the lock.
    TakenWork taken;
    taken.loads.reserve(fields_->activeAdLoadTasks.size());
    for (auto& [requestId, load] : fields_->activeAdLoadTasks) taken.loads.push_back(std::move(load));
    fields_->activeAdLoadTasks.clear();
    // Exchanged for empty values, so a second caller finds nothing to take and the same bootstrap
    // or event client is not cancelled twice.
    taken.bootstrap = std::exchange(fields_->sdkV2BootstrapTask, std::nullopt);
    taken.eventClient = std::exchange(fields_->sdkV2EventClient, nullptr);
    // From here on isCurrent() is false for the generation of the work just taken. The number
    // moves on even if the new configuration turns out to be invalid. Since isCurrent() tests for
    // equality, wrapping to zero does no harm.
    ++fields_->runtimeGeneration;  // unsigned: wraps
    return taken;
}

// Called after lock_ has been released, by startUp(), shutdown() and suspendAdvertising(). By then
// the object already holds its new state, so whoever reacts to a cancellation sees that state and
// not the old one.
void QORSdk::cancelTakenWork(TakenWork& taken) {
    QORAdTracker& tracker = QORAdTracker::shared();
    for (const auto& load : taken.loads) {
        load.holder->cancel();
        // The same placement and type may load again at once; the cancelled task releases only its own claim.
        tracker.releaseRequestDedup(load.dedupKey, load.dedupClaim);
    }
    if (taken.bootstrap) taken.bootstrap->cancel();
    // The previous start-up's unsent events are dropped, never sent.
    if (taken.eventClient) taken.eventClient->cancelAll();
}

QORConfigurationProvider QORSdk::makeConfigurationProvider(QORConfigurationSnapshot captured) {
    // The weak pointer keeps a service from owning the SDK object that owns the service. A call
    // returns the live configuration when there is one, so a switch such as setPlacementEnabled()
    // reaches the services without rebuilding them. After shutdown() or destruction it falls back
    // to the captured snapshot, so work still under way has a configuration to finish with. lock_
    // is taken when the provider is called, not when it is made, because startUp() makes it with
    // the lock held.
    return [weak = weak_from_this(), captured = std::move(captured)]() -> QORConfigurationSnapshot {
        if (auto sdk = weak.lock()) {
            // Declared after sdk and so destroyed first: the mutex is unlocked before what may be
            // the last reference to its object goes away.
            std::lock_guard guard(sdk->lock_);
            if (sdk->fields_->config) return sdk->fields_->config;
        }
        return captured;
    };
}

std::optional<platform::Task<Result<void>>> QORSdk::startUp(const QORConfiguration& configuration) {
    const std::int64_t start = platform::Clock::current()->uptimeNanos();
    // An invalid configuration does not end the call here. The previous start-up is still taken
    // down below, so a failed initialize() does not leave the old configuration running.
    const std::optional<QORError> invalid = SDKInitializationValidator::validate(configuration);

    TakenWork taken;
    std::optional<platform::Task<Result<void>>> bootstrap;
    {
        std::lock_guard guard(lock_);
        // Must come before the generation is read: it advances the number, and the bootstrap has
        // to carry the new one.
        taken = takeRunningWorkLocked();
        const std::uint64_t sdkGeneration = fields_->runtimeGeneration;
        QORSDKV2Runtime::shared().reset();
        // Read after the reset, so the request service and the bootstrap get the generation that
        // the V2 state has for this start-up.
        const std::uint64_t v2Generation = QORSDKV2Runtime::shared().currentGeneration();

        // Consent falls back to the record that allows nothing, and with the error stored and no
        // configuration getInitializationStatus() returns 2.
        if (invalid) {
            privacyGate_.update(QORConsentConfig::legacy(false));
            QORSettings::withdrawConfiguredBiddingEncryptionKey(this);
            fields_->initializationError = invalid;
            fields_->config.reset();
            fields_->dropServices();
            fields_->resetPreflightBookkeeping();
        } else {
            privacyGate_.update(configuration.consent);
            auto httpClient = std::make_shared<URLSessionHTTPClient>(platform::HttpSession::shared());
            // One immutable copy serves as the current configuration and as the fallback of the
            // providers made below. Switches replace it with an edited copy and do not write to
            // it.
            const auto snapshot = std::make_shared<const QORConfiguration>(configuration);
            fields_->config = snapshot;
            fields_->initializationError.reset();

            QORAdTracker::shared().configure(configuration.enableTraceRecorder, kTraceCount);
            QORSettings::publishConfiguredBiddingEncryptionKey(this, configuration.biddingEncryptionKey);
            // updateConsent() comes through here as well when ads are allowed, so a consent change
            // also starts a new frequency session.
            QORFrequencyController::shared()->resetSession();
            configureRecorder(configuration);
            QORMetricsCollector::shared().setEnabled(configuration.enableMetricsCollection);

            fields_->strategyService =
                std::make_shared<DefaultStrategyService>(makeConfigurationProvider(snapshot), httpClient);
            // The manager and its cache are new with each valid start-up, whereas the frequency
            // controller and the diagnostics are the shared ones.
            fields_->strategyManager = std::make_shared<QORStrategyManager>(
                std::make_shared<QORStrategyCache>(std::nullopt, kStrategyCacheTTL),
                QORStrategyDecisionEngine(QORFrequencyController::shared()), QORStrategyDiagnostics::shared());
            fields_->initPreflightService =
                std::make_shared<DefaultInitPreflightService>(makeConfigurationProvider(snapshot), httpClient);
            fields_->adRequestService = std::make_shared<DefaultAdRequestService>(
                makeConfigurationProvider(snapshot), std::make_shared<DefaultDeviceInfoProvider>(),
                std::make_shared<DefaultNetworkInfoProvider>(),
                std::make_shared<DefaultGeoInfoProvider>(std::make_shared<DefaultPrivacyPermissionProvider>()),
                httpClient, v2Generation);
            // A new deduplicator comes with each valid start-up, so keys seen before it do not
            // count. Its clock function looks up the current clock at each call, so a clock that
            // is swapped in later takes effect.
            fields_->reportService = std::make_shared<DefaultReportService>(
                makeConfigurationProvider(snapshot), std::make_shared<DefaultMacroReplaceService>(), httpClient,
                std::make_shared<QORTrackingURLResolver>(),
                std::make_shared<QORTrackingDeduplicator>(kTrackingDedupWindow, kTrackingDedupKeys,
                                                          [] { return platform::Clock::current()->now(); }));
            // Takes the key itself and not a provider, so a different key needs a new start-up.
            fields_->cryptoService = std::make_shared<DefaultCryptoService>(configuration.aesKey);
            if (configuration.sdkV2Enabled) {
                fields_->sdkV2EventClient = QORSDKV2EventClient::make(makeConfigurationProvider(snapshot), httpClient);
            }
            fields_->resetPreflightBookkeeping();

            if (configuration.sdkV2Enabled) {
                // Captures a copy of the configuration, a weak pointer and both generations: the
                // task must not keep the SDK object alive and has to recognise later whether its
                // start-up still stands. Its isCurrent() check needs lock_, so even a very quick
                // exchange cannot succeed before this block has stored everything.
                bootstrap = platform::Task<Result<void>>::run([client = QORSDKV2BootstrapClient(httpClient),
                                                               configuration, v2Generation, weak = weak_from_this(),
                                                               sdkGeneration]() -> Result<void> {
                    auto exchanged = client.bootstrap(configuration, v2Generation);
                    // A cancelled exchange fails as the cancellation, whatever the transport made of it.
                    if (platform::this_task::isCancelled()) {
                        QORSDKV2Runtime::shared().invalidate(v2Generation, false);
                        return std::unexpected(
                            QORErrorMapper::map(platform::CancellationError{}, QORErrorModule::sdk, "sdkV2Bootstrap"));
                    }
                    if (!exchanged) {
                        QORSDKV2Runtime::shared().invalidate(v2Generation, false);
                        return std::unexpected(toQORError(exchanged.error(), QORErrorModule::sdk, "sdkV2Bootstrap"));
                    }
                    // A successful exchange counts only for the start-up that began it. If it
                    // started under generation 5 and shutdown() has since made it 6, the V2 state
                    // is invalidated for v2Generation and the caller gets the stale error.
                    if (auto sdk = weak.lock(); sdk && sdk->isCurrent(sdkGeneration)) return {};
                    QORSDKV2Runtime::shared().invalidate(v2Generation, false);
                    return std::unexpected(staleBootstrapError());
                });
                // Stored under the same lock as the services, so the next start-up or shutdown
                // finds the task and can cancel it.
                fields_->sdkV2BootstrapTask = bootstrap;
            }
        }
    }

    // Follows the release of lock_, as cancelTakenWork() requires, and is also done for an invalid
    // configuration.
    cancelTakenWork(taken);
    if (invalid) {
        // Written with the settings the logger already has: those of a refused configuration are
        // not applied.
        QORLogger::shared().log(QORLogLevel::error, invalid->debugDescription, QORErrorModule::sdk, "initialize");
        return std::nullopt;
    }
    // Has to wait until lock_ is free, because it takes that lock itself, and has to precede the
    // entries below so that they are written under the new settings.
    applyLoggerSettings();
    if (configuration.debugLogEnabled) {
        QORLogger::shared().log(QORLogLevel::info,
                                "init appId=" + configuration.appId + " appBundle=" + configuration.appBundle +
                                    " strategyBaseURL=" + configuration.environment.apiHost +
                                    " adBaseURL=" + configuration.environment.apiHost,
                                QORErrorModule::sdk, "initialize");
    }
    // Success here means that the local set-up is done. A V2 bootstrap may still be running and
    // can fail later, which is known only through its task.
    logStageMetric("init", "success", start);
    return bootstrap;
}

// The task is not needed here: fields_ holds it, and the bootstrap goes on without anyone waiting
// for it.
void QORSdk::initialize(const QORConfiguration& configuration) { (void)startUp(configuration); }

void QORSdk::initialize(const QORConfiguration& configuration, InitCompletion completion) {
    // Validated here first so that the completion gets the error of this very configuration, not
    // one read back after another thread's start-up. startUp() still runs, to record the error and
    // end the previous start-up.
    if (auto invalid = SDKInitializationValidator::validate(configuration)) {
        (void)startUp(configuration);
        if (completion) completion(std::unexpected(*invalid));
        return;
    }
    (void)startUp(configuration);
    std::optional<platform::Task<Result<void>>> bootstrap;
    std::optional<QORError> error;
    {
        // Both are read under one lock, so they belong to the same start-up.
        std::lock_guard guard(lock_);
        bootstrap = fields_->sdkV2BootstrapTask;
        error = fields_->initializationError;
    }
    if (bootstrap) {
        // Told from the task that finishes the bootstrap.
        bootstrap->whenFinished([task = *bootstrap, completion = std::move(completion)] {
            if (completion) completion(task.value());
        });
        return;
    }
    // Without a bootstrap the completion runs on the calling thread before initialize() returns.
    // No lock is held, so it may call back into the SDK object.
    if (!completion) return;
    if (error) {
        completion(std::unexpected(*error));
    } else {
        completion({});
    }
}

void QORSdk::initialize(const QORConfiguration& configuration,
                        const std::shared_ptr<QorInitializerRequestCallback>& initializerCallback) {
    if (!initializerCallback) {
        initialize(configuration);
        return;
    }
    // The callback hears one of success() and fail(), then done(). Missing app information, for
    // example, gives fail() with 4001 and then done().
    initialize(configuration, [initializerCallback](Result<void> outcome) {
        if (outcome) {
            initializerCallback->success(std::string(QORSDKVersion::kProductIdentifier));
        } else {
            initializerCallback->fail(initializerFailureCode(outcome.error().code), outcome.error().debugDescription);
        }
        initializerCallback->done();
    });
}

void QORSdk::initializeOnShared(const QORConfiguration& configuration, InitCompletion completion) {
    if (completion) {
        shared().initialize(configuration, std::move(completion));
    } else {
        shared().initialize(configuration);
    }
}

// ---- shutdown and suspension ----------------------------------------------------------------------------------

void QORSdk::shutdown() {
    // Returns the object to the state before its first start-up, where getInitializationStatus()
    // is 0, because the configuration and the error are both cleared. The generation is the
    // exception: it keeps counting, so work from before the shutdown cannot pass for current after
    // a later start-up.
    TakenWork taken;
    {
        std::lock_guard guard(lock_);
        taken = takeRunningWorkLocked();
        fields_->config.reset();
        fields_->dropServices();
        fields_->initializationError.reset();
        fields_->resetPreflightBookkeeping();
    }
    cancelTakenWork(taken);
    QORSDKV2Runtime::shared().reset();
    privacyGate_.update(QORConsentConfig::legacy(false));
    QORSettings::withdrawConfiguredBiddingEncryptionKey(this);
    QORAdTracker::shared().configure(false, kTraceCount);
    QORFrequencyController::shared()->resetSession();
    QORMetricsCollector::shared().reset();
    QORAdEventRecorder::shared().configure(false, kRecorderEvents, kRecorderErrors);
}

void QORSdk::shutdownOnShared() { shared().shutdown(); }

void QORSdk::suspendAdvertising(const QORConfiguration& configuration) {
    // Ends running work and drops the services as shutdown() does, but keeps a configuration. The
    // status therefore remains 1, and updateConsent() can start up again from it once consent
    // allows ads. The privacy gate is left to the caller.
    TakenWork taken;
    {
        std::lock_guard guard(lock_);
        taken = takeRunningWorkLocked();
        fields_->config = std::make_shared<const QORConfiguration>(configuration);
        fields_->dropServices();
        fields_->resetPreflightBookkeeping();
    }
    cancelTakenWork(taken);
    QORSettings::publishConfiguredBiddingEncryptionKey(this, configuration.biddingEncryptionKey);
    QORSDKV2Runtime::shared().reset();
    QORFrequencyController::shared()->resetSession();
    QORMetricsCollector::shared().reset();
    QORAdEventRecorder::shared().configure(false, kRecorderEvents, kRecorderErrors);
}

std::optional<QORConfiguration> QORSdk::qorConfig() { return shared().configuration(); }

void QORSdk::setQorConfig(const std::optional<QORConfiguration>& configuration) {
    if (configuration) {
        shared().initialize(*configuration);
    } else {
        shared().shutdown();
    }
}

// ---- status -------------------------------------------------------------------------------------------------

std::int64_t QORSdk::getInitializationStatus() const {
    std::lock_guard guard(lock_);
    // The configuration is tested first: 1 means one is stored, even while advertising is
    // suspended. 2 means the last start-up was refused, and 0 that there was none or that
    // shutdown() followed.
    if (fields_->config) return 1;
    return fields_->initializationError ? 2 : 0;
}

std::string QORSdk::getSDKVersion() const { return std::string(QORSDKVersion::current); }

platform::Bundle QORSdk::getApplication() const { return platform::Bundle::main(); }

bool QORSdk::isCurrent(std::uint64_t generation) const {
    std::lock_guard guard(lock_);
    // The number alone is not enough: after shutdown() the newest generation would still match,
    // although nothing is configured.
    return fields_->config != nullptr && fields_->runtimeGeneration == generation;
}

// ---- consent ------------------------------------------------------------------------------------------------

std::optional<QORError> QORSdk::updateConsent(const QORConsentConfig& consent) {
    const std::optional<QORConfiguration> current = configuration();
    if (!current) {
        return sdk_errors::make(QORErrorCode::configurationMissing, "updateConsent", "配置缺失", "sdk not initialized",
                                QORErrorDomain::sdk, QORErrorLevel::error);
    }
    QORConfiguration updated = current->updatingConsent(consent);
    privacyGate_.update(consent);
    // Consent that allows ads leads to a full start-up with the updated configuration. Running
    // loads and a pending bootstrap are cancelled even if ads were allowed before.
    if (consent.canRequestAds()) {
        initialize(updated);
        return std::nullopt;
    }
    suspendAdvertising(updated);
    // A warning, not a failed update: the consent has been stored and advertising is suspended. A
    // caller can tell this from configurationMissing above, where there was nothing to update.
    return sdk_errors::make(QORErrorCode::trackingPermissionDenied, "updateConsent", "追踪权限未授权",
                            "advertising is disabled until valid consent is provided", QORErrorDomain::sdk,
                            QORErrorLevel::warning);
}

std::optional<QORError> QORSdk::setPersonalizedAdsAllowed(bool allowed) {
    return updateConsent(privacyGate_.current().settingPersonalizedAdsAllowed(allowed));
}

std::optional<QORError> QORSdk::setMinorMode(QORConsentConfig::MinorMode mode, bool guardianConsent) {
    return updateConsent(privacyGate_.current().settingMinorMode(mode, guardianConsent));
}

// The gate takes the withdrawal first, so it is in force there even when updateConsent() then
// returns configurationMissing. A later valid start-up replaces the record with the consent of its
// configuration.
std::optional<QORError> QORSdk::withdrawConsent() { return updateConsent(privacyGate_.withdraw()); }

void QORSdk::deleteUserData() {
    // Suspends with the configuration as it stands; without one it does nothing.
    if (auto current = configuration()) suspendAdvertising(*current);
}

QORConsentConfig::State QORSdk::consentState() const { return privacyGate_.current().state(); }

void QORSdk::requestDiagnostics(const std::string& targetTraceId, const std::vector<std::string>& recentErrorCodes,
                                DiagnosticsCompletion completion) {
    const std::optional<QORConfiguration> current = configuration();
    std::optional<QORSDKV2ConfigSnapshot> snapshot;
    // Stays empty without a configuration, with V2 switched off, or while the V2 runtime has no
    // snapshot. The completion then runs on the calling thread, otherwise on the task below.
    if (current && current->sdkV2Enabled) snapshot = QORSDKV2Runtime::shared().currentConfigSnapshot();
    if (!snapshot) {
        if (completion) {
            completion(std::unexpected(sdk_errors::make(QORErrorCode::configurationMissing, "requestDiagnostics",
                                                        "配置缺失", "SDK V2 diagnostic is not ready",
                                                        QORErrorDomain::sdk, QORErrorLevel::error)));
        }
        return;
    }
    // Put together before the task starts, so it describes the moment of the call. For a snapshot
    // version of 7 it ends in configVersion=7.
    std::string state =
        "initialized=true;sdkVersion=" + std::string(QORSDKVersion::current) + ";configVersion=" + snapshot->version;
    // Captures copies and not this, so the request can outlive the SDK object. The task is not
    // stored in fields_, so a shutdown does not cancel it.
    platform::Task<void>::run([configuration = *current, targetTraceId, state = std::move(state), recentErrorCodes,
                               completion = std::move(completion)] {
        QORSDKV2DiagnosticClient client(std::make_shared<URLSessionHTTPClient>(platform::HttpSession::shared()));
        auto outcome = client.requestDiagnostics(configuration, targetTraceId, state, recentErrorCodes);
        // Tested after the request, which is sent even when nobody waits for the outcome.
        if (!completion) return;
        if (outcome) {
            completion(std::move(*outcome));
        } else {
            completion(std::unexpected(toQORError(outcome.error(), QORErrorModule::sdk, "requestDiagnostics")));
        }
    });
}

std::int64_t QORSdk::getSplashPlusAutoClose() const {
    const std::optional<QORConfiguration> current = configuration();
    // -1 stands for no configuration.
    if (!current) return -1;
    return current->normalizedSplashPlusAutoCloseMilliseconds();
}

// ---- switches -----------------------------------------------------------------------------------------------

void QORSdk::editConfiguration(const std::function<void(QORConfiguration&)>& edit, bool& edited) {
    // Copy, edit, swap: whoever holds the old snapshot goes on reading it unchanged. The edit runs
    // with lock_ held, so it must not call back into this object. The generation stays the same,
    // so running loads continue.
    std::lock_guard guard(lock_);
    edited = fields_->config != nullptr;
    if (!edited) return;
    auto updated = std::make_shared<QORConfiguration>(*fields_->config);
    edit(*updated);
    fields_->config = std::move(updated);
}

void QORSdk::setSDKEnabled(bool enabled) {
    bool edited = false;
    editConfiguration([enabled](QORConfiguration& c) { c.sdkEnabled = enabled; }, edited);
    // Without a configuration the switch is dropped, not kept for a later start-up.
    if (!edited) return;
    QORLogger::shared().log(QORLogLevel::info, std::string("set sdkEnabled=") + (enabled ? "true" : "false"),
                            QORErrorModule::sdk, "setSDKEnabled");
}

void QORSdk::setPlacementEnabled(const std::string& placementId, bool enabled) {
    bool edited = false;
    editConfiguration(
        [&](QORConfiguration& c) {
            // The set holds the disabled placements, so enabling removes the id and disabling adds
            // it. Repeating either changes nothing.
            if (enabled) {
                c.disabledPlacementIds.erase(placementId);
            } else {
                c.disabledPlacementIds.insert(placementId);
            }
        },
        edited);
    if (!edited) return;
    QORLogger::shared().log(QORLogLevel::info,
                            "set placement=" + placementId + " enabled=" + (enabled ? "true" : "false"),
                            QORErrorModule::sdk, "setPlacementEnabled");
}

void QORSdk::setDebugLogging(bool enabled, std::optional<QORLogLevel> level) {
    {
        // Does not use editConfiguration(), because the recorder is set up under the same lock. It
        // therefore matches the configuration stored last, even when two threads switch at once. A
        // missing level keeps the present one.
        std::lock_guard guard(lock_);
        if (!fields_->config) return;
        auto updated = std::make_shared<QORConfiguration>(*fields_->config);
        updated->debugLogEnabled = enabled;
        if (level) updated->logLevel = *level;
        configureRecorder(*updated);
        fields_->config = std::move(updated);
    }
    applyLoggerSettings();
}

void QORSdk::applyLoggerSettings() {
    // Serialised, and each reads the configuration only once it goes first, so the last to apply brings the
    // settings of the configuration that stays, whichever start-up finished first.
    std::lock_guard applying(loggerSettingsLock_);
    // Read only after loggerSettingsLock_ is held. If start-up A stores its configuration, then B
    // stores and applies its own, a late A finds B's configuration here and applies that again.
    // The order is loggerSettingsLock_ before lock_, so a caller must not hold lock_.
    QORConfigurationSnapshot current;
    {
        std::lock_guard guard(lock_);
        current = fields_->config;
    }
    // With no configuration, as after shutdown(), the logger keeps its last settings.
    if (current) configureLogger(*current);
}

std::string QORSdk::dumpDebugState(std::int64_t limit) const { return QORDebugPanel::dump(limit); }

// ---- what start-up stored -------------------------------------------------------------------------------------

std::optional<QORConfiguration> QORSdk::configuration() const {
    // Just the pointer is copied under the lock. The configuration itself is copied afterwards,
    // from a snapshot that no longer changes, so the lock is held briefly.
    QORConfigurationSnapshot current;
    {
        std::lock_guard guard(lock_);
        current = fields_->config;
    }
    if (!current) return std::nullopt;
    return *current;
}

std::optional<QORError> QORSdk::initializationError() const {
    std::lock_guard guard(lock_);
    return fields_->initializationError;
}

// This getter and the ones below hand out shared ownership, so a caller can finish with a service
// that shutdown() drops in the meantime. Two calls may return services from different start-ups.
std::shared_ptr<StrategyService> QORSdk::strategyService() const {
    std::lock_guard guard(lock_);
    return fields_->strategyService;
}

std::shared_ptr<QORStrategyManager> QORSdk::strategyManager() const {
    std::lock_guard guard(lock_);
    return fields_->strategyManager;
}

std::shared_ptr<InitPreflightService> QORSdk::initPreflightService() const {
    std::lock_guard guard(lock_);
    return fields_->initPreflightService;
}

std::shared_ptr<AdRequestService> QORSdk::adRequestService() const {
    std::lock_guard guard(lock_);
    return fields_->adRequestService;
}

std::shared_ptr<CryptoService> QORSdk::cryptoService() const {
    std::lock_guard guard(lock_);
    return fields_->cryptoService;
}

std::shared_ptr<QORSDKV2EventClient> QORSdk::sdkV2EventClient() const {
    std::lock_guard guard(lock_);
    return fields_->sdkV2EventClient;
}

// Empty when V2 is off, after a refused start-up, and after shutdown or suspension.
std::optional<platform::Task<Result<void>>> QORSdk::sdkV2BootstrapTask() const {
    std::lock_guard guard(lock_);
    return fields_->sdkV2BootstrapTask;
}

// Note this number when work begins and give it to isCurrent() before using the result.
std::uint64_t QORSdk::runtimeGeneration() const {
    std::lock_guard guard(lock_);
    return fields_->runtimeGeneration;
}

std::size_t QORSdk::activeLoadCount() const {
    std::lock_guard guard(lock_);
    return fields_->activeAdLoadTasks.size();
}

}  // namespace qor
