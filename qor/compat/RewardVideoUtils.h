// Internal: forwards rewarded-video events to a weakly held listener.
#pragma once

#include <memory>
#include <optional>

#include "qor/compat/RewardVideoListener.h"
#include "qor/compat/WeakListenerSlot.h"

namespace qor {

// Holds one rewarded-video listener weakly and forwards each ad event to it on the calling thread; events are
// dropped while no listener is there. The listener is never called under the lock, so it may replace itself.
class RewardVideoUtils {
public:
    RewardVideoUtils() = default;
    static RewardVideoUtils& shared();
    static RewardVideoUtils& getInstance() { return shared(); }

    void setRewardVideoListener(const std::shared_ptr<RewardVideoListener>& listener);

    void adSucceed();
    void adExposure();
    void adClicked(const std::optional<ActResultRequest>& request);
    void adClose();
    // Without an error the listener receives a no-fill error ("无可用广告").
    void adFailed(const std::optional<QORError>& error);
    void videoCached();
    void videoComplete();
    void videoSkip();
    void adReward();

    static QORError defaultFailure();

private:
    std::shared_ptr<RewardVideoListener> listener() const { return listener_.get(); }

    WeakListenerSlot<RewardVideoListener> listener_;
};

}  // namespace qor
