// Internal: a thread-safe cache with count and cost limits.
#pragma once

#include <cstddef>
#include <functional>
#include <list>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

namespace qor::platform::image {

// A thread-safe key-value cache with a count limit and a total-cost limit (0: no limit), in the manner of the
// platform's memory cache: entries may disappear at any time, so a miss is always an answer to cope with.
// Past a limit the least recently used entries go first (a lookup counts as a use). An entry whose own cost
// exceeds the cost limit is not kept. Values leave the cache outside its lock, so their destructors may do
// anything.
template <class Key, class Value, class Hash = std::hash<Key>>
class MemoryCache {
public:
    explicit MemoryCache(std::size_t countLimit = 0, std::size_t totalCostLimit = 0)
        : countLimit_(countLimit), totalCostLimit_(totalCostLimit) {}
    MemoryCache(const MemoryCache&) = delete;
    MemoryCache& operator=(const MemoryCache&) = delete;

    std::optional<Value> object(const Key& key) {
        std::lock_guard lock(mutex_);
        const auto it = index_.find(key);
        if (it == index_.end()) return std::nullopt;
        entries_.splice(entries_.begin(), entries_, it->second);
        return it->second->value;
    }

    void setObject(const Key& key, Value value, std::size_t cost = 0) {
        std::vector<Value> dropped;
        {
            std::lock_guard lock(mutex_);
            removeLocked(key, dropped);
            if (totalCostLimit_ > 0 && cost > totalCostLimit_) {
                dropped.push_back(std::move(value));
            } else {
                entries_.push_front(Entry{key, std::move(value), cost});
                index_.emplace(key, entries_.begin());
                totalCost_ += cost;
                evictLocked(dropped);
            }
        }
    }

    // Calls `change` with the value under `key`, under the cache's lock (so it must not use the cache), and counts
    // the cost it returns on top of the entry's: a value that grew in place stays bounded by the cost limit, and
    // past it the least recently used entries go, the changed one too if it alone no longer fits. The change
    // counts as a use. False, without a call, when nothing is cached under `key`.
    template <class Change>
    bool changeObject(const Key& key, Change&& change) {
        std::vector<Value> dropped;
        std::lock_guard lock(mutex_);
        const auto it = index_.find(key);
        if (it == index_.end()) return false;
        entries_.splice(entries_.begin(), entries_, it->second);
        const std::size_t extra = std::forward<Change>(change)(it->second->value);
        it->second->cost += extra;
        totalCost_ += extra;
        evictLocked(dropped);
        return true;
    }

    void removeObject(const Key& key) {
        std::vector<Value> dropped;
        std::lock_guard lock(mutex_);
        removeLocked(key, dropped);
        // `dropped` is declared first, so it is destroyed after the lock is released.
    }

    // Empties the cache, as memory pressure would.
    void removeAllObjects() {
        std::list<Entry> dropped;
        std::lock_guard lock(mutex_);
        dropped.swap(entries_);
        index_.clear();
        totalCost_ = 0;
    }

    std::size_t count() const {
        std::lock_guard lock(mutex_);
        return entries_.size();
    }
    std::size_t totalCost() const {
        std::lock_guard lock(mutex_);
        return totalCost_;
    }

    std::size_t countLimit() const {
        std::lock_guard lock(mutex_);
        return countLimit_;
    }
    void setCountLimit(std::size_t limit) { setLimit(countLimit_, limit); }
    std::size_t totalCostLimit() const {
        std::lock_guard lock(mutex_);
        return totalCostLimit_;
    }
    void setTotalCostLimit(std::size_t limit) { setLimit(totalCostLimit_, limit); }

private:
    struct Entry {
        Key key;
        Value value;
        std::size_t cost;
    };

    void setLimit(std::size_t& slot, std::size_t limit) {
        std::vector<Value> dropped;
        std::lock_guard lock(mutex_);
        slot = limit;
        evictLocked(dropped);
    }

    void removeLocked(const Key& key, std::vector<Value>& dropped) {
        const auto it = index_.find(key);
        if (it == index_.end()) return;
        totalCost_ -= it->second->cost;
        dropped.push_back(std::move(it->second->value));
        entries_.erase(it->second);
        index_.erase(it);
    }

    void evictLocked(std::vector<Value>& dropped) {
        while (!entries_.empty() && ((countLimit_ > 0 && entries_.size() > countLimit_) ||
                                     (totalCostLimit_ > 0 && totalCost_ > totalCostLimit_))) {
            Entry& oldest = entries_.back();
            totalCost_ -= oldest.cost;
            dropped.push_back(std::move(oldest.value));
            index_.erase(oldest.key);
            entries_.pop_back();
        }
    }

    mutable std::mutex mutex_;
    std::list<Entry> entries_;  // most recently used first
    std::unordered_map<Key, typename std::list<Entry>::iterator, Hash> index_;
    std::size_t totalCost_ = 0;
    std::size_t countLimit_;
    std::size_t totalCostLimit_;
};

}  // namespace qor::platform::image
