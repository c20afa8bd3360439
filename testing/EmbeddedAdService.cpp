/*
 * Plays an ad service on a loopback HTTP server for tests and the demo. Static builders assemble
 * JSON answers as text; the methods ending in "Here" build or rewrite them so that their clips,
 * pictures and tracking point at this server. The constructor registers the routes, setters change
 * what the handlers answer, and handlers record ad requests and tracking hits for later queries.
 * Handlers and setters share their state under mutex_, so methods that lock it must not be called
 * while it is held. Call start() before requests are expected; stop() lets held tracking hits go
 * before the server stops.
 */
#include "testing/EmbeddedAdService.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "qor/platform/crypto/Aes.h"
#include "qor/platform/text/Base64.h"
#include "testing/ImageFixtures.h"
#include "testing/StrategyFixtures.h"
#include "testing/TestClips.h"

namespace qor::testkit {

namespace {

// One picture bid, numbered from 1, whose price rises with its number: bid 1 costs 121, bid 2
// costs 122. Macros such as __TS__ and _AUCTION_PRICE_AES_ stay in the URLs as plain text for the
// receiver of the bid to fill. The tracking base is pasted in unescaped, so it must hold no quote
// or backslash.
std::string imageBid(std::size_t index, std::string_view trackingBase) {
    const std::string n = std::to_string(index);
    const std::string t(trackingBase);
    return R"({"id":"bid-)" + n + R"(","impid":"imp-1","adid":"ad-)" + n + R"(","price":)" +
           std::to_string(120 + index) + R"(,"title":"Sample ad )" + n +
           R"(","desc":"A short description of the advertised product","advertiser":"Example Co",)"
           R"("icon":"https://cdn.example.com/icon.png","actionType":1,"actionText":"Learn more",)"
           R"("images":["https://cdn.example.com/ad/)" +
           n + R"(/1.jpg","https://cdn.example.com/ad/)" + n + R"(/2.jpg","https://cdn.example.com/ad/)" + n +
           R"(/3.jpg"],"w":1080,"h":607,)"
           R"("clickurl":"https://www.example.com/landing?ad=)" +
           n +
           R"(",)"
           R"("deeplink":"exampleapp://item/)" +
           n +
           R"(",)"
           R"("showMurls":[")" +
           t + R"(/show?ad=)" + n +
           R"(&ts=__TS__"],)"
           R"("clickMurls":[")" +
           t + R"(/click?ad=)" + n +
           R"(&x=_DOWNX_&y=_DOWNY_&t=_MTS_"],)"
           R"("closeMurls":[")" +
           t + R"(/close?ad=)" + n +
           R"("],)"
           R"("deeplinkSucc":[")" +
           t + R"(/dl?ok=1&ad=)" + n +
           R"("],)"
           R"("deeplinkFail":[")" +
           t + R"(/dl?ok=0&ad=)" + n +
           R"("],)"
           R"("tracking":[{"event":"download","urls":[")" +
           t + R"(/dl-start?ad=)" + n +
           R"("]}],)"
           R"("winUrls":[")" +
           t + R"(/win?ad=)" + n +
           R"(&p=_AUCTION_PRICE_AES_"],)"
           R"("lossUrls":[")" +
           t + R"(/loss?ad=)" + n + R"("]})";
}

// Replaces each occurrence in place. The search resumes behind the inserted text, so a replacement
// that contains the searched text is not replaced again. The searched text must not be empty,
// since an empty one matches everywhere and the loop would not end, and must not be a view into
// the text being changed.
void replaceAll(std::string& text, std::string_view from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

// videoFillHere and fullScreenVideoFillHere look for the clip's URL and the "w":1280,"h":720 pair
// by exact text, so a change to either here, even to its spacing, needs the same change there; a
// search that finds nothing fails silently.
const char* kVideoFill =
    R"({"id":"resp-video","seatbid":[{"bid":[{"id":"bid-v","impid":"imp-1","price":300,"title":"Video ad",)"
    R"("video":{"url":"https://cdn.example.com/v/1.mp4","w":1280,"h":720,"type":"video/mp4","size":"1048576","duration":15},)"
    R"("skipAfterSeconds":5,"clickurl":"https://www.example.com/v",)"
    R"("videoStartMurls":["https://track.example.com/vs"],"videoEndMurls":["https://track.example.com/ve"]}]}]})";

// The page as its file holds it, read once. It sizes itself to fill the banner's web view (the page around it is a
// standard-mode document whose body has the default margin and only its content's height) and keeps its text off
// the edges.
const std::string& bannerMraidPage() {
    // A local static is initialised once even when several threads arrive together, so server
    // handlers and tests can share the returned reference.
    static const std::string page = [] {
        const auto bytes = testClipBytes(kBannerMraidPage);
        return std::string(bytes.begin(), bytes.end());
    }();
    return page;
}

// What a banner's and an interstitial's fixture bids open with: their ids, price, texts, click URL and the show,
// click and close tracking URLs, each naming the fixture.
struct FixtureFormat {
    // The members are views, so whatever they point at must outlive the call; the callers here
    // pass literals.
    std::string_view kind;  // the id's prefix and the landing page's path
    std::string_view impid;
    std::string_view title;    // the title's first word
    std::string_view article;  // the description's first words
};

// Returns an object that is still open: it ends after the closeMurls array, with neither a comma
// nor a closing brace. The caller appends members that start with a comma and then adds "}". For
// kind "banner" and name "video" the id is "banner-video", the title "Banner video" and the
// landing page ends in "/banner?ad=video".
std::string fixtureBidOpening(const FixtureFormat& format, const std::string& name, std::int64_t price,
                              const std::string& track) {
    const std::string kind(format.kind);
    return R"({"id":")" + kind + "-" + name + R"(","impid":")" + std::string(format.impid) + R"(","price":)" +
           std::to_string(price) + R"(,"title":")" + std::string(format.title) + " " + name + R"(","desc":")" +
           std::string(format.article) + R"( from the embedded service","actionText":"Open",)" +
           R"("clickurl":"https://www.example.com/)" + kind + "?ad=" + name + R"(","showMurls":[")" + track +
           "/show?ad=" + name + R"("],"clickMurls":[")" + track + "/click?ad=" + name + R"("],"closeMurls":[")" +
           track + "/close?ad=" + name + R"("])";
}

}  // namespace

// Builds on the shared opening and adds the members that make up the fixture's material, then
// closes the object. The picture and clip URLs name an example host; bannerAnswerHere rewrites
// them to this server.
std::string EmbeddedAdService::bannerBidJson(BannerFixture fixture, std::int64_t price, std::string_view trackingBase) {
    // Indexed by the enumerator's value, so the order must match BannerFixture. A new enumerator
    // needs its name here too, or the lookup reads past the end of the array.
    const char* names[] = {"appImage", "multiImage", "video", "mraid", "appTallImage"};
    const std::string name = names[static_cast<int>(fixture)];
    const std::string t(trackingBase);
    std::string bid = fixtureBidOpening({"banner", "imp-b", "Banner", "A banner"}, name, price, t);
    switch (fixture) {
        case BannerFixture::appImage:
        case BannerFixture::appTallImage:
            // Both app fixtures share the app details below and differ in picture alone: a 640 x
            // 100 strip or a 1080 x 1920 portrait. Each text ends in a comma because the "app"
            // member follows it.
            bid += fixture == BannerFixture::appImage
                       ? R"(,"images":["https://cdn.example.com/banner/app.jpg"],"w":640,"h":100,)"
                       : R"(,"images":["https://cdn.example.com/banner/app-tall.jpg"],"w":1080,"h":1920,)";
            bid += R"("app":{"name":"Example App","developer":"Example Studio","appVersion":"3.2.1",)"
                   R"("size":52428800,"privacyPolicy":"https://www.example.com/privacy"})";
            break;
        case BannerFixture::multiImage:
            bid += R"(,"images":["https://cdn.example.com/banner/m1.jpg","https://cdn.example.com/banner/m2.jpg",)"
                   R"("https://cdn.example.com/banner/m3.jpg"],"w":640,"h":100)";
            break;
        case BannerFixture::video:
            bid += R"(,"video":{"url":"https://cdn.example.com/banner/clip.mp4","w":640,"h":360,"type":"video/mp4",)"
                   R"("duration":15,"coverUrl":"https://cdn.example.com/banner/cover.jpg"})";
            break;
        case BannerFixture::mraid:
            // The page is HTML full of characters that JSON must escape. Dumping it as a JSON
            // string adds the outer quotes and the escapes; pasted in raw, its first quote would
            // end the value. The dump throws if the page is not valid UTF-8.
            bid += R"(,"htmlMraid":)" + nlohmann::json(bannerMraidPage()).dump() + R"(,"w":320,"h":50)";
            break;
    }
    return bid + "}";
}

EmbeddedAdService::Answer EmbeddedAdService::bannerAnswer(BannerFixture fixture, std::string_view trackingBase) {
    return {.status = 200,
            .body = R"({"id":"resp-banner","seatbid":[{"bid":[)" + bannerBidJson(fixture, 200, trackingBase) + "]}]}"};
}

// Takes the bid with tracking already on this server, then moves the clip and the pictures here as
// well.
EmbeddedAdService::Answer EmbeddedAdService::bannerAnswerHere(BannerFixture fixture) const {
    std::string bid = bannerBidJson(fixture, 200, trackingBaseUrl());
    // The clip's URL begins with the same prefix as the pictures', so it has to be replaced first.
    // In the other order it would become a picture URL and the media route would not be asked for
    // it. Fixtures without the clip skip this step.
    const std::string clip = "https://cdn.example.com/banner/clip.mp4";
    if (const auto at = bid.find(clip); at != std::string::npos)
        bid.replace(at, clip.size(), mediaUrl("banner/clip.mp4"));
    const std::string remote = "https://cdn.example.com/banner/";
    const std::string local = pictureUrl("banner/");
    // Moves past the inserted address before searching again, so that replaced text is not
    // searched a second time.
    for (auto at = bid.find(remote); at != std::string::npos; at = bid.find(remote, at)) {
        bid.replace(at, remote.size(), local);
        at += local.size();
    }
    return {.status = 200, .body = R"({"id":"resp-banner","seatbid":[{"bid":[)" + bid + "]}]}"};
}

// One answer with four bids, the fixtures of values 0 to 3, so appTallImage is not among them. The
// bids keep their places; the rotation changes only their prices, and with them which one ranks
// first.
std::string EmbeddedAdService::bannerFillJson(std::size_t rotation, std::string_view trackingBase) {
    std::string bids;
    // With rotation 1, bid 0 gets rank (0 + 4 - 1) % 4 = 3 and costs 100, bid 1 gets rank 0 and
    // costs 400, bid 2 costs 300 and bid 3 costs 200. Rotation 5 gives the same prices, but the
    // response id keeps the full number.
    for (std::size_t i = 0; i < 4; ++i) {
        // The rotation's bid is priced 400, the next one 300, and so on.
        const auto rank = static_cast<std::int64_t>((i + 4 - rotation % 4) % 4);
        if (i > 0) bids += ",";
        bids += bannerBidJson(static_cast<BannerFixture>(i), 400 - 100 * rank, trackingBase);
    }
    return R"({"id":"resp-banner-)" + std::to_string(rotation) + R"(","seatbid":[{"bid":[)" + bids + "]}]}";
}

EmbeddedAdService::Answer EmbeddedAdService::bannerStrategyAnswer(std::string_view placementId) {
    // The id goes into the JSON as it stands, here and in the other strategy builders, so it must
    // hold no quote, backslash or control character.
    const std::string id(placementId);
    return {.status = 200,
            .body = R"({"code":0,"msg":"ok","data":{"version":"banner-1","ttlSeconds":600,"placements":[)"
                    R"({"mediaSiteId":")" +
                    id +
                    R"(","adType":"banner","enabled":true,)"
                    R"("displayPolicy":{"refreshIntervalSeconds":45,"closeEnabled":false},)"
                    R"("frequencyPolicy":{"minRefreshIntervalSeconds":20,"maxRefreshPerSession":3},)"
                    R"("mapping":[{"supplierId":"sdk-a","channelCode":"API","priority":1}]}]}})"};
}

// Unlike the banner's strategy it carries a displayStyle, taken unescaped from the caller, and no
// display or frequency policy.
EmbeddedAdService::Answer EmbeddedAdService::nativeStrategyAnswer(std::string_view placementId,
                                                                  std::string_view displayStyle) {
    return {.status = 200,
            .body = R"({"code":0,"msg":"ok","data":{"version":"native-1","ttlSeconds":600,"placements":[)"
                    R"({"mediaSiteId":")" +
                    std::string(placementId) +
                    R"(","adType":"native","enabled":true,)"
                    R"("displayStyle":")" +
                    std::string(displayStyle) +
                    R"(",)"
                    R"("mapping":[{"supplierId":"sdk-a","channelCode":"API","priority":1}]}]}})"};
}

// Takes the server's base address, not its tracking base, and derives the tracking and picture
// addresses from it. The material therefore points at that server from the start and needs no
// rewriting afterwards. The base must not end in a slash, because each path added to it begins
// with one.
std::string EmbeddedAdService::interstitialBidJson(InterstitialFixture fixture, std::int64_t price,
                                                   std::string_view base) {
    // Same rule as for the banners: the order follows the values of InterstitialFixture.
    const char* names[] = {"appImage", "multiImage", "video"};
    const std::string name = names[static_cast<int>(fixture)];
    const std::string b(base);
    const std::string t = b + "/track";
    const std::string pictures = b + kPicturePrefix + "interstitial/";
    std::string bid = fixtureBidOpening({"interstitial", "imp-i", "Interstitial", "An interstitial"}, name, price, t);
    switch (fixture) {
        case InterstitialFixture::appImage:
            // The bid and its app each have an icon of their own, with different file names, so a
            // test can tell which of the two was loaded.
            bid += R"(,"images":[")" + pictures + R"(app.jpg"],"w":640,"h":360,"icon":")" + pictures +
                   R"(icon.jpg","app":{"name":"Example App","desc":"The app behind the ad","icon":")" + pictures +
                   R"(app-icon.jpg","developer":"Example Studio","appVersion":"3.2.1","size":52428800,)"
                   R"("privacyPolicy":"https://www.example.com/privacy"})";
            break;
        case InterstitialFixture::multiImage:
            bid += R"(,"images":[")" + pictures + R"(m1.jpg",")" + pictures + R"(m2.jpg",")" + pictures +
                   R"(m3.jpg"],"w":640,"h":360)";
            break;
        case InterstitialFixture::video:
            // The start and end of the clip are reported through members of their own, the three
            // quartiles through the typed "tracking" list. Each has its own path, so the recorded
            // hits show which event was sent.
            bid += R"(,"video":{"url":")" + b +
                   R"(/media/interstitial/clip.mp4?clip=clip-8s.mp4","w":640,"h":360,)"
                   R"("type":"video/mp4","duration":15},"images":[")" +
                   pictures +
                   R"(poster.jpg"],"w":640,"h":360,)"
                   R"("videoStartMurls":[")" +
                   t + R"(/video-start"],"videoEndMurls":[")" + t +
                   R"(/video-end"],)"
                   R"("tracking":[{"event":"firstQuartile","urls":[")" +
                   t +
                   R"(/q1"]},)"
                   R"({"event":"midpoint","urls":[")" +
                   t + R"(/q2"]},{"event":"thirdQuartile","urls":[")" + t + R"(/q3"]}])";
            break;
    }
    return bid + "}";
}

EmbeddedAdService::Answer EmbeddedAdService::interstitialAnswer(InterstitialFixture fixture, std::string_view base) {
    return {
        .status = 200,
        .body = R"({"id":"resp-interstitial","seatbid":[{"bid":[)" + interstitialBidJson(fixture, 200, base) + "]}]}"};
}

EmbeddedAdService::Answer EmbeddedAdService::interstitialStrategyAnswer(std::string_view placementId) {
    const std::string id(placementId);
    return {.status = 200,
            .body = R"({"code":0,"msg":"ok","data":{"version":"interstitial-1","ttlSeconds":600,"placements":[)"
                    R"({"mediaSiteId":")" +
                    id +
                    R"(","adType":"interstitial","enabled":true,)"
                    R"("displayPolicy":{"showTimeoutSeconds":8,"autoPlay":false,"muted":false},)"
                    R"("mapping":[{"supplierId":"sdk-a","channelCode":"API","priority":1}]}]}})"};
}

// Reads imp.type from an ad request: {"imp":{"type":3}} gives 3. The parser is told not to throw,
// and a broken text yields a value that is no object, so it ends in none like a missing field. An
// imp that is an array, or a type such as "3" or 3.0, gives none as well.
std::optional<std::int64_t> EmbeddedAdService::adTypeOf(std::string_view requestJson) {
    const auto json = nlohmann::json::parse(requestJson, nullptr, false);
    if (!json.is_object()) return std::nullopt;
    const auto imp = json.find("imp");
    if (imp == json.end() || !imp->is_object()) return std::nullopt;
    const auto type = imp->find("type");
    if (type == imp->end() || !type->is_number_integer()) return std::nullopt;
    return type->get<std::int64_t>();
}

// Reads imp.tagid with the same tolerance as adTypeOf. Whatever is missing or of the wrong kind
// gives an empty string, so requests that cannot be read are recorded under the placement "".
std::string EmbeddedAdService::placementOf(std::string_view requestJson) {
    const auto json = nlohmann::json::parse(requestJson, nullptr, false);
    if (!json.is_object()) return {};
    const auto imp = json.find("imp");
    if (imp == json.end() || !imp->is_object()) return {};
    const auto tag = imp->find("tagid");
    if (tag == imp->end() || !tag->is_string()) return {};
    return tag->get<std::string>();
}

// Numbers the bids from 1 and puts commas only between them. A count of 0 gives a valid answer
// with one seat and an empty bid list.
std::string EmbeddedAdService::fillResponseJson(std::size_t bidCount, std::string_view trackingBase) {
    std::string bids;
    for (std::size_t i = 0; i < bidCount; ++i) {
        if (i > 0) bids += ",";
        bids += imageBid(i + 1, trackingBase);
    }
    return R"({"id":"resp-1","seatbid":[{"bid":[)" + bids + "]}]}";
}

// Compresses the whole input into one gzip stream. The length is passed as a uInt, so the input
// must fit in that type. The memory level goes straight to zlib, which accepts 1 to 9.
std::string EmbeddedAdService::gzip(std::string_view data, int memoryLevel) {
    z_stream stream{};
    // Window bits of 31 are 15, the largest window, plus 16, which asks zlib for a gzip header and
    // trailer instead of its own.
    deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 31, memoryLevel, Z_DEFAULT_STRATEGY);
    // The cast only satisfies zlib's older signature; deflate reads the input and does not write
    // to it.
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    std::string out;
    std::array<char, 16384> chunk{};
    int status = Z_OK;
    do {
        stream.next_out = reinterpret_cast<Bytef*>(chunk.data());
        stream.avail_out = static_cast<uInt>(chunk.size());
        // With Z_FINISH, deflate returns Z_OK as long as the output chunk was too small for the
        // rest, and Z_STREAM_END once the trailer is written. The loop therefore runs once per 16
        // KiB of output.
        status = deflate(&stream, Z_FINISH);
        out.append(chunk.data(), chunk.size() - stream.avail_out);
    } while (status == Z_OK);
    deflateEnd(&stream);
    return out;
}

// Returns the inflated text, or none for input that is empty, not gzip, damaged or cut short.
// Reading stops at the end of the first gzip member, and bytes behind it are ignored.
std::optional<std::string> EmbeddedAdService::gunzip(std::string_view data) {
    z_stream stream{};
    if (inflateInit2(&stream, 31) != Z_OK) return std::nullopt;
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    std::string out;
    std::array<char, 16384> chunk{};
    int status = Z_OK;
    // Goes on while the chunk came back full, as more output may be waiting, or while input is
    // left. A truncated stream uses up its input without reaching its end: the loop then stops
    // with a status other than Z_STREAM_END, and the check below turns that into none instead of
    // returning half a text.
    do {
        stream.next_out = reinterpret_cast<Bytef*>(chunk.data());
        stream.avail_out = static_cast<uInt>(chunk.size());
        status = inflate(&stream, Z_NO_FLUSH);
        out.append(chunk.data(), chunk.size() - stream.avail_out);
    } while (status == Z_OK && (stream.avail_out == 0 || stream.avail_in > 0));
    inflateEnd(&stream);
    if (status != Z_STREAM_END) return std::nullopt;
    return out;
}

// Adds the header without looking for an existing one, so an answer should pass through here only
// once.
EmbeddedAdService::Answer EmbeddedAdService::gzipped(Answer answer) {
    answer.body = gzip(answer.body);
    answer.headers.emplace_back("Content-Encoding", "gzip");
    return answer;
}

// Builds the named answer and compresses it at the end if asked. The three fixtures whose body and
// Content-Encoding are meant to disagree, or whose stream is cut, set the header themselves and
// return early, whatever encoding was asked for.
EmbeddedAdService::Answer EmbeddedAdService::answer(Fixture fixture, Encoding encoding, std::string_view trackingBase) {
    Answer a;
    a.status = 200;
    a.contentType = "application/json";
    switch (fixture) {
        case Fixture::fill: a.body = fillResponseJson(2, trackingBase); break;
        case Fixture::videoFill: a.body = kVideoFill; break;
        case Fixture::noFill: a.body = R"({"id":"resp-nofill","nbr":3})"; break;
        case Fixture::emptySeatList: a.body = R"({"id":"resp-empty","seatbid":[]})"; break;
        case Fixture::missingSeatbid: a.body = R"({"id":"resp-noseats"})"; break;
        case Fixture::singleImageFill:
            a.body =
                R"({"id":"resp-single","seatbid":[{"bid":[{"id":"bid-s","images":["https://cdn.example.com/one.jpg"]}]}]})";
            break;
        case Fixture::serverError:
            a.status = 500;
            a.contentType = "text/plain";
            a.body = "internal error";
            break;
        case Fixture::badRequest:
            a.status = 400;
            a.body = R"({"code":400,"msg":"bad request"})";
            break;
        case Fixture::emptyBody: a.body.clear(); break;
        case Fixture::malformedJson:
            a.contentType = "text/html";
            a.body = "<html>maintenance</html>";
            break;
        // The id is a number where the other fixtures have a string, in JSON that is otherwise
        // well formed.
        case Fixture::wrongType: a.body = R"({"seatbid":[{"bid":[{"id":42}]}]})"; break;
        case Fixture::plainBodyGzipHeader:
            // Blank characters precede the JSON, so a reader cannot rely on the first byte being a
            // brace. It uses the default tracking base, not the one passed in, as does the
            // truncated fixture.
            a.body = "  \n" + fillResponseJson(1);
            a.headers.emplace_back("Content-Encoding", "gzip");
            return a;
        case Fixture::notJsonGzipHeader:
            a.contentType = "text/plain";
            a.body = "not json at all";
            a.headers.emplace_back("Content-Encoding", "gzip");
            return a;
        case Fixture::truncatedGzip: {
            // The first half keeps the gzip header but loses the end of the stream, so the body
            // looks compressed and fails only while it is being inflated.
            const std::string whole = gzip(fillResponseJson());
            a.body = whole.substr(0, whole.size() / 2);
            a.headers.emplace_back("Content-Encoding", "gzip");
            return a;
        }
    }
    // An empty body stays uncompressed: gzip of nothing is still a header and a trailer, and
    // emptyBody would no longer be empty.
    return encoding == Encoding::gzip && !a.body.empty() ? gzipped(std::move(a)) : a;
}

// Only sets the default answers and registers the routes; the server runs once start() is called.
// Most handlers capture this object, so it must outlive the running server, which the destructor
// sees to.
EmbeddedAdService::EmbeddedAdService()
    : defaultAnswer_(answer(Fixture::fill)),
      strategyAnswer_(StrategyFixtures::answer(StrategyFixtures::Fixture::multiPlacement)) {
    server_.route("POST", kAdPath, [this](const LoopbackServer::Request& request) { return handleAd(request); });
    // The placement comes from the query if it is there, otherwise from the JSON body. If neither
    // names one the lookup uses an empty id, which normally finds nothing and so gives the general
    // strategy answer.
    server_.route("*", kStrategyPath, [this](const LoopbackServer::Request& request) {
        std::string placement;
        if (const auto item = request.query.find("mediaSiteId"); item != request.query.end()) {
            placement = item->second;
        } else if (const auto body = nlohmann::json::parse(request.body, nullptr, false);
                   body.is_object() && body.contains("mediaSiteId") && body["mediaSiteId"].is_string()) {
            placement = body["mediaSiteId"].get<std::string>();
        }
        std::lock_guard lock(mutex_);
        const auto own = strategyByPlacement_.find(placement);
        return own != strategyByPlacement_.end() ? own->second : strategyAnswer_;
    });
    server_.route("*", kInitPath, [](const LoopbackServer::Request&) {
        return Answer{.status = 200, .body = R"({"code":0,"msg":"ok","data":{}})"};
    });
    server_.routePrefix("*", kTrackingPathPrefix,
                        [this](const LoopbackServer::Request& request) { return handleTracking(request); });
    server_.routePrefix("GET", kPicturePrefix, [this](const LoopbackServer::Request& request) {
        {
            // The lock covers only the use of creatives_. It is released before the fallback
            // pattern is drawn and encoded, so that work does not hold up other handlers.
            std::lock_guard lock(mutex_);
            if (creatives_) {
                if (auto bytes = creatives_->picture(request.path.substr(std::string_view(kPicturePrefix).size()))) {
                    return Answer{.body = std::string(bytes->begin(), bytes->end()), .contentType = "image/jpeg"};
                }
            }
        }
        // The colours come from the path's hash: one path gives the same picture throughout a run,
        // and different paths usually give different ones, so a test can tell pictures apart by
        // their pixels.
        const auto hash = std::hash<std::string>{}(request.path);
        // Maps part of the hash to 64..223, which fits a byte and avoids very dark and very bright
        // values: a shifted hash of 1000 gives 64 + 1000 % 160 = 104.
        const auto channel = [&](int shift) { return static_cast<std::uint8_t>(64 + (hash >> shift) % 160); };
        const auto picture = ImageFixtures::quadrants(1080, 607, {channel(0), channel(8), 220, 255},
                                                      {230, channel(16), channel(24), 255},
                                                      {channel(32), 200, channel(40), 255}, {250, 250, 250, 255});
        const auto bytes = ImageFixtures::jpeg(picture);
        return Answer{.body = std::string(bytes.begin(), bytes.end()), .contentType = "image/jpeg"};
    });
    server_.routePrefix("GET", kApiSupplierPrefix,
                        [this](const LoopbackServer::Request& request) { return handleApiSupplier(request); });
    server_.route("POST", kKuaishouPath,
                  [this](const LoopbackServer::Request& request) { return handleKuaishou(request); });
    sdkV2_.install(server_);
    media_.install(server_);
}

// Index 1 gives the picture ad at 180; another index gives the video ad at 240. The ordered JSON
// type keeps the members in the order written here. The price macros stay in the tracking URLs
// unfilled, and a filled "price_enc" is what handleTracking later tries to decrypt.
std::string EmbeddedAdService::apiSupplierAdJson(int index) const {
    const std::string id = "api-ad-" + std::to_string(index);
    const std::string macros = "&price=${AUCTION_PRICE}&price_enc=${AUCTION_PRICE_ENC}";
    nlohmann::ordered_json ad = {
        {"id", id},
        {"impid", "api-imp-" + std::to_string(index)},
        {"advertiser", index == 1 ? "Outside Co" : "Outside Video Co"},
        {"title", index == 1 ? "Outside picture ad" : "Outside video ad"},
        {"desc", "Delivered by an outside supplier"},
        {"price", index == 1 ? 180 : 240},
        {"clickurl", "https://www.example.com/outside?ad=" + id},
        {"showMurls", {trackingBaseUrl() + "/api-show?ad=" + id + macros}},
        {"clickMurls", {trackingBaseUrl() + "/api-click?ad=" + id + macros}},
    };
    // The picture ad states its size on the bid itself; the video ad states it inside the video
    // object and brings a single picture along.
    if (index == 1) {
        ad["images"] = {pictureUrl("api/1a.jpg"), pictureUrl("api/1b.jpg")};
        ad["w"] = 1080;
        ad["h"] = 607;
    } else {
        ad["images"] = {pictureUrl("api/2-cover.jpg")};
        ad["video"] = {{"url", mediaUrl("api/2.mp4")}, {"w", 1280}, {"h", 720}, {"duration", 15}, {"type", "mp4"}};
    }
    return ad.dump();
}

EmbeddedAdService::Answer EmbeddedAdService::handleApiSupplier(const LoopbackServer::Request& request) const {
    const std::string name = request.path.substr(std::string_view(kApiSupplierPrefix).size());
    // Creatives::words needs no instance, so creatives_ serves here only as the switch that tells
    // whether the placeholder words are replaced.
    const auto words = [this](std::string json) {
        std::lock_guard lock(mutex_);
        return creatives_ ? Creatives::words(std::move(json)) : json;
    };
    if (name == "ad-1") return Answer{.body = words(apiSupplierAdJson(1))};
    if (name == "ad-2") return Answer{.body = words(apiSupplierAdJson(2))};
    return Answer{.status = 404, .body = R"({"error":"no such ad"})"};
}

void EmbeddedAdService::setPriceKey(std::string key) {
    std::lock_guard lock(mutex_);
    priceKey_ = std::move(key);
}

std::string EmbeddedAdService::priceKey() const {
    std::lock_guard lock(mutex_);
    return priceKey_;
}

// Replaces the whole list. A request copies it when it is handled, so a later change does not
// affect an answer already being built.
void EmbeddedAdService::setKuaishouBids(std::vector<ScriptedKuaishouBid> bids) {
    std::lock_guard lock(mutex_);
    kuaishouBids_ = std::move(bids);
}

// Answers from the scripted bids, looking only at the first entry of adImpInfos. A request that
// lacks the needed fields gets status 400 with a result code and a reason in the body.
EmbeddedAdService::Answer EmbeddedAdService::handleKuaishou(const LoopbackServer::Request& request) {
    const auto bad = [](const char* why) {
        return Answer{.status = 400, .body = nlohmann::json{{"result", 40001}, {"errorMsg", why}}.dump()};
    };
    const nlohmann::json body = nlohmann::json::parse(request.body, nullptr, false);
    // These checks must come before the indexing: the body is const, and reading a missing key of
    // a const JSON object with [] is undefined behaviour, not an error that could be caught.
    if (!body.is_object() || !body.contains("adImpInfos") || !body["adImpInfos"].is_array() ||
        body["adImpInfos"].empty() || !body["adImpInfos"][0].is_object()) {
        return bad("no adImpInfos");
    }
    const nlohmann::json& imp = body["adImpInfos"][0];
    if (!imp.contains("posId") || !imp["posId"].is_number_integer()) return bad("no posId");
    const std::int64_t posId = imp["posId"].get<std::int64_t>();
    // A missing floor, or one that is not an integer, counts as 0.
    const std::int64_t floor = imp.contains("cpmBidFloor") && imp["cpmBidFloor"].is_number_integer()
                                   ? imp["cpmBidFloor"].get<std::int64_t>()
                                   : 0;
    // Works on a copy so that the answer is built without holding the mutex.
    std::vector<ScriptedKuaishouBid> bids;
    {
        std::lock_guard lock(mutex_);
        bids = kuaishouBids_;
    }
    nlohmann::ordered_json adBids = nlohmann::ordered_json::array();
    for (const ScriptedKuaishouBid& bid : bids) {
        // The floor itself is still accepted: with a floor of 300, a bid of 299 is dropped and one
        // of 300 stays.
        if (bid.ecpm < floor) continue;
        adBids.push_back(
            {{"creativeId", bid.creativeId},
             {"ecpm", bid.ecpm},
             {"bidEcpm", bid.ecpm},
             {"materialId", "ks-material-" + std::to_string(bid.creativeId)},
             {"winNoticeUrl", trackingBaseUrl() + "/ks-win?pos=" + std::to_string(posId) + "&price=WIN_PRICE"}});
    }
    // When no bid is left, the answer still has its usual form, with an empty adBids list and
    // another result code, so the client has to read "result" to notice. The llsid follows from
    // the position: posId 5 gives 7005.
    nlohmann::ordered_json answer = {{"llsid", 7000 + posId},
                                     {"result", adBids.empty() ? 40003 : 1},
                                     {"errorMsg", adBids.empty() ? "no bid above the floor" : ""},
                                     {"hasMore", false},
                                     {"adBids", adBids}};
    return Answer{.body = answer.dump()};
}

// Without a size the URL asks for the default clip; with one it asks for a body by size, as in
// "v/1.mp4?size=5000". Only the presence of the size is tested, so a size of 0 is passed on as
// "?size=0".
std::string EmbeddedAdService::mediaUrl(const std::string& name, std::optional<std::size_t> size) const {
    if (!size) return baseUrl() + EmbeddedMediaRoute::kPrefix + name + "?clip=" + EmbeddedMediaRoute::kDefaultClip;
    return baseUrl() + EmbeddedMediaRoute::kPrefix + name + "?size=" + std::to_string(*size);
}

EmbeddedAdService::Answer EmbeddedAdService::videoFillHere(std::optional<std::size_t> size) const {
    Answer a = answer(Fixture::videoFill);
    const auto replace = [&a](std::string_view from, const std::string& to) { replaceAll(a.body, from, to); };
    replace("https://cdn.example.com/v/1.mp4", mediaUrl("v/1.mp4", size));
    replace(kExampleTrackingBase, trackingBaseUrl());
    return a;
}

// Builds on videoFillHere and turns its landscape clip into a portrait one.
EmbeddedAdService::Answer EmbeddedAdService::fullScreenVideoFillHere() const {
    Answer a = videoFillHere();
    // A landscape clip on a portrait screen would be cropped to its middle third.
    const auto replace = [&a](std::string_view from, const std::string& to) { replaceAll(a.body, from, to); };
    // The example URL is already gone at this point, so the text to find is the one mediaUrl
    // produced in videoFillHere. Both calls must build it alike, or the landscape clip stays.
    replace(mediaUrl("v/1.mp4"), mediaUrl("v/running-tall.mp4"));
    // The stated size has to turn with the clip, otherwise the bid would announce landscape and
    // deliver portrait.
    replace(R"("w":1280,"h":720)", R"("w":720,"h":1280)");
    return a;
}

namespace {

// The video argument is either empty or a complete "video" member with its trailing comma, because
// "app" follows it directly. Both close lists name the same path, so a hit on /rv-close does not
// tell which list it came from.
std::string rewardedBidJson(const std::string& videoJson, const std::string& posterUrl, const std::string& t) {
    return R"({"id":"resp-rewarded","seatbid":[{"bid":[{"id":"rewarded-1","impid":"imp-rv","adid":"ad-rv-1",)"
           R"("price":500,"title":"城堡传奇","desc":"建造你的王国","actionText":"开始游戏",)"
           R"("clickurl":"https://www.example.com/rewarded","images":[")" +
           posterUrl + R"("],)" + videoJson +
           R"("app":{"name":"城堡传奇","developer":"城堡传奇工作室","appVersion":"3.1.0","size":1572864,)"
           R"("permission":"storage","privacyPolicy":"https://www.example.com/privacy"},)"
           R"("showMurls":[")" +
           t + R"(/rv-show"],"clickMurls":[")" + t +
           R"(/rv-click"],)"
           R"("closeMurls":[")" +
           t + R"(/rv-close"],"videoCloseMurls":[")" + t + R"(/rv-close"],"videoStartMurls":[")" + t +
           R"(/rv-vstart"],)"
           R"("videoEndMurls":[")" +
           t + R"(/rv-vend"],"videoSkipMurls":[")" + t + R"(/rv-vskip"]}]}]})";
}

}  // namespace

EmbeddedAdService::Answer EmbeddedAdService::rewardedFillHere(std::optional<std::size_t> size) const {
    const std::string video = R"("video":{"url":")" + mediaUrl("v/rewarded.mp4", size) +
                              R"(","w":720,"h":1280,"type":"video/mp4","duration":30},)";
    return {.status = 200, .body = rewardedBidJson(video, pictureUrl("rewarded-poster.jpg"), trackingBaseUrl())};
}

// Same bid with the video member left out: the poster and the video tracking lists remain, so it
// looks like a rewarded ad that has no clip to play.
EmbeddedAdService::Answer EmbeddedAdService::rewardedWithoutVideoHere() const {
    return {.status = 200, .body = rewardedBidJson("", pictureUrl("rewarded-poster.jpg"), trackingBaseUrl())};
}

// Like interstitialBidJson, takes the server's base address and derives tracking and pictures from
// it, so the answer can be served without rewriting.
EmbeddedAdService::Answer EmbeddedAdService::posterAnswer(std::string_view base) {
    const std::string b(base);
    const std::string t = b + "/track";
    return {
        .status = 200,
        .body = R"({"id":"resp-poster","seatbid":[{"bid":[{"id":"poster-1","impid":"imp-poster","adid":"ad-poster",)"
                R"("price":300,"title":"夏日特卖","desc":"本周全场五折",)"
                R"("clickurl":"https://www.example.com/poster","images":[")" +
                b + kPicturePrefix +
                R"(poster/main.jpg"],"w":720,"h":1280,)"
                R"("showMurls":[")" +
                t + R"(/poster-show"],"clickMurls":[")" + t +
                R"(/poster-click"],)"
                R"("closeMurls":[")" +
                t + R"(/poster-close"]}]}]})"};
}

EmbeddedAdService::Answer EmbeddedAdService::appNativeAnswer(std::string_view base) {
    const std::string b(base);
    const std::string t = b + "/track";
    const std::string pictures = b + kPicturePrefix + "native/";
    return {.status = 200,
            .body = R"({"id":"resp-native-app","seatbid":[{"bid":[{"id":"native-app-1","impid":"imp-native",)"
                    R"("adid":"ad-native-app","price":250,"title":"晨光咖啡",)"
                    R"("desc":"醒来之前，鲜煮咖啡已送到家","advertiser":"晨光咖啡有限公司",)"
                    R"("icon":")" +
                    pictures + R"(icon.jpg","images":[")" + pictures +
                    R"(cover.jpg"],"w":1080,"h":607,)"
                    R"("actionText":"立即下单","clickurl":"https://www.example.com/native-app",)"
                    R"("showMurls":[")" +
                    t + R"(/native-show"],"clickMurls":[")" + t + R"(/native-click"]}]}]})"};
}

EmbeddedAdService::Answer EmbeddedAdService::rewardedStrategyAnswer(std::string_view placementId) {
    const std::string id(placementId);
    return {.status = 200,
            .body = R"({"code":0,"msg":"ok","data":{"version":"rewarded-1","ttlSeconds":600,"placements":[)"
                    R"({"mediaSiteId":")" +
                    id +
                    R"(","adType":"rewardVideo","enabled":true,)"
                    R"("displayPolicy":{"skipEnabled":true,"skipAfterSeconds":5,"showTimeoutSeconds":60,)"
                    R"("rewardOnVideoComplete":true},)"
                    R"("reportPolicy":{"enableVideoEvents":true,"enableReward":true},)"
                    R"("frequencyPolicy":{"maxRewardPerSession":3},)"
                    R"("mapping":[{"supplierId":"sdk-a","channelCode":"API","priority":1}]}]}})"};
}

// Stops the server before the members are destroyed, since handlers still running use the mutex,
// the condition variable and the recorded lists.
EmbeddedAdService::~EmbeddedAdService() { stop(); }

void EmbeddedAdService::serveCreatives(Creatives creatives) {
    // The media route is given the creatives before the move below, which leaves the parameter
    // without its contents.
    media_.serveCreatives(creatives);
    std::lock_guard lock(mutex_);
    creatives_ = std::move(creatives);
}

bool EmbeddedAdService::start() {
    {
        std::lock_guard lock(mutex_);
        // Cleared so that a service started again after stop() can hold tracking hits; with the
        // flag still set, handleTracking would not wait at all.
        stopping_ = false;
    }
    return server_.start();
}

void EmbeddedAdService::stop() {
    {
        // Held tracking hits are answered, so the server's workers can finish.
        std::lock_guard lock(mutex_);
        // Set under the mutex, so a handler that has just tested the flag and is about to sleep
        // cannot miss the notification.
        stopping_ = true;
    }
    trackingReleased_.notify_all();
    server_.stop();
}

// Sets the answer of last resort, used when no scripted, placement or ad type answer applies.
void EmbeddedAdService::setAdAnswer(Answer answer) {
    std::lock_guard lock(mutex_);
    defaultAnswer_ = std::move(answer);
}

void EmbeddedAdService::setStrategyAnswer(Answer answer) {
    std::lock_guard lock(mutex_);
    strategyAnswer_ = std::move(answer);
}

void EmbeddedAdService::setStrategyAnswer(const std::string& mediaSiteId, Answer answer) {
    std::lock_guard lock(mutex_);
    strategyByPlacement_[mediaSiteId] = std::move(answer);
}

void EmbeddedAdService::setPlacementAnswer(const std::string& placement, Answer answer) {
    std::lock_guard lock(mutex_);
    answersByPlacement_[placement] = std::move(answer);
}

// Turns an answer made for the example hosts into one this server can deliver. Each address on the
// picture host becomes a picture URL, clips included, so answers with a video should go through
// videoFillHere or a similar method instead. It works on plain text; a gzip body would pass
// through unchanged.
EmbeddedAdService::Answer EmbeddedAdService::servedHere(Answer answer) const {
    const auto replace = [&answer](std::string_view from, const std::string& to) { replaceAll(answer.body, from, to); };
    replace("https://cdn.example.com/", pictureUrl(""));
    replace(kExampleTrackingBase, trackingBaseUrl());
    return answer;
}

// Scripted answers are used up in the order they were added, one per ad request, whatever
// placement or ad type it asks for.
void EmbeddedAdService::scriptNextAd(Answer answer) {
    std::lock_guard lock(mutex_);
    scripted_.push_back(std::move(answer));
}

void EmbeddedAdService::setTrackingStatus(int status) {
    std::lock_guard lock(mutex_);
    trackingStatus_ = status;
}

// A status set for one path wins over the general one. The path is compared exactly and without
// the query.
void EmbeddedAdService::setTrackingStatus(const std::string& path, int status) {
    std::lock_guard lock(mutex_);
    trackingStatusByPath_[path] = status;
}

// A hit on this path is recorded at once, but its response waits until releaseTracking or stop().
// Each held hit keeps a server worker busy meanwhile.
void EmbeddedAdService::holdTracking(const std::string& path) {
    std::lock_guard lock(mutex_);
    heldTracking_.insert(path);
}

void EmbeddedAdService::releaseTracking(const std::string& path) {
    {
        std::lock_guard lock(mutex_);
        heldTracking_.erase(path);
    }
    // Wakes all waiting handlers, since they share one condition variable; those whose path is
    // still held go back to waiting.
    trackingReleased_.notify_all();
}

std::vector<EmbeddedAdService::TrackingHit> EmbeddedAdService::trackingHits() const {
    std::lock_guard lock(mutex_);
    return trackingHits_;
}

namespace {

// What the winning-price peer does: URL-safe Base64 without "=" back to bytes, then AES-128-ECB with PKCS#7.
std::optional<std::string> decryptPrice(const std::string& key, std::string text) {
    // Restores the standard alphabet, then the padding the sender left out: 16 encrypted bytes
    // arrive as 22 characters and get two "=" to reach 24.
    std::ranges::replace(text, '-', '+');
    std::ranges::replace(text, '_', '/');
    while (text.size() % 4 != 0) text += '=';
    const auto bytes = platform::base64Decode(text);
    if (!bytes) return std::nullopt;
    // The key's characters are used directly as the key bytes, with no hex or Base64 decoding in
    // between.
    const std::span<const std::uint8_t> keyBytes(reinterpret_cast<const std::uint8_t*>(key.data()), key.size());
    const auto plain = platform::Aes::decryptECB(keyBytes, *bytes);
    if (!plain) return std::nullopt;
    return std::string(plain->begin(), plain->end());
}

}  // namespace

// Records the hit, decrypts a price if the URL carries one, and answers with the configured
// status, after a wait if the path is held.
EmbeddedAdService::Answer EmbeddedAdService::handleTracking(const LoopbackServer::Request& request) {
    TrackingHit hit;
    hit.method = request.method;
    hit.path = request.path;
    if (const auto mark = request.target.find('?'); mark != std::string::npos)
        hit.query = request.target.substr(mark + 1);
    hit.time = platform::Date::now();
    const auto encrypted = request.query.find("price_enc");
    // priceKey() locks the mutex itself, so it has to be called before the lock below; the other
    // way round the thread would wait for itself.
    const std::string key = priceKey();

    std::unique_lock lock(mutex_);
    const auto own = trackingStatusByPath_.find(hit.path);
    hit.status = own != trackingStatusByPath_.end() ? own->second : trackingStatus_;
    // A price that cannot be decoded or decrypted leaves this field empty, and the hit is still
    // recorded.
    if (encrypted != request.query.end()) hit.decryptedPrice = decryptPrice(key, encrypted->second);
    const int status = hit.status;
    // Stored before the wait, so a test can see the hit while its response is still held. The
    // status is settled by now too: changing it during the hold does not affect this response.
    trackingHits_.push_back(std::move(hit));
    // The wait gives up the mutex while sleeping, so other requests go on. The condition uses the
    // request's path because the hit has been moved away.
    trackingReleased_.wait(lock, [&] { return stopping_ || !heldTracking_.contains(request.path); });
    return Answer{.status = status, .body = "", .contentType = "text/plain"};
}

std::vector<EmbeddedAdService::AdRequestRecord> EmbeddedAdService::adRequests() const {
    std::lock_guard lock(mutex_);
    return adRequests_;
}

std::size_t EmbeddedAdService::adRequestCount(std::string_view placement) const {
    std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(std::count_if(adRequests_.begin(), adRequests_.end(),
                                                  [&](const AdRequestRecord& r) { return r.placement == placement; }));
}

void EmbeddedAdService::setSlowPlacementDelay(double seconds) {
    std::lock_guard lock(mutex_);
    slowPlacementDelay_ = seconds;
}

double EmbeddedAdService::slowPlacementDelay() const {
    std::lock_guard lock(mutex_);
    return slowPlacementDelay_;
}

// Forgets the recorded requests and hits and the unused scripted answers. Configured answers,
// statuses, held paths, scripted supplier bids and the banner rotation stay as they are.
void EmbeddedAdService::clear() {
    server_.clearReceived();
    std::lock_guard lock(mutex_);
    adRequests_.clear();
    scripted_.clear();
    trackingHits_.clear();
}

// Records the request, then takes the first answer that applies: the next scripted one, the one
// set for the placement, the one for the ad type, and last the default. The delay and the
// advertisers' words are applied to whichever was chosen.
EmbeddedAdService::Answer EmbeddedAdService::handleAd(const LoopbackServer::Request& request) {
    AdRequestRecord record;
    record.contentType = request.header("content-type");
    record.contentEncoding = request.header("content-encoding");
    record.accept = request.header("accept");
    // The HTTP server may already have inflated a gzip-encoded body; take it either way.
    const std::string& body = request.body;
    // 1f 8b are the first two bytes of a gzip stream, so the body itself shows whether it is still
    // compressed.
    if (body.size() >= 2 && static_cast<unsigned char>(body[0]) == 0x1f &&
        static_cast<unsigned char>(body[1]) == 0x8b) {
        record.bodyWasGzip = true;
        // A damaged gzip body gives an empty text: the request is still recorded, under an empty
        // placement, and gets an answer.
        record.json = gunzip(body).value_or("");
    } else {
        // If the body was inflated on the way, only the header still tells that it was sent
        // compressed.
        record.bodyWasGzip = record.contentEncoding == "gzip";
        record.json = body;
    }

    // Copies of the text and the placement are kept because the record is moved into the list
    // before the answer is chosen.
    const std::string json = record.json;
    record.placement = placementOf(json);
    const std::string placement = record.placement;
    const bool slow = placement == kSlowPlacementId;
    std::optional<Answer> answer;
    {
        // Recording the request and taking a scripted answer happen under one lock, so two
        // requests at the same time cannot get the same scripted answer. The block ends before
        // typedAnswer, which locks the mutex itself.
        std::lock_guard lock(mutex_);
        adRequests_.push_back(std::move(record));
        if (!scripted_.empty()) {
            answer = std::move(scripted_.front());
            scripted_.erase(scripted_.begin());
        } else if (const auto own = answersByPlacement_.find(placement); own != answersByPlacement_.end()) {
            answer = own->second;
        }
    }
    if (!answer) answer = typedAnswer(json);
    if (!answer) {
        std::lock_guard lock(mutex_);
        answer = defaultAnswer_;
    }
    std::lock_guard lock(mutex_);
    // The slow placement gets at least its delay, and a longer one of the answer's own stands:
    // with a setting of 5 seconds, 2 becomes 5 and 8 stays 8.
    if (slow) answer->delaySeconds = std::max(answer->delaySeconds, slowPlacementDelay_);
    // Plain JSON is reworded directly. Other bodies are tried as gzip and compressed again
    // afterwards, so their Content-Encoding header still holds. What is neither, such as an HTML
    // page, a cut gzip stream or JSON behind blank characters, is sent unchanged.
    if (creatives_ && answer->body.starts_with('{')) {
        answer->body = Creatives::words(std::move(answer->body));
    } else if (creatives_) {
        if (auto plain = gunzip(answer->body)) answer->body = gzip(Creatives::words(std::move(*plain)));
    }
    return std::move(*answer);
}

void EmbeddedAdService::setAdAnswer(std::int64_t adType, Answer answer) {
    std::lock_guard lock(mutex_);
    answersByAdType_[adType] = std::move(answer);
}

// An answer set for the ad type comes first, then the built-in interstitial and banner answers.
// None means that the request has no readable type or one without an answer, and handleAd falls
// back to the default.
std::optional<EmbeddedAdService::Answer> EmbeddedAdService::typedAnswer(std::string_view requestJson) {
    const auto adType = adTypeOf(requestJson);
    if (!adType) return std::nullopt;
    std::lock_guard lock(mutex_);
    if (auto found = answersByAdType_.find(*adType); found != answersByAdType_.end()) return found->second;
    if (*adType == kInterstitialAdType) return interstitialAnswer(InterstitialFixture::appImage, baseUrl());
    if (*adType != kBannerAdType) return std::nullopt;
    // Each banner request served from here moves the rotation on, under the lock: the first answer
    // prices its bids 400, 300, 200, 100 and the second 100, 400, 300, 200. Requests answered by a
    // configured answer do not advance it.
    return Answer{.status = 200, .body = bannerFillJson(bannerRotation_++, trackingBaseUrl())};
}

// Two seats that exercise the choice of a bid. The first holds one at 300, one without a price,
// and the dearest at 900, which has neither picture nor video. The second holds two pictures at
// 500, "b" before "a", and a video at 400. So the highest price has nothing to show, and the best
// of the rest is a tie.
std::string EmbeddedAdService::splashFillJson(std::string_view trackingBase) {
    const std::string t(trackingBase);
    // The price is passed as a whole member with its trailing comma, or empty for a bid that
    // states none.
    const auto imageBid = [&t](const std::string& id, const std::string& price) {
        return R"({"id":")" + id + R"(","impid":"imp-s",)" + price + R"("title":"Splash )" + id +
               R"(","desc":"A splash ad from the embedded service","actionText":"Open",)"
               R"("images":["https://cdn.example.com/splash/)" +
               id +
               R"(.jpg"],"w":1080,"h":1920,)"
               R"("clickurl":"https://www.example.com/splash?ad=)" +
               id +
               R"(",)"
               R"("showMurls":[")" +
               t + "/show?ad=" + id +
               R"("],)"
               R"("clickMurls":[")" +
               t + "/click?ad=" + id +
               R"("],)"
               R"("videoSkipMurls":[")" +
               t + "/skip?ad=" + id + R"("]})";
    };
    // Reports through the typed list alone, with event names in mixed spellings: "SHOW", "sh_ow"
    // and "video_skip". The n=1 and n=2 in the two show URLs tell which entry was sent. The button
    // text has blanks around it.
    const std::string typed = R"({"id":"a","impid":"imp-s","price":500,"title":"Splash a","actionText":"  立即安装 ",)"
                              R"("images":["https://cdn.example.com/splash/a.jpg"],"w":1080,"h":1920,)"
                              R"("clickurl":"https://www.example.com/splash?ad=a","tracking":[)"
                              R"({"event":"SHOW","urls":[")" +
                              t +
                              R"(/show?ad=a&n=1"]},)"
                              R"({"event":"sh_ow","urls":[")" +
                              t +
                              R"(/show?ad=a&n=2"]},)"
                              R"({"event":"video_skip","urls":[")" +
                              t + R"(/skip?ad=a"]}]})";
    const std::string video =
        R"({"id":"splash-video","impid":"imp-s","price":400,"title":"Splash video",)"
        R"("video":{"url":"https://cdn.example.com/splash/clip.mp4","w":1080,"h":1920,"type":"video/mp4",)"
        R"("duration":15},"clickurl":"https://www.example.com/splash?ad=video"})";
    const std::string bare = R"({"id":"splash-bare","impid":"imp-s","price":900,"title":"Nothing to show"})";
    return R"({"id":"resp-splash","seatbid":[{"bid":[)" + imageBid("splash-300", R"("price":300,)") + "," +
           imageBid("splash-noprice", "") + "," + bare + R"(]},{"bid":[)" + imageBid("b", R"("price":500,)") + "," +
           typed + "," + video + "]}]}";
}

EmbeddedAdService::Answer EmbeddedAdService::splashAnswer(std::string_view trackingBase) {
    return {.status = 200, .body = splashFillJson(trackingBase)};
}

EmbeddedAdService::Answer EmbeddedAdService::splashAnswerHere(std::optional<std::size_t> videoSize) const {
    Answer a = splashAnswer(trackingBaseUrl());
    const auto replace = [&a](std::string_view from, const std::string& to) { replaceAll(a.body, from, to); };
    // The clip goes first, because the next replacement matches the start of its URL too and would
    // turn it into a picture address.
    replace("https://cdn.example.com/splash/clip.mp4", mediaUrl("splash/clip.mp4", videoSize));
    replace("https://cdn.example.com/splash/", pictureUrl("splash/"));
    return a;
}

// An answer with a single bid, so the video has no competitor. Unlike the video bid in
// splashFillJson it also has a cover picture, a button text and tracking for show, click, skip and
// start, and its addresses are on this server from the outset.
EmbeddedAdService::Answer EmbeddedAdService::splashVideoAnswerHere(std::optional<std::size_t> videoSize) const {
    const std::string t = trackingBaseUrl();
    const std::string bid =
        R"({"id":"splash-video","impid":"imp-s","price":400,"title":"Splash video","actionText":"观看视频",)"
        R"("video":{"url":")" +
        mediaUrl("splash/clip.mp4", videoSize) +
        R"(","w":1080,"h":1920,)"
        R"("type":"video/mp4","duration":15},"images":[")" +
        pictureUrl("splash/cover.jpg") +
        R"("],)"
        R"("w":1080,"h":1920,"clickurl":"https://www.example.com/splash?ad=video",)"
        R"("showMurls":[")" +
        t + R"(/show?ad=splash-video"],"clickMurls":[")" + t +
        R"(/click?ad=splash-video"],)"
        R"("videoSkipMurls":[")" +
        t +
        R"(/skip?ad=splash-video"],)"
        R"("videoStartMurls":[")" +
        t + R"(/video-start?ad=splash-video"]})";
    return {.status = 200, .body = R"({"id":"resp-splash-video","seatbid":[{"bid":[)" + bid + "]}]}"};
}

}  // namespace qor::testkit
