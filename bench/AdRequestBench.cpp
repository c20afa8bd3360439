// The ad request road against the bare libraries doing the same work in the same run: decoding an ad response
// against a bare nlohmann parse of the same bytes, the gzip codec against bare zlib on the same input, and one
// whole ad request over loopback against a bare libcurl POST of the same body followed by a bare parse.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <zlib.h>

#include <nlohmann/json.hpp>

#include <array>
#include <memory>
#include <string>

#include "bench/BenchRatio.h"
#include "qor/core/QORConfiguration.h"
#include "qor/network/AdResponse.h"
#include "qor/network/DefaultAdRequestService.h"
#include "qor/network/DefaultDeviceInfoProvider.h"
#include "qor/network/DefaultGeoInfoProvider.h"
#include "qor/network/DefaultNetworkInfoProvider.h"
#include "qor/network/DefaultPrivacyPermissionProvider.h"
#include "qor/network/GzipCodec.h"
#include "qor/network/URLSessionHTTPClient.h"
#include "qor/platform/http/HttpSession.h"
#include "qor/platform/runtime/MainLoop.h"
#include "testing/AdRequestFixtures.h"
#include "testing/EmbeddedAdService.h"

namespace {

using qor::platform::Bytes;
using qor::testkit::EmbeddedAdService;

Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

const Bytes& typicalResponse() {
    static const Bytes bytes = bytesOf(EmbeddedAdService::fillResponseJson(3));
    return bytes;
}

const Bytes& largeResponse() {
    static const Bytes bytes = bytesOf(EmbeddedAdService::fillResponseJson(200));
    return bytes;
}

void decodeSdk(benchmark::State& state, const Bytes& body) {
    for (auto _ : state) {
        auto response = qor::AdResponse::decode(body);
        if (!response) state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(response);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}

void decodeBare(benchmark::State& state, const Bytes& body) {
    for (auto _ : state) {
        auto json = nlohmann::json::parse(body.begin(), body.end());
        benchmark::DoNotOptimize(json);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}

void BM_SdkDecodeTypical(benchmark::State& state) { decodeSdk(state, typicalResponse()); }
void BM_BareParseTypical(benchmark::State& state) { decodeBare(state, typicalResponse()); }
void BM_SdkDecodeLarge(benchmark::State& state) { decodeSdk(state, largeResponse()); }
void BM_BareParseLarge(benchmark::State& state) { decodeBare(state, largeResponse()); }
BENCHMARK(BM_SdkDecodeTypical);
BENCHMARK(BM_BareParseTypical);
BENCHMARK(BM_SdkDecodeLarge);
BENCHMARK(BM_BareParseLarge);

// ---- gzip -----------------------------------------------------------------------------------------------------

Bytes bareGzip(const Bytes& input) {
    z_stream stream{};
    deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 31, 9, Z_DEFAULT_STRATEGY);
    stream.next_in = const_cast<Bytef*>(input.data());
    stream.avail_in = static_cast<uInt>(input.size());
    Bytes out;
    std::array<Bytef, 16384> chunk{};
    int status = Z_OK;
    do {
        stream.next_out = chunk.data();
        stream.avail_out = chunk.size();
        status = deflate(&stream, Z_FINISH);
        out.insert(out.end(), chunk.data(), chunk.data() + (chunk.size() - stream.avail_out));
    } while (status == Z_OK);
    deflateEnd(&stream);
    return out;
}

Bytes bareGunzip(const Bytes& input) {
    z_stream stream{};
    inflateInit2(&stream, 31);
    stream.next_in = const_cast<Bytef*>(input.data());
    stream.avail_in = static_cast<uInt>(input.size());
    Bytes out;
    std::array<Bytef, 16384> chunk{};
    int status = Z_OK;
    do {
        stream.next_out = chunk.data();
        stream.avail_out = chunk.size();
        status = inflate(&stream, Z_NO_FLUSH);
        out.insert(out.end(), chunk.data(), chunk.data() + (chunk.size() - stream.avail_out));
    } while (status == Z_OK);
    inflateEnd(&stream);
    return out;
}

void BM_SdkGzipCompress(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(qor::GzipCodec::compress(largeResponse()));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * largeResponse().size()));
}
void BM_BareZlibCompress(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(bareGzip(largeResponse()));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * largeResponse().size()));
}
void BM_SdkGzipDecompress(benchmark::State& state) {
    const Bytes compressed = bareGzip(largeResponse());
    for (auto _ : state) benchmark::DoNotOptimize(qor::GzipCodec::decompress(compressed));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * largeResponse().size()));
}
void BM_BareZlibDecompress(benchmark::State& state) {
    const Bytes compressed = bareGzip(largeResponse());
    for (auto _ : state) benchmark::DoNotOptimize(bareGunzip(compressed));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * largeResponse().size()));
}
BENCHMARK(BM_SdkGzipCompress);
BENCHMARK(BM_BareZlibCompress);
BENCHMARK(BM_SdkGzipDecompress);
BENCHMARK(BM_BareZlibDecompress);

// ---- one whole ad request over loopback ---------------------------------------------------------------------

EmbeddedAdService& adService() {
    static EmbeddedAdService* service = [] {
        auto* created = new EmbeddedAdService();
        created->setAdAnswer(EmbeddedAdService::answer(EmbeddedAdService::Fixture::fill));
        created->start();
        return created;
    }();
    return *service;
}

void BM_SdkAdRequest(benchmark::State& state) {
    const qor::QORConfiguration configuration = qor::testkit::configurationFor(adService().baseUrl());
    qor::DefaultAdRequestService service(
        [configuration] { return configuration; }, std::make_shared<qor::DefaultDeviceInfoProvider>(),
        std::make_shared<qor::DefaultNetworkInfoProvider>(),
        std::make_shared<qor::DefaultGeoInfoProvider>(std::make_shared<qor::DefaultPrivacyPermissionProvider>()),
        std::make_shared<qor::URLSessionHTTPClient>(qor::platform::HttpSession::shared()), std::nullopt);
    const qor::AdLoadRequest request = qor::testkit::nativeLoadRequest();
    for (auto _ : state) {
        auto response = service.loadAd(request);
        if (!response) state.SkipWithError(response.error().debugDescription.c_str());
        benchmark::DoNotOptimize(response);
    }
}

std::size_t collect(char* data, std::size_t size, std::size_t count, void* target) {
    static_cast<std::string*>(target)->append(data, size * count);
    return size * count;
}

void BM_BarePostAndParse(benchmark::State& state) {
    // The body the SDK posts: a gzip-compressed ad request of the same size.
    adService().clear();
    {
        const qor::QORConfiguration configuration = qor::testkit::configurationFor(adService().baseUrl());
        qor::DefaultAdRequestService service(
            [configuration] { return configuration; }, std::make_shared<qor::DefaultDeviceInfoProvider>(),
            std::make_shared<qor::DefaultNetworkInfoProvider>(),
            std::make_shared<qor::DefaultGeoInfoProvider>(std::make_shared<qor::DefaultPrivacyPermissionProvider>()),
            std::make_shared<qor::URLSessionHTTPClient>(qor::platform::HttpSession::shared()), std::nullopt);
        (void)service.loadAd(qor::testkit::nativeLoadRequest());
    }
    const std::string body = EmbeddedAdService::gzip(adService().adRequests().at(0).json);
    const std::string url = adService().baseUrl() + EmbeddedAdService::kAdPath;

    CURL* curl = curl_easy_init();
    curl_slist* headers = nullptr;
    headers = curl_slist_append(headers, "Content-Type: application/octet-stream");
    headers = curl_slist_append(headers, "Content-Encoding: gzip");
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
    std::string answer;
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer);
    for (auto _ : state) {
        answer.clear();
        if (curl_easy_perform(curl) != CURLE_OK) state.SkipWithError("POST failed");
        auto json = nlohmann::json::parse(answer);
        benchmark::DoNotOptimize(json);
    }
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
}

BENCHMARK(BM_SdkAdRequest)->UseRealTime();
BENCHMARK(BM_BarePostAndParse)->UseRealTime();


}  // namespace

int main(int argc, char** argv) {
    // The device block reads the screen on the main thread; the benchmarks run on it.
    qor::platform::MainLoop::shared().adoptCurrentThread();
    return qor::bench::runWithRatios(argc, argv,
                                     {{"BM_SdkDecodeTypical", "BM_BareParseTypical"},
                                      {"BM_SdkDecodeLarge", "BM_BareParseLarge"},
                                      {"BM_SdkGzipCompress", "BM_BareZlibCompress"},
                                      {"BM_SdkGzipDecompress", "BM_BareZlibDecompress"},
                                      {"BM_SdkAdRequest/real_time", "BM_BarePostAndParse/real_time"}});
}
