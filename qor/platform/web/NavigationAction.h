// Internal: web view navigations and the requests to navigate.
#pragma once

#include <cstdint>
#include <optional>

#include "qor/platform/url/URL.h"
#include "qor/platform/web/FrameInfo.h"

namespace qor::platform::web {

// One main-frame load of a web view, from its start to its finish or failure.
struct Navigation {
    std::uint64_t id = 0;

    bool operator==(const Navigation&) const = default;
};

enum class NavigationType { linkActivated, formSubmitted, backForward, reload, formResubmitted, other };

enum class NavigationActionPolicy { cancel, allow };

// A request to navigate, as the navigation delegate is asked about it.
struct NavigationAction {
    // The URL asked for; absent when the request's text does not parse.
    std::optional<URL> requestURL;
    NavigationType navigationType = NavigationType::other;
    FrameInfo sourceFrame;
    // The frame that would show the result; none for a new window.
    std::optional<FrameInfo> targetFrame;
    // The navigation follows a user's tap; pages navigating by themselves (timers, scripts, redirects) are not.
    bool isUserInitiated = false;

    bool isMainFrame() const { return targetFrame && targetFrame->isMainFrame; }

    bool operator==(const NavigationAction&) const = default;
};

inline const char* toString(NavigationActionPolicy policy) {
    return policy == NavigationActionPolicy::allow ? "allow" : "cancel";
}

}  // namespace qor::platform::web
