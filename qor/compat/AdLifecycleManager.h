// Public: tells registered ads the app went to the background or came back.
#pragma once

#include <any>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "qor/platform/Owned.h"

namespace qor {

// An ad on screen that wants to hear about the app leaving and returning to the foreground.
class AdLifecycleListener {
public:
    virtual ~AdLifecycleListener() = default;
    virtual void onAppGoesToBackground() = 0;
    virtual void onAppReturnsFromBackground() = 0;
    virtual void onAdShouldClose() = 0;
    virtual std::string getAdId() = 0;
    // Only active ads are told anything.
    virtual bool isAdActive() = 0;
};

struct WeakAdLifecycleListener {
    std::weak_ptr<AdLifecycleListener> value;
};

// Tells the registered ads (held weakly, by ad id) that the app went to the background or came back, and asks
// them to close a while after it came back. The host forwards the application's events; nothing in the SDK calls
// it. Any thread may call; listeners are never called under the lock and may call back in.
class AdLifecycleManager : public std::enable_shared_from_this<AdLifecycleManager> {
public:
    ~AdLifecycleManager();
    static AdLifecycleManager& getInstance();
    // A manager of its own, apart from the process-wide one.
    static std::shared_ptr<AdLifecycleManager> make();

    void init(const std::any& context = {}) { (void)context; }

    // Under the listener's trimmed ad id, replacing an earlier entry; a blank id or no listener is ignored.
    void registerAd(const std::shared_ptr<AdLifecycleListener>& listener);
    void unregisterAd(const std::optional<std::string>& adId);

    // Tells every active ad, on the calling thread.
    void applicationDidEnterBackground();
    // Tells every active ad on the calling thread, then after max(delay, 0) ms asks the ads still active to
    // close, on the main queue.
    void applicationDidBecomeActive(std::int64_t autoCloseDelayMs);

    bool isAppInForeground() const;
    bool isAppReturningFromBackground() const;
    std::size_t registeredCount() const;

    void clearAllForTesting();

private:
    AdLifecycleManager();
    // Sets both flags, drops the entries whose listener has gone and returns the live ones that say they are active.
    std::vector<std::shared_ptr<AdLifecycleListener>> refresh(bool inForeground, bool returning);

    // The state behind the lock, declared in the implementation file: its containers stay out of this header.
    struct State;
    platform::Owned<State> state_;
};

}  // namespace qor
