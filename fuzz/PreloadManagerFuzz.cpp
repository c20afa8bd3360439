// Runs an operation script against a preload manager and its ad spot session store: preloads (by bare id, by
// spot, with a listener), the end of a started load (success or one of several errors, in any order), cancel,
// clear, the two queries, take, spot teardown, a plain load storing an ad, clock steps, and bursts in which a
// second thread runs part of the script at the same time. Loads are started and ended by the script itself, so
// no network is involved. Checks that every preload completes exactly once (the rest are ended at the end of
// the script), and that, outside the bursts, an id the manager reports as preloaded yields its ad when taken.
//
// Each operation is one byte (operation in the low nibble, id in the high one) plus an argument byte.
#include <algorithm>
#include <any>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fuzz/FuzzCheck.h"
#include "fuzz/FuzzLoad.h"
#include "qor/api/QORAdPreLoadManager.h"
#include "qor/api/QORAdSpot.h"
#include "qor/api/QORAdSpotSessionStore.h"
#include "qor/core/QORSdk.h"
#include "qor/display/QORDisplayModelMapper.h"
#include "qor/platform/runtime/Clock.h"

using qor::fuzz::check;

namespace {

// Spellings of three ids, some with blanks around them, and two blank ones.
const char* const kPreloadFuzzIds[] = {"a", " a ", "b\n", "\tb", "c", "  ", ""};

qor::QORLoadedAd preloadFuzzAd(int serial) {
    return qor::QORLoadedAd(qor::QORLoadedAd::Native{qor::QORDisplayModelMapper::map(
        qor::Bid::make({.id = "bid-" + std::to_string(serial), .impid = "imp"}), std::nullopt)});
}

qor::QORUnifiedLoadResult preloadFuzzResult(std::uint8_t argument, int serial) {
    qor::QORUnifiedLoadResult result;
    result.adType = qor::QORAdType::native;
    result.requestId = "req-" + std::to_string(serial);
    result.traceId = "trace";
    static const qor::QORErrorCode kErrors[] = {qor::QORErrorCode::noFill, qor::QORErrorCode::requestTimeout,
                                                qor::QORErrorCode::invalidResponseFormat,
                                                qor::QORErrorCode::requestCancelled};
    switch (argument % 6) {
        case 0:
        case 1:
            result.state = qor::QORAdLoadState::success;
            result.loadedAd = preloadFuzzAd(serial);
            break;
        case 2: result.state = qor::QORAdLoadState::success; break;  // a success without its ad
        default:
            result.state = qor::QORAdLoadState::failed;
            result.error = qor::QORError(kErrors[argument % 4], qor::QORErrorContext{});
            break;
    }
    return result;
}

class PreloadFuzzListener : public qor::QORPreLoadAdListener {
public:
    explicit PreloadFuzzListener(std::function<void()> done) : done_(std::move(done)) {}
    void onPreLoadSuccess(const std::any& loadedAd) override {
        check(std::any_cast<qor::QORLoadedAd>(&loadedAd) != nullptr);
        done_();
    }
    void onPreLoadFail(std::int64_t code, const std::string&) override {
        check(code == -1 || code == -2 || code == -3 || code == -999);
        done_();
    }

private:
    std::function<void()> done_;
};

struct PreloadFuzzRun {
    struct Load {
        qor::QORAdSpot spot;
        qor::QORAdPreLoadManager::Completion completion;
        bool ended = false;
    };

    qor::QORAdSpotSessionStore store;
    std::mutex loadsLock;
    std::vector<Load> loads;  // guarded by loadsLock
    std::atomic<int> serial = 0;
    std::mutex completionsLock;
    std::vector<int> completions;                                 // per preload, guarded by completionsLock
    std::vector<std::shared_ptr<PreloadFuzzListener>> listeners;  // guarded by completionsLock
    std::shared_ptr<qor::platform::ManualClock> clock = std::make_shared<qor::platform::ManualClock>();
    qor::QORAdPreLoadManager manager{
        [this](qor::QORSdk&, const qor::QORAdSpot& spot, std::weak_ptr<qor::QORAdUnifiedDelegate>,
               qor::QORAdPreLoadManager::Completion completion) {
            std::lock_guard guard(loadsLock);
            loads.push_back({spot, std::move(completion)});
        },
        store};

    // A completion that counts its calls for a new preload.
    qor::QORAdPreLoadManager::Completion countingCompletion() {
        std::lock_guard guard(completionsLock);
        const std::size_t index = completions.size();
        completions.push_back(0);
        return [this, index](const qor::QORUnifiedLoadResult& result) {
            (void)result;
            std::lock_guard guard(completionsLock);
            check(++completions[index] == 1);
        };
    }

    std::weak_ptr<qor::QORPreLoadAdListener> countingListener() {
        auto completion = countingCompletion();
        auto listener = std::make_shared<PreloadFuzzListener>([completion] { completion({}); });
        std::lock_guard guard(completionsLock);
        listeners.push_back(listener);
        return listener;
    }

    // Ends one started load the way the SDK's context load does: a success is stored under the spot's id first.
    bool endLoad(std::size_t pick, std::uint8_t argument) {
        Load load;
        {
            std::lock_guard guard(loadsLock);
            std::vector<std::size_t> open;
            for (std::size_t i = 0; i < loads.size(); ++i) {
                if (!loads[i].ended) open.push_back(i);
            }
            if (open.empty()) return false;
            Load& chosen = loads[open[pick % open.size()]];
            chosen.ended = true;
            load = {chosen.spot, std::move(chosen.completion)};
        }
        const auto result = preloadFuzzResult(argument, ++serial);
        if (result.isSuccess()) store.storeLoadedAd(load.spot.id, *result.loadedAd);
        load.completion(result);
        return true;
    }

    void run(std::uint8_t op, std::uint8_t argument, bool alone) {
        const std::string id = kPreloadFuzzIds[(op >> 4) % std::size(kPreloadFuzzIds)];
        static const std::shared_ptr<qor::QORSdk> sdk = qor::QORSdk::make();
        switch (op % 12) {
            case 0: manager.preLoadAd(id, *sdk, countingCompletion()); break;
            case 1: {
                qor::QORAdSpot spot;
                spot.mediaSiteId = (argument & 1) != 0 ? id : std::string(" ");
                spot.id = kPreloadFuzzIds[argument % std::size(kPreloadFuzzIds)];
                spot.adType = qor::QORAdType::banner;
                manager.preLoadAd(spot, *sdk, {}, countingCompletion());
                break;
            }
            case 2: manager.preLoadAd(qor::IgnoredContext{}, id, countingListener(), *sdk); break;
            case 3:
            case 4: endLoad(argument >> 2, argument); break;
            case 5: manager.cancelPreLoad(id); break;
            case 6: manager.clearPreLoadCache(id); break;
            case 7: {
                const bool preloaded = (argument & 1) != 0 ? manager.isAdPreLoaded(id) : manager.isCacheValid(id);
                if (preloaded && alone) check(manager.getPreLoadedAdModel(id).has_value());
                break;
            }
            case 8: {
                const auto taken = manager.getPreLoadedAdModel(id);
                if (taken && alone) check(manager.isAdPreLoaded(id));
                break;
            }
            case 9: store.destroySpot(id); break;
            case 10: store.storeLoadedAd(id, preloadFuzzAd(++serial)); break;
            default: clock->advance(argument * 10.0); break;
        }
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    qor::fuzz::silenceLogs();
    if (size > 4096) return 0;

    PreloadFuzzRun run;
    qor::platform::ScopedClock scopedClock(run.clock);
    std::size_t i = 0;
    int bursts = 0;
    while (i + 1 < size) {
        const std::uint8_t op = data[i];
        const std::uint8_t argument = data[i + 1];
        i += 2;
        // 0xFF starts a burst: the next `argument % 8 + 1` operations run on a second thread while the ones after
        // them run here.
        if (op == 0xFF && bursts < 4) {
            ++bursts;
            const std::size_t count = argument % 8 + 1;
            const std::size_t end = size & ~std::size_t{1};
            const std::size_t otherEnd = std::min(end, i + count * 2);
            const std::size_t hereEnd = std::min(end, otherEnd + count * 2);
            std::thread other([&run, data, from = i, otherEnd] {
                for (std::size_t j = from; j < otherEnd; j += 2) run.run(data[j], data[j + 1], false);
            });
            for (std::size_t j = otherEnd; j < hereEnd; j += 2) run.run(data[j], data[j + 1], false);
            other.join();
            i = hereEnd;
            continue;
        }
        run.run(op, argument, true);
    }
    while (run.endLoad(0, 0)) {
    }
    std::lock_guard guard(run.completionsLock);
    for (int calls : run.completions) check(calls == 1);
    return 0;
}
