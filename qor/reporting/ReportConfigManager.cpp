/*
 * Keeps the reporting settings in one JSON object, with a mutex held around each access. Setters
 * pass through put, the numeric ones after raising values that are too low, while getters check
 * the stored type and answer with a default when the entry is missing or of another type. Supplier
 * and event type settings live in the same object under prefixed keys, so export, import and reset
 * cover them too.
 */
#include "qor/reporting/ReportConfigManager.h"

#include <algorithm>
#include <utility>

namespace qor {

ReportConfigManager::ReportConfigManager(IgnoredContext) {
    std::lock_guard lock(mutex_);
    writeDefaults();
}

// Takes no lock, so callers must already hold mutex_. It overwrites the built-in settings and
// leaves other keys alone.
void ReportConfigManager::writeDefaults() {
    configCache_.set(std::string(kReportUrl), kDefaultReportUrl);
    configCache_.set(std::string(kMaxRetryCount), kDefaultMaxRetryCount);
    configCache_.set(std::string(kRetryDelayMs), kDefaultRetryDelayMs);
    configCache_.set(std::string(kBatchSize), kDefaultBatchSize);
    configCache_.set(std::string(kBatchTimeoutMs), kDefaultBatchTimeoutMs);
    configCache_.set(std::string(kEnableDeduplication), kDefaultDeduplicationEnabled);
    configCache_.set(std::string(kDeduplicationWindowMs), kDefaultDeduplicationWindowMs);
}

void ReportConfigManager::initialize() {
    std::lock_guard lock(mutex_);
    // Defaults are written just into an empty store, so calling this again keeps settings changed
    // in the meantime.
    if (configCache_.empty()) writeDefaults();
}

void ReportConfigManager::put(std::string_view key, platform::JsonValue value) {
    std::lock_guard lock(mutex_);
    configCache_.set(std::string(key), std::move(value));
}

// A stored text such as "3" is not converted; it counts as the wrong type and yields the fallback.
std::int64_t ReportConfigManager::integer(std::string_view key, std::int64_t fallback) const {
    std::lock_guard lock(mutex_);
    const platform::JsonValue* value = configCache_.find(key);
    return value != nullptr && value->isInteger() ? *value->asInt64() : fallback;
}

// The object is copied while the lock is held, because the found pointer refers into configCache_
// and another thread may change that after the unlock. A missing or non-object entry gives an
// empty object.
platform::JsonObject ReportConfigManager::map(const std::string& key) const {
    std::lock_guard lock(mutex_);
    const platform::JsonValue* value = configCache_.find(key);
    const platform::JsonObject* object = value != nullptr ? value->ifObject() : nullptr;
    return object != nullptr ? *object : platform::JsonObject();
}

std::string ReportConfigManager::getReportUrl() const {
    std::lock_guard lock(mutex_);
    const platform::JsonValue* value = configCache_.find(kReportUrl);
    const std::string* text = value != nullptr ? value->ifString() : nullptr;
    return text != nullptr ? *text : std::string(kDefaultReportUrl);
}

// No URL is stored as an empty text, which getReportUrl then returns as it is; the default comes
// back through resetToDefaults.
void ReportConfigManager::setReportUrl(std::optional<std::string> url) { put(kReportUrl, url.value_or("")); }

std::int64_t ReportConfigManager::getMaxRetryCount() const { return integer(kMaxRetryCount, kDefaultMaxRetryCount); }

void ReportConfigManager::setMaxRetryCount(std::int64_t count) {
    // Zero is allowed and negative counts become zero: -3 is stored as 0.
    put(kMaxRetryCount, std::max<std::int64_t>(count, 0));
}

std::int64_t ReportConfigManager::getRetryDelayMs() const { return integer(kRetryDelayMs, kDefaultRetryDelayMs); }

void ReportConfigManager::setRetryDelayMs(std::int64_t delayMs) {
    put(kRetryDelayMs, std::max<std::int64_t>(delayMs, 0));
}

std::int64_t ReportConfigManager::getBatchSize() const { return integer(kBatchSize, kDefaultBatchSize); }

// A batch holds at least one entry, so 0 and negative sizes are stored as 1.
void ReportConfigManager::setBatchSize(std::int64_t size) { put(kBatchSize, std::max<std::int64_t>(size, 1)); }

std::int64_t ReportConfigManager::getBatchTimeoutMs() const { return integer(kBatchTimeoutMs, kDefaultBatchTimeoutMs); }

void ReportConfigManager::setBatchTimeoutMs(std::int64_t timeoutMs) {
    put(kBatchTimeoutMs, std::max<std::int64_t>(timeoutMs, 1));
}

bool ReportConfigManager::isDeduplicationEnabled() const {
    std::lock_guard lock(mutex_);
    const platform::JsonValue* value = configCache_.find(kEnableDeduplication);
    // Just a JSON boolean counts; a number such as 1 yields the default.
    return value != nullptr && value->isBool() ? *value->asBool() : kDefaultDeduplicationEnabled;
}

void ReportConfigManager::setDeduplicationEnabled(bool enabled) { put(kEnableDeduplication, enabled); }

std::int64_t ReportConfigManager::getDeduplicationWindowMs() const {
    return integer(kDeduplicationWindowMs, kDefaultDeduplicationWindowMs);
}

void ReportConfigManager::setDeduplicationWindowMs(std::int64_t windowMs) {
    put(kDeduplicationWindowMs, std::max<std::int64_t>(windowMs, 1));
}

namespace {

// A missing id and an empty one share the key "supplier_", and so share one configuration.
std::string supplierKey(std::optional<std::string_view> supplierId) {
    return "supplier_" + std::string(supplierId.value_or(""));
}

std::string eventTypeKey(ReportEventType type) { return "event_" + std::string(getEventName(type)); }

}  // namespace

platform::JsonObject ReportConfigManager::getSupplierConfig(std::optional<std::string_view> supplierId) const {
    return map(supplierKey(supplierId));
}

// Replaces the supplier's whole object rather than merging into it.
void ReportConfigManager::setSupplierConfig(std::optional<std::string_view> supplierId, platform::JsonObject config) {
    put(supplierKey(supplierId), std::move(config));
}

platform::JsonObject ReportConfigManager::getEventTypeConfig(ReportEventType type) const {
    return map(eventTypeKey(type));
}

void ReportConfigManager::setEventTypeConfig(ReportEventType type, platform::JsonObject config) {
    put(eventTypeKey(type), std::move(config));
}

void ReportConfigManager::resetToDefaults() {
    std::lock_guard lock(mutex_);
    // Supplier and event type settings are dropped as well. Clearing and refilling happen under
    // one lock, so no other caller sees the store empty.
    configCache_ = platform::JsonObject();
    writeDefaults();
}

// Returns a copy, so later changes to the settings do not reach it.
platform::JsonObject ReportConfigManager::exportConfig() const {
    std::lock_guard lock(mutex_);
    return configCache_;
}

void ReportConfigManager::importConfig(const platform::JsonObject& config) {
    std::lock_guard lock(mutex_);
    // Merges: keys present here are overwritten and the others stay. Values are stored as given,
    // without the setters' lower bounds, and one lock covers the loop so that readers never see
    // half an import.
    for (const auto& [key, value] : config) configCache_.set(key, value);
}

}  // namespace qor
