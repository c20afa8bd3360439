/*
 * Builds click outcomes and reads them back. Each factory stores one alternative in the variant,
 * and the kind, the error and the description are all derived from whichever alternative is
 * active, so no separate tag can disagree with it.
 */
#include "qor/display/QORActionResult.h"

namespace qor {

QORActionResult QORActionResult::deepLinkOpened(std::string deepLink) { return {DeepLinkOpened{std::move(deepLink)}}; }
QORActionResult QORActionResult::fallbackOpened(std::string fallback) { return {FallbackOpened{std::move(fallback)}}; }
QORActionResult QORActionResult::deepLinkFailedFallbackOpened(std::string deepLink, std::string fallback) {
    return {DeepLinkFailedFallbackOpened{std::move(deepLink), std::move(fallback)}};
}
QORActionResult QORActionResult::ignored(std::string reason) { return {Ignored{std::move(reason)}}; }
QORActionResult QORActionResult::failed(QORError error) { return {Failed{std::move(error)}}; }

// Works only while the alternatives stand in the order of Kind: index 1 is FallbackOpened and so
// is Kind 1. Reordering one list alone would mislabel results without a compile error and upset
// success(), which compares kinds by order.
QORActionResult::Kind QORActionResult::kind() const { return static_cast<Kind>(value.index()); }

// The pointer refers into this result, so it must not outlive it.
const QORError* QORActionResult::error() const {
    const auto* failed = std::get_if<Failed>(&value);
    return failed != nullptr ? &failed->error : nullptr;
}

std::string QORActionResult::description() const {
    const std::string detail = std::visit(
        [](const auto& payload) -> std::string {
            using P = std::decay_t<decltype(payload)>;
            if constexpr (std::is_same_v<P, DeepLinkOpened>) {
                return payload.deepLink;
            } else if constexpr (std::is_same_v<P, FallbackOpened>) {
                return payload.fallback;
            } else if constexpr (std::is_same_v<P, DeepLinkFailedFallbackOpened>) {
                return payload.deepLink + ", " + payload.fallback;
            } else if constexpr (std::is_same_v<P, Ignored>) {
                return payload.reason;
            } else {
                // Failed is the one alternative left here; a new one needs its own branch above.
                return payload.error.description();
            }
        },
        value);
    return std::string(toString(kind())) + "(" + detail + ")";
}

}  // namespace qor
