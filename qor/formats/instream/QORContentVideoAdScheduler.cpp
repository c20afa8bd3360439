/*
 * Turns content playback reports into ad breaks that are due. The schedule is validated and sorted
 * once, and playback reports then scan that sorted list, so the first match is also the earliest.
 * A break handed out is recorded as consumed and becomes active, and the owner has to end it with
 * a mark before another can come. Mid-rolls are found by comparing the last recorded playing time
 * with the new one, so the points at which that time is updated decide what counts as crossed.
 */
#include "qor/formats/instream/QORContentVideoAdScheduler.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace qor {

namespace {

using SchedulerPositionKind = QORContentVideoAdBreakPosition::Kind;

// Pre-roll first, mid-rolls by time, post-roll last.
double schedulerSortKey(const QORContentVideoAdBreakPosition& position) {
    switch (position.kind) {
        case SchedulerPositionKind::preRoll: return std::numeric_limits<double>::lowest();
        case SchedulerPositionKind::midRoll: return position.time;
        case SchedulerPositionKind::postRoll: return std::numeric_limits<double>::max();
    }
    // Reached only if the kind holds a value outside the three cases; the switch itself returns
    // for each of them.
    return 0;
}

}  // namespace

std::expected<QORContentVideoAdScheduler, QORContentVideoScheduleValidationError> QORContentVideoAdScheduler::make(
    std::vector<QORContentVideoAdBreak> adBreaks) {
    if (auto error = validateContentVideoSchedule(adBreaks)) return std::unexpected(std::move(*error));
    // Later scans take the first match, so this order decides which mid-roll wins a jump. The sort
    // is stable: breaks with equal keys keep the order in which they were given.
    std::ranges::stable_sort(adBreaks, {},
                             [](const QORContentVideoAdBreak& b) { return schedulerSortKey(b.position()); });
    return QORContentVideoAdScheduler(std::move(adBreaks));
}

QORContentVideoAdScheduler::QORContentVideoAdScheduler(std::vector<QORContentVideoAdBreak> adBreaks)
    : adBreaks_(std::move(adBreaks)) {}

// The pointer refers to an element of adBreaks_, so it must not be used after release(), which
// clears that vector.
const QORContentVideoAdBreak* QORContentVideoAdScheduler::activeAdBreak() const {
    if (!activeBreakId_) return nullptr;
    const auto found = std::ranges::find(adBreaks_, *activeBreakId_, &QORContentVideoAdBreak::id);
    return found == adBreaks_.end() ? nullptr : &*found;
}

const QORContentVideoAdBreak& QORContentVideoAdScheduler::start(const QORContentVideoAdBreak& adBreak) {
    // Consumed at the start rather than at the end, so a break that is later skipped or fails is
    // not offered again.
    consumedBreakIds_.insert(adBreak.id());
    activeBreakId_ = adBreak.id();
    adState_ = QORContentVideoAdPlaybackState::ready(adBreak.id());
    return adBreak;
}

std::optional<QORContentVideoAdBreak> QORContentVideoAdScheduler::updateContentPlayback(QORContentPlaybackState state,
                                                                                        double t) {
    if (adState_.kind == QORContentVideoAdPlaybackState::Kind::released) return std::nullopt;
    contentState_ = state;
    // Returning before lastPlayingTime_ is touched keeps the time from before the break. With 11
    // recorded and a report of 25 during the break, a mid-roll at 20 can still be crossed by the
    // next playing report afterwards.
    if (activeBreakId_) return std::nullopt;

    const auto firstPending = [&](SchedulerPositionKind kind) -> std::optional<QORContentVideoAdBreak> {
        for (const auto& adBreak : adBreaks_) {
            if (adBreak.position().kind == kind && !consumedBreakIds_.contains(adBreak.id())) return start(adBreak);
        }
        return std::nullopt;
    };

    if (state == QORContentPlaybackState::playing) {
        // A NaN would make each later comparison false, so a bad time is dropped before it can be
        // stored. The content state has already been updated by then.
        if (!std::isfinite(t) || t < 0) return std::nullopt;
        if (!hasObservedContentPlayback_) {
            lastPlayingTime_ = t;
            hasObservedContentPlayback_ = true;
            if (t > 0) {
                for (const auto& adBreak : adBreaks_) {
                    // Playback that begins at 15 consumes mid-rolls at 10 and 15, because no
                    // earlier time exists from which to measure a crossing.
                    if (adBreak.position().kind == SchedulerPositionKind::midRoll && adBreak.position().time <= t) {
                        consumedBreakIds_.insert(adBreak.id());
                        suppressedBreakIds_.insert(adBreak.id());
                    }
                }
            }
            return firstPending(SchedulerPositionKind::preRoll);
        }
        const double previous = *lastPlayingTime_;
        // Stored even when the time went backwards, so the next crossing is measured from the new
        // position.
        lastPlayingTime_ = t;
        if (t < previous) return std::nullopt;
        const QORContentVideoAdBreak* first = nullptr;
        for (const auto& adBreak : adBreaks_) {
            const auto& position = adBreak.position();
            // The cheap time test first: a report usually crosses nothing.
            if (position.kind != SchedulerPositionKind::midRoll || !(previous < position.time && position.time <= t)) {
                continue;
            }
            if (consumedBreakIds_.contains(adBreak.id())) continue;
            // Consumes each crossed mid-roll, started or not. From 5 to 100 with mid-rolls at 10,
            // 30 and 60, the one at 10 is kept in first and the others are suppressed.
            consumedBreakIds_.insert(adBreak.id());
            if (first) {
                suppressedBreakIds_.insert(adBreak.id());
            } else {
                first = &adBreak;
            }
        }
        if (!first) return std::nullopt;
        return start(*first);
    }
    // The time is not looked at here, so a completed report works with any value of t.
    if (state == QORContentPlaybackState::completed) return firstPending(SchedulerPositionKind::postRoll);
    return std::nullopt;
}

bool QORContentVideoAdScheduler::markAdStarted(const std::string& breakId) {
    if (!activeBreakId_ || *activeBreakId_ != breakId) return false;
    if (!adState_.is(QORContentVideoAdPlaybackState::Kind::ready, breakId)) return false;
    adState_ = QORContentVideoAdPlaybackState::playing(breakId);
    return true;
}

// Does not look at adState_, so a break can end straight from ready without markAdStarted.
// Resetting the active id makes a second end mark for the same break return false.
bool QORContentVideoAdScheduler::finish(const std::string& breakId, QORContentVideoAdPlaybackState::Kind kind) {
    if (!activeBreakId_ || *activeBreakId_ != breakId) return false;
    activeBreakId_.reset();
    adState_ = QORContentVideoAdPlaybackState{kind, breakId};
    return true;
}

bool QORContentVideoAdScheduler::markAdCompleted(const std::string& breakId) {
    return finish(breakId, QORContentVideoAdPlaybackState::Kind::completed);
}
bool QORContentVideoAdScheduler::markAdSkipped(const std::string& breakId) {
    return finish(breakId, QORContentVideoAdPlaybackState::Kind::skipped);
}
bool QORContentVideoAdScheduler::markAdFailed(const std::string& breakId) {
    return finish(breakId, QORContentVideoAdPlaybackState::Kind::failed);
}

void QORContentVideoAdScheduler::release() {
    activeBreakId_.reset();
    adBreaks_.clear();
    consumedBreakIds_.clear();
    suppressedBreakIds_.clear();
    // The released state is what makes updateContentPlayback return at its first line;
    // contentState_ keeps its last value.
    adState_ = QORContentVideoAdPlaybackState::released();
}

}  // namespace qor
