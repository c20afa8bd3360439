// Internal: the second-generation endpoints of the embedded ad service.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qor/protocol_v2/QORSDKV2PlacementSummary.h"
#include "testing/LoopbackServer.h"

namespace qor::testkit {

// The second-generation endpoints of the embedded ad service ("/sdk/v2/init", "/sdk/v2/config", "/sdk/v2/ads",
// "/sdk/v2/events/batch", "/sdk/v2/diagnostics"). Each request is decoded field by field and its signature
// checked by the service's own computation (HMAC-SHA256 built from its definition over the documented signing
// text; init keyed by the SHA-256 of the auth token, the others by the access token the service issued); a bad
// signature or an unknown token gets 401. Answers come from fixtures (Settings); a test scripts one-off answers
// (status, body, delay) with the server's scriptNext, building bodies with the answer helpers below.
class EmbeddedSDKV2Service {
public:
    static constexpr const char* kInitPath = "/sdk/v2/init";
    static constexpr const char* kConfigPath = "/sdk/v2/config";
    static constexpr const char* kAdsPath = "/sdk/v2/ads";
    static constexpr const char* kEventsPath = "/sdk/v2/events/batch";
    static constexpr const char* kDiagnosticsPath = "/sdk/v2/diagnostics";
    static constexpr const char* kContentType = "application/x-protobuf";

    enum class AdsFixture {
        fill,          // one image creative with show and click tracking
        noFill,        // error code 1210
        serviceError,  // error code 5 with the message "placement paused"
        videoPod,      // a portrait video whose inline VAST is a pod of two, each with a companion on companionBase
    };

    struct Settings {
        std::string authToken = "embedded-auth-token";
        // Issued by init; every later request must carry and be signed with it.
        std::string accessToken = "embedded-access-token";
        // Expiry of the issued session, counted from the installed clock's now.
        std::int64_t sessionLifetimeMilliseconds = 3'600'000;
        std::string eventEndpoint;
        std::string configVersion = "cfg-1";
        std::int64_t configTTLSeconds = 300;
        std::vector<QORSDKV2PlacementSummary> placements = defaultPlacements();
        AdsFixture ads = AdsFixture::fill;
        // Ad requests for these placements get their own fixture instead.
        std::map<std::string, AdsFixture> adsByPlacement;
        // Starts the fill fixture's show and click tracking URLs ("/show", "/click").
        std::string trackingBase = "https://track.example.com/v2";
        // Batch positions (0-based) whose results say "retryable, not accepted"; the rest are accepted.
        std::vector<std::size_t> retryableEventPositions;
        std::vector<std::string> diagnosticChecks = {"app:ok", "token:ok"};
        // Where the video fixture's companions, their tracking and landing pages live (the TLS media host).
        std::string companionBase = "https://media.qor.test";
        // The video fixture's video URL and words.
        std::string videoURL = "https://cdn.example.com/v2/pod.mp4";
        std::string videoTitle = "In-stream pod";
        std::string videoDescription = "Two ads and their companions";
        std::string videoAdvertiser = "Example Co";
        std::string videoAction = "Open";
        // The fill fixture's words.
        std::string title = "Second-generation ad";
        std::string description = "Served over the protobuf route";
        std::string advertiser = "Example Co";
        std::string action = "Open";
    };

    // A request as the service read it.
    struct Received {
        std::string path;
        std::string kind;  // "INIT", "CONFIG", "ADS", "EVENTS", "DIAGNOSTIC"
        // Header fields.
        std::string requestId, traceId, messageId, sdkVersion, protocolVersion, nonce, signature, accessToken;
        std::int64_t timestampMilliseconds = 0;
        std::int64_t testMode = 0;
        // App message fields.
        std::string appId, appName, appBundle, appVersion;
        std::int64_t platform = 0;
        // What the service signed itself and whether the request's signature matches it.
        std::string signingText;
        std::string expectedSignature;
        bool signatureValid = false;
        // Init only: the rebuilt payload line, the offered capabilities and the device's system version.
        std::string payloadLine;
        std::vector<std::int64_t> capabilities;
        std::string osVersion;
        // Events only: the event ids and codes in batch order.
        std::vector<std::string> eventIds;
        std::vector<std::int64_t> eventTypes;
        // Ads only: the placement asked for.
        std::string placementId;
        // Diagnostics only.
        std::string targetTraceId, summary;
        std::vector<std::string> errorCodes;
        std::string body;
    };

    // Two placements: "ms-native-1" (native, deep links allowed) and "ms-splash-1" (splash); no template,
    // render-mode or MIME restrictions.
    static std::vector<QORSDKV2PlacementSummary> defaultPlacements();

    void install(LoopbackServer& server);
    // The fixture answer to one request (what the routes serve); a test that wraps a route calls it.
    LoopbackServer::Response handle(const LoopbackServer::Request& request) const;
    // Decodes and checks one request against the current settings.
    Received decode(const LoopbackServer::Request& request) const;
    // Every request the server received on `path` (scripted answers included), decoded.
    std::vector<Received> received(const std::string& path) const;

    Settings settings() const;
    void setSettings(Settings settings);
    void update(const std::function<void(Settings&)>& change);

    // Answer bodies for scripting.
    static LoopbackServer::Response protobuf(std::string body, int status = 200);
    std::string initAnswerBody(std::int64_t errorCode = 0, std::string_view message = {}) const;
    std::string configAnswerBody(std::int64_t errorCode = 0, std::string_view message = {}, bool refused = false) const;
    std::string adsAnswerBody(AdsFixture fixture) const;
    // The video fixture's inline VAST: ads "pod-1" and "pod-2" (sequences 1 and 2), each with one 300 x 250 PNG
    // companion "<companionBase>/companion/pod-<n>.png" and its creative-view and click tracking.
    static std::string podVASTXML(const std::string& companionBase);
    // Results for `eventIds`; the listed positions retryable.
    static std::string eventsAnswerBody(const std::vector<std::string>& eventIds,
                                        const std::vector<std::size_t>& retryablePositions, std::int64_t errorCode = 0,
                                        bool retryable = false);
    std::string diagnosticsAnswerBody(std::int64_t errorCode = 0, std::string_view message = {}) const;
    static std::string encodePlacementSummary(const QORSDKV2PlacementSummary& summary);

    // HMAC-SHA256 from its definition over plain SHA-256, lower-case hex.
    static std::string hmacSha256Hex(std::string_view key, std::string_view text);

private:
    mutable std::mutex mutex_;
    Settings settings_;
    LoopbackServer* server_ = nullptr;
};

}  // namespace qor::testkit
