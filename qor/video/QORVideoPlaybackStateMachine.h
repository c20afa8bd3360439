// Internal: the playback states of one shown video ad and their steps.
#pragma once

#include <array>
#include <optional>
#include <string>

#include "qor/base/EnumNames.h"
#include "qor/diagnostics/QORError.h"

namespace qor {

enum class QORVideoPlaybackState { idle, prepared, ready, playing, paused, completed, skipped, failed, closed };

template <>
struct EnumNames<QORVideoPlaybackState> {
    static constexpr std::array<EnumName<QORVideoPlaybackState>, 9> table{{
        {QORVideoPlaybackState::idle, "idle"},
        {QORVideoPlaybackState::prepared, "prepared"},
        {QORVideoPlaybackState::ready, "ready"},
        {QORVideoPlaybackState::playing, "playing"},
        {QORVideoPlaybackState::paused, "paused"},
        {QORVideoPlaybackState::completed, "completed"},
        {QORVideoPlaybackState::skipped, "skipped"},
        {QORVideoPlaybackState::failed, "failed"},
        {QORVideoPlaybackState::closed, "closed"},
    }};
};

// One shown video ad's playback. The flags record what was accepted once, so a replay never reports a second
// start, completion or skip.
struct QORVideoPlaybackSession {
    std::string sessionId;
    std::string bidId;
    QORVideoPlaybackState state = QORVideoPlaybackState::idle;
    bool hasStarted = false;
    bool hasCompleted = false;
    bool hasSkipped = false;
    bool hasClosed = false;
    std::optional<QORError> lastError;

    bool operator==(const QORVideoPlaybackSession&) const = default;
};

struct QORVideoPlaybackTransitionResult {
    bool accepted = false;
    bool shouldReportStart = false;

    bool operator==(const QORVideoPlaybackTransitionResult&) const = default;
};

// A value its owner copies out, marks and writes back; a refused mark changes nothing. The guards read the
// flags as well as the state, so a session built with inconsistent flags is judged by them.
class QORVideoPlaybackStateMachine {
public:
    explicit QORVideoPlaybackStateMachine(QORVideoPlaybackSession session) : session_(std::move(session)) {}
    // A new session for the bid (a fresh id), already prepared.
    static QORVideoPlaybackStateMachine prepared(const std::string& bidId);

    const QORVideoPlaybackSession& session() const { return session_; }

    bool markPrepared();
    bool markReady();
    QORVideoPlaybackTransitionResult markPlaying();
    bool markPaused();
    bool markCompleted();
    bool markFailed(QORError error);
    bool markSkipped();
    bool markClosed();

    bool operator==(const QORVideoPlaybackStateMachine&) const = default;

private:
    QORVideoPlaybackSession session_;
};

}  // namespace qor
