// Internal: settable process-wide facts with observers.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace qor::platform {

// A settable process-wide fact (the main bundle, the main screen, the network path...). It starts from a
// default made on first use; hosts and tests replace it, and observers hear of every change. Thread-safe.
template <class T>
class FactStore {
public:
    using Observer = std::function<void(const T&)>;
    using ObserverId = std::uint64_t;

    explicit FactStore(std::function<T()> makeDefault) : makeDefault_(std::move(makeDefault)) {}
    FactStore(const FactStore&) = delete;
    FactStore& operator=(const FactStore&) = delete;

    T get() const {
        std::lock_guard lock(mutex_);
        if (!value_) value_ = makeDefault_();
        return *value_;
    }

    // Calls `reader` with the value under the store's lock, so a part of it can be read without copying the
    // whole record. The reader must not touch this store.
    template <class Reader>
    decltype(auto) read(Reader&& reader) const {
        std::lock_guard lock(mutex_);
        if (!value_) [[unlikely]]
            makeDefaultLocked();
        return std::forward<Reader>(reader)(std::as_const(*value_));
    }

    void set(T value) { change(std::move(value)); }
    // Back to a freshly made default.
    void reset() { change(std::nullopt); }

    // Observers run on the thread that made the change, after the value is stored, one change at a time and
    // in the order of the changes. They must only hand work off (post to a queue); they must not change the
    // fact themselves. With `notifyCurrent` the observer is first called with the value as it is now, before
    // any later change.
    ObserverId addObserver(Observer observer, bool notifyCurrent = false) {
        std::lock_guard notifyLock(notifyMutex_);
        ObserverId id;
        T current{};
        {
            std::lock_guard lock(mutex_);
            id = ++lastObserverId_;
            observers_.emplace_back(id, observer);
            if (notifyCurrent) {
                if (!value_) value_ = makeDefault_();
                current = *value_;
            }
        }
        if (notifyCurrent) observer(current);
        return id;
    }

    void removeObserver(ObserverId id) {
        std::lock_guard lock(mutex_);
        std::erase_if(observers_, [id](const auto& entry) { return entry.first == id; });
    }

private:
    // Out of line: made once per process, not worth its code in every reader.
    [[gnu::noinline]] void makeDefaultLocked() const { value_ = makeDefault_(); }

    void change(std::optional<T> next) {
        std::lock_guard notifyLock(notifyMutex_);
        std::vector<std::pair<ObserverId, Observer>> observers;
        T current;
        {
            std::lock_guard lock(mutex_);
            value_ = next ? std::move(next) : std::optional<T>(makeDefault_());
            current = *value_;
            observers = observers_;
        }
        for (auto& entry : observers) entry.second(current);
    }

    std::function<T()> makeDefault_;
    mutable std::mutex mutex_;
    std::mutex notifyMutex_;
    mutable std::optional<T> value_;
    std::vector<std::pair<ObserverId, Observer>> observers_;
    ObserverId lastObserverId_ = 0;
};

// Sets a fact for the lifetime of the object and puts the earlier value back afterwards. T provides
// `static FactStore<T>& store()`.
template <class T>
class ScopedFact {
public:
    explicit ScopedFact(T value) : previous_(T::store().get()) { T::store().set(std::move(value)); }
    ~ScopedFact() { T::store().set(std::move(previous_)); }
    ScopedFact(const ScopedFact&) = delete;
    ScopedFact& operator=(const ScopedFact&) = delete;

private:
    T previous_;
};

}  // namespace qor::platform
