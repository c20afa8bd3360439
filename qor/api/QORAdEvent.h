// Public: the events of a loaded or presented ad, as the unified delegate hears them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "qor/base/EnumNames.h"
#include "qor/formats/rewarded/QORRewardedVideoDisplayModel.h"
#include "qor/platform/ui/Rect.h"

namespace qor {

// An event of a loaded or presented ad, as the unified delegate hears it. The first five kinds carry values
// (only the fields of the kind are set); the rest are plain.
struct QORAdEvent {
    enum class Kind {
        renderFailed,
        bid,
        clicked,
        finished,
        rewardEarned,
        shown,
        attached,
        renderSucceeded,
        videoCached,
        exposed,
        closed,
        skipped,
        videoStarted,
        videoCompleted,
        videoSkipped,
        refreshed,
        detached,
        destroyed,
    };

    Kind kind = Kind::shown;
    // renderFailed and finished: the reason (a finish reason's case name).
    std::string reason;
    // bid: the loaded ad's media site id and the winning price.
    std::string mediaSiteId;
    std::int64_t price = 0;
    // clicked: where, when known.
    std::optional<platform::ui::Point> point;
    // rewardEarned.
    std::optional<QORRewardedInfo> reward;

    // Field by field rather than designated initialisers: hosts compiling with -Wextra would be told of every
    // member a kind leaves unset.
    static QORAdEvent plain(Kind kind) {
        QORAdEvent event;
        event.kind = kind;
        return event;
    }
    static QORAdEvent renderFailed(std::string reason) {
        QORAdEvent event = plain(Kind::renderFailed);
        event.reason = std::move(reason);
        return event;
    }
    static QORAdEvent bid(std::string mediaSiteId, std::int64_t price) {
        QORAdEvent event = plain(Kind::bid);
        event.mediaSiteId = std::move(mediaSiteId);
        event.price = price;
        return event;
    }
    static QORAdEvent clicked(std::optional<platform::ui::Point> point) {
        QORAdEvent event = plain(Kind::clicked);
        event.point = point;
        return event;
    }
    static QORAdEvent finished(std::string reason) {
        QORAdEvent event = plain(Kind::finished);
        event.reason = std::move(reason);
        return event;
    }
    static QORAdEvent rewardEarned(QORRewardedInfo reward) {
        QORAdEvent event = plain(Kind::rewardEarned);
        event.reward = std::move(reward);
        return event;
    }

    bool operator==(const QORAdEvent&) const = default;
};

template <>
struct EnumNames<QORAdEvent::Kind> {
    using K = QORAdEvent::Kind;
    static constexpr std::array<EnumName<K>, 18> table{{
        {K::renderFailed, "renderFailed"},
        {K::bid, "bid"},
        {K::clicked, "clicked"},
        {K::finished, "finished"},
        {K::rewardEarned, "rewardEarned"},
        {K::shown, "shown"},
        {K::attached, "attached"},
        {K::renderSucceeded, "renderSucceeded"},
        {K::videoCached, "videoCached"},
        {K::exposed, "exposed"},
        {K::closed, "closed"},
        {K::skipped, "skipped"},
        {K::videoStarted, "videoStarted"},
        {K::videoCompleted, "videoCompleted"},
        {K::videoSkipped, "videoSkipped"},
        {K::refreshed, "refreshed"},
        {K::detached, "detached"},
        {K::destroyed, "destroyed"},
    }};
};

}  // namespace qor
