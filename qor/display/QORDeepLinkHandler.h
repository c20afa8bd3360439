// Public: opens a click's deep link or else its landing URL.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "qor/diagnostics/QORError.h"
#include "qor/diagnostics/QORRequestContext.h"
#include "qor/display/QORActionResult.h"
#include "qor/display/QORURLOpener.h"
#include "qor/platform/url/URL.h"

namespace qor {

// Opens the URLs of a click: the deep link first, else the fallback (landing) URL, where a Taobao wake-up link is
// replaced by the page it carries and a WeChat mini-program link is used trimmed. What ad data may open is
// screened first: a deep link in a scheme the SDK never opens (isOpenableDeepLink) counts as no deep link, and so
// does a fallback under the same rule, where an http or https link must also have a host (isOpenableLandingLink);
// either leads on to the next URL or to `failed`. An app link in the fallback slot is tried as it is.
//
// open() answers at once with what the opener was asked to open; the completion hears the final outcome once
// the system has answered (a deep link the system refuses then falls back to the fallback, a refused fallback
// becomes `failed`). Any thread; the completions of opened URLs run where the opener answers (the main thread
// for the system opener), an immediate failure's on the calling thread before open() returns. No state.
struct QORDeepLinkHandler {
    using Completion = std::function<void(const QORActionResult&)>;

    std::shared_ptr<QORURLOpener> opener;

    explicit QORDeepLinkHandler(std::shared_ptr<QORURLOpener> opener) : opener(std::move(opener)) {}

    QORActionResult open(std::string_view deepLink, std::string_view fallbackURL,
                         const std::optional<QORRequestContext>& requestContext = std::nullopt,
                         Completion completion = nullptr) const;

    // invalidTrackingURL from the click domain, operation "openAdAction", with the request's ids and the two
    // URLs in its debug text ("deepLink=..., fallback=...").
    static QORError makeOpenFailureError(const std::optional<platform::URL>& deepLink,
                                         const std::optional<platform::URL>& fallback,
                                         const std::optional<QORRequestContext>& requestContext);

    // The fallback text after the Taobao and WeChat mini-program treatment, before any screening.
    static std::string resolvedFallbackText(std::string_view fallbackURL);
};

}  // namespace qor
