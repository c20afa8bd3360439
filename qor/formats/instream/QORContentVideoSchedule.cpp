/*
 * Builds ad breaks from pods of video ads and checks a whole schedule before playback. A pod ad
 * trims its id and finds its companions when it is constructed; make then checks the pod and sorts
 * it, while the single-ad constructor checks nothing. validateContentVideoSchedule therefore runs
 * checkPod again on each break it reaches, and adds the rules that need the URLs or the other
 * breaks. Errors are returned as values, and the first one ends the check.
 */
#include "qor/formats/instream/QORContentVideoSchedule.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <utility>

#include "qor/platform/text/Text.h"
#include "qor/platform/url/URLComponents.h"

namespace qor {

namespace {

std::vector<QORVASTCompanionAd> scheduleCompanionsFor(const QORVideoAdData& videoData, std::int64_t sequence) {
    if (!videoData.vastMetadata) return {};
    for (const auto& ad : videoData.vastMetadata->ads) {
        // An ad without a sequence counts as 1. The first match decides even when its companion
        // list is empty; later ads with the same sequence are not looked at.
        if (ad.sequence.value_or(1) == sequence) return ad.companions;
    }
    return {};
}

// Changes only A to Z, so the result does not depend on the locale and other bytes stay as they
// are.
std::string scheduleLowercasedASCII(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

bool scheduleIsPlayableURL(std::string_view trimmedURL) {
    const auto components = platform::URLComponents::parse(trimmedURL);
    if (!components) return false;
    const auto scheme = components->scheme();
    if (!scheme) return false;
    const std::string lower = scheduleLowercasedASCII(*scheme);
    if (lower != "http" && lower != "https") return false;
    const auto host = components->host();
    return host && !host->empty();
}

}  // namespace

QORContentVideoPodAd::QORContentVideoPodAd(std::string_view id, std::int64_t sequence, QORVideoAdData videoData,
                                           std::optional<std::vector<QORVASTCompanionAd>> companions)
    : id(platform::text::trimmed(id)), sequence(sequence), videoData(std::move(videoData)) {
    // The lookup has to read the member: the parameter of the same name was moved from in the
    // initialiser list. An empty list that was passed in counts as given and skips the lookup.
    this->companions = companions ? std::move(*companions) : scheduleCompanionsFor(this->videoData, sequence);
}

std::string QORContentVideoScheduleValidationError::description() const {
    using K = Kind;
    switch (kind) {
        case K::emptyBreakId: return "内容视频广告位 ID 不能为空";
        case K::duplicateBreakId: return "内容视频广告位 ID 重复：" + breakId;
        case K::emptyAdPod: return "内容视频 Ad Pod 不能为空：" + breakId;
        case K::invalidAdPod: return "内容视频 Ad Pod 的 ID 和 sequence 必须唯一且从 1 连续递增：" + breakId;
        case K::missingLinearVideo: return "内容视频贴片必须包含 ADX 标准化后的可播放 Linear 视频：" + breakId;
        case K::invalidLinearVideoURL: return "内容视频贴片只接受有效的 HTTP/HTTPS Linear 视频地址：" + breakId;
        case K::invalidMidRollTime: return "中贴片时间必须为大于 0 的有限秒数：" + breakId;
        case K::duplicatePosition: return "同一贴片位置只允许一个 Linear 广告：" + breakId;
    }
    return {};
}

std::string QORContentVideoAdPlaybackState::description() const {
    const std::string name(toString(kind));
    // These two states belong to no break, so they are written without parentheses.
    if (kind == Kind::idle || kind == Kind::released) return name;
    return name + "(" + breakId + ")";
}

std::optional<QORContentVideoScheduleValidationError> QORContentVideoAdBreak::checkPod(
    const std::string& breakId, const std::vector<QORContentVideoPodAd>& pod, bool checkSharedBids) {
    using K = QORContentVideoScheduleValidationError::Kind;
    const QORContentVideoScheduleValidationError invalid{K::invalidAdPod, breakId};
    if (pod.empty()) return QORContentVideoScheduleValidationError{K::emptyAdPod, breakId};
    // An eleventh ad is refused with the same error as a bad id or sequence.
    if (pod.size() > maximumPodSize) return invalid;
    std::set<std::string> ids;
    for (const auto& ad : pod) {
        if (!ids.insert(ad.id).second) return invalid;
    }
    // One empty id is caught here; two of them already failed above as duplicates.
    if (ids.contains("")) return invalid;
    // Only make asks for this rule, so the schedule check does not refuse a pod because two ads
    // share a bid.
    if (checkSharedBids) {
        std::set<std::string> bids;
        for (const auto& ad : pod) {
            if (!bids.insert(ad.videoData.bidId).second) return invalid;
        }
    }
    std::vector<std::int64_t> sequences;
    sequences.reserve(pod.size());
    for (const auto& ad : pod) sequences.push_back(ad.sequence);
    // Sorting a copy makes the order of the ads irrelevant: 3, 1, 2 passes as 1, 2, 3. A gap such
    // as 1, 3 fails at index 1, where 2 is expected, and so does a repeat such as 1, 1.
    std::ranges::sort(sequences);
    for (std::size_t i = 0; i < sequences.size(); ++i) {
        if (sequences[i] != static_cast<std::int64_t>(i + 1)) return invalid;
    }
    return std::nullopt;
}

// Takes values that make has already trimmed, checked and sorted. The unnamed int carries nothing
// and only sets this overload apart.
QORContentVideoAdBreak::QORContentVideoAdBreak(std::string id, QORContentVideoAdBreakPosition position,
                                               std::vector<QORContentVideoPodAd> podAds, int)
    : id_(std::move(id)), position_(position), podAds_(std::move(podAds)) {}

std::expected<QORContentVideoAdBreak, QORContentVideoScheduleValidationError> QORContentVideoAdBreak::make(
    std::string_view id, QORContentVideoAdBreakPosition position, std::vector<QORContentVideoPodAd> podAds) {
    std::string trimmedId = platform::text::trimmed(id);
    if (auto error = checkPod(trimmedId, podAds, true)) return std::unexpected(std::move(*error));
    // The check has shown the sequences to be unique, so the sorted order is fully determined and
    // videoData() gives the ad with sequence 1.
    std::ranges::sort(podAds, {}, &QORContentVideoPodAd::sequence);
    return QORContentVideoAdBreak(std::move(trimmedId), position, std::move(podAds), 0);
}

QORContentVideoAdBreak::QORContentVideoAdBreak(std::string_view id, QORContentVideoAdBreakPosition position,
                                               QORVideoAdData videoData)
    : id_(platform::text::trimmed(id)), position_(position) {
    // Uses id_, which is already trimmed. A blank id is let through here and refused later by
    // validateContentVideoSchedule as emptyBreakId.
    podAds_.emplace_back(id_, 1, std::move(videoData));
}

std::optional<QORContentVideoScheduleValidationError> validateContentVideoSchedule(
    const std::vector<QORContentVideoAdBreak>& adBreaks) {
    using K = QORContentVideoScheduleValidationError::Kind;
    std::set<std::string> seenIds;
    std::vector<QORContentVideoAdBreakPosition> seenPositions;
    for (const auto& adBreak : adBreaks) {
        const std::string& id = adBreak.id();
        if (id.empty()) return QORContentVideoScheduleValidationError{K::emptyBreakId, {}};
        if (!seenIds.insert(id).second) return QORContentVideoScheduleValidationError{K::duplicateBreakId, id};
        if (auto error = QORContentVideoAdBreak::checkPod(id, adBreak.podAds(), false)) return error;
        for (const auto& ad : adBreak.podAds()) {
            // A URL of nothing but whitespace counts as missing; one with text that is not a
            // playable address gets the invalid-URL error instead.
            const std::string_view url = platform::text::trimmedView(ad.videoData.videoAsset.url);
            if (url.empty()) return QORContentVideoScheduleValidationError{K::missingLinearVideo, id};
            if (!scheduleIsPlayableURL(url))
                return QORContentVideoScheduleValidationError{K::invalidLinearVideoURL, id};
        }
        const auto& position = adBreak.position();
        // Zero, negative, infinite and NaN times are refused, for mid-rolls only. This has to come
        // before the duplicate check, where a NaN time would equal nothing and slip through.
        if (position.kind == QORContentVideoAdBreakPosition::Kind::midRoll &&
            !(std::isfinite(position.time) && position.time > 0)) {
            return QORContentVideoScheduleValidationError{K::invalidMidRollTime, id};
        }
        // Two pre-rolls or two mid-rolls at 30 collide, while mid-rolls at 30 and 30.5 do not. The
        // error names the later break.
        if (std::ranges::find(seenPositions, position) != seenPositions.end()) {
            return QORContentVideoScheduleValidationError{K::duplicatePosition, id};
        }
        seenPositions.push_back(position);
    }
    return std::nullopt;
}

}  // namespace qor
