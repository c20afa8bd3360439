/*
 * Keeps at most one running preload per normalised spot id and answers repeated requests from the
 * ad store while the ad is fresh. A request first looks for a usable stored ad; without one it
 * registers a record under a new token and hands the load to the starter, whose result returns
 * through handleLoadCompletion. State is split between the record map, guarded by the core's lock,
 * and the session store. The token tells whether a record is still the caller's, the stamp whether
 * a store entry is. Store calls, the starter and completions run outside that lock, so a callback
 * may call the manager again.
 */
#include "qor/api/QORAdPreLoadManager.h"

#include <mutex>
#include <unordered_map>
#include <utility>

#include "qor/api/QORAdLoadContext.h"
#include "qor/api/QORAdSpot.h"
#include "qor/api/QORAdSpotSessionStore.h"
#include "qor/api/QORAdUnifiedDelegate.h"
#include "qor/api/QORUnifiedDelegateBox.h"
#include "qor/core/QORSdk.h"
#include "qor/core/QORSdkInternals.h"
#include "qor/diagnostics/QORLogger.h"
#include "qor/diagnostics/QORTraceGenerator.h"
#include "qor/diagnostics/QORWeakDelegate.h"
#include "qor/platform/runtime/Clock.h"
#include "qor/platform/runtime/Once.h"

namespace qor {

namespace {

constexpr const char* kPreloadOperation = "preLoadAd";
constexpr const char* kConsistencyOperation = "checkParameterConsistency";
constexpr const char* kEmptyAdSpotMessage = "adSpotId is empty";

platform::Date preloadNow() { return platform::Clock::current()->now(); }

QORError preloadError(QORErrorCode code, std::string debugText, const std::string& requestId,
                      const std::string& traceId) {
    QORErrorContext context;
    context.module = QORErrorModule::sdk;
    context.operation = kPreloadOperation;
    context.requestId = requestId;
    context.traceId = traceId;
    return QORError(code, std::move(context), std::nullopt, std::move(debugText));
}

// A failure the manager answers itself, with new ids.
QORUnifiedLoadResult preloadFailure(QORAdType adType, QORErrorCode code, std::string message) {
    QORUnifiedLoadResult result;
    result.state = QORAdLoadState::failed;
    result.adType = adType;
    result.requestId = QORTraceGenerator::makeRequestId();
    result.traceId = QORTraceGenerator::makeTraceId();
    // The error repeats the ids just put in the result, so a log of either can be matched with the
    // other.
    result.error = preloadError(code, std::move(message), result.requestId, result.traceId);
    return result;
}

// The answer from a stored ad, with the ad's own ids where it has them.
QORUnifiedLoadResult preloadSuccessFromStore(const QORLoadedAd& ad) {
    QORUnifiedLoadResult result;
    result.state = QORAdLoadState::success;
    result.adType = ad.adType();
    // The argument of value_or is evaluated first, so a new id is generated even when the ad
    // brings its own. The same holds for the trace id.
    result.requestId = ad.requestId().value_or(QORTraceGenerator::makeRequestId());
    result.traceId = ad.traceId().value_or(QORTraceGenerator::makeTraceId());
    result.loadedAd = ad;
    return result;
}

// What a preload gets when its load ended after the preload was cancelled, cleared or replaced: the error the
// load pipeline gives a load it abandons, with the load's ids.
QORUnifiedLoadResult preloadCancelled(const QORUnifiedLoadResult& loadResult) {
    // The loaded ad is left out even when the load succeeded: a caller whose preload was cancelled
    // gets a failure and no ad.
    QORUnifiedLoadResult result;
    result.state = QORAdLoadState::failed;
    result.adType = loadResult.adType;
    result.requestId = loadResult.requestId.empty() ? QORTraceGenerator::makeRequestId() : loadResult.requestId;
    result.traceId = loadResult.traceId.empty() ? QORTraceGenerator::makeTraceId() : loadResult.traceId;
    result.duration = loadResult.duration;
    QORError error = preloadError(QORErrorCode::requestCancelled, "load cancelled", result.requestId, result.traceId);
    error.userDescription = "请求已取消";
    result.error = std::move(error);
    return result;
}

// The spot is copied into the callback because the load may end after the caller's reference is
// gone. The result passes through completeAdSpotLoad before it reaches the manager's completion.
void defaultPreloadStarter(QORSdk& sdk, const QORAdSpot& spot, std::weak_ptr<QORAdUnifiedDelegate> delegate,
                           QORAdPreLoadManager::Completion completion) {
    sdk.loadAdObject(spot.makeLoadContext(), std::move(delegate),
                     [spot, completion = std::move(completion)](const QORUnifiedLoadResult& result) {
                         QORSdkInternals::completeAdSpotLoad(spot, completion, result);
                     });
}

}  // namespace

// The manager owns this through a shared pointer and running loads hold it weakly, so a load may
// end after the manager is gone. The store is held by reference and has to outlive the core.
struct QORAdPreLoadManager::Core {
    // An id is in one of three states: no record means no preload, a record without loadedAt means
    // loading, and one with loadedAt means loaded.
    struct Record {
        // Tokens are made by incrementing lastToken first, so the first is 1. Zero is left free,
        // and preload uses it to mean that nothing was started.
        std::uint64_t token = 0;
        platform::Date startedAt;
        // Absent while loading.
        std::optional<platform::Date> loadedAt;
        // The store entry this record vouches for, once loaded.
        std::optional<std::uint64_t> adStamp;
    };

    Core(LoadStarter starter, QORAdSpotSessionStore& store) : starter(std::move(starter)), store(store) {}

    const LoadStarter starter;
    QORAdSpotSessionStore& store;
    std::mutex lock;
    std::unordered_map<std::string, Record> states;  // guarded by lock
    std::uint64_t lastToken = 0;                     // guarded by lock

    // The store's own rule makes the keys, so the record map and the store agree on what counts as
    // the same id. No value means that the id cannot be used.
    static std::optional<std::string> normalized(const std::string& id) {
        return QORAdSpotSessionStore::normalizedKey(id);
    }

    // Removes the store entry `stamp`, then the record only while it still carries `token`. The entry goes first:
    // were the record gone first, another caller finding no record could adopt the entry as fresh in between.
    // Either step leaves alone what a newer preload put there.
    void clearIfToken(const std::string& id, std::uint64_t token, std::optional<std::uint64_t> stamp) {
        // Without a stamp the store is left alone and only the record is removed.
        if (stamp) store.removeLoadedAdIfStamp(id, *stamp);
        std::lock_guard guard(lock);
        auto it = states.find(id);
        // If the caller read token 3 and the id was cancelled and started again as 4 meanwhile,
        // the record with 4 stays.
        if (it != states.end() && it->second.token == token) states.erase(it);
    }

    // Unlike clearIfToken, this removes the record and the store entry whoever put them there. A
    // load still running then finds no record with its token and ends as cancelled.
    void clear(const std::string& id) {
        {
            std::lock_guard guard(lock);
            states.erase(id);
        }
        store.removeLoadedAd(id);
    }

    // True needs a loaded record, an age within the limit and an ad still in the store. A record
    // that fails one of the last two is removed on the way, so this question changes state.
    bool hasValidLoadedState(const std::string& id) {
        const platform::Date now = preloadNow();
        Record record;
        {
            std::lock_guard guard(lock);
            auto it = states.find(id);
            if (it == states.end() || !it->second.loadedAt) return false;
            // The record is copied so that the lock can be released before the store is called.
            // Its token and stamp later show whether it was replaced in between.
            record = it->second;
        }
        // An age of exactly kCacheValidDuration still counts as valid, and so does a negative age
        // after the clock was set back.
        if (now.timeIntervalSince(*record.loadedAt) <= kCacheValidDuration) {
            if (store.hasLoadedAd(id)) return true;
            // The ad left the store by another way, so only the record goes. No stamp is passed,
            // which leaves alone an ad stored since the check.
            clearIfToken(id, record.token, std::nullopt);
            return false;
        }
        // The expired ad is removed by its stamp. If the record vouches for 5 and another load has
        // since stored 6, then 6 stays and adopt can take it up as a fresh preload.
        clearIfToken(id, record.token, record.adStamp);
        return false;
    }

    // An ad stored under the id without a loaded record of the manager becomes a preload from now on. A preload
    // still loading keeps its record: it is not replaced by what it is about to replace.
    std::optional<QORLoadedAd> adopt(const std::string& id) {
        // The ad and its stamp are read together, so a new record vouches for exactly the ad
        // returned.
        auto stamped = store.stampedLoadedAd(id);
        if (!stamped) return std::nullopt;
        const platform::Date now = preloadNow();
        {
            std::lock_guard guard(lock);
            // The validity period of an adopted ad starts now, because the manager does not know
            // when it was stored.
            if (!states.contains(id))
                states.emplace(
                    id, Record{.token = ++lastToken, .startedAt = now, .loadedAt = now, .adStamp = stamped->stamp});
        }
        // The ad is returned even when the id already has a record. A preload still loading
        // therefore does not hide an ad that is already stored.
        return std::move(stamped->ad);
    }

    std::optional<QORLoadedAd> preloadedAd(const std::string& id) {
        // This covers ids that are unknown, loading, expired or whose ad has gone; any ad now in
        // the store is then taken up.
        if (!hasValidLoadedState(id)) return adopt(id);
        // The store is read again here, so the result can be empty if the ad was removed since the
        // check. Callers treat that as having no ad.
        return store.loadedAd(id);
    }

    static void handleLoadCompletion(const std::weak_ptr<Core>& weakCore, const std::string& id, std::uint64_t token,
                                     const Completion& completion, const QORUnifiedLoadResult& result) {
        const auto core = weakCore.lock();
        // The manager was destroyed while the load ran. The caller still gets an answer.
        if (!core) {
            if (completion) completion(preloadCancelled(result));
            return;
        }
        // Checked before storing, so a load that was cancelled or replaced does not put its ad
        // over a newer one here.
        if (!core->isLoading(id, token)) {
            if (completion) completion(preloadCancelled(result));
            return;
        }
        if (!result.isSuccess()) {
            // A failed load also removes the ad now stored under the id. The stamp is taken first,
            // so an ad stored after this read is kept.
            const auto stamped = core->store.stampedLoadedAd(id);
            core->clearIfToken(id, token, stamped ? std::optional(stamped->stamp) : std::nullopt);
            if (completion) completion(result);
            return;
        }
        // The ad is stored before the record is marked as loaded. In the other order, another
        // caller could see a loaded record without an ad and remove it.
        const auto stamp = core->store.storeLoadedAdStamped(id, *result.loadedAd);
        bool recorded = false;
        {
            const platform::Date now = preloadNow();
            std::lock_guard guard(core->lock);
            auto it = core->states.find(id);
            // The lock was free while the ad was stored, so the earlier check may be out of date
            // and is repeated together with the write.
            if (it != core->states.end() && it->second.token == token && !it->second.loadedAt) {
                it->second = Record{.token = token, .startedAt = now, .loadedAt = now, .adStamp = stamp};
                recorded = true;
            }
        }
        // Cancelled between the check and now: the ad stays stored, as any unified load's would.
        if (completion) completion(recorded ? result : preloadCancelled(result));
    }

    // The loadedAt test also catches a second completion of the same load: the token still
    // matches, but the record is already loaded, so the repeat is answered as cancelled.
    bool isLoading(const std::string& id, std::uint64_t token) {
        std::lock_guard guard(lock);
        auto it = states.find(id);
        return it != states.end() && it->second.token == token && !it->second.loadedAt;
    }

    static void preload(const std::shared_ptr<Core>& core, const QORAdSpot& spot, const std::string& id, QORSdk& sdk,
                        std::weak_ptr<QORAdUnifiedDelegate> delegate, Completion completion) {
        // A usable ad is answered at once, inside the caller's own call, and no load is started.
        if (auto ad = core->preloadedAd(id)) {
            if (completion) completion(preloadSuccessFromStore(*ad));
            return;
        }
        std::uint64_t token = 0;
        {
            // The look-up and the insertion share one lock, so two callers at the same moment
            // cannot both start a load. The first gets a token, the second finds a loading record
            // and keeps 0.
            std::lock_guard guard(core->lock);
            auto it = core->states.find(id);
            // A loaded record can still be here if its ad vanished after the look-up above. It is
            // replaced, and only a record still loading blocks a new start.
            if (it == core->states.end() || it->second.loadedAt) {
                token = ++core->lastToken;
                core->states.insert_or_assign(
                    id,
                    Record{
                        .token = token, .startedAt = preloadNow(), .loadedAt = std::nullopt, .adStamp = std::nullopt});
            }
        }
        // A duplicate is refused, not queued: its completion gets a failure at once, and the
        // running load answers only the caller that started it.
        if (token == 0) {
            std::string message = "preload ignored: adSpotId=" + id + " is already loading";
            QORLogger::shared().log(QORLogLevel::warning, message, QORErrorModule::sdk, kPreloadOperation);
            if (completion) {
                completion(preloadFailure(spot.adType, QORErrorCode::duplicateRequest, std::move(message)));
            }
            return;
        }
        std::weak_ptr<Core> weakCore = core;
        // The starter runs without the lock because it may complete before it returns.
        // handleLoadCompletion takes the same mutex, which is not recursive, so holding it here
        // would deadlock.
        core->starter(sdk, spot, std::move(delegate),
                      [weakCore, id, token, completion = std::move(completion)](const QORUnifiedLoadResult& result) {
                          handleLoadCompletion(weakCore, id, token, completion, result);
                      });
    }
};

QORAdPreLoadManager::QORAdPreLoadManager()
    : QORAdPreLoadManager(defaultPreloadStarter, QORAdSpotSessionStore::shared()) {}

// An empty starter falls back to the default one.
QORAdPreLoadManager::QORAdPreLoadManager(LoadStarter starter, QORAdSpotSessionStore& store)
    : core_(std::make_shared<Core>(starter ? std::move(starter) : LoadStarter(defaultPreloadStarter), store)) {}

QORAdPreLoadManager::~QORAdPreLoadManager() = default;

QORAdPreLoadManager& QORAdPreLoadManager::shared() { return platform::processSingleton<QORAdPreLoadManager>(); }

void QORAdPreLoadManager::preLoadAd(const QORAdSpot& spot, QORSdk& sdk, std::weak_ptr<QORAdUnifiedDelegate> delegate,
                                    Completion completion) {
    // The media site id is preferred and the spot id is used only when the first gives no key. A
    // spot with site id ms-1 and id a is kept under ms-1, so later questions and cancels must use
    // ms-1.
    auto id = Core::normalized(spot.mediaSiteId);
    if (!id) id = Core::normalized(spot.id);
    if (!id) {
        if (completion)
            completion(preloadFailure(spot.adType, QORErrorCode::missingPlacementInfo, kEmptyAdSpotMessage));
        return;
    }
    Core::preload(core_, spot, *id, sdk, std::move(delegate), std::move(completion));
}

void QORAdPreLoadManager::preLoadAd(const std::string& adSpotId, QORSdk& sdk, Completion completion) {
    const auto id = Core::normalized(adSpotId);
    if (!id) {
        if (completion) {
            completion(preloadFailure(QORAdType::native, QORErrorCode::missingPlacementInfo, kEmptyAdSpotMessage));
        }
        return;
    }
    // With only an id given, the spot is taken as native and both of its ids are set to the
    // normalised key, so the load and the record use the same one.
    QORAdSpot spot;
    spot.id = *id;
    spot.mediaSiteId = *id;
    spot.adType = QORAdType::native;
    Core::preload(core_, spot, *id, sdk, {}, std::move(completion));
}

void QORAdPreLoadManager::preLoadAd(IgnoredContext, const std::string& adSpotId,
                                    std::weak_ptr<QORPreLoadAdListener> listener, QORSdk& sdk) {
    // The listener is captured weakly, so a running preload does not keep it alive.
    preLoadAd(adSpotId, sdk, [listener = std::move(listener)](const QORUnifiedLoadResult& result) {
        notifyListener(result, listener);
    });
}

bool QORAdPreLoadManager::isAdPreLoaded(const std::string& adSpotId) {
    const auto id = Core::normalized(adSpotId);
    if (!id) return false;
    // Asking can change state: an expired preload is dropped, and an ad stored by another load is
    // adopted, which starts its validity period.
    return core_->hasValidLoadedState(*id) || core_->adopt(*id).has_value();
}

bool QORAdPreLoadManager::isCacheValid(const std::string& adSpotId) { return isAdPreLoaded(adSpotId); }

std::optional<QORLoadedAd> QORAdPreLoadManager::getPreLoadedAdModel(const std::string& adSpotId) {
    const auto id = Core::normalized(adSpotId);
    if (!id) return std::nullopt;
    return core_->preloadedAd(*id);
}

// The running request is not stopped. Its completion still comes, as a cancelled failure, once the
// load ends. An ad already loaded is removed as well.
void QORAdPreLoadManager::cancelPreLoad(const std::string& adSpotId) {
    if (const auto id = Core::normalized(adSpotId)) core_->clear(*id);
}

void QORAdPreLoadManager::clearPreLoadCache(const std::string& adSpotId) {
    if (const auto id = Core::normalized(adSpotId)) core_->clear(*id);
}

// Two ids match when their normalised forms are equal. If either gives no key the answer is false,
// so two empty ids do not count as consistent.
bool QORAdPreLoadManager::checkParameterConsistency(const std::string& currentAdSpotId,
                                                    const std::string& preLoadedAdSpotId) {
    const auto current = Core::normalized(currentAdSpotId);
    const auto preloaded = Core::normalized(preLoadedAdSpotId);
    if (current && preloaded) {
        if (*current == *preloaded) return true;
        QORLogger::shared().log(
            QORLogLevel::error,
            "preload parameter consistency failed: current=" + *current + " preloaded=" + *preloaded,
            QORErrorModule::sdk, kConsistencyOperation);
        return false;
    }
    QORLogger::shared().log(QORLogLevel::error, "preload parameter consistency failed: empty adSpotId",
                            QORErrorModule::sdk, kConsistencyOperation);
    return false;
}

// Meant for failures: a result without an error gets the code for a missing ad spot.
std::int64_t QORAdPreLoadManager::listenerCode(const QORUnifiedLoadResult& result) {
    if (!result.error) return QORPreLoadAdListener::kCodeMissingAdSpot;
    switch (result.error->code) {
        case QORErrorCode::missingPlacementInfo: return QORPreLoadAdListener::kCodeMissingAdSpot;
        case QORErrorCode::requestTimeout: return QORPreLoadAdListener::kCodeTimeout;
        case QORErrorCode::invalidResponseFormat: return QORPreLoadAdListener::kCodeInvalidResponse;
        default: return QORPreLoadAdListener::kCodeOther;
    }
}

void QORAdPreLoadManager::notifyListener(const QORUnifiedLoadResult& result,
                                         const std::weak_ptr<QORPreLoadAdListener>& listener) {
    const auto target = QORWeakDelegate<QORPreLoadAdListener>(listener).forEvent(
        result.isSuccess() ? "onPreLoadSuccess" : "onPreLoadFail", QORUnifiedDelegateBox::adName(result));
    // There is no target when the listener is gone, and the result is then dropped.
    if (!target) return;
    if (result.isSuccess()) {
        // The any holds a QORLoadedAd by value, so the listener has to cast to exactly that type.
        target->onPreLoadSuccess(std::any(*result.loadedAd));
        return;
    }
    target->onPreLoadFail(listenerCode(result), result.error ? result.error->debugDescription : "preload failed");
}

}  // namespace qor
