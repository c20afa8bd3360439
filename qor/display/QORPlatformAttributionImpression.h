// Internal: one platform attribution impression, one implementation per framework.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

#include "qor/display/QORPrivacyAttributionError.h"
#include "qor/display/QORPrivacyAttributionFramework.h"
#include "qor/platform/storekit/StoreKitError.h"

namespace qor {

namespace platform {
class URL;
namespace ui {
class View;
}
}  // namespace platform

// A failure of a platform attribution call: one of ours, or the framework's own.
using QORPlatformAttributionFailure = std::variant<QORPrivacyAttributionError, platform::StoreKitError>;

// One platform attribution impression, as an attribution session drives it; one implementation per framework.
// The asynchronous operations answer once, on the main thread, with no failure on success.
class QORPlatformAttributionImpression {
public:
    using Completion = std::function<void(std::optional<QORPlatformAttributionFailure>)>;

    virtual ~QORPlatformAttributionImpression() = default;

    virtual QORPrivacyAttributionFramework framework() const = 0;
    // Prepares the ad view for attribution and gives the overlay placed on it, if any (null: none). Main thread.
    virtual std::expected<std::shared_ptr<platform::ui::View>, QORPlatformAttributionFailure> attachOverlay(
        platform::ui::View& view) = 0;
    virtual void beginView(Completion completion) = 0;
    virtual void endView(Completion completion) = 0;
    virtual void handleTap(const std::optional<platform::URL>& reengagementURL, Completion completion) = 0;
};

}  // namespace qor
