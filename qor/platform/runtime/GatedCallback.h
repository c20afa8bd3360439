// Public: callbacks that can be switched off for good.
#pragma once

#include <functional>
#include <memory>
#include <utility>

#include "qor/platform/Owned.h"

namespace qor::platform {

// Something a registration token can switch off.
class Closable {
public:
    virtual ~Closable() = default;
    // Once close() returns, the callback neither runs nor starts again.
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
};

// The lock behind a GatedCallback, out of line so that hosts including a view do not compile thread machinery:
// it holds the body type-erased, counts the calls running on each thread and lets a close wait for them.
class CallGate {
public:
    explicit CallGate(std::shared_ptr<const void> body);
    ~CallGate();
    CallGate(const CallGate&) = delete;
    CallGate& operator=(const CallGate&) = delete;

    // Starts a call on this thread unless closed: the body, or null when closed. A started call ends with leave().
    std::shared_ptr<const void> enter();
    void leave();
    // Closes for good and releases the body (outside the lock); with `wait`, first waits for the calls running on
    // other threads.
    void close(bool wait);
    bool isOpen() const;

private:
    struct State;
    Owned<State> state_;
};

// A callback that can be switched off for good, called from any thread. The check and the start of a call
// happen under the lock, so a close either comes first (the call is skipped) or waits for calls running on
// other threads to finish; a call that closes its own callback does not wait for itself. A callback must
// therefore not wait for a thread that closes it. Closing releases the callback (a call still running keeps it
// until it returns).
template <class... Args>
class GatedCallback final : public Closable {
public:
    using Body = std::function<void(Args...)>;

    explicit GatedCallback(Body body) : gate_(std::make_shared<const Body>(std::move(body))) {}

    // Calls the callback unless it was closed; returns whether it ran.
    bool call(Args... args) {
        const std::shared_ptr<const void> held = gate_.enter();
        if (!held) return false;
        const Body& body = *static_cast<const Body*>(held.get());
        if (body) body(std::forward<Args>(args)...);
        gate_.leave();
        return true;
    }

    void close() override { gate_.close(true); }
    // For an owner going away while calls may still be queued: they are skipped, none is waited for.
    void closeWithoutWaiting() { gate_.close(false); }

    bool isOpen() const override { return gate_.isOpen(); }

private:
    CallGate gate_;
};

}  // namespace qor::platform
