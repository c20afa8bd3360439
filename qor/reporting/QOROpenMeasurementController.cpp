/*
 * Relays the lifecycle and playback calls of an ad to its measurement session. start() ends the
 * previous session, asks the registry for another and stores it. From then on one-shot events go
 * through claim(), which uses up their bit, while pause, resume and volume go through running(),
 * which keeps no record. finish() takes the session out of the controller, so later calls find
 * nothing to forward to until the next successful start().
 */
#include "qor/reporting/QOROpenMeasurementController.h"

#include <utility>

namespace qor {

using Session = QOROpenMeasurementSession;

bool QOROpenMeasurementController::start(const std::shared_ptr<platform::ui::View>& adView,
                                         const std::optional<QOROpenMeasurementConfig>& configuration, bool video) {
    // Comes before the configuration check, so a start without a configuration still ends the old
    // session.
    finish();
    if (!configuration) return true;
    auto session = QOROpenMeasurementRegistry::shared().startSession(adView, *configuration, video);
    if (!session) return !configuration->requiresMeasurement();
    std::shared_ptr<QOROpenMeasurementSession> previous;
    {
        std::lock_guard guard(lock_);
        previous = std::exchange(session_, std::move(session));
        // Reset in the same locked step that stores the session, so no event can meet the new
        // session with the old bits.
        finished_ = false;
        emittedEvents_.reset();
    }
    // `previous` is released outside the lock.
    emitOnce(OneShotEvent::loaded, &Session::loaded);
    return true;
}

std::shared_ptr<QOROpenMeasurementSession> QOROpenMeasurementController::claim(OneShotEvent event) {
    const auto bit = static_cast<std::size_t>(event);
    std::lock_guard guard(lock_);
    if (finished_ || !session_ || emittedEvents_.test(bit)) return nullptr;
    // Test and set share one lock: of two threads reporting the same event, one gets the session
    // and the other null. An event that finds no session leaves its bit unset.
    emittedEvents_.set(bit);
    return session_;
}

std::shared_ptr<QOROpenMeasurementSession> QOROpenMeasurementController::running() const {
    std::lock_guard guard(lock_);
    if (finished_) return nullptr;
    return session_;
}

void QOROpenMeasurementController::emitOnce(OneShotEvent event, Outcome (QOROpenMeasurementSession::*call)()) {
    // The bit is already used up when the call is made, so an event whose call fails is not sent
    // again.
    if (const auto session = claim(event)) (void)((*session).*call)();
}

void QOROpenMeasurementController::impression() { emitOnce(OneShotEvent::impression, &Session::impression); }

void QOROpenMeasurementController::videoStart(std::int64_t durationMilliseconds) {
    if (const auto session = claim(OneShotEvent::videoStart)) {
        (void)session->videoStart(durationMilliseconds >= 1 ? durationMilliseconds : 0, 1.0F);
    }
}

void QOROpenMeasurementController::firstQuartile() { emitOnce(OneShotEvent::firstQuartile, &Session::firstQuartile); }
void QOROpenMeasurementController::midpoint() { emitOnce(OneShotEvent::midpoint, &Session::midpoint); }
void QOROpenMeasurementController::thirdQuartile() { emitOnce(OneShotEvent::thirdQuartile, &Session::thirdQuartile); }
void QOROpenMeasurementController::complete() { emitOnce(OneShotEvent::complete, &Session::complete); }
void QOROpenMeasurementController::skipped() { emitOnce(OneShotEvent::skipped, &Session::skipped); }
void QOROpenMeasurementController::error() { emitOnce(OneShotEvent::error, &Session::error); }

void QOROpenMeasurementController::pause() {
    if (const auto session = running()) (void)session->pause();
}

void QOROpenMeasurementController::resume() {
    if (const auto session = running()) (void)session->resume();
}

void QOROpenMeasurementController::volumeChange(float mediaPlayerVolume) {
    if (const auto session = running()) (void)session->volumeChange(mediaPlayerVolume);
}

void QOROpenMeasurementController::finish() {
    std::shared_ptr<QOROpenMeasurementSession> session;
    {
        std::lock_guard guard(lock_);
        if (finished_ || !session_) return;
        finished_ = true;
        // Moved out under the lock so that the call below can run without it; a second finish()
        // returns at the check above.
        session = std::move(session_);
        session_.reset();
    }
    (void)session->finish();
}

bool QOROpenMeasurementController::hasSession() const { return running() != nullptr; }

}  // namespace qor
