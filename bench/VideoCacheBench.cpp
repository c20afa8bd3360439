// The video cache beside the bare libraries doing the same work: a hit that verifies a 32 MiB copy's digest
// (bare: OpenSSL's SHA-256 over the file in 1 MiB reads) and a first download through the cache (bare: one
// libcurl transfer into a file).
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bench/BenchRatio.h"
#include "bench/ChildService.h"
#include "qor/platform/runtime/DispatchQueue.h"
#include "qor/platform/runtime/Semaphore.h"
#include "qor/platform/text/Uuid.h"
#include "qor/video/QORURLSessionVideoTransferFactory.h"
#include "qor/video/QORVideoDiskCache.h"
#include "testing/LoopbackServer.h"

namespace {

using namespace qor;
namespace fs = std::filesystem;
using testkit::LoopbackServer;

constexpr std::size_t kVideoBytes = 32u << 20;
constexpr std::size_t kReadChunk = 1u << 20;

// Incompressible, the same in both processes.
const std::string& videoBody() {
    static const std::string body = [] {
        std::string bytes(kVideoBytes, '\0');
        std::uint64_t state = 0x9e3779b97f4a7c15ULL;
        for (auto& byte : bytes) {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            byte = static_cast<char>(state >> 56);
        }
        return bytes;
    }();
    return body;
}

std::string sha256Hex(const std::string& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text;
    for (unsigned int i = 0; i < length; ++i) {
        text += kHex[digest[i] >> 4];
        text += kHex[digest[i] & 15];
    }
    return text;
}

bench::ChildService& server() {
    static bench::ChildService service;
    return service;
}

bool startServer() {
    return server().start([](auto stopped) {
        LoopbackServer s;
        s.routePrefix("GET", "/v/", [](const LoopbackServer::Request&) {
            LoopbackServer::Response response;
            response.body = videoBody();
            response.contentType = "video/mp4";
            return response;
        });
        if (!s.start()) return stopped(-1);
        stopped(s.port(), [&s] { s.clearReceived(); });
        s.stop();
    });
}

fs::path freshRoot() {
    return fs::temp_directory_path() / ("qor-bench-video-cache-" + platform::Uuid::random().lowerString());
}

QORVideoDiskCacheConfiguration cacheConfiguration(const fs::path& root) {
    QORVideoDiskCacheConfiguration configuration;
    configuration.directoryURL = root / "cache";
    configuration.minimumFreeDiskBytes = 0;
    return configuration;
}

// Passes the transfers' events on to the cache and wakes the benchmark when one has ended.
class SignallingSink final : public QORVideoTransferSink {
public:
    void transferDidFinishDownloading(std::int64_t taskIdentifier, const fs::path& location,
                                      const std::optional<platform::HttpResponse>& response) override {
        if (auto sink = target.lock()) sink->transferDidFinishDownloading(taskIdentifier, location, response);
    }
    void transferDidComplete(std::int64_t taskIdentifier, const std::optional<platform::URLError>& error) override {
        if (auto sink = target.lock()) sink->transferDidComplete(taskIdentifier, error);
        failed = error.has_value();
        ended.signal();
    }

    std::weak_ptr<QORVideoTransferSink> target;
    platform::Semaphore ended;
    std::atomic<bool> failed = false;
};

// The cache's own transfer factory, with the signalling sink between it and the cache. The inner factory holds
// its sink weakly, so this one owns it.
class SignallingFactory final : public QORVideoTransferFactory {
public:
    explicit SignallingFactory(const QORVideoDiskCacheConfiguration& configuration)
        : inner_(std::make_shared<QORURLSessionVideoTransferFactory>(configuration)),
          sink_(std::make_shared<SignallingSink>()) {}

    std::shared_ptr<QORVideoTransferSink> sink() const override { return sink_->target.lock(); }
    void setSink(std::weak_ptr<QORVideoTransferSink> sink) override {
        sink_->target = std::move(sink);
        inner_->setSink(sink_);
    }
    std::shared_ptr<QORVideoTransferTask> makeDownloadTask(const platform::HttpRequest& request) override {
        return inner_->makeDownloadTask(request);
    }
    std::shared_ptr<QORVideoTransferTask> makeDownloadTask(const platform::Bytes& resumeData) override {
        return inner_->makeDownloadTask(resumeData);
    }

    SignallingSink& signals() { return *sink_; }

private:
    std::shared_ptr<QORURLSessionVideoTransferFactory> inner_;
    std::shared_ptr<SignallingSink> sink_;
};

std::size_t writeToFile(char* data, std::size_t size, std::size_t count, void* user) {
    return std::fwrite(data, size, count, static_cast<FILE*>(user)) * size;
}

// What a careful bare caller does for one video: the transfer into a file, checked.
bool bareDownload(CURL* easy, const std::string& url, const fs::path& file) {
    FILE* out = std::fopen(file.c_str(), "wb");
    if (out == nullptr) return false;
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, 60'000L);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &writeToFile);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, out);
    const CURLcode code = curl_easy_perform(easy);
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    const bool closed = std::fclose(out) == 0;
    std::error_code error;
    return code == CURLE_OK && status == 200 && closed && fs::file_size(file, error) == kVideoBytes;
}

bool bareDownload(const std::string& url, const fs::path& file) {
    CURL* easy = curl_easy_init();
    const bool done = bareDownload(easy, url, file);
    curl_easy_cleanup(easy);
    return done;
}

// Asks the cache and waits for its answer on the callback queue.
std::optional<platform::URL> requestAndWait(QORVideoDiskCache& cache, const platform::URL& url,
                                            const std::optional<std::string>& sha256,
                                            std::shared_ptr<QORVideoCacheRequest>& handle) {
    platform::Semaphore answered;
    std::optional<platform::URL> answer;
    handle = cache.requestVideo(url, sha256, [&](const platform::URL& played) {
        answer = played;
        answered.signal();
    });
    if (!answered.waitFor(60)) return std::nullopt;
    return answer;
}

// A hit: the cache finds the stored copy, checks its size and SHA-256, and answers its file URL.
void BM_SdkVideoCacheVerifiedHit(benchmark::State& state) {
    const fs::path root = freshRoot();
    const auto configuration = cacheConfiguration(root);
    const auto factory = std::make_shared<SignallingFactory>(configuration);
    const auto cache = QORVideoDiskCache::make(
        configuration, {.transferFactory = factory, .callbackQueue = platform::DispatchQueue::makeSerial("bench.cb")});
    const auto url = *platform::URL::parse(server().baseUrl() + "/v/hit.mp4");
    const std::string sha = sha256Hex(videoBody());

    std::shared_ptr<QORVideoCacheRequest> handle;
    (void)requestAndWait(*cache, url, sha, handle);
    const bool downloaded = factory->signals().ended.waitFor(120) && !factory->signals().failed;
    cache->stateQueue()->sync([] {});
    handle.reset();
    if (!downloaded) state.SkipWithError("the first download did not complete");

    bench::ProcessCpuMeter cpu(state);
    for (auto _ : state) {
        const auto answer = requestAndWait(*cache, url, sha, handle);
        if (!answer || !answer->isFileURL()) {
            state.SkipWithError("the stored copy was not used");
            break;
        }
        handle.reset();
    }
    cpu.stop();
    cache->stateQueue()->sync([] {});
    std::error_code ignored;
    fs::remove_all(root, ignored);
}
BENCHMARK(BM_SdkVideoCacheVerifiedHit)->UseRealTime()->Unit(benchmark::kMillisecond);

// The bare side hashes a file stored the way a download stores it: the page cache keeps a file written in one
// large write in larger pieces, which alone reads it a quarter faster than one written as a transfer arrives.
void BM_BareSha256File(benchmark::State& state) {
    const fs::path root = freshRoot();
    fs::create_directories(root);
    const fs::path file = root / "video.mp4";
    if (!bareDownload(server().baseUrl() + "/v/bare.mp4", file)) state.SkipWithError("the bare download failed");
    std::vector<unsigned char> buffer(kReadChunk);
    bench::ProcessCpuMeter cpu(state);
    for (auto _ : state) {
        const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
        EVP_MD_CTX* context = EVP_MD_CTX_new();
        EVP_DigestInit_ex(context, EVP_sha256(), nullptr);
        for (ssize_t n; (n = read(fd, buffer.data(), buffer.size())) > 0;) {
            EVP_DigestUpdate(context, buffer.data(), static_cast<std::size_t>(n));
        }
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        EVP_DigestFinal_ex(context, digest, &length);
        EVP_MD_CTX_free(context);
        close(fd);
        benchmark::DoNotOptimize(digest);
        if (length != 32) state.SkipWithError("no digest");
    }
    cpu.stop();
    std::error_code ignored;
    fs::remove_all(root, ignored);
}
BENCHMARK(BM_BareSha256File)->UseRealTime()->Unit(benchmark::kMillisecond);

// A first download: the cache answers the remote URL at once and stores the video in the background; timed until
// the copy is stored. Removing it again is not timed.
void BM_SdkVideoCacheFirstDownload(benchmark::State& state) {
    const fs::path root = freshRoot();
    const auto configuration = cacheConfiguration(root);
    const auto factory = std::make_shared<SignallingFactory>(configuration);
    const auto cache = QORVideoDiskCache::make(
        configuration, {.transferFactory = factory, .callbackQueue = platform::DispatchQueue::makeSerial("bench.cb")});
    const auto url = *platform::URL::parse(server().baseUrl() + "/v/first.mp4");
    std::shared_ptr<QORVideoCacheRequest> handle;

    bench::ProcessCpuMeter cpu(state);
    for (auto _ : state) {
        const auto answer = requestAndWait(*cache, url, std::nullopt, handle);
        if (!answer || answer->isFileURL() || !factory->signals().ended.waitFor(120) || factory->signals().failed) {
            state.SkipWithError("the download did not complete");
            break;
        }
        cache->stateQueue()->sync([] {});
        state.PauseTiming();
        handle.reset();
        cache->removeCachedVideo(url, std::nullopt);
        cache->stateQueue()->sync([] {});
        state.ResumeTiming();
    }
    cpu.stop();
    std::error_code ignored;
    fs::remove_all(root, ignored);
}
BENCHMARK(BM_SdkVideoCacheFirstDownload)->UseRealTime()->Unit(benchmark::kMillisecond);

// One reused handle, each video into a partial file moved into place.
void BM_BareCurlDownloadToFile(benchmark::State& state) {
    const fs::path root = freshRoot();
    fs::create_directories(root);
    const std::string url = server().baseUrl() + "/v/first.mp4";
    CURL* easy = curl_easy_init();
    bench::ProcessCpuMeter cpu(state);
    for (auto _ : state) {
        const fs::path partial = root / "video.part";
        if (!bareDownload(easy, url, partial)) {
            state.SkipWithError("the bare download failed");
            break;
        }
        fs::rename(partial, root / "video.mp4");
        state.PauseTiming();
        fs::remove(root / "video.mp4");
        state.ResumeTiming();
    }
    cpu.stop();
    curl_easy_cleanup(easy);
    std::error_code ignored;
    fs::remove_all(root, ignored);
}
BENCHMARK(BM_BareCurlDownloadToFile)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // Before any thread starts: the service runs in a child process, so the CPU counted is the client's.
    if (!startServer()) {
        std::fprintf(stderr, "the loopback server did not start\n");
        return 1;
    }
    curl_global_init(CURL_GLOBAL_DEFAULT);
    const int status = bench::runWithMedianRatios(
        argc, argv,
        {{"BM_SdkVideoCacheVerifiedHit/real_time", "BM_BareSha256File/real_time"},
         {"BM_SdkVideoCacheFirstDownload/real_time", "BM_BareCurlDownloadToFile/real_time"}});
    server().stop();
    return status;
}
