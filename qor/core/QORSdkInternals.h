// Internal: the SDK object's members that only the SDK, its tests and tools call.
#pragma once

// The SDK object's members that only the SDK itself, its formats, tests, benchmarks and fuzz targets call. They are
// private in QORSdk, so a host reading QORSdk.h sees only its own calls; the umbrella header does not reach this one.

#include <utility>

#include "qor/core/QORSdk.h"
#include "qor/core/QORSdkStrategyCacheEntry.h"

namespace qor {

// Gives code outside QORSdk a way to call its private members while the public header stays free
// of them. The struct holds no state: the object templates take the SDK as their first argument,
// the static ones name QORSdk directly, and both pass the remaining arguments on with their value
// category intact. Overloads are chosen inside the forwarded call, so an argument that fits none
// fails to compile here, when the template is instantiated. Locking, checks and lifetimes are
// therefore those of the member that is reached.
struct QORSdkInternals {
    using StrategyCacheEntry = QORSdk::StrategyCacheEntry;
    using BannerRefreshCompletion = QORSdk::BannerRefreshCompletion;

    // Each forwards to the member of the same name, with all its overloads (const or not by the object given).
    template <class Sdk, class... Args>
    static decltype(auto) loadAd(Sdk& sdk, Args&&... args) {
        // The overload with an optional context returns the load's task, or nullopt when the load
        // is refused before starting; a given completion has then already run on the calling
        // thread. The overloads without a context return void, which decltype(auto) also passes
        // through.
        return sdk.loadAd(std::forward<Args>(args)...);
    }
    // The action made holds the SDK weakly. Once the object is gone, calling the action returns
    // nullopt and its completion does not run, so a caller cannot count on a callback then.
    template <class Sdk, class... Args>
    static decltype(auto) makeLoadAdAction(Sdk& sdk, Args&&... args) {
        return sdk.makeLoadAdAction(std::forward<Args>(args)...);
    }
    template <class Sdk, class... Args>
    static decltype(auto) loadBannerAdForRefresh(Sdk& sdk, Args&&... args) {
        return sdk.loadBannerAdForRefresh(std::forward<Args>(args)...);
    }
    template <class Sdk, class... Args>
    static decltype(auto) completeNativeAdObjectLoad(Sdk& sdk, Args&&... args) {
        return sdk.completeNativeAdObjectLoad(std::forward<Args>(args)...);
    }
    template <class Sdk, class... Args>
    static decltype(auto) completeVideoAdObjectLoad(Sdk& sdk, Args&&... args) {
        return sdk.completeVideoAdObjectLoad(std::forward<Args>(args)...);
    }
    template <class Sdk, class... Args>
    static decltype(auto) mapVideoDisplayModel(Sdk& sdk, Args&&... args) {
        return sdk.mapVideoDisplayModel(std::forward<Args>(args)...);
    }
    template <class Sdk, class... Args>
    static decltype(auto) resolvePlaybackConfig(Sdk& sdk, Args&&... args) {
        return sdk.resolvePlaybackConfig(std::forward<Args>(args)...);
    }
    template <class Sdk, class... Args>
    static decltype(auto) loadStrategy(Sdk& sdk, Args&&... args) {
        // Conversions wait for the member call: the literal "ms-native-1" arrives as a reference
        // to 12 characters, its terminator included, and becomes the parameter's type only here.
        return sdk.loadStrategy(std::forward<Args>(args)...);
    }
    // Yields a copy made under the lock, or nullopt for an unknown key, so later cache changes do
    // not reach an entry already returned.
    template <class Sdk, class... Args>
    static decltype(auto) strategyCacheEntry(Sdk& sdk, Args&&... args) {
        return sdk.strategyCacheEntry(std::forward<Args>(args)...);
    }
    // Removes the entry only when both the request id and the holder match, so a load that has
    // finished cannot drop a newer one registered under the same id. The duplicate guard's key is
    // not released by this.
    template <class Sdk, class... Args>
    static decltype(auto) removeActiveLoadTask(Sdk& sdk, Args&&... args) {
        return sdk.removeActiveLoadTask(std::forward<Args>(args)...);
    }
    template <class Sdk, class... Args>
    static decltype(auto) reportExposure(Sdk& sdk, Args&&... args) {
        return sdk.reportExposure(std::forward<Args>(args)...);
    }
    template <class Sdk, class... Args>
    static decltype(auto) reportClick(Sdk& sdk, Args&&... args) {
        return sdk.reportClick(std::forward<Args>(args)...);
    }
    template <class Sdk, class... Args>
    static decltype(auto) reportClose(Sdk& sdk, Args&&... args) {
        return sdk.reportClose(std::forward<Args>(args)...);
    }
    template <class Sdk, class... Args>
    static decltype(auto) reportVideoEvent(Sdk& sdk, Args&&... args) {
        return sdk.reportVideoEvent(std::forward<Args>(args)...);
    }
    template <class Sdk, class... Args>
    static decltype(auto) reportRewardEarned(Sdk& sdk, Args&&... args) {
        return sdk.reportRewardEarned(std::forward<Args>(args)...);
    }
    template <class Sdk, class... Args>
    static decltype(auto) reportSplashSkip(Sdk& sdk, Args&&... args) {
        return sdk.reportSplashSkip(std::forward<Args>(args)...);
    }
    template <class Sdk, class... Args>
    static decltype(auto) reportDeeplinkResult(Sdk& sdk, Args&&... args) {
        return sdk.reportDeeplinkResult(std::forward<Args>(args)...);
    }
    template <class Sdk, class... Args>
    static decltype(auto) reportActionTrackingEvent(Sdk& sdk, Args&&... args) {
        return sdk.reportActionTrackingEvent(std::forward<Args>(args)...);
    }
    template <class Sdk, class... Args>
    static decltype(auto) strategyService(Sdk& sdk, Args&&... args) {
        return sdk.strategyService(std::forward<Args>(args)...);
    }
    template <class Sdk, class... Args>
    static decltype(auto) strategyManager(Sdk& sdk, Args&&... args) {
        return sdk.strategyManager(std::forward<Args>(args)...);
    }
    template <class Sdk, class... Args>
    static decltype(auto) initPreflightService(Sdk& sdk, Args&&... args) {
        return sdk.initPreflightService(std::forward<Args>(args)...);
    }
    template <class Sdk, class... Args>
    static decltype(auto) adRequestService(Sdk& sdk, Args&&... args) {
        return sdk.adRequestService(std::forward<Args>(args)...);
    }
    template <class Sdk, class... Args>
    static decltype(auto) cryptoService(Sdk& sdk, Args&&... args) {
        return sdk.cryptoService(std::forward<Args>(args)...);
    }
    template <class Sdk, class... Args>
    static decltype(auto) reportService(Sdk& sdk, Args&&... args) {
        return sdk.reportService(std::forward<Args>(args)...);
    }
    // A load's stage-report job asks for the client when it runs, whereas the report service is
    // the one copied at the load's start.
    template <class Sdk, class... Args>
    static decltype(auto) sdkV2EventClient(Sdk& sdk, Args&&... args) {
        return sdk.sdkV2EventClient(std::forward<Args>(args)...);
    }
    template <class Sdk, class... Args>
    static decltype(auto) runtimeGeneration(Sdk& sdk, Args&&... args) {
        return sdk.runtimeGeneration(std::forward<Args>(args)...);
    }
    template <class Sdk, class... Args>
    static decltype(auto) activeLoadCount(Sdk& sdk, Args&&... args) {
        return sdk.activeLoadCount(std::forward<Args>(args)...);
    }
    template <class Sdk, class... Args>
    static decltype(auto) privacyGate(Sdk& sdk, Args&&... args) {
        return sdk.privacyGate(std::forward<Args>(args)...);
    }

    // The static members.
    template <class... Args>
    static decltype(auto) completeAdSpotLoad(Args&&... args) {
        return QORSdk::completeAdSpotLoad(std::forward<Args>(args)...);
    }
    // Copies each bid in ranked order, so the result may outlive the response.
    template <class... Args>
    static decltype(auto) sortedBids(Args&&... args) {
        return QORSdk::sortedBids(std::forward<Args>(args)...);
    }
    // Prices 300, missing and 500 rank as 500, 300, missing; ties go by bid id, then by place in
    // the response. The result refers into the response, which must outlive it, so do not keep the
    // result of a temporary.
    template <class... Args>
    static decltype(auto) rankedBids(Args&&... args) {
        return QORSdk::rankedBids(std::forward<Args>(args)...);
    }
    // A copy of what bestBid finds, or nullopt without bids; rank is the sole test applied.
    template <class... Args>
    static decltype(auto) firstUsableBid(Args&&... args) {
        return QORSdk::firstUsableBid(std::forward<Args>(args)...);
    }
    // Finds the first of rankedBids in one pass without sorting. The pointer leads into the
    // response and is null when there are no bids.
    template <class... Args>
    static decltype(auto) bestBid(Args&&... args) {
        return QORSdk::bestBid(std::forward<Args>(args)...);
    }
    // Blank entries do not count: a list of "" and " " gives false, as does a missing list. The
    // text is not checked to be a URL.
    template <class... Args>
    static decltype(auto) hasImageURL(Args&&... args) {
        return QORSdk::hasImageURL(std::forward<Args>(args)...);
    }
    // Writes at debug level only, in whole milliseconds: 2,999,999 ns elapsed logs 2, and a start
    // later than now logs 0. Metadata is built before the call, so check the log level first where
    // that cost matters.
    template <class... Args>
    static decltype(auto) logStageMetric(Args&&... args) {
        return QORSdk::logStageMetric(std::forward<Args>(args)...);
    }
};

}  // namespace qor
