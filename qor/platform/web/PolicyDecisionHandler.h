// Internal: the answer to one navigation question, given once.
#pragma once

#include <functional>
#include <memory>

#include "qor/platform/web/NavigationAction.h"

namespace qor::platform::web {

// The answer to one navigation question, to be given exactly once. Copies share the answer: the first call
// decides; every later call goes to `answeredAgain` instead, and when the last copy goes away unanswered,
// `dropped` runs. The web view treats both as programming errors that tests can read back, and a dropped
// question as cancelled. Callable from any thread.
class PolicyDecisionHandler {
public:
    explicit PolicyDecisionHandler(std::function<void(NavigationActionPolicy)> decided,
                                   std::function<void(NavigationActionPolicy)> answeredAgain = {},
                                   std::function<void()> dropped = {});

    void operator()(NavigationActionPolicy policy) const;
    bool wasAnswered() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace qor::platform::web
