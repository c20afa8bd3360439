/*
 * Puts two attribution frameworks, SKAdNetwork and AdAttributionKit, behind one impression
 * interface that a session can drive. Each prepare overload checks the system version, wraps the
 * payload in the matching implementation and hands it to a new session. The SKAdNetwork overload
 * answers directly, while the AdAttributionKit one answers through its completion, since the
 * framework builds the impression asynchronously. Framework calls and their answers are both
 * passed through the main loop.
 */
#include "qor/display/QORPrivacyAttribution.h"

#include <optional>
#include <utility>

#include "qor/platform/app/Availability.h"
#include "qor/platform/runtime/MainLoop.h"
#include "qor/platform/storekit/AppImpression.h"
#include "qor/platform/storekit/SKAdNetwork.h"
#include "qor/platform/ui/EventAttributionView.h"
#include "qor/platform/ui/LayoutConstraint.h"
#include "qor/platform/ui/View.h"
#include "qor/platform/url/URL.h"

namespace qor::QORPrivacyAttribution {
namespace {

using platform::Availability;
using Completion = QORPlatformAttributionImpression::Completion;

// Hands the framework's answer on, on the main thread, as the session expects it.
auto onMain(Completion completion) {
    // The completion is moved out on the first answer, hence the mutable lambda, so the framework
    // must call this wrapper just once.
    return [completion = std::move(completion)](std::optional<platform::StoreKitError> error) mutable {
        platform::runOnMainAsync([completion = std::move(completion), error = std::move(error)] {
            if (!completion) return;
            // No error stays an empty optional, which means success; a framework error is wrapped
            // as the StoreKitError side of the failure variant.
            completion(error ? std::optional<QORPlatformAttributionFailure>(*error) : std::nullopt);
        });
    };
}

// Sends a failure known up front through the main loop, like a framework answer, so callers handle
// both the same way.
void failOnMain(Completion completion, QORPrivacyAttributionError error) {
    platform::runOnMainAsync([completion = std::move(completion), error] {
        if (completion) completion(QORPlatformAttributionFailure(error));
    });
}

// Drives an SKAdNetwork impression: starting and ending pass the same stored payload to the shared
// network object, and a tap is refused with or without a URL.
class SystemSKAdNetworkImpression final : public QORPlatformAttributionImpression {
public:
    explicit SystemSKAdNetworkImpression(platform::SKAdImpression impression) : impression_(std::move(impression)) {}

    QORPrivacyAttributionFramework framework() const override { return QORPrivacyAttributionFramework::skAdNetwork; }
    // SKAdNetwork sees no taps: the view is left as it is.
    std::expected<std::shared_ptr<platform::ui::View>, QORPlatformAttributionFailure> attachOverlay(
        platform::ui::View&) override {
        // A null overlay is a success value here, not a failure, so callers must test the pointer
        // as well as the expected.
        return nullptr;
    }
    void beginView(Completion completion) override {
        // The impression is copied into the task, which therefore does not need this object to be
        // alive when it runs.
        platform::runOnMainAsync([impression = impression_, completion = std::move(completion)]() mutable {
            platform::SKAdNetwork::shared().startImpression(impression, onMain(std::move(completion)));
        });
    }
    void endView(Completion completion) override {
        platform::runOnMainAsync([impression = impression_, completion = std::move(completion)]() mutable {
            platform::SKAdNetwork::shared().endImpression(impression, onMain(std::move(completion)));
        });
    }
    void handleTap(const std::optional<platform::URL>&, Completion completion) override {
        failOnMain(std::move(completion), QORPrivacyAttributionError::clickNotSupported);
    }

private:
    const platform::SKAdImpression impression_;
};

// Drives an AdAttributionKit impression. Unlike the SKAdNetwork one it needs an overlay on the ad
// view and accepts taps, with a reengagement URL only from version 18.
class SystemAdAttributionKitImpression final : public QORPlatformAttributionImpression {
public:
    explicit SystemAdAttributionKitImpression(platform::AppImpression impression)
        : impression_(std::move(impression)) {}

    QORPrivacyAttributionFramework framework() const override {
        return QORPrivacyAttributionFramework::adAttributionKit;
    }
    std::expected<std::shared_ptr<platform::ui::View>, QORPlatformAttributionFailure> attachOverlay(
        platform::ui::View& view) override {
        auto overlay = std::make_shared<platform::ui::EventAttributionView>();
        // Otherwise the autoresizing mask would add constraints of its own that conflict with the
        // four edges below.
        overlay->setTranslatesAutoresizingMaskIntoConstraints(false);
        // The overlay must be in the view's hierarchy before the constraints are activated, as
        // they need a common ancestor. Each call adds another overlay, so attach once per view.
        view.addSubview(overlay);
        platform::ui::LayoutConstraint::activate({
            overlay->topAnchor().equalTo(view.topAnchor()),
            overlay->leadingAnchor().equalTo(view.leadingAnchor()),
            overlay->trailingAnchor().equalTo(view.trailingAnchor()),
            overlay->bottomAnchor().equalTo(view.bottomAnchor()),
        });
        return overlay;
    }
    void beginView(Completion completion) override {
        platform::runOnMainAsync([impression = impression_, completion = std::move(completion)]() mutable {
            impression.beginView(onMain(std::move(completion)));
        });
    }
    void endView(Completion completion) override {
        platform::runOnMainAsync([impression = impression_, completion = std::move(completion)]() mutable {
            impression.endView(onMain(std::move(completion)));
        });
    }
    void handleTap(const std::optional<platform::URL>& reengagementURL, Completion completion) override {
        // Only a tap with a URL needs version 18. On 17.4 a tap without one goes ahead, while the
        // same tap with a URL answers frameworkUnavailable.
        if (reengagementURL && !Availability::isAtLeast(18)) {
            failOnMain(std::move(completion), QORPrivacyAttributionError::frameworkUnavailable);
            return;
        }
        platform::runOnMainAsync(
            [impression = impression_, url = reengagementURL, completion = std::move(completion)]() mutable {
                // The URL was copied into the task because the caller's reference may be gone by
                // now; its presence picks the framework overload.
                if (url) {
                    impression.handleTap(*url, onMain(std::move(completion)));
                } else {
                    impression.handleTap(onMain(std::move(completion)));
                }
            });
    }

private:
    const platform::AppImpression impression_;
};

// Copies the payload field by field into the framework's type, so the result does not depend on
// the payload's lifetime.
platform::SKAdImpression systemImpression(const QORSKAdNetworkImpression& payload) {
    platform::SKAdImpression impression;
    impression.sourceAppStoreItemIdentifier = payload.sourceAppStoreItemIdentifier();
    impression.advertisedAppStoreItemIdentifier = payload.advertisedAppStoreItemIdentifier();
    impression.adNetworkIdentifier = payload.adNetworkIdentifier();
    impression.adCampaignIdentifier = payload.campaignIdentifier();
    impression.adImpressionIdentifier = payload.impressionIdentifier();
    impression.timestamp = payload.timestampMilliseconds();
    impression.signature = payload.signature();
    impression.version = payload.version();
    // This field is set only from 16.1; on 16.0 it keeps its default. The SKAdNetwork prepare
    // below refuses version "4.0" payloads there, so only other versions arrive without it.
    if (Availability::isAtLeast(16, 1)) impression.sourceIdentifier = payload.sourceIdentifier();
    impression.adType = payload.adType();
    impression.adDescription = payload.adDescription();
    impression.adPurchaserName = payload.adPurchaserName();
    return impression;
}

}  // namespace

// From 18 the framework itself is asked; before that the version decides alone. So 17.3 gives
// false, 17.5 gives true, and 18.0 gives whatever isSupported reports.
bool isAdAttributionKitSupported() {
    if (Availability::isAtLeast(18)) return platform::AppImpression::isSupported();
    return Availability::isAtLeast(17, 4);
}

bool isSKAdNetworkViewThroughSupported() { return Availability::isAtLeast(16); }

// The token is copied out before the hop, so the impression need not outlive this call. The
// support check runs inside the task, which lets an unsupported system answer through the
// completion like any other outcome.
void prepare(const QORAdAttributionKitImpression& impression, std::function<void(Prepared)> completion) {
    platform::runOnMainAsync([token = impression.compactJWS(), completion = std::move(completion)]() mutable {
        if (!isAdAttributionKitSupported()) {
            if (completion) completion(std::unexpected(QORPrivacyAttributionError::frameworkUnavailable));
            return;
        }
        platform::AppImpression::make(
            std::move(token), [completion = std::move(completion)](
                                  std::expected<platform::AppImpression, platform::StoreKitError> made) mutable {
                // Hops to the main loop again, as the framework's callback is not assumed to
                // arrive there. The result moves along with it, and the mutable lambda lets the
                // impression be moved out below.
                platform::runOnMainAsync([completion = std::move(completion), made = std::move(made)]() mutable {
                    if (!completion) return;
                    if (!made) {
                        // The framework's own error is dropped here: callers see platformRejected
                        // whatever the cause.
                        completion(std::unexpected(QORPrivacyAttributionError::platformRejected));
                        return;
                    }
                    completion(QORPrivacyAttributionSession::make(
                        std::make_shared<SystemAdAttributionKitImpression>(std::move(*made))));
                });
            });
    });
}

Prepared prepare(const QORSKAdNetworkImpression& impression) {
    // Version 16 is the floor, and "4.0" payloads need 16.1. On 16.0 a "3.0" payload passes and a
    // "4.0" one is refused; on 15 both are refused.
    if (!Availability::isAtLeast(16) || (impression.version() == "4.0" && !Availability::isAtLeast(16, 1))) {
        return std::unexpected(QORPrivacyAttributionError::frameworkUnavailable);
    }
    // Nothing is sent to SKAdNetwork yet; that waits until beginView is called on the impression.
    return QORPrivacyAttributionSession::make(
        std::make_shared<SystemSKAdNetworkImpression>(systemImpression(impression)));
}

}  // namespace qor::QORPrivacyAttribution
