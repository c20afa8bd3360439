// Public: the content-video ad schedule: breaks, pods and their outcomes.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "qor/base/EnumNames.h"
#include "qor/base/QORVASTInlineDocument.h"
#include "qor/video/QORVideoAdData.h"

namespace qor {

// What the host's content player is doing, as the host reports it.
enum class QORContentPlaybackState { idle, playing, paused, completed };

template <>
struct EnumNames<QORContentPlaybackState> {
    static constexpr std::array<EnumName<QORContentPlaybackState>, 4> table{{
        {QORContentPlaybackState::idle, "idle"},
        {QORContentPlaybackState::playing, "playing"},
        {QORContentPlaybackState::paused, "paused"},
        {QORContentPlaybackState::completed, "completed"},
    }};
};

// How one pod ad, or a whole break, ended.
enum class QORContentVideoAdOutcome { completed, skipped, failed };

template <>
struct EnumNames<QORContentVideoAdOutcome> {
    static constexpr std::array<EnumName<QORContentVideoAdOutcome>, 3> table{{
        {QORContentVideoAdOutcome::completed, "completed"},
        {QORContentVideoAdOutcome::skipped, "skipped"},
        {QORContentVideoAdOutcome::failed, "failed"},
    }};
};

// Where a break sits: before the content, at a point of its timeline (seconds), or after it.
struct QORContentVideoAdBreakPosition {
    enum class Kind { preRoll, midRoll, postRoll };
    Kind kind = Kind::preRoll;
    double time = 0;  // mid-rolls only

    static QORContentVideoAdBreakPosition preRoll() { return {Kind::preRoll, 0}; }
    static QORContentVideoAdBreakPosition midRoll(double at) { return {Kind::midRoll, at}; }
    static QORContentVideoAdBreakPosition postRoll() { return {Kind::postRoll, 0}; }

    // Mid-rolls compare their times numerically, so a NaN time equals nothing.
    bool operator==(const QORContentVideoAdBreakPosition& other) const {
        if (kind != other.kind) return false;
        return kind != Kind::midRoll || time == other.time;
    }
};

// One video ad of a pod; `sequence` counts from 1.
struct QORContentVideoPodAd {
    std::string id;
    std::int64_t sequence = 1;
    QORVideoAdData videoData;
    std::vector<QORVASTCompanionAd> companions;

    // The id is trimmed. Without companions given, those of the first VAST ad whose sequence (1 when it has
    // none) equals `sequence` are taken; given companions, even an empty list, are kept as they are.
    QORContentVideoPodAd(std::string_view id, std::int64_t sequence, QORVideoAdData videoData,
                         std::optional<std::vector<QORVASTCompanionAd>> companions = std::nullopt);

    bool operator==(const QORContentVideoPodAd&) const = default;
};

// Why a break or a schedule was refused. Its text is the case's message followed directly by the break id.
struct QORContentVideoScheduleValidationError {
    enum class Kind {
        emptyBreakId,
        duplicateBreakId,
        emptyAdPod,
        invalidAdPod,
        missingLinearVideo,
        invalidLinearVideoURL,
        invalidMidRollTime,
        duplicatePosition,
    };
    Kind kind = Kind::emptyBreakId;
    std::string breakId;  // empty for emptyBreakId

    std::string description() const;
    bool operator==(const QORContentVideoScheduleValidationError&) const = default;
};

template <>
struct EnumNames<QORContentVideoScheduleValidationError::Kind> {
    using K = QORContentVideoScheduleValidationError::Kind;
    static constexpr std::array<EnumName<K>, 8> table{{
        {K::emptyBreakId, "emptyBreakId"},
        {K::duplicateBreakId, "duplicateBreakId"},
        {K::emptyAdPod, "emptyAdPod"},
        {K::invalidAdPod, "invalidAdPod"},
        {K::missingLinearVideo, "missingLinearVideo"},
        {K::invalidLinearVideoURL, "invalidLinearVideoURL"},
        {K::invalidMidRollTime, "invalidMidRollTime"},
        {K::duplicatePosition, "duplicatePosition"},
    }};
};

// One ad break: a trimmed id, a position and its pod in ascending sequence, never empty.
class QORContentVideoAdBreak {
public:
    static constexpr std::size_t maximumPodSize = 10;

    // A pod break; refused with emptyAdPod or invalidAdPod when the pod breaks a pod rule.
    static std::expected<QORContentVideoAdBreak, QORContentVideoScheduleValidationError> make(
        std::string_view id, QORContentVideoAdBreakPosition position, std::vector<QORContentVideoPodAd> podAds);
    // A break of one ad (sequence 1, the break id as its id); checks nothing.
    QORContentVideoAdBreak(std::string_view id, QORContentVideoAdBreakPosition position, QORVideoAdData videoData);

    const std::string& id() const { return id_; }
    const QORContentVideoAdBreakPosition& position() const { return position_; }
    const std::vector<QORContentVideoPodAd>& podAds() const { return podAds_; }
    const QORVideoAdData& videoData() const { return podAds_.front().videoData; }
    bool isAdPod() const { return podAds_.size() > 1; }

    bool operator==(const QORContentVideoAdBreak&) const = default;

    // The pod rules in order (the shared-bid rule only when asked); the first broken one's error.
    static std::optional<QORContentVideoScheduleValidationError> checkPod(const std::string& breakId,
                                                                          const std::vector<QORContentVideoPodAd>& pod,
                                                                          bool checkSharedBids);

private:
    QORContentVideoAdBreak(std::string id, QORContentVideoAdBreakPosition position,
                           std::vector<QORContentVideoPodAd> podAds, int);

    std::string id_;
    QORContentVideoAdBreakPosition position_;
    std::vector<QORContentVideoPodAd> podAds_;
};

// The ad playback state of a schedule; the cases with a payload name their break.
struct QORContentVideoAdPlaybackState {
    enum class Kind { idle, ready, playing, completed, skipped, failed, released };
    Kind kind = Kind::idle;
    std::string breakId;

    static QORContentVideoAdPlaybackState idle() { return {Kind::idle, {}}; }
    static QORContentVideoAdPlaybackState released() { return {Kind::released, {}}; }
    static QORContentVideoAdPlaybackState ready(std::string id) { return {Kind::ready, std::move(id)}; }
    static QORContentVideoAdPlaybackState playing(std::string id) { return {Kind::playing, std::move(id)}; }
    static QORContentVideoAdPlaybackState completed(std::string id) { return {Kind::completed, std::move(id)}; }
    static QORContentVideoAdPlaybackState skipped(std::string id) { return {Kind::skipped, std::move(id)}; }
    static QORContentVideoAdPlaybackState failed(std::string id) { return {Kind::failed, std::move(id)}; }

    bool is(Kind k, const std::string& id) const { return kind == k && breakId == id; }
    // "ready(mid-1)", "idle".
    std::string description() const;
    bool operator==(const QORContentVideoAdPlaybackState&) const = default;
};

template <>
struct EnumNames<QORContentVideoAdPlaybackState::Kind> {
    using K = QORContentVideoAdPlaybackState::Kind;
    static constexpr std::array<EnumName<K>, 7> table{{
        {K::idle, "idle"},
        {K::ready, "ready"},
        {K::playing, "playing"},
        {K::completed, "completed"},
        {K::skipped, "skipped"},
        {K::failed, "failed"},
        {K::released, "released"},
    }};
};

// The schedule checks that come before anything plays: break ids, pods, linear video URLs, mid-roll times and
// positions, in the host's order; the first failure.
std::optional<QORContentVideoScheduleValidationError> validateContentVideoSchedule(
    const std::vector<QORContentVideoAdBreak>& adBreaks);

}  // namespace qor
