// Internal: the race of a format load against its time-out, decided once.
#pragma once

#include <algorithm>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "qor/base/SharedValue.h"
#include "qor/core/QORAdLoadTaskHolder.h"
#include "qor/core/QORSdkFields.h"
#include "qor/diagnostics/QORRequestContext.h"
#include "qor/diagnostics/Result.h"
#include "qor/platform/runtime/Clock.h"
#include "qor/platform/runtime/DispatchQueue.h"
#include "qor/platform/runtime/Task.h"
#include "qor/response/AdResponse.h"

namespace qor {

// What a format loader is given to obtain its ad: it starts one pipeline load, hands the outcome to the
// completion at most once, from any thread, and returns the load's task, if any, so a timeout can cancel it.
using QORLoadAdAction = std::function<std::optional<platform::Task<void>>(std::function<void(Result<AdResponse>)>)>;

// A load never waits less than 0.1 s: zero, negative and NaN timeouts take it too.
inline double effectiveLoadTimeout(double requested) { return requested > 0.1 ? requested : 0.1; }

// Claimed once: the first of the racing paths wins.
class QORCompletionOnce {
public:
    bool claim() {
        std::lock_guard guard(lock_);
        if (finished_) return false;
        finished_ = true;
        return true;
    }

private:
    std::mutex lock_;
    bool finished_ = false;
};

// What one load's result step reads: the loader's context and one copy of the request and settings, kept once
// for both racing paths. Only the path that wins the race reads it, once, so it may take the request.
template <class Request, class Settings = bool>
struct QORLoadState {
    std::shared_ptr<const QORRequestContext> context;
    Request request;
    Settings settings{};
    platform::Date start = platform::Clock::current()->now();

    double elapsed() const { return platform::Clock::current()->now().timeIntervalSince(start); }
};

// Maps every candidate. The first usable bid, in the candidates' order, has its model built straight into
// `kept`; the bids after it are mapped all the same and their models dropped at once, so they borrow the answer's
// bid instead of copying it. Mapping is pure and nothing of theirs is kept, so they are mapped in the order they
// lie in memory: a long answer's bids are megabytes, and walked in price order every bid would miss the cache.
// `mapInto(optional<Model>&, const SharedValue<Bid>&)` fills the optional when the bid is usable.
template <class Model, class Bids, class MapInto>
void mapEveryBid(const Bids& candidates, std::optional<Model>& kept, MapInto mapInto) {
    auto next = std::begin(candidates);
    const auto end = std::end(candidates);
    for (; next != end && !kept; ++next) mapInto(kept, SharedValue<Bid>(static_cast<const Bid&>(*next)));
    std::vector<const Bid*> rest;
    rest.reserve(static_cast<std::size_t>(std::distance(next, end)));
    for (; next != end; ++next) rest.push_back(&static_cast<const Bid&>(*next));
    std::sort(rest.begin(), rest.end(), std::less<const Bid*>());
    for (const Bid* bid : rest) {
        std::optional<Model> dropped;
        mapInto(dropped, SharedValue<Bid>::borrowing(*bid));
    }
}

// The error a format's load ends with: a request error of the load's `operation`, with its ids.
inline QORError loadRequestError(const char* operation, QORErrorCode code, std::string user, std::string debug,
                                 const QORRequestContext& context) {
    return sdk_errors::make(code, operation, std::move(user), std::move(debug), QORErrorDomain::request,
                            QORErrorLevel::error, QORErrorStage::request, context.requestId, context.traceId);
}

// A format's result of a load its time limit ended: its time-out status and `error`, the load's request and ids,
// and the duration; member by member, as below.
template <class LoadResult, class State>
LoadResult timedOutLoadResult(State& state, QORError error) {
    const QORRequestContext& context = *state.context;
    LoadResult result;
    result.status = decltype(result.status)::timeout;
    result.request = std::move(state.request);
    result.error = std::move(error);
    result.requestId = context.requestId;
    result.traceId = context.traceId;
    result.duration = state.elapsed();
    return result;
}

// A format's result of a finished load: the load's request and ids, then the error (whose own ids win where it
// has them) or the answer, which `settle(result)` turns into the format's status and models; the duration last.
// Member by member: a brace list of a result this large is zero-filled whole first. The outcome is taken by
// reference so the answer moves once, into the result.
template <class LoadResult, class State, class Settle>
LoadResult finishedLoadResult(State& state, Result<AdResponse>&& outcome, Settle settle) {
    const QORRequestContext& context = *state.context;
    LoadResult result;
    result.request = std::move(state.request);
    result.requestId = context.requestId;
    result.traceId = context.traceId;
    if (!outcome) {
        QORError& error = outcome.error();
        if (error.context.requestId) result.requestId = *error.context.requestId;
        if (error.context.traceId) result.traceId = *error.context.traceId;
        result.error = std::move(error);
    } else {
        result.response = std::move(*outcome);
        settle(result);
    }
    result.duration = state.elapsed();
    return result;
}

namespace load_race_detail {

// Everything one race shares, in one allocation: each of the racing paths holds only a pointer to it.
template <class State, class OnTimeout, class OnOutcome, class Completion>
struct Race {
    template <class StateArg>
    Race(std::shared_ptr<platform::Clock> clock, StateArg&& state, OnTimeout onTimeout, OnOutcome onOutcome,
         Completion completion)
        : clock(std::move(clock)),
          state(std::forward<StateArg>(state)),
          onTimeout(std::move(onTimeout)),
          onOutcome(std::move(onOutcome)),
          completion(std::move(completion)) {}

    QORCompletionOnce once;
    QORAdLoadTaskHolder holder;
    const std::shared_ptr<platform::Clock> clock;
    // Set before the load starts, read only by the outcome that claimed the race.
    platform::Clock::TimerId timer = 0;
    // Only the path that claimed the race reads these, once.
    State state;
    OnTimeout onTimeout;
    OnOutcome onOutcome;
    Completion completion;
};

}  // namespace load_race_detail

// Races one load action against a one-shot timeout on the global queue. The first to finish builds the result
// (`onTimeout(state)` or `onOutcome(state, outcome)`, with the race's own `state`) and hands it to `completion`,
// once; the other is dropped, and neither builder is called more than once. The timeout cancels the load's task,
// even one that arrives later; an outcome that comes first withdraws the timeout, so a finished load leaves no
// timer behind to wake a thread when it falls due. No lock is held while a result is built or the completion
// runs; a load action that answers at once completes before this returns. `onOutcome` is given the outcome as an
// rvalue reference, and the result it returns goes to `completion` without a copy.
template <class State, class OnTimeout, class OnOutcome, class Completion>
void raceLoad(double timeoutSeconds, const QORLoadAdAction& loadAdAction, State&& state, OnTimeout onTimeout,
              OnOutcome onOutcome, Completion completion) {
    using RaceState = load_race_detail::Race<std::remove_cvref_t<State>, OnTimeout, OnOutcome, Completion>;
    auto race = std::make_shared<RaceState>(platform::Clock::current(), std::forward<State>(state),
                                            std::move(onTimeout), std::move(onOutcome), std::move(completion));
    race->timer = race->clock->schedule(race->clock->deadlineAfter(timeoutSeconds), [race] {
        platform::DispatchQueue::global()->async([race] {
            if (!race->once.claim()) return;
            race->holder.cancel();
            race->completion(race->onTimeout(race->state));
        });
    });
    if (!loadAdAction) return;
    race->holder.setTask(loadAdAction([race](Result<AdResponse>&& outcome) {
        if (!race->once.claim()) return;
        race->clock->cancel(race->timer);
        race->completion(race->onOutcome(race->state, std::move(outcome)));
    }));
}

}  // namespace qor
