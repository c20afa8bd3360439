#include "qor/platform/runtime/Clock.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <limits>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

namespace qor::platform {

namespace {

std::mutex& installedMutex() {
    static auto* m = new std::mutex;
    return *m;
}

std::shared_ptr<Clock>& installedClock() {
    static auto* clock = new std::shared_ptr<Clock>();
    return *clock;
}

// Whether a clock is installed, read without the lock: a process that never installs one (the host's) reads the
// system clock without taking a global lock on every reading.
std::atomic<bool>& clockInstalled() {
    static auto* installed = new std::atomic<bool>(false);
    return *installed;
}

// Deadline-ordered callbacks; ties keep scheduling order.
class TimerTable {
public:
    using Key = std::pair<std::int64_t, Clock::TimerId>;

    Clock::TimerId add(std::int64_t deadline, std::function<void()> fire) {
        const auto id = ++lastId_;
        if (!spareEntries_.empty() && !spareDeadlines_.empty()) {
            auto entry = std::move(spareEntries_.back());
            spareEntries_.pop_back();
            auto byId = std::move(spareDeadlines_.back());
            spareDeadlines_.pop_back();
            entry.key() = Key{deadline, id};
            entry.mapped() = std::move(fire);
            byId.key() = id;
            byId.mapped() = deadline;
            entries_.insert(std::move(entry));
            deadlines_.insert(std::move(byId));
            return id;
        }
        entries_.emplace(Key{deadline, id}, std::move(fire));
        deadlines_.emplace(id, deadline);
        return id;
    }

    // The callback taken out, for the caller to drop once it has released its lock (what it captured may be
    // the last owner of anything).
    std::function<void()> remove(Clock::TimerId id) {
        auto it = deadlines_.find(id);
        if (it == deadlines_.end()) return {};
        auto node = entries_.extract(Key{it->second, id});
        keepSpare(deadlines_.extract(it));
        if (!node) return {};
        std::function<void()> fire = std::move(node.mapped());
        keepSpare(std::move(node));
        return fire;
    }

    std::optional<std::int64_t> earliest() const {
        if (entries_.empty()) return std::nullopt;
        return entries_.begin()->first.first;
    }

    // Removes and returns the earliest callback if it is due at `now`.
    std::optional<std::pair<std::int64_t, std::function<void()>>> popDue(std::int64_t now) {
        if (entries_.empty() || entries_.begin()->first.first > now) return std::nullopt;
        auto node = entries_.extract(entries_.begin());
        keepSpare(deadlines_.extract(node.key().second));
        auto due = std::make_pair(node.key().first, std::move(node.mapped()));
        keepSpare(std::move(node));
        return due;
    }

    std::size_t size() const { return entries_.size(); }

private:
    using Entries = std::map<Key, std::function<void()>>;
    using Deadlines = std::unordered_map<Clock::TimerId, std::int64_t>;
    // Most timers are timeouts withdrawn soon after they are set: the nodes of a few of them are kept for the
    // next ones instead of being freed and allocated again.
    static constexpr std::size_t kSpareCount = 8;

    template <class Node>
    static void keepSpare(std::vector<Node>& spares, Node node) {
        if (node && spares.size() < kSpareCount) spares.push_back(std::move(node));
    }
    void keepSpare(Entries::node_type node) { keepSpare(spareEntries_, std::move(node)); }
    void keepSpare(Deadlines::node_type node) { keepSpare(spareDeadlines_, std::move(node)); }

    Entries entries_;
    Deadlines deadlines_;
    std::vector<Entries::node_type> spareEntries_;
    std::vector<Deadlines::node_type> spareDeadlines_;
    Clock::TimerId lastId_ = 0;
};

}  // namespace

std::int64_t secondsToNanos(double seconds) {
    if (std::isnan(seconds)) return 0;
    const double nanos = seconds * 1e9;
    if (nanos >= 9.2e18) return std::numeric_limits<std::int64_t>::max();
    if (nanos <= -9.2e18) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(nanos);
}

std::int64_t saturatingAdd(std::int64_t a, std::int64_t b) {
    std::int64_t out = 0;
    if (__builtin_add_overflow(a, b, &out)) {
        return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    }
    return out;
}

std::int64_t saturatingSubtract(std::int64_t a, std::int64_t b) {
    std::int64_t out = 0;
    if (__builtin_sub_overflow(a, b, &out)) {
        return b < 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    }
    return out;
}

std::int64_t Clock::deadlineAfter(double seconds) const {
    return saturatingAdd(uptimeNanos(), secondsToNanos(seconds));
}

std::shared_ptr<Clock> Clock::current() {
    if (clockInstalled().load(std::memory_order_acquire)) {
        std::lock_guard lock(installedMutex());
        if (installedClock()) return installedClock();
    }
    // The system clock is never destroyed, so its handle owns nothing: copying and dropping one then touches no
    // count that every thread reading the time would otherwise pass back and forth between cores.
    static Clock* const system = SystemClock::shared().get();
    return std::shared_ptr<Clock>(std::shared_ptr<Clock>(), system);
}

void Clock::install(std::shared_ptr<Clock> clock) {
    std::shared_ptr<Clock> old;
    {
        std::lock_guard lock(installedMutex());
        old = std::exchange(installedClock(), std::move(clock));
        clockInstalled().store(installedClock() != nullptr, std::memory_order_release);
    }
}

void Clock::installSystem() { install(nullptr); }

Date Date::now() { return Clock::current()->now(); }

// ---- SystemClock ----------------------------------------------------------------------------------

struct SystemClock::Impl {
    std::mutex mutex;
    std::condition_variable wake;
    TimerTable table;
    std::thread thread;
    bool stopping = false;
    // The deadline the thread sleeps toward: a timer due before it must wake the thread, any other need not.
    // The lowest value while the thread is awake (it reads the table before it sleeps again), the highest while
    // it sleeps with nothing scheduled. A cancelled timer leaves it as it is: the thread wakes then, finds
    // nothing due and sleeps on, rather than being woken at every cancel.
    std::int64_t wakeAt = std::numeric_limits<std::int64_t>::min();

    void loop() {
        std::unique_lock lock(mutex);
        while (!stopping) {
            const auto earliest = table.earliest();
            if (!earliest) {
                wakeAt = std::numeric_limits<std::int64_t>::max();
                wake.wait(lock);
                wakeAt = std::numeric_limits<std::int64_t>::min();
                continue;
            }
            const auto now = steadyNanos();
            if (*earliest > now) {
                wakeAt = *earliest;
                wake.wait_for(lock, std::chrono::nanoseconds(*earliest - now));
                wakeAt = std::numeric_limits<std::int64_t>::min();
                continue;
            }
            std::vector<std::function<void()>> due;
            while (auto entry = table.popDue(now)) due.push_back(std::move(entry->second));
            lock.unlock();
            for (auto& fire : due) fire();
            due.clear();
            lock.lock();
        }
    }

    static std::int64_t steadyNanos() {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
};

SystemClock::SystemClock() : impl_(std::make_unique<Impl>()) {}

SystemClock::~SystemClock() {
    {
        std::lock_guard lock(impl_->mutex);
        impl_->stopping = true;
    }
    impl_->wake.notify_all();
    if (impl_->thread.joinable()) impl_->thread.join();
}

std::shared_ptr<SystemClock> SystemClock::shared() {
    // Never destroyed: callbacks may still be scheduled while the process exits.
    static auto* clock = new std::shared_ptr<SystemClock>(std::make_shared<SystemClock>());
    return *clock;
}

Date SystemClock::now() const {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    return Date::fromSecondsSince1970(std::chrono::duration<double>(since).count());
}

std::int64_t SystemClock::uptimeNanos() const { return Impl::steadyNanos(); }

Clock::TimerId SystemClock::schedule(std::int64_t deadlineNanos, std::function<void()> fire) {
    TimerId id = 0;
    bool sooner = false;
    {
        std::lock_guard lock(impl_->mutex);
        if (!impl_->thread.joinable()) impl_->thread = std::thread([impl = impl_.get()] { impl->loop(); });
        id = impl_->table.add(deadlineNanos, std::move(fire));
        sooner = deadlineNanos < impl_->wakeAt;
    }
    // Most timers are timeouts that end later than the deadline the thread sleeps toward: it sleeps on.
    if (sooner) impl_->wake.notify_all();
    return id;
}

void SystemClock::cancel(TimerId id) {
    std::function<void()> dropped;
    std::lock_guard lock(impl_->mutex);
    dropped = impl_->table.remove(id);
}

// ---- ManualClock ----------------------------------------------------------------------------------

struct ManualClock::Impl {
    mutable std::mutex mutex;
    std::mutex advancing;  // one advance at a time keeps firing order total
    TimerTable table;
    // Wall time is derived from uptime so that many small steps do not accumulate rounding errors.
    double wallBase = 0;
    std::int64_t wallBaseUptime = 0;
    std::int64_t uptime = 0;
};

ManualClock::ManualClock(Date start, std::int64_t uptimeNanos) : impl_(std::make_unique<Impl>()) {
    impl_->wallBase = start.secondsSince1970;
    impl_->wallBaseUptime = uptimeNanos;
    impl_->uptime = uptimeNanos;
}

ManualClock::~ManualClock() = default;

Date ManualClock::now() const {
    std::lock_guard lock(impl_->mutex);
    return Date::fromSecondsSince1970(impl_->wallBase +
                                      static_cast<double>(impl_->uptime - impl_->wallBaseUptime) / 1e9);
}

std::int64_t ManualClock::uptimeNanos() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->uptime;
}

Clock::TimerId ManualClock::schedule(std::int64_t deadlineNanos, std::function<void()> fire) {
    std::lock_guard lock(impl_->mutex);
    return impl_->table.add(deadlineNanos, std::move(fire));
}

void ManualClock::cancel(TimerId id) {
    std::function<void()> dropped;
    std::lock_guard lock(impl_->mutex);
    dropped = impl_->table.remove(id);
}

void ManualClock::advance(double seconds) { advanceNanos(secondsToNanos(seconds)); }

void ManualClock::advanceNanos(std::int64_t nanos) {
    if (nanos < 0) nanos = 0;
    std::lock_guard advancing(impl_->advancing);
    std::int64_t target = 0;
    {
        std::lock_guard lock(impl_->mutex);
        target = saturatingAdd(impl_->uptime, nanos);
    }
    for (;;) {
        std::function<void()> fire;
        {
            std::lock_guard lock(impl_->mutex);
            auto entry = impl_->table.popDue(target);
            if (!entry) {
                impl_->uptime = target;
                return;
            }
            // A callback scheduled in the past fires now, without moving time backwards.
            if (entry->first > impl_->uptime) impl_->uptime = entry->first;
            fire = std::move(entry->second);
        }
        fire();
    }
}

void ManualClock::setWallTime(Date date) {
    std::lock_guard lock(impl_->mutex);
    impl_->wallBase = date.secondsSince1970;
    impl_->wallBaseUptime = impl_->uptime;
}

std::size_t ManualClock::pendingCount() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->table.size();
}

std::optional<std::int64_t> ManualClock::nextDeadline() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->table.earliest();
}

ScopedClock::ScopedClock(std::shared_ptr<Clock> clock) {
    {
        std::lock_guard lock(installedMutex());
        previous_ = installedClock();
    }
    Clock::install(std::move(clock));
}

ScopedClock::~ScopedClock() { Clock::install(std::move(previous_)); }

}  // namespace qor::platform
