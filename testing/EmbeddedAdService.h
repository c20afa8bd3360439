#pragma once

#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "testing/EmbeddedSDKV2Service.h"
#include "testing/LoopbackServer.h"

namespace qor::testkit {

// The ad service on 127.0.0.1 for tests, qor-demo and benchmarks. It speaks the JSON ad route
// ("/get/gzip/ads": a gzip-compressed JSON ad request in, an ad response out, gzip-encoded or plain), the strategy
// route ("/strategy/v1", GET with query items or POST with a JSON body; the multi-placement strategy fixture
// unless set, see StrategyFixtures), the init route ("/init/v1") with a placeholder and the second-generation
// routes ("/sdk/v2/...", see EmbeddedSDKV2Service). Every answer can be scripted; server().received() shows every
// request as sent.
class EmbeddedAdService {
public:
    static constexpr const char* kAdPath = "/get/gzip/ads";
    static constexpr const char* kStrategyPath = "/strategy/v1";
    static constexpr const char* kInitPath = "/init/v1";

    using Answer = LoopbackServer::Response;

    // Canned answers of the ad route.
    enum class Fixture {
        fill,                   // one seat with two image bids (three distinct static images each)
        videoFill,              // one seat with one video bid
        noFill,                 // "nbr" 3 and no seats
        emptySeatList,          // "seatbid" [] (no fill as well)
        missingSeatbid,         // an id only: neither fill nor no fill
        singleImageFill,        // one bid with a single image: too few for multi-image display styles
        serverError,            // 500 with a short plain-text body
        badRequest,             // 400 with a JSON error body
        emptyBody,              // 200 with no body
        malformedJson,          // 200 with text that is no JSON
        wrongType,              // 200 with a bid "id" given as a number
        plainBodyGzipHeader,    // a plain JSON body labelled gzip
        notJsonGzipHeader,      // a plain non-JSON body labelled gzip
        truncatedGzip,          // a gzip body cut short, labelled gzip
    };
    enum class Encoding { plain, gzip };

    static Answer answer(Fixture fixture, Encoding encoding = Encoding::plain);
    // A typical ad response body with `bidCount` image bids.
    static std::string fillResponseJson(std::size_t bidCount = 2);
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
    // The next ad request gets `answer`, once; several queue in order.
    void scriptNextAd(Answer answer);
    // The next request to any path gets `answer`, once.
    void scriptNext(const std::string& path, Answer answer) { server_.scriptNext(path, std::move(answer)); }

    std::vector<AdRequestRecord> adRequests() const;
    std::size_t requestCount(const std::string& path) const { return server_.requestCount(path); }
    void clear();

    LoopbackServer& server() { return server_; }
    EmbeddedSDKV2Service& sdkV2() { return sdkV2_; }

private:
    Answer handleAd(const LoopbackServer::Request& request);

    LoopbackServer server_;
    mutable std::mutex mutex_;
    Answer defaultAnswer_;
    Answer strategyAnswer_;
    std::vector<Answer> scripted_;
    std::vector<AdRequestRecord> adRequests_;
    EmbeddedSDKV2Service sdkV2_;
};

}  // namespace qor::testkit
