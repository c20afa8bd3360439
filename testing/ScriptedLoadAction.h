// Internal: a load action the test answers by hand.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "qor/formats/QORLoadRace.h"
#include "qor/platform/runtime/Task.h"
#include "qor/response/AdResponse.h"

namespace qor::testkit {

// One seat holding `bids`, as the ad service answers.
inline AdResponse responseWithBids(std::vector<Bid> bids) {
    AdResponse response;
    response.seatbid = std::vector<SeatBid>{SeatBid{.bid = std::move(bids)}};
    return response;
}

// A load action the test answers by hand: it keeps the completion and gives the loader a task to cancel.
class ScriptedLoadAction {
public:
    // Whether a load answered at once still hands the loader a task, as a pipeline finishing synchronously may.
    explicit ScriptedLoadAction(bool taskWhenAnsweredAtOnce = false)
        : taskWhenAnsweredAtOnce_(taskWhenAnsweredAtOnce) {}

    QORLoadAdAction action(std::optional<Result<AdResponse>> answerAtOnce = std::nullopt) {
        return [this, answerAtOnce](
                   std::function<void(Result<AdResponse>)> completion) -> std::optional<platform::Task<void>> {
            if (answerAtOnce) {
                completion(*answerAtOnce);
                if (taskWhenAnsweredAtOnce_) return platform::Task<void>::run([] {});
                return std::nullopt;
            }
            std::lock_guard guard(mutex_);
            completion_ = std::move(completion);
            task_ = platform::Task<void>::run([] {});
            return task_;
        };
    }
    void answer(Result<AdResponse> outcome) {
        std::function<void(Result<AdResponse>)> completion;
        {
            std::lock_guard guard(mutex_);
            completion = completion_;
        }
        ASSERT_TRUE(completion) << "the loader never started the load";
        completion(std::move(outcome));
    }
    bool taskCancelled() const {
        std::lock_guard guard(mutex_);
        return task_ && task_->isCancelled();
    }

private:
    const bool taskWhenAnsweredAtOnce_;
    mutable std::mutex mutex_;
    std::function<void(Result<AdResponse>)> completion_;
    std::optional<platform::Task<void>> task_;
};

}  // namespace qor::testkit
