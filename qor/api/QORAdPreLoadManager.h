// Public: loads ads ahead of time per ad spot and hands them out while fresh.
#pragma once

#include <any>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "qor/api/QORLoadedAd.h"
#include "qor/api/QORUnifiedLoadResult.h"
#include "qor/util/IgnoredContext.h"

namespace qor {

class QORAdSpot;
class QORAdSpotSessionStore;
class QORAdUnifiedDelegate;
class QORSdk;

// What a host implements to hear how a preload ended. Held weakly: a released listener hears nothing.
class QORPreLoadAdListener {
public:
    // The codes onPreLoadFail receives.
    static constexpr std::int64_t kCodeMissingAdSpot = -1;    // empty id, no error, or missingPlacementInfo
    static constexpr std::int64_t kCodeTimeout = -2;          // requestTimeout
    static constexpr std::int64_t kCodeInvalidResponse = -3;  // invalidResponseFormat
    static constexpr std::int64_t kCodeOther = -999;          // every other error code

    virtual ~QORPreLoadAdListener() = default;
    // `loadedAd` holds a QORLoadedAd.
    virtual void onPreLoadSuccess(const std::any& loadedAd) = 0;
    virtual void onPreLoadFail(std::int64_t code, const std::string& message) = 0;
};

// Loads ads ahead of time per ad spot id and hands them out while they are fresh (1800 s from when they were
// stored or first seen). One small record per trimmed id says whether a preload is loading or loaded; the ads
// themselves stay in the ad spot session store under the same trimmed id.
//
// Every preload completes exactly once: at once from a fresh stored ad, at once (duplicateRequest) when the id is
// already loading, otherwise when its load ends, with requestCancelled when it was cancelled, cleared or replaced
// meanwhile. Records cleared because they were found stale or their load failed are cleared only while they are
// still the record that was judged, so a newer preload and its ad survive such a clear.
//
// Any thread may call it. Its lock guards only the records and is never held while calling out, nor together
// with the store's lock.
class QORAdPreLoadManager {
public:
    using Completion = std::function<void(const QORUnifiedLoadResult&)>;
    // Starts the load of one preload. The default runs the spot's own load context through the SDK's context
    // load and stores a success under the spot's id before completing; the same holds for any replacement.
    using LoadStarter = std::function<void(QORSdk& sdk, const QORAdSpot& spot,
                                           std::weak_ptr<QORAdUnifiedDelegate> delegate, Completion completion)>;

    // How long a loaded preload stays valid, in seconds.
    static constexpr double kCacheValidDuration = 1800;

    QORAdPreLoadManager();
    // A manager of its own over the given store, starting loads through `starter`; for tests and tools.
    QORAdPreLoadManager(LoadStarter starter, QORAdSpotSessionStore& store);
    virtual ~QORAdPreLoadManager();
    QORAdPreLoadManager(const QORAdPreLoadManager&) = delete;
    QORAdPreLoadManager& operator=(const QORAdPreLoadManager&) = delete;

    static QORAdPreLoadManager& shared();
    static QORAdPreLoadManager& getInstance() { return shared(); }

    // Preloads the spot under its trimmed media site id, else its trimmed id; fails at once ("adSpotId is empty")
    // when both are blank. The delegate hears the load's result, not an answer from the store.
    void preLoadAd(const QORAdSpot& spot, QORSdk& sdk, std::weak_ptr<QORAdUnifiedDelegate> delegate,
                   Completion completion);
    // Preloads a native ad for the bare id.
    void preLoadAd(const std::string& adSpotId, QORSdk& sdk, Completion completion);
    // As the bare-id form, telling the listener. The first argument (a context, labelled or not) is not used.
    void preLoadAd(IgnoredContext context, const std::string& adSpotId, std::weak_ptr<QORPreLoadAdListener> listener,
                   QORSdk& sdk);

    // True when a fresh preloaded ad is held for the trimmed id. An ad a plain unified load stored under the id
    // is adopted here: its window starts now. A stale one is removed.
    virtual bool isAdPreLoaded(const std::string& adSpotId);
    // The same answer as isAdPreLoaded for the same id at the same moment.
    virtual bool isCacheValid(const std::string& adSpotId);
    // The fresh ad held for the id (it stays held); adopts as isAdPreLoaded does.
    std::optional<QORLoadedAd> getPreLoadedAdModel(const std::string& adSpotId);
    // Forgets the id's record and its stored ad; a load still running for it completes with requestCancelled.
    void cancelPreLoad(const std::string& adSpotId);
    void clearPreLoadCache(const std::string& adSpotId);
    // True when both ids are present and equal once trimmed; otherwise logs why and answers false.
    bool checkParameterConsistency(const std::string& currentAdSpotId, const std::string& preLoadedAdSpotId);

    // The listener's call for a result: onPreLoadSuccess with the ad, else onPreLoadFail with listenerCode and
    // the error's debug text ("preload failed" without an error).
    static void notifyListener(const QORUnifiedLoadResult& result, const std::weak_ptr<QORPreLoadAdListener>& listener);
    static std::int64_t listenerCode(const QORUnifiedLoadResult& result);

private:
    struct Core;
    std::shared_ptr<Core> core_;
};

}  // namespace qor
