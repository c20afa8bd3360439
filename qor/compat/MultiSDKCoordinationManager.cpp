/*
 * Lets several SDKs in one process agree on who requests a budget for a key, and share fill
 * results. An SDK acquires a key, gets a request id, and later releases the key under the same
 * name; results are stored separately under the key and SDK name joined. All state sits in one
 * store behind one lock, and names are trimmed before use, so " k " and "k" mean the same key.
 * Host values are copied and destroyed outside the lock.
 */
#include "qor/compat/MultiSDKCoordinationManager.h"

#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "qor/platform/runtime/Once.h"
#include "qor/platform/text/Text.h"
#include "qor/platform/text/Uuid.h"
#include "qor/util/TimeUtils.h"

namespace qor {

namespace {

// Host values are shared, never copied or destroyed in place: the lock guards only the pointers, so a value
// whose copy or destructor calls back into the manager runs after the lock is released.
using SharedFillResult = std::shared_ptr<const std::any>;
using SharedFillResults = std::map<std::string, SharedFillResult, std::less<>>;

// The two budget maps and the counts use the trimmed key and are changed together under the lock,
// so a hold, its id and its count appear and go as one. Fill results use "key_sdk" instead.
struct MultiSDKCoordinationStore {
    // Not recursive, so host code must not run while it is held: a call back into the manager
    // would lock it twice.
    std::mutex lock;
    std::map<std::string, std::string, std::less<>> activeBudgetRequests;
    std::map<std::string, std::string, std::less<>> budgetRequestIds;
    SharedFillResults sharedFillResults;
    std::map<std::string, std::int64_t, std::less<>> sdkInstanceCounts;
};

MultiSDKCoordinationStore& multiSDKStore() { return platform::processSingleton<MultiSDKCoordinationStore>(); }

// Callers treat nullopt as a refusal and return before they take the lock.
std::optional<std::string> multiSDKTrimmed(std::optional<std::string_view> text) {
    return platform::text::trimmedNonEmpty(text);
}

template <class Map>
void multiSDKEraseContaining(Map& map, std::string_view text) {
    std::erase_if(map, [text](const auto& entry) { return entry.first.find(text) != std::string::npos; });
}

// Moves the matching results out, to be released by the caller once the lock is gone.
std::vector<SharedFillResult> multiSDKTakeContaining(SharedFillResults& map, std::string_view text) {
    // Erasing the entries directly would run host destructors under the lock; the vector keeps
    // them alive for the caller.
    std::vector<SharedFillResult> taken;
    for (auto it = map.begin(); it != map.end();) {
        if (it->first.find(text) == std::string::npos) {
            ++it;
            continue;
        }
        taken.push_back(std::move(it->second));
        // erase() returns the next entry, so this path must not advance the iterator as well.
        it = map.erase(it);
    }
    return taken;
}

}  // namespace

// Returns a new request id when the key is free, and nullopt when a name is blank or the key is
// held. The holder itself is refused too if it asks again before releasing.
std::optional<std::string> MultiSDKCoordinationManager::tryAcquireBudgetRequest(
    std::optional<std::string_view> key, std::optional<std::string_view> sdkName) {
    const auto k = multiSDKTrimmed(key);
    const auto s = multiSDKTrimmed(sdkName);
    if (!k || !s) return std::nullopt;
    MultiSDKCoordinationStore& store = multiSDKStore();
    std::lock_guard guard(store.lock);
    if (const auto id = store.budgetRequestIds.find(*k); id != store.budgetRequestIds.end()) {
        if (store.activeBudgetRequests.contains(*k)) return std::nullopt;
        store.activeBudgetRequests[*k] = *s;
        store.sdkInstanceCounts[*k] += 1;
        return id->second;
    }
    if (const auto holder = store.activeBudgetRequests.find(*k);
        holder != store.activeBudgetRequests.end() && holder->second != *s) {
        return std::nullopt;
    }
    // For key "k1" this gives a form like "budget_k1_1700000123456_" plus eight UUID characters,
    // which keep ids made in the same millisecond apart.
    std::string id = "budget_" + *k + "_" + std::to_string(TimeUtils::millisecondsTimestamp()) + "_" +
                     platform::Uuid::random().uuidString().substr(0, 8);
    store.activeBudgetRequests[*k] = *s;
    store.budgetRequestIds[*k] = id;
    store.sdkInstanceCounts[*k] = 1;
    return id;
}

// Does nothing unless the SDK name matches the stored holder, so a late or repeated release is
// harmless to the next holder if that is another SDK.
void MultiSDKCoordinationManager::releaseBudgetRequest(std::optional<std::string_view> key,
                                                       std::optional<std::string_view> sdkName) {
    const auto k = multiSDKTrimmed(key);
    const auto s = multiSDKTrimmed(sdkName);
    if (!k || !s) return;
    MultiSDKCoordinationStore& store = multiSDKStore();
    std::lock_guard guard(store.lock);
    // Another SDK must not be able to free a hold it does not own.
    const auto holder = store.activeBudgetRequests.find(*k);
    if (holder == store.activeBudgetRequests.end() || holder->second != *s) return;
    const auto count = store.sdkInstanceCounts.find(*k);
    // A count of 1 gives 0 and the hold ends; a count of 2 would give 1 and keep it. A missing
    // count gives -1, so the branch below never uses an end iterator.
    const std::int64_t remaining = (count == store.sdkInstanceCounts.end() ? 0 : count->second) - 1;
    if (remaining > 0) {
        count->second = remaining;
        return;
    }
    // All three entries go together; an id left behind would outlive its hold.
    store.sdkInstanceCounts.erase(*k);
    store.activeBudgetRequests.erase(*k);
    store.budgetRequestIds.erase(*k);
}

void MultiSDKCoordinationManager::shareFillResult(std::optional<std::string_view> key,
                                                  std::optional<std::string_view> sdkName, std::any result) {
    const auto k = multiSDKTrimmed(key);
    const auto s = multiSDKTrimmed(sdkName);
    // An empty result is refused, so a stored entry means there is a value.
    if (!k || !s || !result.has_value()) return;
    // Boxed before the lock; a result refused because one is stored already is released after it.
    SharedFillResult boxed = std::make_shared<const std::any>(std::move(result));
    std::string compositeKey = *k + "_" + *s;
    MultiSDKCoordinationStore& store = multiSDKStore();
    std::lock_guard guard(store.lock);
    // The first result for a key and SDK wins. try_emplace leaves boxed untouched when the entry
    // exists, and boxed, declared before the guard, is destroyed after it.
    store.sharedFillResults.try_emplace(std::move(compositeKey), std::move(boxed));
}

std::any MultiSDKCoordinationManager::getSharedFillResult(std::optional<std::string_view> key,
                                                          std::optional<std::string_view> sdkName) {
    const auto k = multiSDKTrimmed(key);
    const auto s = multiSDKTrimmed(sdkName);
    if (!k || !s) return {};
    const std::string compositeKey = *k + "_" + *s;
    SharedFillResult found;
    {
        MultiSDKCoordinationStore& store = multiSDKStore();
        std::lock_guard guard(store.lock);
        const auto it = store.sharedFillResults.find(compositeKey);
        // Copies only the pointer, which keeps the value alive even if another thread clears the
        // store before it is read below.
        if (it != store.sharedFillResults.end()) found = it->second;
    }
    // The host value's copy constructor runs here, after unlocking.
    return found ? *found : std::any{};
}

bool MultiSDKCoordinationManager::hasFillResult(std::optional<std::string_view> key,
                                                std::optional<std::string_view> sdkName) {
    const auto k = multiSDKTrimmed(key);
    const auto s = multiSDKTrimmed(sdkName);
    if (!k || !s) return false;
    const std::string compositeKey = *k + "_" + *s;
    MultiSDKCoordinationStore& store = multiSDKStore();
    std::lock_guard guard(store.lock);
    // Only present results are stored.
    return store.sharedFillResults.contains(compositeKey);
}

std::optional<std::string> MultiSDKCoordinationManager::getBudgetRequestId(std::optional<std::string_view> key) {
    const auto k = multiSDKTrimmed(key);
    if (!k) return std::nullopt;
    MultiSDKCoordinationStore& store = multiSDKStore();
    std::lock_guard guard(store.lock);
    const auto it = store.budgetRequestIds.find(*k);
    if (it == store.budgetRequestIds.end()) return std::nullopt;
    return it->second;
}

bool MultiSDKCoordinationManager::hasActiveBudgetRequest(std::optional<std::string_view> key) {
    const auto k = multiSDKTrimmed(key);
    if (!k) return false;
    MultiSDKCoordinationStore& store = multiSDKStore();
    std::lock_guard guard(store.lock);
    return store.activeBudgetRequests.contains(*k);
}

// Matches by substring, not by whole key: "ad" clears both "ad1" and "load2". For fill results the
// SDK name is part of the text searched, so it can match there, while the budget maps are searched
// by key alone. Blank text clears nothing.
void MultiSDKCoordinationManager::clearCoordinationStatus(std::optional<std::string_view> text) {
    const auto t = multiSDKTrimmed(text);
    if (!t) return;
    std::vector<SharedFillResult> dropped;
    {
        MultiSDKCoordinationStore& store = multiSDKStore();
        std::lock_guard guard(store.lock);
        multiSDKEraseContaining(store.activeBudgetRequests, *t);
        multiSDKEraseContaining(store.budgetRequestIds, *t);
        dropped = multiSDKTakeContaining(store.sharedFillResults, *t);
        multiSDKEraseContaining(store.sdkInstanceCounts, *t);
    }
}

void MultiSDKCoordinationManager::clearAllCoordinationStatus() {
    SharedFillResults dropped;
    {
        MultiSDKCoordinationStore& store = multiSDKStore();
        std::lock_guard guard(store.lock);
        store.activeBudgetRequests.clear();
        store.budgetRequestIds.clear();
        // Swapping with an empty map empties the store without destroying a result under the lock;
        // they are released when dropped goes out of scope.
        dropped.swap(store.sharedFillResults);
        store.sdkInstanceCounts.clear();
    }
}

std::string MultiSDKCoordinationManager::getCoordinationStatistics() {
    MultiSDKCoordinationStore& store = multiSDKStore();
    // One lock covers all four sizes, so the numbers belong to the same moment.
    std::lock_guard guard(store.lock);
    return "协同状态统计 - 活跃预算请求:" + std::to_string(store.activeBudgetRequests.size()) +
           ", 预算请求ID:" + std::to_string(store.budgetRequestIds.size()) +
           ", 填充结果:" + std::to_string(store.sharedFillResults.size()) +
           ", SDK实例:" + std::to_string(store.sdkInstanceCounts.size());
}

}  // namespace qor
