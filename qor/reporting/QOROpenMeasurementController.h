// Internal: drives the Open Measurement session of one shown ad.
#pragma once

#include <bitset>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "qor/reporting/QOROpenMeasurement.h"

namespace qor {

// Drives the Open Measurement session of one shown ad: each lifecycle event reaches the session at most once,
// playback changes pass through every time, and the session is finished exactly once. Callable from any thread;
// the session is always called outside the lock, so it may call back into the SDK. Errors it returns are dropped.
class QOROpenMeasurementController {
public:
    QOROpenMeasurementController() = default;
    QOROpenMeasurementController(const QOROpenMeasurementController&) = delete;
    QOROpenMeasurementController& operator=(const QOROpenMeasurementController&) = delete;

    // Finishes any running session, then asks the registry for a new one (and sends it `loaded`). Answers whether
    // the ad may be shown as far as measurement goes: true without a configuration or with a session; without a
    // session, true only when every verification script is optional.
    bool start(const std::shared_ptr<platform::ui::View>& adView,
               const std::optional<QOROpenMeasurementConfig>& configuration, bool video);

    void impression();
    // Durations below 1 are sent as 0; the volume is always full.
    void videoStart(std::int64_t durationMilliseconds);
    void firstQuartile();
    void midpoint();
    void thirdQuartile();
    void complete();
    void skipped();
    void error();

    void pause();
    void resume();
    // 0.0 silent to 1.0 full.
    void volumeChange(float mediaPlayerVolume);

    void finish();

    // A session is running (started and not finished).
    bool hasSession() const;

private:
    enum class OneShotEvent {
        loaded,
        impression,
        videoStart,
        firstQuartile,
        midpoint,
        thirdQuartile,
        complete,
        skipped,
        error,
        count
    };

    // The running session when it has not had `event` yet; marks it as had.
    std::shared_ptr<QOROpenMeasurementSession> claim(OneShotEvent event);
    std::shared_ptr<QOROpenMeasurementSession> running() const;
    using Outcome = QOROpenMeasurementSession::Outcome;
    void emitOnce(OneShotEvent event, Outcome (QOROpenMeasurementSession::*call)());

    mutable std::mutex lock_;
    std::shared_ptr<QOROpenMeasurementSession> session_;
    bool finished_ = false;
    std::bitset<static_cast<std::size_t>(OneShotEvent::count)> emittedEvents_;
};

}  // namespace qor
