// Internal: an AdAttributionKit app impression and its calls.
#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>

#include "qor/platform/storekit/StoreKitError.h"

namespace qor::platform {

class URL;

// An AdAttributionKit app impression made from a compact JWS, with its view-through and tap calls. Creation and
// every call answer later, on the main thread (see AdAttributionKit for the stand-in behind it).
class AppImpression {
public:
    using Completion = std::function<void(std::optional<StoreKitError>)>;

    static bool isSupported();
    static void make(std::string compactJWS,
                     std::function<void(std::expected<AppImpression, StoreKitError>)> completion);

    void beginView(Completion completion) const;
    void endView(Completion completion) const;
    void handleTap(Completion completion) const;
    void handleTap(const URL& reengagementURL, Completion completion) const;

    const std::string& compactJWS() const { return compactJWS_; }

private:
    explicit AppImpression(std::string compactJWS) : compactJWS_(std::move(compactJWS)) {}

    std::string compactJWS_;
};

}  // namespace qor::platform
