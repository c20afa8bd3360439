/*
 * Collects ad events in memory and posts them in batches, with retries. An event waits in a queue
 * guarded by lock_ until enough have gathered or a delay has run out; the batch is then taken out
 * under the lock and delivered outside it. Sending, judging the answer and retrying call one
 * another asynchronously, carrying the events, the attempt number and a completion callback that
 * each path calls when it ends. A batch that is refused, or has used up its attempts, is dropped
 * and does not return to the queue.
 */
#include "qor/protocol_v2/QORSDKV2EventClient.h"

#include <algorithm>
#include <set>

#include "qor/base/QORConfiguration.h"
#include "qor/network/RequestBuilder.h"
#include "qor/platform/runtime/Clock.h"
#include "qor/platform/runtime/DispatchQueue.h"
#include "qor/platform/runtime/Task.h"
#include "qor/platform/runtime/TaskContext.h"
#include "qor/platform/text/Text.h"
#include "qor/platform/text/Uuid.h"
#include "qor/platform/url/URLComponents.h"
#include "qor/protocol_v2/QORSDKV2AdCodec.h"
#include "qor/protocol_v2/QORSDKV2Clock.h"
#include "qor/protocol_v2/QORSDKV2Envelope.h"
#include "qor/protocol_v2/QORSDKV2EventMessages.h"
#include "qor/protocol_v2/QORSDKV2Runtime.h"
#include "qor/protocol_v2/QORSDKV2Transport.h"
#include "qor/response/AdResponse.h"

namespace qor {

namespace {

// Lists the ASCII whitespace characters itself, so the result does not depend on the locale.
bool hasWhitespace(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
    });
}

// Timeout, rate limit and server errors may pass, so they are worth another attempt. Other
// statuses, such as 302 or 404, end the batch.
bool isRetryableStatus(std::int64_t status) { return status == 408 || status == 429 || status >= 500; }

}  // namespace

// The client has to be owned by a shared_ptr: timers and deliveries reach it through
// weak_from_this and shared_from_this. With any other ownership startDelivery would find no owner
// and send nothing.
std::shared_ptr<QORSDKV2EventClient> QORSDKV2EventClient::make(ConfigProvider configProvider,
                                                               std::shared_ptr<HTTPClient> httpClient,
                                                               RetrySleeper retrySleeper) {
    return std::make_shared<QORSDKV2EventClient>(std::move(configProvider), std::move(httpClient),
                                                 std::move(retrySleeper));
}

QORSDKV2EventClient::RetrySleeper QORSDKV2EventClient::defaultRetrySleeper() {
    return [](std::uint64_t nanoseconds, std::function<void()> resume) {
        // Ended once: by the clock at the deadline or by the task's cancellation, whichever comes first.
        struct Pause {
            std::mutex mutex;
            // Doubles as the flag for a pause that is still running: once it has been taken, the
            // pause is over.
            std::function<void()> resume;
            std::optional<platform::TaskContext::WakerId> waker;
            // Weak: the context keeps the waker, and the waker this pause.
            std::weak_ptr<platform::TaskContext> context;
            std::shared_ptr<platform::Clock> clock;
            platform::Clock::TimerId timer = 0;
        };
        // The timer and the cancellation can both arrive here, on different threads. The exchange
        // under the lock gives the continuation to the first; the second finds it empty and
        // returns, so the batch does not go on twice.
        const auto end = [](const std::shared_ptr<Pause>& pause, bool cancelled) {
            std::function<void()> resume;
            std::optional<platform::TaskContext::WakerId> waker;
            {
                std::lock_guard lock(pause->mutex);
                resume = std::exchange(pause->resume, nullptr);
                waker = std::exchange(pause->waker, std::nullopt);
            }
            if (!resume) return;
            // Wakers and clock callbacks only hand work on: the rest of the batch runs on the global queue.
            if (cancelled) {
                pause->clock->cancel(pause->timer);
            } else if (auto context = pause->context.lock(); context && waker) {
                context->removeWaker(*waker);
            }
            platform::DispatchQueue::global()->async(std::move(resume));
        };
        auto pause = std::make_shared<Pause>();
        pause->resume = std::move(resume);
        const auto context = platform::TaskContext::current();
        pause->context = context;
        pause->clock = platform::Clock::current();
        // The delay is unsigned and the clock's time is signed, so the delay is capped at
        // INT64_MAX before the cast. The saturating addition then keeps the deadline from
        // overflowing.
        const std::int64_t span = static_cast<std::int64_t>(std::min<std::uint64_t>(nanoseconds, INT64_MAX));
        pause->timer = pause->clock->schedule(platform::saturatingAdd(pause->clock->uptimeNanos(), span),
                                              [pause, end] { end(pause, false); });
        if (!context) return;
        const auto waker = context->addWaker([pause, end] { end(pause, true); });
        // No waker id is taken to mean that the task is already cancelled, so the pause ends at
        // once and does not wait for the timer.
        if (!waker) return end(pause, true);
        {
            // The pause may have ended between adding the waker and this point, before its id was
            // stored. In that case end() had no id to remove, and the waker is removed below
            // instead.
            std::lock_guard lock(pause->mutex);
            if (pause->resume) {
                pause->waker = waker;
                return;
            }
        }
        context->removeWaker(*waker);
    };
}

QORSDKV2EventClient::QORSDKV2EventClient(ConfigProvider configProvider, std::shared_ptr<HTTPClient> httpClient,
                                         RetrySleeper retrySleeper)
    : configProvider_(std::move(configProvider)),
      httpClient_(std::move(httpClient)),
      retrySleeper_(retrySleeper ? std::move(retrySleeper) : defaultRetrySleeper()) {}

// The lock is not taken: by now no shared owner is left, and a timer callback that still runs
// fails to lock its weak pointer.
QORSDKV2EventClient::~QORSDKV2EventClient() { cancelFlushLocked(); }

// Events without a second-generation code, trace id or placement id are dropped silently. The
// remaining ones get their id and time here, so a late or repeated delivery still reports when the
// event happened.
void QORSDKV2EventClient::enqueue(ReportEventType eventType, const Bid* bid, const std::string& requestId,
                                  const std::string& traceId, const std::string& placementId, QORAdType adType) {
    const auto code = v2EventCode(eventType);
    if (!code || traceId.empty() || placementId.empty()) return;

    QORSDKV2PendingEvent event;
    event.eventId = platform::Uuid::random().lowerString();
    event.eventType = *code;
    event.eventTimeMilliseconds = QORSDKV2Clock::nowMilliseconds();
    event.requestId = requestId;
    event.traceId = traceId;
    event.placementId = placementId;
    if (bid != nullptr) {
        event.auctionId = bid->auctionId.value_or("");
        // The bid's general id stands in for a missing bidId or adid. With only id "b1" set, both
        // fields become "b1"; with none set they stay empty.
        event.bidId = bid->bidId ? *bid->bidId : bid->id.value_or("");
        event.adId = bid->adid ? *bid->adid : bid->id.value_or("");
    }
    event.adFormat = QORSDKV2AdCodec::adFormatCode(adType);
    event.attributes.emplace("legacy_event_type", std::string(eventName(eventType)));

    std::vector<QORSDKV2PendingEvent> batch;
    {
        std::lock_guard guard(lock_);
        pending_.push_back(std::move(event));
        if (pending_.size() < kImmediateFlushCount) {
            // One timer serves all events queued until it fires, so later events do not push the
            // deadline back.
            if (flush_) return;
            // The deadline counts from the enqueue.
            auto clock = platform::Clock::current();
            const std::int64_t deadline = platform::saturatingAdd(clock->uptimeNanos(), kFlushDelayNanoseconds);
            const std::uint64_t flushId = ++flushId_;
            // The timer holds the client weakly, so a waiting flush does not keep it alive. The
            // callback itself only hands the work on to the global queue.
            std::weak_ptr<QORSDKV2EventClient> weak = weak_from_this();
            const auto timer = clock->schedule(deadline, [weak, flushId] {
                platform::DispatchQueue::global()->async([weak, flushId] {
                    if (auto self = weak.lock()) self->runDelayedFlush(flushId);
                });
            });
            flush_ = ScheduledFlush{std::move(clock), timer};
            return;
        }
        // A timer that is already set stays in place. When it fires it takes whatever has been
        // queued since, or an empty batch, which startDelivery ignores.
        batch = takeBatchLocked();
    }
    startDelivery(std::move(batch));
}

// The id tells a stale callback from the current timer. If flush 1 is already on the global queue
// when cancelAll() runs and a new enqueue schedules flush 2, callback 1 sees 1 != 2 and leaves the
// new events to their own timer.
void QORSDKV2EventClient::runDelayedFlush(std::uint64_t flushId) {
    std::vector<QORSDKV2PendingEvent> batch;
    {
        std::lock_guard guard(lock_);
        // cancelAll() drops the timer under the lock; a flush scheduled after that is another one.
        if (!flush_ || flushId != flushId_) return;
        // Cleared before the batch is taken, so the next enqueue can set a new timer.
        flush_.reset();
        batch = takeBatchLocked();
    }
    startDelivery(std::move(batch));
}

void QORSDKV2EventClient::startDelivery(std::vector<QORSDKV2PendingEvent> batch) {
    if (batch.empty()) return;
    auto self = weak_from_this().lock();
    if (!self) return;
    // The task holds the client strongly until delivery ends, and it counts as finished only when
    // finish is called. For that reason every way out of send, answered and retry has to call done
    // or pass it on.
    platform::Task<void>::runHandingOn(
        [self = std::move(self), batch = std::move(batch)](platform::TaskFinish finish) mutable {
            self->send(std::move(batch), 1, std::move(finish));
        });
}

std::vector<QORSDKV2PendingEvent> QORSDKV2EventClient::takeBatch() {
    std::lock_guard guard(lock_);
    return takeBatchLocked();
}

// The caller must hold lock_. The oldest events are moved out first, at most kBatchSize of them,
// and their emptied slots are then erased; the rest stay queued in order.
std::vector<QORSDKV2PendingEvent> QORSDKV2EventClient::takeBatchLocked() {
    const auto count = static_cast<std::ptrdiff_t>(std::min(pending_.size(), kBatchSize));
    std::vector<QORSDKV2PendingEvent> batch(std::make_move_iterator(pending_.begin()),
                                            std::make_move_iterator(pending_.begin() + count));
    pending_.erase(pending_.begin(), pending_.begin() + count);
    return batch;
}

void QORSDKV2EventClient::send(std::vector<QORSDKV2PendingEvent> events, int attempt, std::function<void()> done) {
    if (!done) done = [] {};
    if (events.empty()) return done();
    // Configuration and session are read anew on every attempt, so a retry picks up a renewed
    // session. If the SDK is disabled or has no session by then, the batch ends here.
    const QORConfigurationSnapshot configuration = configProvider_();
    if (!configuration || !configuration->sdkV2Enabled) return done();
    const auto session = QORSDKV2Runtime::shared().currentSession();
    if (!session) return done();

    QORRequestContext context = QORRequestContext::make(QORErrorModule::report, "sdkV2Events");
    // One request has one trace id, so a mixed batch travels under that of its first event.
    context.traceId = events.front().traceId;
    platform::Bytes body = encodeEventsRequest(events, *configuration, *session, context);

    auto url = makeEventsURL(*configuration, *session);
    if (!url) return retry(std::move(events), attempt, std::move(done));
    auto task = platform::TaskContext::current();
    if (!task) task = platform::TaskContext::make();
    // The body is already encoded, so the events can move into the callback, which needs them for
    // a possible retry. The captured shared pointer keeps the client alive until the answer comes.
    QORSDKV2Transport::startPost(*httpClient_, task, *url, std::move(body), configuration->reportTimeout,
                                 [self = shared_from_this(), events = std::move(events), attempt,
                                  done = std::move(done)](HTTPResult response) mutable {
                                     self->answered(std::move(events), attempt, std::move(response), std::move(done));
                                 });
}

void QORSDKV2EventClient::answered(std::vector<QORSDKV2PendingEvent> events, int attempt, HTTPResult response,
                                   std::function<void()> done) {
    if (!response) return retry(std::move(events), attempt, std::move(done));
    if (response->statusCode < 200 || response->statusCode > 299 || response->data.empty()) {
        if (isRetryableStatus(response->statusCode)) return retry(std::move(events), attempt, std::move(done));
        return done();
    }
    auto decoded = decodeEventsResponse(response->data);
    if (!decoded) return retry(std::move(events), attempt, std::move(done));
    if (decoded->meta.errorCode != 0) {
        if (decoded->meta.retryable) return retry(std::move(events), attempt, std::move(done));
        return done();
    }
    std::vector<QORSDKV2PendingEvent> again;
    for (auto& event : events) {
        // Only the events named in the answer are sent again, under their old ids. If 2 of 10 are
        // named, the next attempt carries those 2; if none is, retry gets an empty list and
        // finishes at once.
        if (decoded->retryEventIds.contains(event.eventId)) again.push_back(std::move(event));
    }
    retry(std::move(again), attempt, std::move(done));
}

void QORSDKV2EventClient::retry(std::vector<QORSDKV2PendingEvent> events, int attempt, std::function<void()> done) {
    if (!done) done = [] {};
    // The attempt number counts the sends already made, from 1. A value below 1 is refused because
    // it would make the shift below negative, which is undefined.
    if (attempt >= kMaxAttempts || attempt < 1 || events.empty()) return done();
    auto task = platform::TaskContext::current();
    if (!task) task = platform::TaskContext::make();
    // Makes the task current while the sleeper is called, because the default sleeper looks it up
    // there to notice cancellation.
    platform::CurrentTaskScope scope(task);
    // The wait doubles with each attempt: the base delay after the first, twice the base after the
    // second.
    retrySleeper_(
        kRetryBaseDelayNanoseconds << (attempt - 1),
        [self = shared_from_this(), task, events = std::move(events), attempt, done = std::move(done)]() mutable {
            platform::CurrentTaskScope resumed(task);
            // The sleeper also resumes when the task is cancelled, so this check is what keeps a
            // cancelled batch from being sent again.
            if (task->isCancelled()) return done();
            self->send(std::move(events), attempt + 1, std::move(done));
        });
}

// Picks the session's own endpoint if it is acceptable, else the standard events path on the
// configured base URL. A full URL must use https, have a host, and carry neither credentials nor a
// fragment. Without a scheme only an absolute path is accepted: "/collect" is joined to the base,
// while "collect", "//host/x" and "/collect?a=1" use the standard path.
std::expected<platform::URL, NetworkError> QORSDKV2EventClient::makeEventsURL(const QORConfiguration& configuration,
                                                                              const QORSDKV2Session& session) {
    const auto fallback = [&] {
        return RequestBuilder::makeURL(configuration.sdkV2BaseURL, QORSDKV2Envelope::kEventsPath);
    };
    const std::string endpoint = platform::text::trimmed(session.bootstrap.eventEndpoint);
    if (endpoint.empty()) return fallback();

    const auto components = platform::URLComponents::parse(endpoint);
    if (components && components->scheme()) {
        const auto host = components->host();
        if (platform::text::lowercased(*components->scheme()) == "https" && host && !host->empty() &&
            !components->user() && !components->password() && !components->fragment()) {
            if (auto url = components->url()) return *url;
        }
        return fallback();
    }
    if (endpoint.starts_with("/") && !endpoint.starts_with("//") && !hasWhitespace(endpoint) && components &&
        !components->host() && !components->query() && !components->fragment() &&
        !components->percentEncodedPath().empty()) {
        return RequestBuilder::makeURLWithEncodedPath(configuration.sdkV2BaseURL, components->percentEncodedPath());
    }
    return fallback();
}

// Clears the timer and the queue under one lock, so no event can slip in between. Batches already
// handed to startDelivery are not touched.
void QORSDKV2EventClient::cancelAll() {
    std::lock_guard guard(lock_);
    cancelFlushLocked();
    pending_.clear();
}

void QORSDKV2EventClient::cancelFlushLocked() {
    // The timer is cancelled on the clock that created it, which is why that clock is stored with
    // it; the current clock may be another by now.
    if (flush_) flush_->clock->cancel(flush_->timer);
    flush_.reset();
}

std::size_t QORSDKV2EventClient::pendingCount() const {
    std::lock_guard guard(lock_);
    return pending_.size();
}

// Stays true after an immediate flush, since that leaves the timer in place; only the timer's own
// flush or a cancellation clears it.
bool QORSDKV2EventClient::hasScheduledFlush() const {
    std::lock_guard guard(lock_);
    return flush_.has_value();
}

}  // namespace qor
