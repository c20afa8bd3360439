// Internal: the loopback ad service for tests, the demo and benchmarks.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qor/platform/runtime/Date.h"
#include "testing/Creatives.h"
#include "testing/EmbeddedMediaRoute.h"
#include "testing/EmbeddedSDKV2Service.h"
#include "testing/LoopbackServer.h"

namespace qor::testkit {

// The ad service on 127.0.0.1 for tests, qor-demo and benchmarks. It speaks the JSON ad route
// ("/get/gzip/ads": a gzip-compressed JSON ad request in, an ad response out, gzip-encoded or plain), the strategy
// route ("/strategy/v1", GET with query items or POST with a JSON body; the multi-placement strategy fixture
// unless set, see StrategyFixtures), the init route ("/init/v1") with a placeholder and the second-generation
// routes ("/sdk/v2/...", see EmbeddedSDKV2Service) and tracking URLs (any path under "/track/": every hit is
// written down and answered with a scripted status). Every answer can be scripted; server().received() shows
// every request as sent.
class EmbeddedAdService {
public:
    static constexpr const char* kAdPath = "/get/gzip/ads";
    static constexpr const char* kStrategyPath = "/strategy/v1";
    static constexpr const char* kInitPath = "/init/v1";
    static constexpr const char* kTrackingPathPrefix = "/track/";
    // Every path under it answers a JPEG picture (1080 x 607) whose colours follow the path.
    static constexpr const char* kPicturePrefix = "/cdn/";
    // Where the fill fixtures' tracking URLs point unless given another base.
    static constexpr const char* kExampleTrackingBase = "https://track.example.com";

    using Answer = LoopbackServer::Response;

    // Canned answers of the ad route.
    enum class Fixture {
        fill,                 // one seat with two image bids (three distinct static images each)
        videoFill,            // one seat with one video bid
        noFill,               // "nbr" 3 and no seats
        emptySeatList,        // "seatbid" [] (no fill as well)
        missingSeatbid,       // an id only: neither fill nor no fill
        singleImageFill,      // one bid with a single image: too few for multi-image display styles
        serverError,          // 500 with a short plain-text body
        badRequest,           // 400 with a JSON error body
        emptyBody,            // 200 with no body
        malformedJson,        // 200 with text that is no JSON
        wrongType,            // 200 with a bid "id" given as a number
        plainBodyGzipHeader,  // a plain JSON body labelled gzip
        notJsonGzipHeader,    // a plain non-JSON body labelled gzip
        truncatedGzip,        // a gzip body cut short, labelled gzip
    };
    enum class Encoding { plain, gzip };

    // Banner material (ad type 3); every bid carries show, click and close tracking URLs.
    enum class BannerFixture {
        appImage,      // one image and the advertised app: name, developer, version, size, privacy policy
        multiImage,    // three images
        video,         // a video with a cover image
        mraid,         // a self-contained MRAID creative that passes the creative safety check; no image
        appTallImage,  // appImage with a portrait picture, for the tall slot of a 300 x 250 banner
    };
    static constexpr std::int64_t kBannerAdType = 3;
    // The fixture's bid, priced `price`, id "banner-<fixture>".
    static std::string bannerBidJson(BannerFixture fixture, std::int64_t price,
                                     std::string_view trackingBase = kExampleTrackingBase);
    // An answer holding the fixture's bid alone.
    static Answer bannerAnswer(BannerFixture fixture, std::string_view trackingBase = kExampleTrackingBase);
    // The same with its pictures under this service's picture route, its video the media route's 8 s test clip and
    // its tracking here.
    Answer bannerAnswerHere(BannerFixture fixture) const;
    // The first four fixtures in one seat, the `rotation`-th (modulo four) priced highest and the others below it in
    // turn: successive rotations put another bid first.
    static std::string bannerFillJson(std::size_t rotation, std::string_view trackingBase = kExampleTrackingBase);
    // A strategy answer for banner placement `placementId`: refresh interval 45 s, a frequency policy with a
    // minimum refresh interval of 20 s and at most 3 refreshes per session, and the close button switched off.
    static Answer bannerStrategyAnswer(std::string_view placementId);
    // A strategy answer for native placement `placementId` whose display style is `displayStyle` (the strategy's
    // spelling: "DOUBLE_IMAGE", "THREE_IMAGE", "IMAGE_LEFT_TEXT_RIGHT", ...): SDK-rendered loads of it carry that
    // style in their decision, so the native view takes its styled layout.
    static Answer nativeStrategyAnswer(std::string_view placementId, std::string_view displayStyle = "DOUBLE_IMAGE");
    // Interstitial material (ad type 5), with show, click and close tracking URLs under "<base>/track", pictures
    // under "<base>/cdn/interstitial/" and the video at "<base>/media/interstitial/clip.mp4?clip=clip-8s.mp4".
    enum class InterstitialFixture {
        appImage,    // one image, the advertised app (name, icon, developer, version, privacy policy), an icon
        multiImage,  // three images
        video,       // a 15 s video with a poster and quartile tracking
    };
    static constexpr std::int64_t kInterstitialAdType = 5;
    // The fixture's bid, priced `price`, id "interstitial-<fixture>"; `base` is scheme and host, no trailing "/".
    static std::string interstitialBidJson(InterstitialFixture fixture, std::int64_t price,
                                           std::string_view base = "https://cdn.example.com");
    static Answer interstitialAnswer(InterstitialFixture fixture, std::string_view base = "https://cdn.example.com");
    // A strategy answer for interstitial placement `placementId`: show timeout 8 s, autoplay off, sound on.
    static Answer interstitialStrategyAnswer(std::string_view placementId);
    // Splash material (ad type 2), in two seats. Seat one: "splash-300" (price 300), "splash-noprice" (no price)
    // and "splash-bare" (price 900, neither image nor video); seat two: "b" and "a" (both 500; "a" carries typed
    // tracking events "SHOW", "sh_ow" and "video_skip" instead of URL lists) and "splash-video" (price 400, a
    // 15 s video). In bid order the first usable bid is "a".
    static constexpr std::int64_t kSplashAdType = 2;
    static std::string splashFillJson(std::string_view trackingBase = kExampleTrackingBase);
    static Answer splashAnswer(std::string_view trackingBase = kExampleTrackingBase);
    // The splash fixture with its pictures on the picture route, its video at mediaUrl("splash/clip.mp4",
    // videoSize) and its tracking under trackingBaseUrl().
    Answer splashAnswerHere(std::optional<std::size_t> videoSize = std::nullopt) const;
    // One splash bid, "splash-video" (price 400): a 15 s video at mediaUrl("splash/clip.mp4", videoSize) over a
    // cover picture "<picture route>/splash/cover.jpg", its show, click, skip and video start lists under
    // trackingBaseUrl() ("/show?ad=splash-video", ...).
    Answer splashVideoAnswerHere(std::optional<std::size_t> videoSize = std::nullopt) const;
    // The ad type of an ad request's JSON (its impression's type); nothing when unreadable.
    static std::optional<std::int64_t> adTypeOf(std::string_view requestJson);
    // The placement an ad request's JSON asks for (its impression's tag id: the tag id, else the media site id);
    // empty when unreadable.
    static std::string placementOf(std::string_view requestJson);

    // A slow placement: ad requests for it get the answer they would get anyway, but only after
    // slowPlacementDelay() of real time, as from a far-away or busy ad server. An ad loaded ahead of time for it
    // shows at once; one loaded at show time keeps the host waiting.
    static constexpr const char* kSlowPlacementId = "ms-slow-1";
    static constexpr double kSlowPlacementDefaultDelaySeconds = 1.0;
    void setSlowPlacementDelay(double seconds);
    double slowPlacementDelay() const;

    // `trackingBase` (scheme, host and path, no trailing "/") starts every tracking URL of the fill fixture.
    static Answer answer(Fixture fixture, Encoding encoding = Encoding::plain,
                         std::string_view trackingBase = kExampleTrackingBase);
    // A typical ad response body with `bidCount` image bids, their tracking URLs under `trackingBase` ("/show",
    // "/click", "/close", "/dl", "/dl-start", "/win", "/loss"), carrying the SDK's event time, touch and price
    // macros.
    static std::string fillResponseJson(std::size_t bidCount = 2, std::string_view trackingBase = kExampleTrackingBase);
    // Independent gzip (zlib, default level) and gunzip (nothing when the bytes are no complete gzip stream).
    static std::string gzip(std::string_view data, int memoryLevel = 8);
    static std::optional<std::string> gunzip(std::string_view data);
    // The answer with its body gzip-compressed and "Content-Encoding: gzip" added.
    static Answer gzipped(Answer answer);

    struct AdRequestRecord {
        std::string contentType;
        std::string contentEncoding;
        std::string accept;
        // The ad request JSON as posted, inflated; empty when the body was neither gzip nor plain.
        std::string json;
        bool bodyWasGzip = false;
        // placementOf(json).
        std::string placement;
    };

    EmbeddedAdService();
    ~EmbeddedAdService();
    EmbeddedAdService(const EmbeddedAdService&) = delete;
    EmbeddedAdService& operator=(const EmbeddedAdService&) = delete;

    bool start();
    void stop();
    int port() const { return server_.port(); }
    // "http://127.0.0.1:<port>": the ad base URL (API host) of a configuration.
    std::string baseUrl() const { return server_.baseUrl(); }

    // What the ad route answers when nothing is scripted; the fill fixture unless set.
    void setAdAnswer(Answer answer);
    // What the strategy route answers when nothing is scripted.
    void setStrategyAnswer(Answer answer);
    // Strategy requests for `mediaSiteId` (its query item or JSON body field) get `answer` from now on.
    void setStrategyAnswer(const std::string& mediaSiteId, Answer answer);
    // Ad requests for `placement` (see placementOf) get `answer` from now on, whatever their ad type; scripted
    // answers still come first.
    void setPlacementAnswer(const std::string& placement, Answer answer);
    // Requests of `adType` get `answer` from now on. Without one, banner requests get bannerFillJson with the
    // rotation advancing on each request, interstitial requests the app-image interstitial served here, other
    // types the default answer.
    void setAdAnswer(std::int64_t adType, Answer answer);
    // The answer of the request's ad type as above (advancing the banner rotation); nothing for a type answered
    // by the default. Hosts that route the ad path themselves ask this first.
    std::optional<Answer> typedAnswer(std::string_view requestJson);
    // The next ad request gets `answer`, once; several queue in order.
    void scriptNextAd(Answer answer);
    // The next request to any path gets `answer`, once.
    void scriptNext(const std::string& path, Answer answer) { server_.scriptNext(path, std::move(answer)); }

    // One request to a tracking URL, as received.
    struct TrackingHit {
        std::string method;
        std::string path;
        // The query as sent, still percent-encoded; empty without one.
        std::string query;
        // The installed clock's wall time when the hit arrived.
        platform::Date time;
        int status = 0;
        // The "price_enc" query item decrypted under priceKey(), as a winning-price peer reads it; absent
        // without the item or when it does not decrypt.
        std::optional<std::string> decryptedPrice;
    };

    // "<baseUrl>/track": a tracking base for the fixtures that points here.
    std::string trackingBaseUrl() const { return baseUrl() + "/track"; }
    // The status every tracking hit gets unless its path has one of its own; 204 unless set.
    void setTrackingStatus(int status);
    // Every hit to `path` (e.g. "/track/show") gets `status` from now on.
    void setTrackingStatus(const std::string& path, int status);
    // Hits to `path` wait, unanswered, until the path is released (or the service stops).
    void holdTracking(const std::string& path);
    void releaseTracking(const std::string& path);
    // Every tracking hit so far, in arrival order.
    std::vector<TrackingHit> trackingHits() const;

    std::vector<AdRequestRecord> adRequests() const;
    // The ad requests received so far for `placement` (see placementOf).
    std::size_t adRequestCount(std::string_view placement) const;
    std::size_t requestCount(const std::string& path) const { return server_.requestCount(path); }
    void clear();

    LoopbackServer& server() { return server_; }
    EmbeddedSDKV2Service& sdkV2() { return sdkV2_; }
    EmbeddedMediaRoute& media() { return media_; }
    // Pictures and clips come from the advertisers' creatives from now on, in place of the test patterns (the
    // demo and qor-ad-service show these; tests keep the patterns, whose pixels they know).
    void serveCreatives(Creatives creatives);

    // The answer with every example picture and tracking URL moved onto this service.
    Answer servedHere(Answer answer) const;
    // "<baseUrl>/cdn/<name>": a picture of the picture route.
    std::string pictureUrl(const std::string& name) const { return baseUrl() + kPicturePrefix + name; }
    // "<baseUrl>/media/<name>?size=<size>": a file of the media route of that size, synthetic bytes; without a
    // size, "<baseUrl>/media/<name>?clip=clip-8s.mp4": the 8 s test clip, a real video.
    std::string mediaUrl(const std::string& name, std::optional<std::size_t> size = std::nullopt) const;
    // The video fill fixture with its video at mediaUrl("v/1.mp4", size) and its tracking under trackingBaseUrl().
    Answer videoFillHere(std::optional<std::size_t> size = std::nullopt) const;
    // The same ad for a full-screen show: its advertiser's portrait clip (720 x 1280) at
    // mediaUrl("v/running-tall.mp4").
    Answer fullScreenVideoFillHere() const;
    // The interstitial fixture with its pictures, video and tracking here.
    Answer interstitialAnswerHere(InterstitialFixture fixture) const { return interstitialAnswer(fixture, baseUrl()); }

    // Rewarded video material (ad type 4): one bid "rewarded-1" whose video this service serves
    // (mediaUrl("v/rewarded.mp4", size); script it through MediaScriptRegistry), a poster from the picture route,
    // an advertised app record, and the six tracking lists under trackingBaseUrl(): "/rv-show", "/rv-click",
    // "/rv-close" (as the close and the video close list), "/rv-vstart", "/rv-vend", "/rv-vskip".
    static constexpr std::int64_t kRewardedAdType = 4;
    Answer rewardedFillHere(std::optional<std::size_t> size = std::nullopt) const;
    // A bid of the same shape without any video.
    Answer rewardedWithoutVideoHere() const;
    // A strategy answer for rewarded placement `placementId`: skip after 5 s, a 60 s show timeout, reward on
    // completion, video and reward reports on, at most 3 rewards per session.
    static Answer rewardedStrategyAnswer(std::string_view placementId);

    // Poster material (ad type 8): one bid "poster-1" (impression "imp-poster", price 300) with one portrait
    // picture under "<base>/cdn/poster/", a landing page and show, click and close tracking under "<base>/track"
    // ("/poster-show", "/poster-click", "/poster-close"); `base` is scheme and host, no trailing "/".
    static constexpr std::int64_t kPosterAdType = 8;
    static Answer posterAnswer(std::string_view base = "https://cdn.example.com");
    Answer posterAnswerHere() const { return posterAnswer(baseUrl()); }
    // Native material for a host that renders the ad itself (render mode appNative, ad type 1): one bid
    // "native-app-1" naming its advertiser, with an icon and a cover picture under "<base>/cdn/native/", a call to
    // action, a landing page and show and click tracking under "<base>/track" ("/native-show", "/native-click").
    static constexpr std::int64_t kNativeAdType = 1;
    static Answer appNativeAnswer(std::string_view base = "https://cdn.example.com");
    Answer appNativeAnswerHere() const { return appNativeAnswer(baseUrl()); }

    // A stand-in outside (API) supplier. GET "<baseUrl>/api-supplier/ad-1" and ".../ad-2" answer its two ad-data
    // maps: "api-ad-1" (price 180, two pictures) and "api-ad-2" (price 240, a 15 s video over a cover picture),
    // each with show and click URLs under trackingBaseUrl() ("/api-show?ad=<id>&price=${AUCTION_PRICE}
    // &price_enc=${AUCTION_PRICE_ENC}", "/api-click?...") whose price macros the winner's host fills.
    static constexpr const char* kApiSupplierPrefix = "/api-supplier/";
    std::string apiSupplierUrl(int index) const {
        return baseUrl() + kApiSupplierPrefix + "ad-" + std::to_string(index);
    }
    std::string apiSupplierAdJson(int index) const;
    // The key the tracking route decrypts "price_enc" under: 16 ASCII letters and digits, kTestPriceKey unless set.
    static constexpr const char* kTestPriceKey = "QorDemoPriceKey1";
    void setPriceKey(std::string key);
    std::string priceKey() const;
    // A Kuaishou-style server bidding route: a POST of the bidding body ("adImpInfos" with "posId" and
    // "cpmBidFloor") is answered with the scripted bids (ecpm, creative id) at or above the floor, each with a
    // win notice URL "<trackingBaseUrl()>/ks-win?pos=<posId>&price=WIN_PRICE"; none above it gives result 40003
    // and no bids; a body that is not such JSON gets 400.
    static constexpr const char* kKuaishouPath = "/rest/e/v4/open/univ";
    struct ScriptedKuaishouBid {
        std::int64_t ecpm = 0;
        std::int64_t creativeId = 0;
    };
    // The bids every request is answered with; {ecpm 320, creative 9001} and {ecpm 120, creative 9002} unless set.
    void setKuaishouBids(std::vector<ScriptedKuaishouBid> bids);
    std::string kuaishouUrl() const { return baseUrl() + kKuaishouPath; }

private:
    Answer handleApiSupplier(const LoopbackServer::Request& request) const;
    Answer handleKuaishou(const LoopbackServer::Request& request);
    Answer handleAd(const LoopbackServer::Request& request);
    Answer handleTracking(const LoopbackServer::Request& request);

    LoopbackServer server_;
    mutable std::mutex mutex_;
    Answer defaultAnswer_;
    Answer strategyAnswer_;
    std::map<std::int64_t, Answer> answersByAdType_;
    std::map<std::string, Answer, std::less<>> answersByPlacement_;
    std::map<std::string, Answer, std::less<>> strategyByPlacement_;
    std::size_t bannerRotation_ = 0;
    double slowPlacementDelay_ = kSlowPlacementDefaultDelaySeconds;
    std::vector<Answer> scripted_;
    std::vector<AdRequestRecord> adRequests_;
    int trackingStatus_ = 204;
    std::map<std::string, int> trackingStatusByPath_;
    std::set<std::string> heldTracking_;
    bool stopping_ = false;
    std::condition_variable trackingReleased_;
    std::vector<TrackingHit> trackingHits_;
    EmbeddedSDKV2Service sdkV2_;
    EmbeddedMediaRoute media_;
    std::optional<Creatives> creatives_;
    std::string priceKey_ = kTestPriceKey;
    std::vector<ScriptedKuaishouBid> kuaishouBids_{{320, 9001}, {120, 9002}};
};

}  // namespace qor::testkit
