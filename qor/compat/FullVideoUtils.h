// Internal: forwards full-screen video events to a weakly held listener.
#pragma once

#include <memory>
#include <optional>

#include "qor/compat/FullScreenVideoListener.h"
#include "qor/compat/WeakListenerSlot.h"

namespace qor {

// Holds one full-screen video listener weakly and forwards each ad event to it on the calling thread; events are
// dropped while no listener is there. The listener is never called under the lock, so it may replace itself.
class FullVideoUtils {
public:
    FullVideoUtils() = default;
    static FullVideoUtils& shared();
    static FullVideoUtils& getInstance() { return shared(); }

    void setFullScreenVideoListener(const std::shared_ptr<FullScreenVideoListener>& listener);

    void adExposure();
    void adClicked(const std::optional<ActResultRequest>& request);
    void adClose();
    // Without an error the listener receives a no-fill error ("无可用广告").
    void adFailed(const std::optional<QORError>& error);
    void videoCached();
    void videoComplete();
    void videoSkip();

    static QORError defaultFailure();

private:
    std::shared_ptr<FullScreenVideoListener> listener() const { return listener_.get(); }

    WeakListenerSlot<FullScreenVideoListener> listener_;
};

}  // namespace qor
