// Public: one bid's tracking URLs, grouped by event.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qor/base/QORTrackingEvent.h"

namespace qor {

struct TrackingEvent;

// The URLs one event fires: `direct`, each URL trimmed and blank ones dropped; when that leaves none, the URLs of
// every typed entry named one of `names`, trimmed the same way, in the entries' order.
std::vector<std::string> mergedTrackingURLs(const std::optional<std::vector<std::string>>& direct,
                                            const std::optional<std::vector<TrackingEvent>>& typed,
                                            std::initializer_list<std::string_view> names);
// Whether two event names name one event: underscores dropped and case ignored ("Video_Start" is "videostart").
bool sameTrackingEvent(std::string_view name, std::string_view other);

// One bid's tracking URLs, grouped by event. Lists are kept as built: duplicates are fired twice. splashSkip has
// no list of its own and is served by the video skip list.
struct QORTrackingURLGroup {
    using URLs = std::vector<std::string>;

    URLs showTrackingUrls;
    URLs clickTrackingUrls;
    URLs closeTrackingUrls;
    URLs videoStartTrackingUrls;
    URLs videoFirstQuartileTrackingUrls;
    URLs videoMidpointTrackingUrls;
    URLs videoThirdQuartileTrackingUrls;
    URLs videoCompleteTrackingUrls;
    URLs videoSkipTrackingUrls;
    URLs videoCloseTrackingUrls;
    URLs videoErrorTrackingUrls;
    URLs videoMuteTrackingUrls;
    URLs videoUnmuteTrackingUrls;
    URLs videoPauseTrackingUrls;
    URLs videoResumeTrackingUrls;
    URLs deepSuccessTrackingUrls;
    URLs deepFailTrackingUrls;
    URLs openTrackingUrls;
    URLs rewardTrackingUrls;
    URLs downloadTrackingUrls;
    URLs downloadedTrackingUrls;
    URLs installTrackingUrls;
    URLs installedTrackingUrls;
    URLs winTrackingUrls;
    URLs lossTrackingUrls;

    // The short form: the close list serves the video close event as well; the other 16 lists are empty.
    static QORTrackingURLGroup make(URLs showURLs, URLs clickURLs, URLs closeURLs, URLs videoStartURLs,
                                    URLs videoEndURLs, URLs videoSkipURLs, URLs deeplinkSuccessURLs,
                                    URLs deeplinkFailURLs);

    const URLs& urls(QORTrackingEvent event) const;
    // Every list's length added up (a URL in two lists counts twice).
    std::size_t urlsCount() const;
    bool isEmpty() const { return urlsCount() == 0; }

    const URLs& showURLs() const { return showTrackingUrls; }
    const URLs& clickURLs() const { return clickTrackingUrls; }
    const URLs& closeURLs() const { return closeTrackingUrls; }
    const URLs& videoStartURLs() const { return videoStartTrackingUrls; }
    const URLs& videoEndURLs() const { return videoCompleteTrackingUrls; }
    const URLs& videoSkipURLs() const { return videoSkipTrackingUrls; }
    const URLs& deeplinkSuccessURLs() const { return deepSuccessTrackingUrls; }
    const URLs& deeplinkFailURLs() const { return deepFailTrackingUrls; }

    bool operator==(const QORTrackingURLGroup&) const = default;
};

}  // namespace qor
