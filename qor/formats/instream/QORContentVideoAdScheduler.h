// Public: decides when a content-video ad break is due.
#pragma once

#include <expected>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "qor/formats/instream/QORContentVideoSchedule.h"

namespace qor {

// Decides when a break of a validated schedule is due from the host's content reports: the pre-roll at the
// first playing report, a mid-roll when the content time crosses it moving forward, the post-roll when the
// content completes. Every break starts at most once, mid-rolls jumped over are passed over for good, and one
// break is active at a time until its owner ends it with a mark. A plain value; its owner serialises the calls.
class QORContentVideoAdScheduler {
public:
    static std::expected<QORContentVideoAdScheduler, QORContentVideoScheduleValidationError> make(
        std::vector<QORContentVideoAdBreak> adBreaks);

    // The break to play now, if any. Reports while a break is active change only the content state.
    std::optional<QORContentVideoAdBreak> updateContentPlayback(QORContentPlaybackState state, double currentTime);
    bool markAdStarted(const std::string& breakId);
    bool markAdCompleted(const std::string& breakId);
    bool markAdSkipped(const std::string& breakId);
    bool markAdFailed(const std::string& breakId);
    // Final: nothing plays afterwards.
    void release();

    QORContentPlaybackState contentState() const { return contentState_; }
    const QORContentVideoAdPlaybackState& adState() const { return adState_; }
    const std::set<std::string>& suppressedBreakIds() const { return suppressedBreakIds_; }
    const QORContentVideoAdBreak* activeAdBreak() const;
    const std::vector<QORContentVideoAdBreak>& adBreaks() const { return adBreaks_; }

private:
    explicit QORContentVideoAdScheduler(std::vector<QORContentVideoAdBreak> adBreaks);
    const QORContentVideoAdBreak& start(const QORContentVideoAdBreak& adBreak);
    bool finish(const std::string& breakId, QORContentVideoAdPlaybackState::Kind kind);

    QORContentPlaybackState contentState_ = QORContentPlaybackState::idle;
    QORContentVideoAdPlaybackState adState_ = QORContentVideoAdPlaybackState::idle();
    std::set<std::string> suppressedBreakIds_;
    std::vector<QORContentVideoAdBreak> adBreaks_;
    std::set<std::string> consumedBreakIds_;
    std::optional<std::string> activeBreakId_;
    std::optional<double> lastPlayingTime_;
    bool hasObservedContentPlayback_ = false;
};

}  // namespace qor
