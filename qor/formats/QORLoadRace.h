#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "qor/core/QORAdLoadTaskHolder.h"
#include "qor/diagnostics/Result.h"
#include "qor/platform/runtime/Clock.h"
#include "qor/platform/runtime/DispatchQueue.h"
#include "qor/platform/runtime/Task.h"
#include "qor/response/AdResponse.h"

namespace qor {

// What a format loader is given to obtain its ad: it starts one pipeline load, hands the outcome to the
// completion at most once, from any thread, and returns the load's task, if any, so a timeout can cancel it.
using QORLoadAdAction =
    std::function<std::optional<platform::Task<void>>(std::function<void(Result<AdResponse>)>)>;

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

// Races one load action against a one-shot timeout on the global queue. The first to finish builds the result
// (`onTimeout()` or `onOutcome(outcome)`) and hands it to `completion`, once; the other is dropped. The timeout
// cancels the load's task, even one that arrives later; an outcome that comes first withdraws the timeout, so a
// finished load leaves no timer behind to wake a thread when it falls due. No lock is held while a result is
// built or the completion runs; a load action that answers at once completes before this returns.
template <class OnTimeout, class OnOutcome, class Completion>
void raceLoad(double timeoutSeconds, const QORLoadAdAction& loadAdAction, OnTimeout onTimeout, OnOutcome onOutcome,
              Completion completion) {
    auto once = std::make_shared<QORCompletionOnce>();
    auto holder = std::make_shared<QORAdLoadTaskHolder>();
    auto finish = std::make_shared<Completion>(std::move(completion));
    const std::shared_ptr<platform::Clock> clock = platform::Clock::current();
    // Set before the load starts, read only by the outcome that claimed the race.
    const auto timer = std::make_shared<platform::Clock::TimerId>(0);
    *timer = clock->schedule(
        clock->deadlineAfter(timeoutSeconds), [once, holder, finish, onTimeout = std::move(onTimeout)]() mutable {
            platform::DispatchQueue::global()->async([once = std::move(once), holder = std::move(holder),
                                                      finish = std::move(finish),
                                                      onTimeout = std::move(onTimeout)]() mutable {
                if (!once->claim()) return;
                holder->cancel();
                (*finish)(onTimeout());
            });
        });
    if (!loadAdAction) return;
    holder->setTask(
        loadAdAction([once, finish, clock, timer, onOutcome = std::move(onOutcome)](Result<AdResponse> outcome) {
            if (!once->claim()) return;
            clock->cancel(*timer);
            (*finish)(onOutcome(std::move(outcome)));
        }));
}

}  // namespace qor
