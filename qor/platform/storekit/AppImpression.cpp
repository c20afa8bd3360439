/*
 * Turns each impression call into one perform() on the shared AdAttributionKit, which logs it and
 * supplies the answer. make() builds the impression inside its completion, so a scripted failure
 * yields an error and no object. View and tap calls do not pass the JWS on, so their log entries
 * do not tell which impression made them.
 */
#include "qor/platform/storekit/AppImpression.h"

#include <utility>

#include "qor/platform/storekit/AdAttributionKit.h"
#include "qor/platform/url/URL.h"

namespace qor::platform {

using Call = AdAttributionKit::Call;

bool AppImpression::isSupported() { return AdAttributionKit::shared().isSupported(); }

void AppImpression::make(std::string compactJWS,
                         std::function<void(std::expected<AppImpression, StoreKitError>)> completion) {
    // A copy, because the text is needed both as the logged detail and in the callback, which
    // moves compactJWS away.
    std::string detail = compactJWS;
    AdAttributionKit::shared().perform(
        Call::createImpression, std::move(detail),
        [compactJWS = std::move(compactJWS), completion = std::move(completion)](std::optional<StoreKitError> error) {
            // perform() sees this wrapper, never an empty completion, so the caller's own must be
            // checked here.
            if (!completion) return;
            if (error) {
                completion(std::unexpected(std::move(*error)));
            } else {
                completion(AppImpression(compactJWS));
            }
        });
}

void AppImpression::beginView(Completion completion) const {
    AdAttributionKit::shared().perform(Call::beginView, {}, std::move(completion));
}

void AppImpression::endView(Completion completion) const {
    AdAttributionKit::shared().perform(Call::endView, {}, std::move(completion));
}

void AppImpression::handleTap(Completion completion) const {
    AdAttributionKit::shared().perform(Call::handleTap, {}, std::move(completion));
}

void AppImpression::handleTap(const URL& reengagementURL, Completion completion) const {
    AdAttributionKit::shared().perform(Call::handleTapWithURL, reengagementURL.absoluteString(), std::move(completion));
}

}  // namespace qor::platform
