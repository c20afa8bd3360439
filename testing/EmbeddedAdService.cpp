#include "testing/EmbeddedAdService.h"

#include <zlib.h>

#include <array>

#include "testing/StrategyFixtures.h"

namespace qor::testkit {

namespace {

std::string imageBid(std::size_t index) {
    const std::string n = std::to_string(index);
    return R"({"id":"bid-)" + n + R"(","impid":"imp-1","adid":"ad-)" + n + R"(","price":)" + std::to_string(120 + index) +
           R"(,"title":"Sample ad )" + n + R"(","desc":"A short description of the advertised product","advertiser":"Example Co",)"
           R"("icon":"https://cdn.example.com/icon.png","actionType":1,"actionText":"Learn more",)"
           R"("images":["https://cdn.example.com/ad/)" + n + R"(/1.jpg","https://cdn.example.com/ad/)" + n +
           R"(/2.jpg","https://cdn.example.com/ad/)" + n + R"(/3.jpg"],"w":1080,"h":607,)"
           R"("clickurl":"https://www.example.com/landing?ad=)" + n + R"(",)"
           R"("deeplink":"exampleapp://item/)" + n + R"(",)"
           R"("showMurls":["https://track.example.com/show?ad=)" + n + R"(&price=__PRICE__"],)"
           R"("clickMurls":["https://track.example.com/click?ad=)" + n + R"(&x=__DOWN_X__&y=__DOWN_Y__"],)"
           R"("closeMurls":["https://track.example.com/close?ad=)" + n + R"("],)"
           R"("deeplinkSucc":["https://track.example.com/dl?ok=1&ad=)" + n + R"("],)"
           R"("deeplinkFail":["https://track.example.com/dl?ok=0&ad=)" + n + R"("],)"
           R"("tracking":[{"event":"download","urls":["https://track.example.com/dl-start?ad=)" + n + R"("]}],)"
           R"("winUrls":["https://track.example.com/win?ad=)" + n + R"(&p=__AUCTION_PRICE__"],)"
           R"("lossUrls":["https://track.example.com/loss?ad=)" + n + R"("]})";
}

const char* kVideoFill =
    R"({"id":"resp-video","seatbid":[{"bid":[{"id":"bid-v","impid":"imp-1","price":300,"title":"Video ad",)"
    R"("video":{"url":"https://cdn.example.com/v/1.mp4","w":1280,"h":720,"type":"video/mp4","size":"1048576","duration":15},)"
    R"("skipAfterSeconds":5,"clickurl":"https://www.example.com/v",)"
    R"("videoStartMurls":["https://track.example.com/vs"],"videoEndMurls":["https://track.example.com/ve"]}]}]})";

}  // namespace

std::string EmbeddedAdService::fillResponseJson(std::size_t bidCount) {
    std::string bids;
    for (std::size_t i = 0; i < bidCount; ++i) {
        if (i > 0) bids += ",";
        bids += imageBid(i + 1);
    }
    return R"({"id":"resp-1","seatbid":[{"bid":[)" + bids + "]}]}";
}

std::string EmbeddedAdService::gzip(std::string_view data, int memoryLevel) {
    z_stream stream{};
    deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 31, memoryLevel, Z_DEFAULT_STRATEGY);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    std::string out;
    std::array<char, 16384> chunk{};
    int status = Z_OK;
    do {
        stream.next_out = reinterpret_cast<Bytef*>(chunk.data());
        stream.avail_out = static_cast<uInt>(chunk.size());
        status = deflate(&stream, Z_FINISH);
        out.append(chunk.data(), chunk.size() - stream.avail_out);
    } while (status == Z_OK);
    deflateEnd(&stream);
    return out;
}

std::optional<std::string> EmbeddedAdService::gunzip(std::string_view data) {
    z_stream stream{};
    if (inflateInit2(&stream, 31) != Z_OK) return std::nullopt;
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    std::string out;
    std::array<char, 16384> chunk{};
    int status = Z_OK;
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

EmbeddedAdService::Answer EmbeddedAdService::gzipped(Answer answer) {
    answer.body = gzip(answer.body);
    answer.headers.emplace_back("Content-Encoding", "gzip");
    return answer;
}

EmbeddedAdService::Answer EmbeddedAdService::answer(Fixture fixture, Encoding encoding) {
    Answer a;
    a.status = 200;
    a.contentType = "application/json";
    switch (fixture) {
        case Fixture::fill: a.body = fillResponseJson(); break;
        case Fixture::videoFill: a.body = kVideoFill; break;
        case Fixture::noFill: a.body = R"({"id":"resp-nofill","nbr":3})"; break;
        case Fixture::emptySeatList: a.body = R"({"id":"resp-empty","seatbid":[]})"; break;
        case Fixture::missingSeatbid: a.body = R"({"id":"resp-noseats"})"; break;
        case Fixture::singleImageFill:
            a.body = R"({"id":"resp-single","seatbid":[{"bid":[{"id":"bid-s","images":["https://cdn.example.com/one.jpg"]}]}]})";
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
        case Fixture::wrongType: a.body = R"({"seatbid":[{"bid":[{"id":42}]}]})"; break;
        case Fixture::plainBodyGzipHeader:
            a.body = "  \n" + fillResponseJson(1);
            a.headers.emplace_back("Content-Encoding", "gzip");
            return a;
        case Fixture::notJsonGzipHeader:
            a.contentType = "text/plain";
            a.body = "not json at all";
            a.headers.emplace_back("Content-Encoding", "gzip");
            return a;
        case Fixture::truncatedGzip: {
            const std::string whole = gzip(fillResponseJson());
            a.body = whole.substr(0, whole.size() / 2);
            a.headers.emplace_back("Content-Encoding", "gzip");
            return a;
        }
    }
    return encoding == Encoding::gzip && !a.body.empty() ? gzipped(std::move(a)) : a;
}

EmbeddedAdService::EmbeddedAdService()
    : defaultAnswer_(answer(Fixture::fill)),
      strategyAnswer_(StrategyFixtures::answer(StrategyFixtures::Fixture::multiPlacement)) {
    server_.route("POST", kAdPath, [this](const LoopbackServer::Request& request) { return handleAd(request); });
    server_.route("*", kStrategyPath, [this](const LoopbackServer::Request&) {
        std::lock_guard lock(mutex_);
        return strategyAnswer_;
    });
    server_.route("*", kInitPath, [](const LoopbackServer::Request&) {
        return Answer{.status = 200, .body = R"({"code":0,"msg":"ok","data":{}})"};
    });
    sdkV2_.install(server_);
}

EmbeddedAdService::~EmbeddedAdService() { stop(); }

bool EmbeddedAdService::start() { return server_.start(); }

void EmbeddedAdService::stop() { server_.stop(); }

void EmbeddedAdService::setAdAnswer(Answer answer) {
    std::lock_guard lock(mutex_);
    defaultAnswer_ = std::move(answer);
}

void EmbeddedAdService::setStrategyAnswer(Answer answer) {
    std::lock_guard lock(mutex_);
    strategyAnswer_ = std::move(answer);
}

void EmbeddedAdService::scriptNextAd(Answer answer) {
    std::lock_guard lock(mutex_);
    scripted_.push_back(std::move(answer));
}

std::vector<EmbeddedAdService::AdRequestRecord> EmbeddedAdService::adRequests() const {
    std::lock_guard lock(mutex_);
    return adRequests_;
}

void EmbeddedAdService::clear() {
    server_.clearReceived();
    std::lock_guard lock(mutex_);
    adRequests_.clear();
    scripted_.clear();
}

EmbeddedAdService::Answer EmbeddedAdService::handleAd(const LoopbackServer::Request& request) {
    AdRequestRecord record;
    record.contentType = request.header("content-type");
    record.contentEncoding = request.header("content-encoding");
    record.accept = request.header("accept");
    // The HTTP server may already have inflated a gzip-encoded body; take it either way.
    const std::string& body = request.body;
    if (body.size() >= 2 && static_cast<unsigned char>(body[0]) == 0x1f && static_cast<unsigned char>(body[1]) == 0x8b) {
        record.bodyWasGzip = true;
        record.json = gunzip(body).value_or("");
    } else {
        record.bodyWasGzip = record.contentEncoding == "gzip";
        record.json = body;
    }

    std::lock_guard lock(mutex_);
    adRequests_.push_back(std::move(record));
    if (!scripted_.empty()) {
        Answer next = std::move(scripted_.front());
        scripted_.erase(scripted_.begin());
        return next;
    }
    return defaultAnswer_;
}

}  // namespace qor::testkit
