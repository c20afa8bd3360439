// Internal: the settings of the in-memory report pipeline.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "qor/platform/json/JsonValue.h"
#include "qor/reporting/ReportEventType.h"
#include "qor/util/IgnoredContext.h"

namespace qor {

// The settings of the in-memory report pipeline: one map of loosely typed values with typed getters and setters,
// per-supplier and per-event-type sub-maps, export, import and reset. A getter whose key holds a value of another
// type answers the default. The scheduler reads the batch size, the executor the retry limit, the store the
// deduplication switch and window; the other keys serve hosts. Any thread may call; the manager's lock is the
// innermost of the pipeline and is held only for each operation's own body.
class ReportConfigManager {
public:
    static constexpr std::string_view kReportUrl = "report_url";
    static constexpr std::string_view kMaxRetryCount = "max_retry_count";
    static constexpr std::string_view kRetryDelayMs = "retry_delay_ms";
    static constexpr std::string_view kBatchSize = "batch_size";
    static constexpr std::string_view kBatchTimeoutMs = "batch_timeout_ms";
    static constexpr std::string_view kEnableDeduplication = "enable_deduplication";
    static constexpr std::string_view kDeduplicationWindowMs = "deduplication_window_ms";

    // A marker, not an address: nothing is ever sent to the report URL.
    static constexpr std::string_view kDefaultReportUrl = "legacy_reserved";
    static constexpr std::int64_t kDefaultMaxRetryCount = 3;
    static constexpr std::int64_t kDefaultRetryDelayMs = 1000;
    static constexpr std::int64_t kDefaultBatchSize = 10;
    static constexpr std::int64_t kDefaultBatchTimeoutMs = 5000;
    static constexpr bool kDefaultDeduplicationEnabled = true;
    static constexpr std::int64_t kDefaultDeduplicationWindowMs = 60000;

    // Starts with the seven defaults.
    explicit ReportConfigManager(IgnoredContext context = {});
    ReportConfigManager(const ReportConfigManager&) = delete;
    ReportConfigManager& operator=(const ReportConfigManager&) = delete;

    // Writes the defaults only when the map is empty.
    void initialize();

    std::string getReportUrl() const;
    // Nothing stores an empty text.
    void setReportUrl(std::optional<std::string> url);
    std::int64_t getMaxRetryCount() const;
    // Negative values store 0.
    void setMaxRetryCount(std::int64_t count);
    std::int64_t getRetryDelayMs() const;
    // Negative values store 0.
    void setRetryDelayMs(std::int64_t delayMs);
    std::int64_t getBatchSize() const;
    // Values below 1 store 1.
    void setBatchSize(std::int64_t size);
    std::int64_t getBatchTimeoutMs() const;
    // Values below 1 store 1.
    void setBatchTimeoutMs(std::int64_t timeoutMs);
    bool isDeduplicationEnabled() const;
    void setDeduplicationEnabled(bool enabled);
    std::int64_t getDeduplicationWindowMs() const;
    // Values below 1 store 1.
    void setDeduplicationWindowMs(std::int64_t windowMs);

    // Under "supplier_" and the supplier id; an empty map when none is stored.
    platform::JsonObject getSupplierConfig(std::optional<std::string_view> supplierId) const;
    void setSupplierConfig(std::optional<std::string_view> supplierId, platform::JsonObject config);
    // Under "event_" and the event type's lower-case name.
    platform::JsonObject getEventTypeConfig(ReportEventType type) const;
    void setEventTypeConfig(ReportEventType type, platform::JsonObject config);

    // Only the seven defaults remain.
    void resetToDefaults();
    platform::JsonObject exportConfig() const;
    // Writes every entry as given (no limits, no type checks); other keys keep their values.
    void importConfig(const platform::JsonObject& config);

private:
    void writeDefaults();
    void put(std::string_view key, platform::JsonValue value);
    std::int64_t integer(std::string_view key, std::int64_t fallback) const;
    platform::JsonObject map(const std::string& key) const;

    mutable std::mutex mutex_;
    platform::JsonObject configCache_;
};

}  // namespace qor
