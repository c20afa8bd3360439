/*
 * Turns the two texts of a click into screened URLs, bundles them with the opener and the
 * completion in one value, and lets that value carry the click to its end. The synchronous part
 * picks the first URL the opener says it can open and returns a provisional result. The opener's
 * later answer then decides the final one: a refused deep link gets one more try through the
 * fallback, and a refused fallback ends in failure.
 */
#include "qor/display/QORDeepLinkHandler.h"

#include <utility>

#include "qor/display/QORTaobaoLinkParser.h"
#include "qor/display/QORWeChatMiniProgramLinkParser.h"
#include "qor/platform/text/Text.h"
#include "qor/util/LinkSafety.h"

namespace qor {
namespace {

// What one open carries until the system has answered.
struct PendingOpen {
    // May be null, so open() tests it before calling either open helper below.
    std::shared_ptr<QORURLOpener> opener;
    std::optional<platform::URL> deepLink;
    std::optional<platform::URL> fallback;
    std::optional<QORRequestContext> requestContext;
    QORDeepLinkHandler::Completion completion;

    void finish(const QORActionResult& result) const {
        // The completion is optional, and calling an empty std::function would throw.
        if (completion) completion(result);
    }
    // Reports the screened URLs, so a link that screening dropped appears as empty text in the
    // error.
    QORActionResult failure() const {
        return QORActionResult::failed(QORDeepLinkHandler::makeOpenFailureError(deepLink, fallback, requestContext));
    }

    void openFallback(QORActionResult prepared) const {
        // The callback holds its own copy of this value, because open() may have returned, and its
        // local gone, by the time the answer comes. Needs both an opener and a fallback.
        opener->open(*fallback, [pending = *this, prepared = std::move(prepared)](bool success) {
            pending.finish(success ? prepared : pending.failure());
        });
    }

    void openDeepLink() const {
        opener->open(*deepLink, [pending = *this](bool success) {
            if (success) {
                pending.finish(QORActionResult::deepLinkOpened(pending.deepLink->absoluteString()));
            } else if (pending.fallback && pending.opener->canOpen(*pending.fallback)) {
                // Asks about the fallback only now, after the deep link was refused. The prepared
                // result names both URLs, so the completion can tell this outcome from a click
                // that had no deep link.
                pending.openFallback(QORActionResult::deepLinkFailedFallbackOpened(pending.deepLink->absoluteString(),
                                                                                   pending.fallback->absoluteString()));
            } else {
                pending.finish(pending.failure());
            }
        });
    }
};

// Gives nothing for text that is empty, does not parse or fails the link rule; open() treats all
// three as if no deep link had been sent.
std::optional<platform::URL> screenedDeepLink(std::string_view text) {
    if (text.empty()) return std::nullopt;
    auto url = platform::URL::parse(text);
    if (!url || !isOpenableDeepLink(*url)) return std::nullopt;
    return url;
}

std::optional<platform::URL> screenedFallback(std::string_view text) {
    // Resolves before parsing, so the rule is applied to the page a wake-up link carries and not
    // to the wake-up link itself.
    auto url = platform::URL::parse(QORDeepLinkHandler::resolvedFallbackText(text));
    if (!url || !isOpenableLandingLink(*url)) return std::nullopt;
    return url;
}

}  // namespace

std::string QORDeepLinkHandler::resolvedFallbackText(std::string_view fallbackURL) {
    // The trimmed view serves only to recognise the link; the parser gets the text as received.
    const std::string_view trimmed = platform::text::trimmedView(fallbackURL);
    if (QORTaobaoLinkParser::isTaobaoLink(trimmed)) {
        const QORTaobaoLinkParseResult parsed = QORTaobaoLinkParser::parseLink(fallbackURL);
        if (parsed.isSuccess && parsed.targetUrl) return *parsed.targetUrl;
        // Without a target page the wake-up link itself goes on to screening and may still be
        // opened as an app link.
        return std::string(fallbackURL);
    }
    if (QORWeChatMiniProgramLinkParser::isWeChatMiniProgramLink(fallbackURL)) {
        return QORWeChatMiniProgramLinkParser::parseLink(fallbackURL).originalUrl;
    }
    return std::string(fallbackURL);
}

QORActionResult QORDeepLinkHandler::open(std::string_view deepLink, std::string_view fallbackURL,
                                         const std::optional<QORRequestContext>& requestContext,
                                         Completion completion) const {
    const PendingOpen pending{.opener = opener,
                              .deepLink = screenedDeepLink(deepLink),
                              .fallback = screenedFallback(fallbackURL),
                              .requestContext = requestContext,
                              .completion = std::move(completion)};
    // A true canOpen does not settle the outcome: the open can still fail, and then only the
    // completion hears of it, since the result below has already been chosen.
    if (opener && pending.deepLink && opener->canOpen(*pending.deepLink)) {
        pending.openDeepLink();
        return QORActionResult::deepLinkOpened(pending.deepLink->absoluteString());
    }
    if (opener && pending.fallback && opener->canOpen(*pending.fallback)) {
        // A deep link that passed screening but that the opener cannot open is named as failed;
        // one that screening dropped gives a plain fallback result.
        QORActionResult prepared = pending.deepLink
                                       ? QORActionResult::deepLinkFailedFallbackOpened(
                                             pending.deepLink->absoluteString(), pending.fallback->absoluteString())
                                       : QORActionResult::fallbackOpened(pending.fallback->absoluteString());
        // Passes a copy, so the same result can still be returned below.
        pending.openFallback(prepared);
        return prepared;
    }
    const QORActionResult failed = pending.failure();
    // No open was requested, so no callback will come; the completion has to be called here.
    pending.finish(failed);
    return failed;
}

QORError QORDeepLinkHandler::makeOpenFailureError(const std::optional<platform::URL>& deepLink,
                                                  const std::optional<platform::URL>& fallback,
                                                  const std::optional<QORRequestContext>& requestContext) {
    QORErrorContext context{.module = QORErrorModule::sdk, .operation = "openAdAction"};
    // Without a request context both ids stay unset.
    if (requestContext) {
        context.requestId = requestContext->requestId;
        context.traceId = requestContext->traceId;
    }
    // Both labels are written even when a URL is absent: with neither, the text is "deepLink=,
    // fallback=".
    std::string debug = "deepLink=" + (deepLink ? deepLink->absoluteString() : std::string()) +
                        ", fallback=" + (fallback ? fallback->absoluteString() : std::string());
    return QORError(QORErrorCode::invalidTrackingURL, std::move(context), "追踪 URL 无效", std::move(debug),
                    QORErrorDomain::click, QORErrorLevel::error, QORErrorStage::click);
}

}  // namespace qor
