#include "qor/platform/web/PolicyDecisionHandler.h"

#include <atomic>
#include <utility>

namespace qor::platform::web {

struct PolicyDecisionHandler::State {
    std::function<void(NavigationActionPolicy)> decided;
    std::function<void(NavigationActionPolicy)> answeredAgain;
    std::function<void()> dropped;
    std::atomic<bool> answered{false};

    ~State() {
        if (!answered.load() && dropped) dropped();
    }
};

PolicyDecisionHandler::PolicyDecisionHandler(std::function<void(NavigationActionPolicy)> decided,
                                             std::function<void(NavigationActionPolicy)> answeredAgain,
                                             std::function<void()> dropped)
    : state_(std::make_shared<State>()) {
    state_->decided = std::move(decided);
    state_->answeredAgain = std::move(answeredAgain);
    state_->dropped = std::move(dropped);
}

void PolicyDecisionHandler::operator()(NavigationActionPolicy policy) const {
    if (!state_->answered.exchange(true)) {
        if (state_->decided) state_->decided(policy);
    } else if (state_->answeredAgain) {
        state_->answeredAgain(policy);
    }
}

bool PolicyDecisionHandler::wasAnswered() const { return state_->answered.load(); }

}  // namespace qor::platform::web
