// Internal: the ad request service over the first- and second-generation routes.
#pragma once

#include <cstdint>
#include <functional>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "qor/base/QORConfigurationProvider.h"
#include "qor/network/AdRequest.h"
#include "qor/network/DeviceInfoProvider.h"
#include "qor/network/DisplayStyleResolver.h"
#include "qor/network/GeoInfoProvider.h"
#include "qor/network/HTTPClient.h"
#include "qor/network/NetworkInfoProvider.h"
#include "qor/network/SDKV2AdRoute.h"
#include "qor/response/AdRequestService.h"

namespace qor {

struct QORConfiguration;

// The ad request service: checks the app and placement, takes the second-generation route when the
// configuration enables it and the gzip-compressed JSON route ("/get/gzip/ads") otherwise, posts the request
// once (never retried) with the resolved send timeout and checks and decodes the answer. Any number of loads may
// run at once. Every failure is logged once at error level, traced and recorded.
class DefaultAdRequestService final : public AdRequestService {
public:
    using ConfigProvider = QORConfigurationProvider;

    // What the routes consult beyond the transport: the second-generation protocol client, and what settles SDK
    // display styles on the JSON route. Without a display-style resolver an eligible JSON request fetches its
    // placement's strategy afresh (no cache) through a strategy service over this service's configuration
    // provider and HTTP client. Without a second-generation client the service uses the SDK's own.
    struct Collaborators {
        std::shared_ptr<SDKV2AdRoute> sdkV2;
        std::shared_ptr<DisplayStyleResolver> displayStyleResolver;
    };

    DefaultAdRequestService(ConfigProvider configProvider, std::shared_ptr<DeviceInfoProvider> deviceInfoProvider,
                            std::shared_ptr<NetworkInfoProvider> networkInfoProvider,
                            std::shared_ptr<GeoInfoProvider> geoInfoProvider, std::shared_ptr<HTTPClient> httpClient,
                            std::optional<std::uint64_t> sdkV2RuntimeGeneration, Collaborators collaborators = {});

    using AdRequestService::loadAd;
    // startLoadAd, waited for.
    Result<AdResponse> loadAd(const AdLoadRequest& request, const std::optional<QORRequestContext>& requestContext,
                              std::optional<double> timeout) override;
    // The one implementation of the steps. The strategy fetch and the ad request go out without a thread waiting
    // for them, and the steps after each run where the HTTP client's completions run: on this thread, before the
    // call returns, when the transport finds its network idle. The second-generation route's configuration
    // refresh and a display-style resolver of the caller's block, here.
    void startLoadAd(AdLoadRequest request, std::optional<QORRequestContext> requestContext,
                     std::optional<double> timeout, const std::shared_ptr<platform::TaskContext>& context,
                     LoadCompletion completion) override;

    // The send timeout: the caller's value, else the placement's (milliseconds, when above 0, at least 0.1 s),
    // else the configuration's; never below 0.1 s, and 0.1 s for a value that is not a number.
    static double resolveSendTimeout(double configuredTimeout, std::optional<std::int64_t> placementTimeoutMilliseconds,
                                     std::optional<double> callerTimeout);
    // A display style may be chosen for the request: allowed, native (1) or banner (3), not rendered by the app.
    static bool isDisplayStyleEligible(const AdLoadRequest& request);
    // The request record of one load (the working request after its display style has been settled).
    AdRequest assembleAdRequest(const AdLoadRequest& request, const QORConfiguration& config) const;
    // The same record written over `into`, every field, reusing the room its texts have.
    void assembleAdRequest(const AdLoadRequest& request, const QORConfiguration& config, AdRequest& into) const;

    const std::optional<std::uint64_t>& sdkV2RuntimeGeneration() const { return sdkV2RuntimeGeneration_; }

private:
    friend struct DefaultAdRequestServiceSteps;

    // The address of a route's ads, joined from `base`; kept with the base it was joined from.
    std::expected<std::string, NetworkError> adsURL(const std::string& base, bool sdkV2);

    ConfigProvider configProvider_;
    std::shared_ptr<DeviceInfoProvider> deviceInfoProvider_;
    std::shared_ptr<NetworkInfoProvider> networkInfoProvider_;
    std::shared_ptr<GeoInfoProvider> geoInfoProvider_;
    std::shared_ptr<HTTPClient> httpClient_;
    std::optional<std::uint64_t> sdkV2RuntimeGeneration_;
    Collaborators collaborators_;
    // A request record that one load at a time writes its request into, so that load after load copies the same
    // texts into room that is already there; a load that finds it taken (by another thread, or further up its
    // own, should a log sink start a load) uses its own.
    std::atomic<bool> scratchTaken_{false};
    AdRequest scratch_;
    // The request's JSON text, under the same hold: written and compressed in the room the last load left.
    std::string scratchText_;
    // The last joined ads address of each route and the base it came from: joining is a pure function of the
    // base, which changes only with the configuration.
    struct JoinedURL {
        std::string base;
        std::string text;
    };
    std::mutex urlLock_;
    JoinedURL jsonURL_;
    JoinedURL sdkV2URL_;
};

}  // namespace qor
