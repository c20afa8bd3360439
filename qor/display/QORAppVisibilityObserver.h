// Internal: whether the app is in the foreground and active.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "qor/platform/app/NotificationCenter.h"

namespace qor {

// Whether the app is in the foreground and active, and its changes.
class QORAppVisibilityObserving {
public:
    virtual ~QORAppVisibilityObserving() = default;
    virtual bool isAppVisible() const = 0;
    // Subscribes `onChange` (an earlier subscription ends); it is not called for the current state.
    virtual void start(std::function<void(bool)> onChange) = 0;
    virtual void stop() = 0;
};

// Follows the application's did-become-active (true) and will-resign-active (false) notifications on the
// default notification centre, delivered on the main thread. Lives in a std::shared_ptr (its handlers hold it
// weakly); destroying it stops it.
class QORAppVisibilityObserver final : public QORAppVisibilityObserving,
                                       public std::enable_shared_from_this<QORAppVisibilityObserver> {
public:
    QORAppVisibilityObserver() = default;
    ~QORAppVisibilityObserver() override;
    QORAppVisibilityObserver(const QORAppVisibilityObserver&) = delete;
    QORAppVisibilityObserver& operator=(const QORAppVisibilityObserver&) = delete;

    // The application state is active; read on the main thread, so callable from any thread but one the main
    // thread waits for.
    bool isAppVisible() const override;
    void start(std::function<void(bool)> onChange) override;
    void stop() override;

private:
    void deliver(bool visible);

    std::mutex mutex_;
    std::function<void(bool)> onChange_;
    std::vector<platform::NotificationToken> observers_;
};

}  // namespace qor
