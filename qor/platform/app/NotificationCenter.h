// Internal: broadcasts named notifications to handlers on the main thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "qor/platform/app/Notification.h"

namespace qor::platform {

// Identifies one registration; pass it to removeObserver.
struct NotificationToken {
    std::uint64_t id = 0;

    explicit operator bool() const { return id != 0; }
    bool operator==(const NotificationToken&) const = default;
};

// Broadcasts named notifications to registered handlers. Every handler runs on the main thread (MainLoop):
// a post from any thread queues one delivery on the main queue, so handlers see notifications in the order
// they were posted, and the handlers of one notification run in the order they were registered. A handler
// whose registration was removed before its turn is skipped: once removeObserver returns, the handler neither
// runs nor starts again (removal from another thread waits for a handler that is running, so a handler must
// not wait for a thread that removes its registration).
class NotificationCenter {
public:
    using Handler = std::function<void(const Notification&)>;

    NotificationCenter();
    ~NotificationCenter();
    NotificationCenter(const NotificationCenter&) = delete;
    NotificationCenter& operator=(const NotificationCenter&) = delete;

    // The process-wide centre that application notifications go through.
    static NotificationCenter& defaultCenter();

    // `sender` filters by the posting object (null: any). Handlers must not block waiting for the main thread.
    NotificationToken addObserver(std::string name, const void* sender, Handler handler);
    NotificationToken addObserver(std::string name, Handler handler) {
        return addObserver(std::move(name), nullptr, std::move(handler));
    }
    // Unknown and already removed tokens are ignored.
    void removeObserver(NotificationToken token);

    void post(Notification notification);
    void post(std::string name, const void* sender = nullptr, Notification::UserInfo userInfo = {});

    // Registrations for `name` (all names when empty).
    std::size_t observerCount(const std::string& name = {}) const;

private:
    struct Observer;
    struct Registry;
    std::shared_ptr<Registry> registry_;
};

}  // namespace qor::platform
