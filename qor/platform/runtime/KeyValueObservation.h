// Public: observers of an object's properties and their registrations.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "qor/platform/runtime/GatedCallback.h"

namespace qor::platform {

// What an observer is told: only later changes, or also the current value at registration (delivered before
// the registration call returns, on the registering thread).
enum class ObservingOptions { newValues, initialAndNew };

// One registration for the changes of an observed property. Ending it (invalidate(), destruction, or moving
// another registration into it) guarantees that its handler neither runs nor starts again; ending it on
// another thread than a handler that is running waits for that handler (see GatedCallback).
class KeyValueObservation {
public:
    KeyValueObservation() = default;
    explicit KeyValueObservation(std::shared_ptr<Closable> registration) : registration_(std::move(registration)) {}
    ~KeyValueObservation() { invalidate(); }
    KeyValueObservation(KeyValueObservation&& other) noexcept : registration_(std::move(other.registration_)) {}
    KeyValueObservation& operator=(KeyValueObservation&& other) noexcept {
        if (this != &other) {
            invalidate();
            registration_ = std::move(other.registration_);
        }
        return *this;
    }
    KeyValueObservation(const KeyValueObservation&) = delete;
    KeyValueObservation& operator=(const KeyValueObservation&) = delete;

    void invalidate() {
        if (auto registration = std::exchange(registration_, nullptr)) registration->close();
    }
    bool isValid() const { return registration_ && registration_->isOpen(); }

private:
    std::shared_ptr<Closable> registration_;
};

// The observers of one property of an object. Not synchronised: the object changes it under its own lock (or
// on its only thread), takes the live handlers, and calls them after letting go of the lock.
template <class T>
class ObserverList {
public:
    using Handler = std::function<void(const T&)>;
    using Entry = GatedCallback<const T&>;
    using Entries = std::vector<std::shared_ptr<Entry>>;

    // Registers `handler`; the returned entry is the one to give the initial value to.
    std::pair<KeyValueObservation, std::shared_ptr<Entry>> add(Handler handler) {
        prune();
        auto entry = std::make_shared<Entry>(std::move(handler));
        entries_.push_back(entry);
        return {KeyValueObservation(entry), entry};
    }

    // The registrations still open, in registration order.
    Entries live() {
        prune();
        return entries_;
    }
    bool empty() {
        prune();
        return entries_.empty();
    }

    static void notify(const Entries& entries, const T& value) {
        for (const auto& entry : entries) entry->call(value);
    }

private:
    void prune() {
        std::erase_if(entries_, [](const auto& entry) { return !entry->isOpen(); });
    }

    Entries entries_;
};

// Registers `handler` on `list` and, when asked, gives it `current` at once. The caller holds no lock.
template <class T>
KeyValueObservation observeValue(ObserverList<T>& list, const T& current, ObservingOptions options,
                                 typename ObserverList<T>::Handler handler) {
    auto [observation, entry] = list.add(std::move(handler));
    if (options == ObservingOptions::initialAndNew) entry->call(current);
    return std::move(observation);
}

// The same for an owner that guards the property and its observers with `mutex`: registers and reads `field`
// under the lock, and gives the handler the value read after letting go of it.
template <class T>
KeyValueObservation observeValue(std::mutex& mutex, ObserverList<T>& list, const T& field, ObservingOptions options,
                                 typename ObserverList<T>::Handler handler) {
    std::unique_lock lock(mutex);
    auto [observation, entry] = list.add(std::move(handler));
    const T current = field;
    lock.unlock();
    if (options == ObservingOptions::initialAndNew) entry->call(current);
    return std::move(observation);
}

}  // namespace qor::platform
