/*
 * Sorts a bid's tracking URLs into one list per event and looks them up again.
 * Bid::trackingURLGroup starts from an empty group and has writeTrackingURLGroup fill each list
 * through mergedTrackingURLs, which turns to the typed entries, matched by sameTrackingEvent, only
 * if the direct list yields nothing. Lookup and counting then read the finished lists. A new list
 * has to be added to the writer, the switch in `urls` and the array in `urlsCount`, since nothing
 * ties the three together.
 */
#include "qor/response/QORTrackingURLGroup.h"

#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string_view>

#include "qor/platform/text/Text.h"
#include "qor/response/AdResponse.h"

namespace qor {

namespace {

using URLs = QORTrackingURLGroup::URLs;

// Underscores removed, then lower-cased: "Video_Start" and "videostart" name one event.
std::string normalizedEventName(std::string_view name) {
    // The full length is reserved because dropping underscores can only shorten the name.
    std::string stripped;
    stripped.reserve(name.size());
    for (char c : name) {
        if (c != '_') stripped.push_back(c);
    }
    return platform::text::lowercased(stripped);
}

// Changes only A to Z and ignores the locale; other bytes, including those beyond ASCII, pass
// through untouched.
char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

void appendTrimmed(URLs& out, const URLs& entries) {
    // One block for the usual case of one list; later lists grow it as usual.
    if (out.empty()) out.reserve(entries.size());
    // Order and duplicates are kept and blank entries dropped, so a list of nothing but spaces
    // adds no URL, which mergedTrackingURLs relies on for its fallback.
    for (const std::string& entry : entries) {
        const std::string_view trimmed = platform::text::trimmedView(entry);
        if (!trimmed.empty()) out.emplace_back(trimmed);
    }
}

}  // namespace

bool sameTrackingEvent(std::string_view name, std::string_view other) {
    // Compared in place while both sides are ASCII: an ASCII letter lowers only to its ASCII partner, so a
    // mismatch there, or one side ending first, settles it. At the first byte beyond ASCII the full case mapping
    // decides (a Kelvin sign lowers to "k").
    std::size_t i = 0;
    std::size_t j = 0;
    // Underscores are skipped on both sides before the end test, so trailing ones do not count:
    // "show_" equals "show". For "Video_Start" and "videostart", i steps over the underscore at 5
    // while j stays at 5, and both then compare the "s".
    for (;;) {
        while (i < name.size() && name[i] == '_') ++i;
        while (j < other.size() && other[j] == '_') ++j;
        // Also guards the indexing below. "open" against "openapp" ends here as false, with i at
        // its end and j on the second "a" word.
        if (i == name.size() || j == other.size()) return i == name.size() && j == other.size();
        // The OR has its high bit set if either byte has, so one test covers both. The cast is
        // needed because plain char may be signed, which would make such a byte negative and the
        // comparison false.
        if (static_cast<unsigned char>(name[i] | other[j]) >= 0x80) {
            return normalizedEventName(name) == normalizedEventName(other);
        }
        if (asciiLower(name[i]) != asciiLower(other[j])) return false;
        ++i;
        ++j;
    }
}

// Direct URLs win outright and are never mixed with typed ones. With a direct list that is absent,
// empty or all blank, every typed entry whose event matches one of the names adds its URLs, in the
// order of the entries.
URLs mergedTrackingURLs(const std::optional<URLs>& direct, const std::optional<std::vector<TrackingEvent>>& typed,
                        std::initializer_list<std::string_view> names) {
    URLs urls;
    if (direct) appendTrimmed(urls, *direct);
    if (!urls.empty() || !typed) return urls;
    for (const TrackingEvent& entry : *typed) {
        for (std::string_view name : names) {
            if (sameTrackingEvent(entry.event, name)) {
                appendTrimmed(urls, entry.urls);
                // One match is enough; going on could add the same entry's URLs again if two of
                // the names were equal under the comparison.
                break;
            }
        }
    }
    return urls;
}

QORTrackingURLGroup QORTrackingURLGroup::make(URLs showURLs, URLs clickURLs, URLs closeURLs, URLs videoStartURLs,
                                              URLs videoEndURLs, URLs videoSkipURLs, URLs deeplinkSuccessURLs,
                                              URLs deeplinkFailURLs) {
    QORTrackingURLGroup group;
    // Copied before closeURLs is moved from below; in the other order this list would take
    // whatever the move left behind. Lists without a parameter, such as the quartiles, stay empty,
    // and entries are stored without trimming.
    group.videoCloseTrackingUrls = closeURLs;
    group.showTrackingUrls = std::move(showURLs);
    group.clickTrackingUrls = std::move(clickURLs);
    group.closeTrackingUrls = std::move(closeURLs);
    group.videoStartTrackingUrls = std::move(videoStartURLs);
    group.videoCompleteTrackingUrls = std::move(videoEndURLs);
    group.videoSkipTrackingUrls = std::move(videoSkipURLs);
    group.deepSuccessTrackingUrls = std::move(deeplinkSuccessURLs);
    group.deepFailTrackingUrls = std::move(deeplinkFailURLs);
    return group;
}

// Returns a reference into the group, valid only while the group lives and its lists are not
// replaced. Both skip events read the same list.
const URLs& QORTrackingURLGroup::urls(QORTrackingEvent event) const {
    using E = QORTrackingEvent;
    switch (event) {
        case E::show: return showTrackingUrls;
        case E::click: return clickTrackingUrls;
        case E::close: return closeTrackingUrls;
        case E::playStart: return videoStartTrackingUrls;
        case E::videoFirstQuartile: return videoFirstQuartileTrackingUrls;
        case E::videoMidpoint: return videoMidpointTrackingUrls;
        case E::videoThirdQuartile: return videoThirdQuartileTrackingUrls;
        case E::playComplete: return videoCompleteTrackingUrls;
        case E::playSkip:
        case E::splashSkip: return videoSkipTrackingUrls;
        case E::playClose: return videoCloseTrackingUrls;
        case E::videoError: return videoErrorTrackingUrls;
        case E::videoMute: return videoMuteTrackingUrls;
        case E::videoUnmute: return videoUnmuteTrackingUrls;
        case E::videoPause: return videoPauseTrackingUrls;
        case E::videoResume: return videoResumeTrackingUrls;
        case E::deepSuccess: return deepSuccessTrackingUrls;
        case E::deepFail: return deepFailTrackingUrls;
        case E::open: return openTrackingUrls;
        case E::reward: return rewardTrackingUrls;
        case E::download: return downloadTrackingUrls;
        case E::downloaded: return downloadedTrackingUrls;
        case E::install: return installTrackingUrls;
        case E::installed: return installedTrackingUrls;
        case E::win: return winTrackingUrls;
        case E::loss: return lossTrackingUrls;
    }
    // Reached only by a value outside the cases above. The switch has no default, so a compiler
    // can warn when a new event lacks a case.
    return showTrackingUrls;
}

std::size_t QORTrackingURLGroup::urlsCount() const {
    std::size_t count = 0;
    // Pointers avoid copying the vectors. URLs are counted per list, not as distinct ones: a group
    // from `make` with two close URLs and nothing else gives 4, because the video close list holds
    // them too.
    for (const URLs* list : {&showTrackingUrls,
                             &clickTrackingUrls,
                             &closeTrackingUrls,
                             &videoStartTrackingUrls,
                             &videoFirstQuartileTrackingUrls,
                             &videoMidpointTrackingUrls,
                             &videoThirdQuartileTrackingUrls,
                             &videoCompleteTrackingUrls,
                             &videoSkipTrackingUrls,
                             &videoCloseTrackingUrls,
                             &videoErrorTrackingUrls,
                             &videoMuteTrackingUrls,
                             &videoUnmuteTrackingUrls,
                             &videoPauseTrackingUrls,
                             &videoResumeTrackingUrls,
                             &deepSuccessTrackingUrls,
                             &deepFailTrackingUrls,
                             &openTrackingUrls,
                             &rewardTrackingUrls,
                             &downloadTrackingUrls,
                             &downloadedTrackingUrls,
                             &installTrackingUrls,
                             &installedTrackingUrls,
                             &winTrackingUrls,
                             &lossTrackingUrls}) {
        count += list->size();
    }
    return count;
}

QORTrackingURLGroup Bid::trackingURLGroup() const {
    QORTrackingURLGroup group;
    writeTrackingURLGroup(group);
    return group;
}

// Assigns each list rather than appending, so a reused group keeps nothing from an earlier bid.
// When the video close list is absent and the close list has a usable URL, the borrowed URLs count
// as direct, and typed "videoclose" entries are not consulted.
void Bid::writeTrackingURLGroup(QORTrackingURLGroup& group) const {
    // Typed entries are asked only for a list the bid leaves without direct URLs; names compare in place.
    const auto merge = [this](const std::optional<URLs>& direct, std::initializer_list<std::string_view> names) {
        return mergedTrackingURLs(direct, tracking, names);
    };
    // An empty optional stands in for events with no direct list, which sends the merge straight
    // to the typed entries.
    static const std::optional<URLs> kNone;
    group.showTrackingUrls = merge(showMurls, {"show"});
    group.clickTrackingUrls = merge(clickMurls, {"click"});
    group.closeTrackingUrls = merge(closeMurls, {"close"});
    group.videoStartTrackingUrls = merge(videoStartMurls, {"videostart"});
    // Several names are alternative spellings of one event. Whole names are compared, so
    // "first_quartile" matches "firstquartile" but not "videofirstquartile"; that is why both are
    // listed.
    group.videoFirstQuartileTrackingUrls = merge(kNone, {"videofirstquartile", "videoonequarter", "firstquartile"});
    group.videoMidpointTrackingUrls = merge(kNone, {"videomidpoint", "videohalf", "midpoint"});
    group.videoThirdQuartileTrackingUrls = merge(kNone, {"videothirdquartile", "videothreequarter", "thirdquartile"});
    group.videoCompleteTrackingUrls = merge(videoEndMurls, {"videoend"});
    group.videoSkipTrackingUrls = merge(videoSkipMurls, {"videoskip"});
    // Only a bid without any video close list borrows the close list; an empty one stays empty.
    group.videoCloseTrackingUrls = merge(videoCloseMurls ? videoCloseMurls : closeMurls, {"videoclose"});
    group.videoErrorTrackingUrls = merge(kNone, {"videoerror"});
    group.videoMuteTrackingUrls = merge(kNone, {"videomute", "mute"});
    group.videoUnmuteTrackingUrls = merge(kNone, {"videounmute", "unmute"});
    group.videoPauseTrackingUrls = merge(kNone, {"videopause", "pause"});
    group.videoResumeTrackingUrls = merge(kNone, {"videoresume", "resume", "rewind"});
    group.deepSuccessTrackingUrls = merge(deeplinkSucc, {"deeplinksucc"});
    group.deepFailTrackingUrls = merge(deeplinkFail, {"deeplinkfail"});
    group.openTrackingUrls = merge(openAppMurls, {"open", "openapp"});
    group.rewardTrackingUrls = merge(kNone, {"reward", "rewardearned"});
    group.downloadTrackingUrls = merge(dstartMurls, {"download", "dstart"});
    group.downloadedTrackingUrls = merge(dendMurls, {"downloaded", "dend"});
    group.installTrackingUrls = merge(installMurls, {"install"});
    group.installedTrackingUrls = merge(inendMurls, {"installed", "inend"});
    group.winTrackingUrls = merge(winUrls, {"win"});
    group.lossTrackingUrls = merge(lossUrls, {"loss"});
}

}  // namespace qor
