/*
 * Keeps one status per supplier key in a sorted map behind a mutex. Calls that are given the
 * supplier build its full key and find the exact entry; calls that have only a media site and a
 * tag search by key prefix, which relies on the map being ordered. Keys and prefixes are built
 * before the lock is taken, so the lock covers little more than the map access.
 */
#include "qor/compat/SupplierStatusManager.h"

#include <map>
#include <mutex>
#include <vector>

#include "qor/diagnostics/QORLogger.h"
#include "qor/platform/text/Text.h"
#include "qor/strategy/SdkSupplier.h"

namespace qor {

// std::less<> lets the map compare its string keys directly with a string_view, which the prefix
// search passes to lower_bound.
struct SupplierStatusManager::State {
    std::mutex lock_;
    std::map<std::string, SupplierStatus, std::less<>> supplierStatusMap_;
};

SupplierStatusManager::SupplierStatusManager() : state_(std::make_unique<State>()) {}
// Defined here because destroying the owned State needs its full type, which the header does not
// have.
SupplierStatusManager::~SupplierStatusManager() = default;

namespace {

// An absent text and a blank one end up the same, so a key never has an empty tag or site part.
std::string supplierStatusKeyPart(std::optional<std::string_view> text) {
    std::string_view trimmed = text ? platform::text::trimmedView(*text) : std::string_view();
    return trimmed.empty() ? std::string("unknown") : std::string(trimmed);
}

// The first key at or after `prefix` that begins with it: the smallest match.
template <class Map>
auto supplierStatusFindByPrefix(Map& map, std::string_view prefix) {
    // Keys that share a prefix lie next to each other, starting at lower_bound, so if this key
    // does not match, none does. With t1_m1_3 and t1_m_4 stored, the prefix t1_m2 lands on t1_m_4
    // and the search reports no match. The order is that of text: priority 10 comes before
    // priority 3.
    const auto found = map.lower_bound(prefix);
    if (found == map.end() || !found->first.starts_with(prefix)) return map.end();
    return found;
}

}  // namespace

SupplierStatusManager& SupplierStatusManager::shared() {
    // Never deleted, so code that still runs while the process exits can go on using it.
    static auto* instance = new SupplierStatusManager();
    return *instance;
}

std::string SupplierStatusManager::supplierKey(const SdkSupplier& supplier,
                                               std::optional<std::string_view> mediaSiteId) {
    return supplierStatusKeyPart(supplier.getTag()) + "_" + supplierStatusKeyPart(mediaSiteId) + "_" +
           std::to_string(supplier.getPriority());
}

void SupplierStatusManager::mark(const std::shared_ptr<SdkSupplier>& supplier,
                                 std::optional<std::string_view> mediaSiteId, SupplierStatus status) {
    if (!supplier) return;
    std::string key = supplierKey(*supplier, mediaSiteId);
    std::lock_guard guard(state_->lock_);
    // Replaces whatever was there, with no check of the previous status: an excluded supplier that
    // is marked loading counts as loading again.
    state_->supplierStatusMap_.insert_or_assign(std::move(key), status);
}

void SupplierStatusManager::markSupplierLoading(const std::shared_ptr<SdkSupplier>& supplier,
                                                std::optional<std::string_view> mediaSiteId) {
    mark(supplier, mediaSiteId, SupplierStatus::loading);
}

void SupplierStatusManager::markSupplierSuccess(const std::shared_ptr<SdkSupplier>& supplier,
                                                std::optional<std::string_view> mediaSiteId) {
    mark(supplier, mediaSiteId, SupplierStatus::success);
}

void SupplierStatusManager::markSupplierFailedAndExclude(const std::shared_ptr<SdkSupplier>& supplier,
                                                         std::optional<std::string_view> mediaSiteId,
                                                         std::optional<std::string_view> errorCode,
                                                         std::optional<std::string_view> errorMessage) {
    // The lock is taken and released inside mark, so none is held while logging below. Without a
    // supplier this does nothing and only the warning remains.
    mark(supplier, mediaSiteId, SupplierStatus::excluded);
    std::string message = "supplier failed and excluded supplier=";
    // The message carries the tag as the supplier holds it, whereas the key uses the trimmed one;
    // absent values further on become empty text.
    message += supplier ? supplier->getTag() : std::string("unknown");
    message += " mediaSiteId=";
    message += mediaSiteId.value_or("");
    message += " errorCode=";
    message += errorCode.value_or("");
    message += " errorMsg=";
    message += errorMessage.value_or("");
    QORLogger::shared().log(QORLogLevel::warning, std::move(message), QORErrorModule::sdk,
                            std::string("supplierStatus"));
}

bool SupplierStatusManager::isSupplierExcluded(const std::shared_ptr<SdkSupplier>& supplier,
                                               std::optional<std::string_view> mediaSiteId) const {
    // A missing supplier is reported as failed and so counts as excluded here; one that was never
    // marked is initial and does not.
    const SupplierStatus status = getSupplierStatus(supplier, mediaSiteId);
    return status == SupplierStatus::failed || status == SupplierStatus::excluded;
}

SupplierStatus SupplierStatusManager::getSupplierStatus(const std::shared_ptr<SdkSupplier>& supplier,
                                                        std::optional<std::string_view> mediaSiteId) const {
    if (!supplier) return SupplierStatus::failed;
    const std::string key = supplierKey(*supplier, mediaSiteId);
    std::lock_guard guard(state_->lock_);
    // find adds no entry, so asking about an unknown supplier does not change the totals of the
    // summary.
    const auto found = state_->supplierStatusMap_.find(key);
    return found == state_->supplierStatusMap_.end() ? SupplierStatus::initial : found->second;
}

void SupplierStatusManager::cleanupSupplierStatus(const std::shared_ptr<SdkSupplier>& supplier,
                                                  std::optional<std::string_view> mediaSiteId) {
    if (!supplier) return;
    const std::string key = supplierKey(*supplier, mediaSiteId);
    std::lock_guard guard(state_->lock_);
    // With the entry gone the supplier reads as initial again; erasing an absent key changes
    // nothing.
    state_->supplierStatusMap_.erase(key);
}

bool SupplierStatusManager::isSupplierSuccessful(std::optional<std::string_view> mediaSiteId,
                                                 std::optional<std::string_view> tag) const {
    // Blank input ends the lookup here, while supplierKey turns it into "unknown".
    const std::optional<std::string> site = platform::text::trimmedNonEmpty(mediaSiteId);
    const std::optional<std::string> trimmedTag = platform::text::trimmedNonEmpty(tag);
    if (!site || !trimmedTag) return false;
    // The priority is not known here, so the prefix stops before it: tag t1 and site m1 give
    // "t1_m1", which begins the key "t1_m1_3".
    const std::string prefix = *trimmedTag + "_" + *site;
    std::lock_guard guard(state_->lock_);
    const auto found = supplierStatusFindByPrefix(state_->supplierStatusMap_, prefix);
    // Only the first match decides: with t1_m1_3 loading and t1_m1_5 successful the answer is
    // false.
    return found != state_->supplierStatusMap_.end() && found->second == SupplierStatus::success;
}

void SupplierStatusManager::markSupplierFailed(std::optional<std::string_view> mediaSiteId,
                                               std::optional<std::string_view> tag) {
    const std::optional<std::string> site = platform::text::trimmedNonEmpty(mediaSiteId);
    const std::optional<std::string> trimmedTag = platform::text::trimmedNonEmpty(tag);
    if (!site || !trimmedTag) return;
    const std::string prefix = *trimmedTag + "_" + *site;
    std::lock_guard guard(state_->lock_);
    const auto found = supplierStatusFindByPrefix(state_->supplierStatusMap_, prefix);
    // Changes an existing entry only. Without a priority there is no full key under which a new
    // one could be stored.
    if (found != state_->supplierStatusMap_.end()) found->second = SupplierStatus::failed;
}

std::string SupplierStatusManager::getStatusSummary() const {
    std::vector<SupplierStatus> statuses;
    {
        // Copies the statuses under the lock and counts them after it is released, so total and
        // counts describe the same moment without holding up other threads.
        std::lock_guard guard(state_->lock_);
        statuses.reserve(state_->supplierStatusMap_.size());
        for (const auto& [key, status] : state_->supplierStatusMap_) statuses.push_back(status);
    }
    std::int64_t success = 0;
    std::int64_t failed = 0;
    std::int64_t excluded = 0;
    std::int64_t loading = 0;
    for (SupplierStatus status : statuses) {
        // Each comparison adds 1 or 0. None of the marking calls stores initial, so the four
        // counts add up to the total.
        success += status == SupplierStatus::success;
        failed += status == SupplierStatus::failed;
        excluded += status == SupplierStatus::excluded;
        loading += status == SupplierStatus::loading;
    }
    return "供应商状态统计 - 总计: " + std::to_string(statuses.size()) + ", 成功: " + std::to_string(success) +
           ", 失败: " + std::to_string(failed) + ", 排除: " + std::to_string(excluded) +
           ", 加载中: " + std::to_string(loading);
}

}  // namespace qor
