/*
 * Implements a report event as two halves: members fixed at construction, read without a lock, and
 * one block of changing state guarded by the event's mutex. A builder collects and trims the
 * fields, and its build step checks the id and type before the constructor copies them. Status and
 * retry changes that belong together are made under a single lock. The map and text forms first
 * copy the changing state, then format the copy with the lock released.
 */
#include "qor/reporting/ReportEvent.h"

#include <algorithm>
#include <utility>

#include "qor/base/JsonRecord.h"
#include "qor/reporting/ReportText.h"
#include "qor/util/TimeUtils.h"

namespace qor {
namespace {

// The event's map form, member by member.
struct ReportEventJson {
    // The member types decide how an entry is coded: plain members appear in each map, while the
    // optional ones are left out when unset.
    std::string eventId;
    std::string eventType;
    std::int64_t typeCode = 0;
    std::int64_t timestamp = 0;
    std::int64_t createTime = 0;
    std::string priority;
    std::string status;
    std::int64_t retryCount = 0;
    std::optional<std::string> mediaSiteId;
    std::optional<std::string> upstreamSiteId;
    std::optional<std::string> placementId;
    std::optional<std::string> biddingId;
    // Held as a JSON value although the event keeps a map; the coding table asks its size to
    // decide whether the entry is written.
    platform::JsonValue params;
    std::int64_t lastRetryTime = 0;
    std::optional<std::string> errorMessage;
};

// Pairs each key with its member. The third argument on "params" and "lastRetryTime" is the
// condition for writing them, needed because these members are not optional: an empty map or a
// time of 0 stands for nothing to report.
const JsonRecord<ReportEventJson>& reportEventCoding() {
    using J = ReportEventJson;
    // Built on the first call and shared from then on; the language makes this initialization run
    // once even when several threads arrive together.
    static const JsonRecord<J> coding{
        {"eventId", &J::eventId},
        {"eventType", &J::eventType},
        {"typeCode", &J::typeCode},
        {"timestamp", &J::timestamp},
        {"createTime", &J::createTime},
        {"priority", &J::priority},
        {"status", &J::status},
        {"retryCount", &J::retryCount},
        {"mediaSiteId", &J::mediaSiteId},
        {"upstreamSiteId", &J::upstreamSiteId},
        {"placementId", &J::placementId},
        {"biddingId", &J::biddingId},
        {"params", &J::params, +[](const J& json) { return json.params.size() > 0; }},
        {"lastRetryTime", &J::lastRetryTime, +[](const J& json) { return json.lastRetryTime > 0; }},
        {"errorMessage", &J::errorMessage},
    };
    return coding;
}

}  // namespace

// Builder's constructor is private and ReportEvent is its friend, so this is where callers get
// one.
ReportEvent::Builder ReportEvent::builder() { return Builder(); }

// The builder must hold an id and a type, since both optionals are dereferenced unchecked; build()
// makes sure of it. Fields are copied, so later changes to the builder do not reach this event.
// The retry fields start clear whatever starting status was chosen.
ReportEvent::ReportEvent(const Builder& builder)
    : eventId_(*builder.eventId_),
      eventType_(*builder.eventType_),
      timestamp_(builder.timestamp_),
      createTime_(builder.createTime_),
      mediaSiteId_(builder.mediaSiteId_),
      upstreamSiteId_(builder.upstreamSiteId_),
      placementId_(builder.placementId_),
      biddingId_(builder.biddingId_),
      params_(builder.params_),
      priority_(builder.priority_),
      state_{.status = builder.status_,
             .retryCount = 0,
             .lastRetryTime = 0,
             .errorMessage = std::nullopt,
             .reportUrl = builder.reportUrl_} {}

// Copies the whole changing state under one lock, so a caller that needs several fields sees them
// as they stood at one moment. Separate getter calls could straddle a change.
ReportEvent::Mutable ReportEvent::snapshot() const {
    std::lock_guard lock(mutex_);
    return state_;
}

// Returned by value: a reference would be read after the lock is released, while another thread
// might be replacing the text.
std::optional<std::string> ReportEvent::getReportUrl() const {
    std::lock_guard lock(mutex_);
    return state_.reportUrl;
}

ReportEventStatus ReportEvent::getStatus() const {
    std::lock_guard lock(mutex_);
    return state_.status;
}

std::int64_t ReportEvent::getRetryCount() const {
    std::lock_guard lock(mutex_);
    return state_.retryCount;
}

std::int64_t ReportEvent::getLastRetryTime() const {
    std::lock_guard lock(mutex_);
    return state_.lastRetryTime;
}

std::optional<std::string> ReportEvent::getErrorMessage() const {
    std::lock_guard lock(mutex_);
    return state_.errorMessage;
}

void ReportEvent::setStatus(ReportEventStatus status) {
    std::lock_guard lock(mutex_);
    state_.status = status;
}

void ReportEvent::setRetryCount(std::int64_t count) {
    std::lock_guard lock(mutex_);
    // The floor of 0 is what lets canRetry refuse outright when the maximum is 0.
    state_.retryCount = std::max<std::int64_t>(count, 0);
}

void ReportEvent::setLastRetryTime(std::int64_t millis) {
    std::lock_guard lock(mutex_);
    state_.lastRetryTime = std::max<std::int64_t>(millis, 0);
}

void ReportEvent::setErrorMessage(std::optional<std::string> message) {
    std::lock_guard lock(mutex_);
    state_.errorMessage = std::move(message);
}

void ReportEvent::setReportUrl(std::optional<std::string> url) {
    std::lock_guard lock(mutex_);
    state_.reportUrl = std::move(url);
}

// The caller must hold the lock; taking it here would lock a non-recursive mutex twice on the same
// thread. The count stops at INT64_MAX because overflowing a signed integer is undefined. A clock
// before 1970 gives the time 0.
void ReportEvent::countRetry(std::int64_t now) {
    if (state_.retryCount < INT64_MAX) ++state_.retryCount;
    state_.lastRetryTime = std::max<std::int64_t>(now, 0);
}

void ReportEvent::incrementRetryCount() {
    // The clock is read before locking, so the lock covers just the state change.
    const std::int64_t now = TimeUtils::millisecondsTimestamp();
    std::lock_guard lock(mutex_);
    countRetry(now);
}

void ReportEvent::markRetrying() {
    const std::int64_t now = TimeUtils::millisecondsTimestamp();
    std::lock_guard lock(mutex_);
    // Calls countRetry instead of incrementRetryCount, which would try to take the lock already
    // held here.
    countRetry(now);
    state_.status = ReportEventStatus::retrying;
}

// Checking and writing under one lock keeps a cancellation on another thread from slipping in
// between and being overwritten, as could happen with getStatus followed by setStatus. An expired
// event is not protected: its status can still be replaced.
bool ReportEvent::setStatusUnlessSucceededOrCancelled(ReportEventStatus status) {
    std::lock_guard lock(mutex_);
    if (state_.status == ReportEventStatus::success || state_.status == ReportEventStatus::cancelled) return false;
    state_.status = status;
    return true;
}

void ReportEvent::resetRetry() {
    std::lock_guard lock(mutex_);
    state_.retryCount = 0;
    state_.lastRetryTime = 0;
    state_.errorMessage.reset();
}

// With a maximum of 3, counts 0 to 2 pass and 3 is refused. Expired events pass as well, unlike in
// the status's own canRetry, which looks at the status alone and accepts just failed and retrying.
bool ReportEvent::canRetry(std::int64_t maxRetryCount) const {
    std::lock_guard lock(mutex_);
    return state_.retryCount < maxRetryCount && state_.status != ReportEventStatus::success &&
           state_.status != ReportEventStatus::cancelled;
}

// Needs no lock, because the creation time is fixed at construction.
std::int64_t ReportEvent::getAge() const { return TimeUtils::millisecondsSince(createTime_); }

bool ReportEvent::isExpired(std::int64_t maxAgeMs) const { return getAge() > maxAgeMs; }

platform::JsonObject ReportEvent::toJson() const {
    // One snapshot serves status, retry count, retry time and error message, so the map never
    // mixes two moments.
    Mutable state = snapshot();
    ReportEventJson json{
        .eventId = eventId_,
        .eventType = std::string(getEventName(eventType_)),
        .typeCode = getTypeCode(eventType_),
        .timestamp = timestamp_,
        .createTime = createTime_,
        .priority = std::string(getDisplayName(priority_)),
        .status = std::string(upperName(state.status)),
        .retryCount = state.retryCount,
        .mediaSiteId = mediaSiteId_,
        .upstreamSiteId = upstreamSiteId_,
        .placementId = placementId_,
        .biddingId = biddingId_,
        .params = params_,
        .lastRetryTime = state.lastRetryTime,
        .errorMessage = std::move(state.errorMessage),
    };
    // The table's conditions apply here: a fresh event without ids or parameters yields eight
    // entries.
    platform::JsonObject object;
    reportEventCoding().encodeInto(json, object);
    return object;
}

std::string ReportEvent::description() const {
    // Status and retry count come from the same snapshot, so the text cannot pair a new status
    // with an old count.
    const Mutable state = snapshot();
    return "ReportEvent{eventId='" + eventId_ + "', eventType=" + std::string(getEventName(eventType_)) +
           ", status=" + std::string(upperName(state.status)) + ", retryCount=" + std::to_string(state.retryCount) +
           "}";
}

// Both times are taken when the builder is made, not when it builds. Setting the timestamp later
// leaves the creation time alone, and with it the event's age.
ReportEvent::Builder::Builder()
    : timestamp_(TimeUtils::millisecondsTimestamp()), createTime_(TimeUtils::millisecondsTimestamp()) {}

// A blank text such as " \t" leaves no id and also clears one set earlier, so build() then fails.
ReportEvent::Builder& ReportEvent::Builder::setEventId(std::optional<std::string_view> eventId) {
    eventId_ = report_text::trimmedNonEmpty(eventId);
    return *this;
}

ReportEvent::Builder& ReportEvent::Builder::setEventType(std::optional<ReportEventType> eventType) {
    eventType_ = eventType;
    return *this;
}

// Stored as given, with no lower limit.
ReportEvent::Builder& ReportEvent::Builder::setTimestamp(std::int64_t timestamp) {
    timestamp_ = timestamp;
    return *this;
}

ReportEvent::Builder& ReportEvent::Builder::setMediaSiteId(std::optional<std::string_view> id) {
    mediaSiteId_ = report_text::trimmedNonEmpty(id);
    return *this;
}

ReportEvent::Builder& ReportEvent::Builder::setUpstreamSiteId(std::optional<std::string_view> id) {
    upstreamSiteId_ = report_text::trimmedNonEmpty(id);
    return *this;
}

ReportEvent::Builder& ReportEvent::Builder::setPlacementId(std::optional<std::string_view> id) {
    placementId_ = report_text::trimmedNonEmpty(id);
    return *this;
}

ReportEvent::Builder& ReportEvent::Builder::setBiddingId(std::optional<std::string_view> id) {
    biddingId_ = report_text::trimmedNonEmpty(id);
    return *this;
}

// Nothing replaces parameters set earlier with an empty map; it does not leave them in place.
ReportEvent::Builder& ReportEvent::Builder::setParams(std::optional<platform::JsonObject> params) {
    params_ = params ? std::move(*params) : platform::JsonObject();
    return *this;
}

// Trimmed here, whereas the finished event's own setReportUrl keeps the text untouched.
ReportEvent::Builder& ReportEvent::Builder::setReportUrl(std::optional<std::string_view> url) {
    reportUrl_ = report_text::trimmedNonEmpty(url);
    return *this;
}

ReportEvent::Builder& ReportEvent::Builder::setPriority(std::optional<ReportPriority> priority) {
    priority_ = priority.value_or(ReportPriority::medium);
    return *this;
}

// Any status is accepted as the starting one, final ones included.
ReportEvent::Builder& ReportEvent::Builder::setStatus(std::optional<ReportEventStatus> status) {
    status_ = status.value_or(ReportEventStatus::pending);
    return *this;
}

// Being const, it leaves the builder's fields in place for further events.
std::expected<std::shared_ptr<ReportEvent>, ReportEvent::BuildError> ReportEvent::Builder::build() const {
    if (!eventId_) return std::unexpected(BuildError::missingEventId);
    if (!eventType_) return std::unexpected(BuildError::missingEventType);
    // The event's constructor is private, so std::make_shared could not call it; the nested
    // builder can, and hands the new object straight to the shared pointer.
    return std::shared_ptr<ReportEvent>(new ReportEvent(*this));
}

}  // namespace qor
