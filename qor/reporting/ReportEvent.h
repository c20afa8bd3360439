// Internal: one report moving through the in-memory report pipeline.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "qor/platform/json/JsonValue.h"
#include "qor/reporting/ReportEventStatus.h"
#include "qor/reporting/ReportEventType.h"
#include "qor/reporting/ReportPriority.h"

namespace qor {

// One report moving through the in-memory report pipeline. Its identity, type, times, ids, parameters and
// priority are fixed when it is built; its status, retry fields, error message and report URL change while the
// pipeline handles it. Those changes happen under the event's own lock, because an executor's delayed retry
// changes an event on a background queue while its owner may read it: any thread may call any operation.
// Times are milliseconds since 1970. Two events are equal when their ids are.
class ReportEvent {
public:
    enum class BuildError { missingEventId, missingEventType };
    class Builder;

    // A builder whose timestamp and creation time are now.
    static Builder builder();

    ReportEvent(const ReportEvent&) = delete;
    ReportEvent& operator=(const ReportEvent&) = delete;

    const std::string& getEventId() const { return eventId_; }
    ReportEventType getEventType() const { return eventType_; }
    std::int64_t getTimestamp() const { return timestamp_; }
    // When the builder that made the event was created.
    std::int64_t getCreateTime() const { return createTime_; }
    const std::optional<std::string>& getMediaSiteId() const { return mediaSiteId_; }
    const std::optional<std::string>& getUpstreamSiteId() const { return upstreamSiteId_; }
    const std::optional<std::string>& getPlacementId() const { return placementId_; }
    const std::optional<std::string>& getBiddingId() const { return biddingId_; }
    const platform::JsonObject& getParams() const { return params_; }
    ReportPriority getPriority() const { return priority_; }

    // Carried for hosts; nothing in the pipeline sends to it.
    std::optional<std::string> getReportUrl() const;
    ReportEventStatus getStatus() const;
    std::int64_t getRetryCount() const;
    // 0 when never retried.
    std::int64_t getLastRetryTime() const;
    std::optional<std::string> getErrorMessage() const;

    void setStatus(ReportEventStatus status);
    // Negative values store 0.
    void setRetryCount(std::int64_t count);
    void setLastRetryTime(std::int64_t millis);
    void setErrorMessage(std::optional<std::string> message);
    // Stored as given, untrimmed.
    void setReportUrl(std::optional<std::string> url);

    // One more retry, made now.
    void incrementRetryCount();
    // incrementRetryCount and the status retrying, in one step, so readers never see one without the other.
    void markRetrying();
    // Sets the status unless the event has succeeded or been cancelled, in one step; whether it did.
    bool setStatusUnlessSucceededOrCancelled(ReportEventStatus status);
    // Retry count and time back to 0 and no error message; the status stays.
    void resetRetry();
    // Below the maximum and neither succeeded nor cancelled.
    bool canRetry(std::int64_t maxRetryCount) const;
    // Milliseconds since creation.
    std::int64_t getAge() const;
    // Strictly older than the maximum age.
    bool isExpired(std::int64_t maxAgeMs) const;

    // "eventId", "eventType" (the lower-case name), "typeCode", "timestamp", "createTime", "priority" (its display
    // name), "status" (upper case) and "retryCount" always; the four ids and "errorMessage" when set, "params"
    // when not empty, "lastRetryTime" when above 0. The report URL is never part of it.
    platform::JsonObject toJson() const;

    // "ReportEvent{eventId='e1', eventType=show, status=PENDING, retryCount=0}".
    std::string description() const;

    bool operator==(const ReportEvent& other) const { return eventId_ == other.eventId_; }

private:
    struct Mutable {
        ReportEventStatus status = ReportEventStatus::pending;
        std::int64_t retryCount = 0;
        std::int64_t lastRetryTime = 0;
        std::optional<std::string> errorMessage;
        std::optional<std::string> reportUrl;
    };

    explicit ReportEvent(const Builder& builder);
    Mutable snapshot() const;
    // Under the lock.
    void countRetry(std::int64_t now);

    const std::string eventId_;
    const ReportEventType eventType_;
    const std::int64_t timestamp_;
    const std::int64_t createTime_;
    const std::optional<std::string> mediaSiteId_;
    const std::optional<std::string> upstreamSiteId_;
    const std::optional<std::string> placementId_;
    const std::optional<std::string> biddingId_;
    const platform::JsonObject params_;
    const ReportPriority priority_;

    mutable std::mutex mutex_;
    Mutable state_;
};

// Collects an event's fields; each setter returns the builder for chaining. Texts are trimmed of white space and
// line breaks, and an absent or blank text stores nothing. The builder may build any number of events, which then
// share its creation time.
class ReportEvent::Builder {
public:
    Builder& setEventId(std::optional<std::string_view> eventId);
    Builder& setEventType(std::optional<ReportEventType> eventType);
    Builder& setTimestamp(std::int64_t timestamp);
    Builder& setMediaSiteId(std::optional<std::string_view> id);
    Builder& setUpstreamSiteId(std::optional<std::string_view> id);
    Builder& setPlacementId(std::optional<std::string_view> id);
    Builder& setBiddingId(std::optional<std::string_view> id);
    // Nothing stores an empty map.
    Builder& setParams(std::optional<platform::JsonObject> params);
    Builder& setReportUrl(std::optional<std::string_view> url);
    // Nothing stores medium.
    Builder& setPriority(std::optional<ReportPriority> priority);
    // Nothing stores pending.
    Builder& setStatus(std::optional<ReportEventStatus> status);

    // A missing id is reported before a missing type.
    std::expected<std::shared_ptr<ReportEvent>, BuildError> build() const;

private:
    friend class ReportEvent;
    Builder();

    std::optional<std::string> eventId_;
    std::optional<ReportEventType> eventType_;
    std::int64_t timestamp_;
    std::int64_t createTime_;
    std::optional<std::string> mediaSiteId_;
    std::optional<std::string> upstreamSiteId_;
    std::optional<std::string> placementId_;
    std::optional<std::string> biddingId_;
    platform::JsonObject params_;
    std::optional<std::string> reportUrl_;
    ReportPriority priority_ = ReportPriority::medium;
    ReportEventStatus status_ = ReportEventStatus::pending;
};

}  // namespace qor
