#include "qor/display/QORActionResult.h"

namespace qor {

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
                return payload.error.description();
            }
        },
        value);
    return std::string(toString(kind())) + "(" + detail + ")";
}

}  // namespace qor
