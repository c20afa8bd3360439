// The video cache beside the bare libraries doing the same work: a hit that verifies a 32 MiB copy's digest
// (bare: OpenSSL's SHA-256 over the file in 1 MiB reads) and a first download through the cache (bare: one
// libcurl transfer into a file); and the store's own file work at 10 and 1,000 entries (bare: the same files
// written, hashed, moved and unlinked with plain POSIX calls and OpenSSL, the entries kept in a map in memory).
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "bench/BenchRatio.h"
#include "bench/ChildService.h"
#include "qor/platform/files/FileManager.h"
#include "qor/platform/http/HttpResponse.h"
#include "qor/platform/runtime/DispatchQueue.h"
#include "qor/platform/runtime/Semaphore.h"
#include "qor/platform/text/Uuid.h"
#include "qor/video/QORURLSessionVideoTransferFactory.h"
#include "qor/video/QORVideoDiskCache.h"
#include "qor/video/QORVideoDiskStore.h"
#include "testing/LoopbackServer.h"

namespace {

using namespace qor;
namespace fs = std::filesystem;
using testkit::LoopbackServer;

// 32 MiB, that is 33,554,432 bytes. bareDownload compares the size of the file it wrote with this
// number, so the served body has to keep this length.
constexpr std::size_t kVideoBytes = 32u << 20;
// 1 MiB per read: the large video takes 32 full reads and one more that returns 0, a 4,096-byte
// entry one read and the final empty one.
constexpr std::size_t kReadChunk = 1u << 20;

// Incompressible, the same in both processes.
const std::string& videoBody() {
    // Built on the first call in each process that asks for it. The bytes come from a fixed seed,
    // so the digest the client computes from its own copy matches what the child process serves;
    // with a random seed the verified hit would have nothing to match.
    static const std::string body = [] {
        std::string bytes(kVideoBytes, '\0');
        // The seed must not be zero: shifting and xoring zero gives zero again, and the whole body
        // would be zero bytes.
        std::uint64_t state = 0x9e3779b97f4a7c15ULL;
        for (auto& byte : bytes) {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            // Takes the top 8 of the 64 state bits as the next byte.
            byte = static_cast<char>(state >> 56);
        }
        return bytes;
    }();
    return body;
}

// Lower-case hex, high half of a byte first: 0xa7 becomes "a7", and the 32 digest bytes become 64
// characters.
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
    // A function-local static, so that startServer, the benchmarks and main share the one child
    // process.
    static bench::ChildService service;
    return service;
}

bool startServer() {
    // The server is a local of this lambda and the callback given to stopped() refers to it, so it
    // has to live until that call is over; s.stop() comes after it for that reason. A port of -1
    // reports that the server did not start.
    return server().start([](auto stopped) {
        LoopbackServer s;
        // Any path under /v/ gets the same body. hit.mp4, bare.mp4 and first.mp4 therefore differ
        // in their URL alone, which is enough to give the cache separate entries.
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
    // Only a name is made here, not the folder. The random part keeps benchmarks and parallel runs
    // from finding each other's files; the caller removes the folder when done.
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
    // Forwarded within the callback itself, while the finished file is still at `location`. If the
    // cache is gone the lock gives null and the event is dropped.
    void transferDidFinishDownloading(std::int64_t taskIdentifier, const fs::path& location,
                                      const std::optional<platform::HttpResponse>& response) override {
        if (auto sink = target.lock()) sink->transferDidFinishDownloading(taskIdentifier, location, response);
    }
    // The order matters: the cache gets the event first, then `failed` is set, then the semaphore
    // is signalled. A benchmark that wakes up therefore reads the result of the transfer it waited
    // for, and the cache has already been told about it.
    void transferDidComplete(std::int64_t taskIdentifier, const std::optional<platform::URLError>& error) override {
        if (auto sink = target.lock()) sink->transferDidComplete(taskIdentifier, error);
        failed = error.has_value();
        ended.signal();
    }

    // Weak because the cache is handed the factory that owns this sink; a strong pointer back
    // could close an ownership cycle.
    std::weak_ptr<QORVideoTransferSink> target;
    // Signalled once per ended transfer, successful or not. A benchmark has to take one wait per
    // download, or a left-over signal would let a later wait through before its own transfer has
    // ended.
    platform::Semaphore ended;
    // Overwritten by each transfer, so it is read after the wait on `ended`. Atomic because the
    // transfer may report from another thread than the benchmark's.
    std::atomic<bool> failed = false;
};

// The cache's own transfer factory, with the signalling sink between it and the cache. The inner factory holds
// its sink weakly, so this one owns it.
class SignallingFactory final : public QORVideoTransferFactory {
public:
    // Takes the same configuration as the cache, since the inner factory does the real transfers
    // on the cache's behalf.
    explicit SignallingFactory(const QORVideoDiskCacheConfiguration& configuration)
        : inner_(std::make_shared<QORURLSessionVideoTransferFactory>(configuration)),
          sink_(std::make_shared<SignallingSink>()) {}

    // Answers the sink the cache set, not the signalling one in between, so the wrapper stays
    // invisible to its caller.
    std::shared_ptr<QORVideoTransferSink> sink() const override { return sink_->target.lock(); }
    // The target is set before the inner factory learns of the signalling sink; the other way
    // round an event could arrive with nowhere to go.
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

// libcurl wants the number of bytes taken and treats a different number as a write error. fwrite
// returns whole items, hence the multiplication by the item size. A short write thus ends the
// transfer, and bareDownload sees a code other than CURLE_OK.
std::size_t writeToFile(char* data, std::size_t size, std::size_t count, void* user) {
    return std::fwrite(data, size, count, static_cast<FILE*>(user)) * size;
}

// What a careful bare caller does for one video: the transfer into a file, checked.
bool bareDownload(CURL* easy, const std::string& url, const fs::path& file) {
    // "wb" empties an existing file, so what an earlier transfer left there cannot count towards
    // the size checked below.
    FILE* out = std::fopen(file.c_str(), "wb");
    if (out == nullptr) return false;
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    // Keeps libcurl from using signals for its timeouts, which matters in a process with several
    // threads.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    // The limit is 60 seconds for the whole transfer, not for a pause within it.
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, 60'000L);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &writeToFile);
    // Set on each call because a reused handle remembers its options, and the FILE of the previous
    // call is closed by then.
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, out);
    const CURLcode code = curl_easy_perform(easy);
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    // fclose writes out what stdio still buffers, so a full disk may show up no earlier than here;
    // its result counts for that reason. It also has to come before the size is read, or the last
    // buffered bytes would be missing.
    const bool closed = std::fclose(out) == 0;
    std::error_code error;
    // `error` need not be looked at: when file_size fails it returns the largest value of its
    // type, which is not kVideoBytes, so the comparison is false.
    return code == CURLE_OK && status == 200 && closed && fs::file_size(file, error) == kVideoBytes;
}

// For a single download: the handle, and with it the connection, is made and dropped within the
// call. A loop that wants to keep its connection passes its own handle to the other overload.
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
    // The handle goes out through a parameter so that the request lives on after this call; the
    // caller drops it when it is finished with it. The answer is written before the signal and
    // read after the wait, so the semaphore orders the two threads.
    handle = cache.requestVideo(url, sha256, [&](const platform::URL& played) {
        answer = played;
        answered.signal();
    });
    // An empty result means no answer came in time; the timed loops treat it as a failure.
    if (!answered.waitFor(60)) return std::nullopt;
    return answer;
}

// A hit: the cache finds the stored copy, checks its size and SHA-256, and answers its file URL.
void BM_SdkVideoCacheVerifiedHit(benchmark::State& state) {
    const fs::path root = freshRoot();
    const auto configuration = cacheConfiguration(root);
    const auto factory = std::make_shared<SignallingFactory>(configuration);
    // The callback queue is one of its own because requestAndWait blocks the benchmark's thread;
    // an answer queued to that same thread could not be delivered.
    const auto cache = QORVideoDiskCache::make(
        configuration, {.transferFactory = factory, .callbackQueue = platform::DispatchQueue::makeSerial("bench.cb")});
    const auto url = *platform::URL::parse(server().baseUrl() + "/v/hit.mp4");
    const std::string sha = sha256Hex(videoBody());

    std::shared_ptr<QORVideoCacheRequest> handle;
    (void)requestAndWait(*cache, url, sha, handle);
    // Waits for the transfer itself, whatever the first answer was, and reads `failed` after the
    // wait, when it belongs to this transfer.
    const bool downloaded = factory->signals().ended.waitFor(120) && !factory->signals().failed;
    // An empty synchronous block returns once the work queued before it has run, so the cache has
    // dealt with the finished transfer before the first timed ask.
    cache->stateQueue()->sync([] {});
    handle.reset();
    // An error set before the loop keeps the loop from running, while the clean-up below it still
    // does.
    if (!downloaded) state.SkipWithError("the first download did not complete");

    // Made after the download and stopped right after the loop, so that neither filling the cache
    // nor removing the folder is counted as CPU time.
    bench::ProcessCpuMeter cpu(state);
    for (auto _ : state) {
        const auto answer = requestAndWait(*cache, url, sha, handle);
        // An answer that is not a file URL would send the player to the network, so it counts as a
        // miss, and timing it as a hit would be wrong.
        if (!answer || !answer->isFileURL()) {
            // SkipWithError does not leave the loop by itself; the break does.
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
    // Done before the meter and the loop start, so the transfer is not part of the measured hash.
    if (!bareDownload(server().baseUrl() + "/v/bare.mp4", file)) state.SkipWithError("the bare download failed");
    std::vector<unsigned char> buffer(kReadChunk);
    bench::ProcessCpuMeter cpu(state);
    for (auto _ : state) {
        const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
        EVP_MD_CTX* context = EVP_MD_CTX_new();
        EVP_DigestInit_ex(context, EVP_sha256(), nullptr);
        // read returns 0 at the end of the file, which ends the loop. A new context is made for
        // each pass, since a finished one holds the old digest.
        for (ssize_t n; (n = read(fd, buffer.data(), buffer.size())) > 0;) {
            EVP_DigestUpdate(context, buffer.data(), static_cast<std::size_t>(n));
        }
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        EVP_DigestFinal_ex(context, digest, &length);
        EVP_MD_CTX_free(context);
        close(fd);
        benchmark::DoNotOptimize(digest);
        // A SHA-256 digest is 32 bytes; another length means that no digest was made.
        if (length != 32) state.SkipWithError("no digest");
    }
    cpu.stop();
    std::error_code ignored;
    fs::remove_all(root, ignored);
}
BENCHMARK(BM_BareSha256File)->UseRealTime()->Unit(benchmark::kMillisecond);

// A first download: the cache downloads the video, stores it and answers the stored copy's file URL; timed from
// the ask to that answer. Removing the copy again is not timed.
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
        // Asked without an expected digest, unlike the verified hit, so this times downloading and
        // storing alone.
        const auto answer = requestAndWait(*cache, url, std::nullopt, handle);
        state.PauseTiming();
        // The answer may arrive before the sink signals the end of the transfer, so the wait is
        // taken here, once per pass. `failed` comes last because it is valid only after that wait.
        if (!answer || !answer->isFileURL() || !factory->signals().ended.waitFor(120) || factory->signals().failed) {
            state.SkipWithError("the download did not complete");
            break;
        }
        // The request is dropped first, then the copy is removed, then the empty block waits for
        // the state queue. Without that wait the next pass, which asks for the same URL, could
        // still find the stored copy and time a hit.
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
    // Kept for the whole loop, so that libcurl can use one connection again for the next video.
    CURL* easy = curl_easy_init();
    bench::ProcessCpuMeter cpu(state);
    for (auto _ : state) {
        const fs::path partial = root / "video.part";
        if (!bareDownload(easy, url, partial)) {
            state.SkipWithError("the bare download failed");
            break;
        }
        // Both names are in one folder, so this is a rename within one file system and no bytes
        // are copied.
        fs::rename(partial, root / "video.mp4");
        state.PauseTiming();
        // Untimed, and it leaves the name free so that each timed rename meets the same situation.
        fs::remove(root / "video.mp4");
        state.ResumeTiming();
    }
    cpu.stop();
    curl_easy_cleanup(easy);
    std::error_code ignored;
    fs::remove_all(root, ignored);
}
BENCHMARK(BM_BareCurlDownloadToFile)->UseRealTime()->Unit(benchmark::kMillisecond);

// ---- the store at scale: its own file work at 10 and 1,000 entries beside plain POSIX calls doing the same ----

constexpr std::size_t kEntryBytes = 4096;
// A fixed point in time from which entry dates and lookups are counted in seconds, so the order of
// use does not hang on the machine's clock.
const platform::Date kStoreEpoch = platform::Date::fromSecondsSince1970(1'800'000'000);

// The number alone decides the URL and so the cache key; the SDK and bare sides name the same
// entry by passing the same number. Nothing is fetched from these URLs.
std::string entryURL(std::size_t i) { return "https://cdn.example/v/" + std::to_string(i) + ".mp4"; }

// What the store does to every copy it stores or hands out: the SHA-256 of the file, read in 1 MiB pieces.
bool bareHashFile(const fs::path& path) {
    // Allocated and cleared on the first call of a thread and kept, so that later hashes do not
    // pay for 1 MiB of memory.
    static thread_local std::vector<unsigned char> buffer(kReadChunk);
    // With O_NOFOLLOW the open fails when the path itself is a symbolic link, and the function
    // returns false.
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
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
    return length == 32;
}

bool writePlain(const fs::path& path, const void* data, std::size_t size, bool sync) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    // A short write counts as a failure and is not retried; the flush is tried only after a
    // complete write and only when `sync` asks for it.
    const bool written = write(fd, data, size) == static_cast<ssize_t>(size) && (!sync || fdatasync(fd) == 0);
    // close stands first in the condition so that the descriptor is closed even when the write has
    // failed.
    return close(fd) == 0 && written;
}

const std::string& entryBody() {
    // The first 4,096 bytes of the large body. The entries share these bytes and their digest and
    // differ by URL and key. The first call also builds the 32 MiB body in this process.
    static const std::string body = videoBody().substr(0, kEntryBytes);
    return body;
}

// A folder of `count` stored videos, written directly; entry i was last used i seconds after the epoch.
struct StoreFolder {
    explicit StoreFolder(std::size_t count, std::int64_t capacityEntries) : root(freshRoot()) {
        configuration.directoryURL = root / "cache";
        // The limit is counted in whole entries: 1,000 entries give 4,096,000 bytes. With `count`
        // equal to `capacityEntries` the folder starts exactly full, and one more video needs an
        // old one to go.
        configuration.maximumBytes = capacityEntries * static_cast<std::int64_t>(kEntryBytes);
        configuration.minimumFreeDiskBytes = 0;
        fs::create_directories(configuration.directoryURL);
        // Comes after the configuration is filled in, because add() reads the folder and the time
        // to live from it.
        for (std::size_t i = 0; i < count; ++i) add(i);
    }
    ~StoreFolder() {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
    StoreFolder(const StoreFolder&) = delete;
    StoreFolder& operator=(const StoreFolder&) = delete;

    // Writes the pair of files that make up an entry: the video and its metadata, both named after
    // the key. Size and digest in the metadata must match the body, since a hit checks the file
    // against them. Entry 0 gets the earliest time and so is the least recently used.
    void add(std::size_t i) {
        const auto url = *platform::URL::parse(entryURL(i));
        const std::string key = video_cache::cacheKey(url, std::nullopt);
        const platform::Date at = kStoreEpoch.addingTimeInterval(static_cast<double>(i));
        const QORVideoDiskStore::Entry entry{.sourceURL = url.absoluteString(),
                                             .fileName = key + ".mp4",
                                             .contentLength = static_cast<std::int64_t>(kEntryBytes),
                                             .sha256 = sha256Hex(entryBody()),
                                             .createdAt = at,
                                             .lastAccessAt = at,
                                             .expiresAt = at.addingTimeInterval(configuration.timeToLive)};
        const auto sidecar = entry.encode();
        writePlain(configuration.directoryURL / entry.fileName, entryBody().data(), kEntryBytes, false);
        writePlain(configuration.directoryURL / (key + ".metadata.json"), sidecar.data(), sidecar.size(), false);
        // Kept in the order of the entries, oldest first; the bare benchmarks build their eviction
        // queue straight from it.
        keys.push_back(key);
    }
    // A finished download handed to the store, as the transfer leaves it in the folder.
    fs::path download(std::size_t i) const {
        // Placed in the cache folder itself, so moving it to its final name is a plain rename. The
        // number keeps several waiting downloads apart.
        const fs::path path = configuration.directoryURL / (".transfer-" + std::to_string(i));
        writePlain(path, entryBody().data(), kEntryBytes, false);
        return path;
    }

    fs::path root;
    QORVideoDiskCacheConfiguration configuration;
    std::vector<std::string> keys;
};

// The store over a folder, its first use (reading the folder) done before timing starts.
std::unique_ptr<QORVideoDiskStore> openStore(const StoreFolder& folder) {
    auto store = std::make_unique<QORVideoDiskStore>(folder.configuration, platform::FileManager::defaultManager());
    (void)store->makeRoom(0, {}, kStoreEpoch);
    return store;
}

double microsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
}

// One hit of entry `i`, `tick` seconds on: the store finds it, checks its file and records the use.
bool storeHit(QORVideoDiskStore& store, std::size_t i, std::int64_t tick) {
    const auto url = *platform::URL::parse(entryURL(i));
    // Lookups start 100,000 seconds after the epoch, well past the 999 seconds of the last of
    // 1,000 prepared entries, so a recorded use is newer than any prepared one.
    const auto answer = store.lookup(video_cache::cacheKey(url, std::nullopt), url, std::nullopt,
                                     kStoreEpoch.addingTimeInterval(1e5 + static_cast<double>(tick)));
    // Any other alternative of the answer counts as a failed hit.
    return std::holds_alternative<QORVideoDiskStore::Fresh>(answer);
}

void BM_SdkVideoStoreHit(benchmark::State& state) {
    const auto count = static_cast<std::size_t>(state.range(0));
    StoreFolder folder(count, static_cast<std::int64_t>(count));
    auto store = openStore(folder);
    std::int64_t tick = 0;
    for (auto _ : state) {
        // `tick` is both the clock and the choice of entry: with 1,000 entries, tick 1,000 comes
        // back to entry 0. Each hit therefore takes the entry unused for the longest time.
        if (!storeHit(*store, static_cast<std::size_t>(tick) % count, tick)) {
            state.SkipWithError("a stored entry was not found");
            break;
        }
        ++tick;
    }
}
BENCHMARK(BM_SdkVideoStoreHit)->Arg(1000)->UseRealTime()->Unit(benchmark::kMicrosecond);

// Bare: the entry from a map in memory, one lstat of its file and the file's SHA-256.
void BM_BareVideoStoreHit(benchmark::State& state) {
    const auto count = static_cast<std::size_t>(state.range(0));
    StoreFolder folder(count, static_cast<std::int64_t>(count));
    std::unordered_map<std::string, fs::path> index;
    for (const auto& key : folder.keys) index.emplace(key, folder.configuration.directoryURL / (key + ".mp4"));
    std::size_t i = 0;
    for (auto _ : state) {
        // Parsing the URL and computing the key are inside the timing here because storeHit does
        // both as well.
        const auto url = *platform::URL::parse(entryURL(i++ % count));
        const auto found = index.find(video_cache::cacheKey(url, std::nullopt));
        struct stat st {};
        // The end check must come first, as the later conditions use `found`. lstat looks at the
        // path itself, so a symbolic link is not taken for a regular file.
        if (found == index.end() || lstat(found->second.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
            !bareHashFile(found->second)) {
            state.SkipWithError("a stored entry was not found");
            break;
        }
    }
}
BENCHMARK(BM_BareVideoStoreHit)->Arg(1000)->UseRealTime()->Unit(benchmark::kMicrosecond);

// One new video into a full store: the least recently used entry makes room for it.
bool storeCommit(QORVideoDiskStore& store, const StoreFolder& folder, std::size_t i, std::int64_t tick) {
    // Writing the download is part of the timed work; BM_BareVideoStoreCommit likewise writes its
    // file inside the loop.
    const fs::path file = folder.download(i);
    const auto url = *platform::URL::parse(entryURL(i));
    platform::HttpResponse response;
    response.statusCode = 200;
    return store.commitDownload(video_cache::cacheKey(url, std::nullopt), url, file, response, std::nullopt,
                                kStoreEpoch.addingTimeInterval(1e5 + static_cast<double>(tick)), {});
}

void BM_SdkVideoStoreCommit(benchmark::State& state) {
    const auto count = static_cast<std::size_t>(state.range(0));
    StoreFolder folder(count, static_cast<std::int64_t>(count));
    auto store = openStore(folder);
    // Entries 0 to count - 1 are already stored, so numbering from `count` makes each commit a new
    // key. With 1,000 entries the first commit is entry 1000, dated 101,000 seconds after the
    // epoch, and entry 0 is the one to go.
    std::size_t next = count;
    for (auto _ : state) {
        if (!storeCommit(*store, folder, next, static_cast<std::int64_t>(next))) {
            state.SkipWithError("the store refused a download");
            break;
        }
        ++next;
    }
}
BENCHMARK(BM_SdkVideoStoreCommit)->Arg(1000)->UseRealTime()->Unit(benchmark::kMicrosecond);

// Bare: the same download written, hashed and moved into place, its sidecar written, flushed and renamed into
// place, the oldest pair unlinked.
void bareCommit(const StoreFolder& folder, std::deque<std::string>& lru, std::size_t i, const platform::Bytes& sidecar,
                const fs::path& file) {
    const fs::path& dir = folder.configuration.directoryURL;
    const std::string key = video_cache::cacheKey(*platform::URL::parse(entryURL(i)), std::nullopt);
    // The front is the oldest key. An empty queue means that nothing is evicted, which the fill
    // and room benchmarks use to store without removing.
    if (!lru.empty()) {
        unlink((dir / (lru.front() + ".mp4")).c_str());
        unlink((dir / (lru.front() + ".metadata.json")).c_str());
        lru.pop_front();
    }
    (void)bareHashFile(file);
    rename(file.c_str(), (dir / (key + ".mp4")).c_str());
    const fs::path temp = dir / ("." + key + ".metadata.json.tmp");
    // Flushed under a temporary name before the rename, so that the final name does not come to
    // stand for metadata that has not reached the disk.
    writePlain(temp, sidecar.data(), sidecar.size(), true);
    rename(temp.c_str(), (dir / (key + ".metadata.json")).c_str());
    // New keys go to the back, which keeps the front the oldest.
    lru.push_back(key);
}

// Encoded once, for entry 0, and written under each bare key. That is enough because nothing reads
// it back; the bare side thus pays for writing metadata but not for encoding it.
platform::Bytes sampleSidecar() {
    const auto url = *platform::URL::parse(entryURL(0));
    const std::string key = video_cache::cacheKey(url, std::nullopt);
    return QORVideoDiskStore::Entry{.sourceURL = url.absoluteString(),
                                    .fileName = key + ".mp4",
                                    .contentLength = static_cast<std::int64_t>(kEntryBytes),
                                    .sha256 = sha256Hex(entryBody()),
                                    .createdAt = kStoreEpoch,
                                    .lastAccessAt = kStoreEpoch,
                                    .expiresAt = kStoreEpoch}
        .encode();
}

void BM_BareVideoStoreCommit(benchmark::State& state) {
    const auto count = static_cast<std::size_t>(state.range(0));
    StoreFolder folder(count, static_cast<std::int64_t>(count));
    std::deque<std::string> lru(folder.keys.begin(), folder.keys.end());
    const auto sidecar = sampleSidecar();
    std::size_t next = count;
    for (auto _ : state) {
        bareCommit(folder, lru, next, sidecar, folder.download(next));
        ++next;
    }
}
BENCHMARK(BM_BareVideoStoreCommit)->Arg(1000)->UseRealTime()->Unit(benchmark::kMicrosecond);

// A hit and a commit at 10 and at 1,000 entries, alternated in one loop so both sizes meet the same moment of the
// machine; "growth" is the cost at 1,000 over the cost at 10.
void BM_SdkVideoStoreGrowth(benchmark::State& state) {
    // Argument 1 measures commits, 0 measures hits.
    const bool commits = state.range(0) == 1;
    StoreFolder small(10, 10);
    StoreFolder large(1000, 1000);
    auto smallStore = openStore(small);
    auto largeStore = openStore(large);
    double smallMicros = 0;
    double largeMicros = 0;
    std::int64_t tick = 0;
    for (auto _ : state) {
        bool done = true;
        for (const bool isLarge : {false, true}) {
            auto& store = isLarge ? *largeStore : *smallStore;
            const auto& folder = isLarge ? large : small;
            const std::size_t count = isLarge ? 1000 : 10;
            const auto start = std::chrono::steady_clock::now();
            // Commits number their videos from the store's own size, 10 or 1,000, so they are new
            // to it; hits go round its entries, every 10 or 1,000 ticks. Once the small store has
            // failed, `done` keeps the large one from running.
            done = done && (commits ? storeCommit(store, folder, count + static_cast<std::size_t>(tick), tick)
                                    : storeHit(store, static_cast<std::size_t>(tick) % count, tick));
            (isLarge ? largeMicros : smallMicros) += microsSince(start);
        }
        if (!done) {
            state.SkipWithError("the store failed an operation");
            break;
        }
        ++tick;
    }
    // `tick` counts the completed passes; the minimum of 1 avoids dividing by zero when the first
    // one fails.
    const double n = static_cast<double>(std::max<std::int64_t>(tick, 1));
    state.counters["at10_us"] = smallMicros / n;
    state.counters["at1000_us"] = largeMicros / n;
    // 30 µs at 10 entries and 33 µs at 1,000 would give 1.1; a value near 1 means the cost does
    // not depend on the number of entries.
    state.counters["growth"] = smallMicros > 0 ? largeMicros / smallMicros : 0;
}
BENCHMARK(BM_SdkVideoStoreGrowth)->ArgName("commit")->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMicrosecond);

// From an empty folder to `count` entries; "per_entry_us" shows whether filling grows linearly.
void BM_SdkVideoStoreFill(benchmark::State& state) {
    const auto count = static_cast<std::size_t>(state.range(0));
    platform::HttpResponse response;
    response.statusCode = 200;
    // Declared before the store, so that at the end the store is destroyed first, while its folder
    // still exists.
    std::optional<StoreFolder> folder;
    std::unique_ptr<QORVideoDiskStore> store;
    double micros = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Same order as at destruction: the store goes before the folder it works on.
        store.reset();
        folder.reset();
        // Empty, with room for exactly `count` entries, so filling it does not call for evictions.
        folder.emplace(0, static_cast<std::int64_t>(count));
        std::vector<fs::path> downloads;
        for (std::size_t i = 0; i < count; ++i) downloads.push_back(folder->download(i));
        // Not made through openStore, so the store's first use, which reads the folder, falls into
        // the timed part.
        store = std::make_unique<QORVideoDiskStore>(folder->configuration, platform::FileManager::defaultManager());
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        for (std::size_t i = 0; i < count; ++i) {
            const auto url = *platform::URL::parse(entryURL(i));
            if (!store->commitDownload(video_cache::cacheKey(url, std::nullopt), url, downloads[i], response,
                                       std::nullopt, kStoreEpoch.addingTimeInterval(static_cast<double>(i)), {})) {
                state.SkipWithError("the store refused a download");
                break;
            }
        }
        micros += microsSince(start);
    }
    const auto iterations = static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
    // Total time over passes and entries: 50,000 µs in 5 passes of 1,000 entries is 10 µs each.
    // Filling is linear when the values for 100 and 1,000 entries agree.
    state.counters["per_entry_us"] = micros / iterations / static_cast<double>(count);
}
BENCHMARK(BM_SdkVideoStoreFill)->Arg(100)->Arg(1000)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_BareVideoStoreFill(benchmark::State& state) {
    const auto count = static_cast<std::size_t>(state.range(0));
    const auto sidecar = sampleSidecar();
    std::optional<StoreFolder> folder;
    double micros = 0;
    for (auto _ : state) {
        state.PauseTiming();
        folder.reset();
        folder.emplace(0, static_cast<std::int64_t>(count));
        std::vector<fs::path> downloads;
        for (std::size_t i = 0; i < count; ++i) downloads.push_back(folder->download(i));
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        std::deque<std::string> lru;
        for (std::size_t i = 0; i < count; ++i) {
            bareCommit(*folder, lru, i, sidecar, downloads[i]);
            // bareCommit has just queued the key it stored; left there, the next call would unlink
            // that entry. Clearing the queue lets the folder fill up.
            lru.clear();
        }
        micros += microsSince(start);
    }
    const auto iterations = static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.counters["per_entry_us"] = micros / iterations / static_cast<double>(count);
}
BENCHMARK(BM_BareVideoStoreFill)->Arg(1000)->UseRealTime()->Unit(benchmark::kMillisecond);

// Room for ten more at 1,000 entries: the ten least recently used go. The ten are put back untimed.
void BM_SdkVideoStoreRoomForTen(benchmark::State& state) {
    StoreFolder folder(1000, 1000);
    auto store = openStore(folder);
    std::size_t next = 1000;
    for (auto _ : state) {
        // Later than the commits of earlier passes, whose numbers are below `next`.
        const auto now = kStoreEpoch.addingTimeInterval(1e5 + static_cast<double>(next));
        // Ten entries are 40,960 bytes. The store is full, so this much has to be freed by
        // evicting.
        if (!store->makeRoom(10 * static_cast<std::int64_t>(kEntryBytes), {}, now)) {
            state.SkipWithError("no room was made");
            break;
        }
        state.PauseTiming();
        // Fills the store up again, or the next pass would find the room already there. The first
        // pass evicts entries 0 to 9 and puts back 1000 to 1009 as the newest, so the second
        // evicts 10 to 19.
        for (int i = 0; i < 10; ++i, ++next) (void)storeCommit(*store, folder, next, static_cast<std::int64_t>(next));
        state.ResumeTiming();
    }
}
BENCHMARK(BM_SdkVideoStoreRoomForTen)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_BareVideoStoreRoomForTen(benchmark::State& state) {
    StoreFolder folder(1000, 1000);
    std::deque<std::string> lru(folder.keys.begin(), folder.keys.end());
    const auto sidecar = sampleSidecar();
    std::size_t next = 1000;
    for (auto _ : state) {
        for (int i = 0; i < 10; ++i) {
            unlink((folder.configuration.directoryURL / (lru.front() + ".mp4")).c_str());
            unlink((folder.configuration.directoryURL / (lru.front() + ".metadata.json")).c_str());
            lru.pop_front();
        }
        state.PauseTiming();
        for (int i = 0; i < 10; ++i) {
            // An empty queue of its own, so that bareCommit evicts nothing while the ten are put
            // back. It returns holding the one new key, which then joins the back of the real
            // queue.
            std::deque<std::string> none;
            bareCommit(folder, none, next, sidecar, folder.download(next));
            ++next;
            lru.push_back(none.back());
        }
        state.ResumeTiming();
    }
}
BENCHMARK(BM_BareVideoStoreRoomForTen)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // Before any thread starts: the service runs in a child process, so the CPU counted is the client's.
    if (!startServer()) {
        std::fprintf(stderr, "the loopback server did not start\n");
        return 1;
    }
    // Called once, before the benchmarks make their first easy handle, because global set-up is
    // not something to leave to several threads.
    curl_global_init(CURL_GLOBAL_DEFAULT);
    // Each pair names an SDK benchmark and its bare counterpart. The names must match the
    // registered ones in full, with the argument and the "/real_time" that UseRealTime adds; a
    // change to a registration needs the same change here. The growth benchmark and the fill at
    // 100 entries have no counterpart.
    const int status =
        bench::runWithMedianRatios(argc, argv,
                                   {{"BM_SdkVideoCacheVerifiedHit/real_time", "BM_BareSha256File/real_time"},
                                    {"BM_SdkVideoCacheFirstDownload/real_time", "BM_BareCurlDownloadToFile/real_time"},
                                    {"BM_SdkVideoStoreHit/1000/real_time", "BM_BareVideoStoreHit/1000/real_time"},
                                    {"BM_SdkVideoStoreCommit/1000/real_time", "BM_BareVideoStoreCommit/1000/real_time"},
                                    {"BM_SdkVideoStoreFill/1000/real_time", "BM_BareVideoStoreFill/1000/real_time"},
                                    {"BM_SdkVideoStoreRoomForTen/real_time", "BM_BareVideoStoreRoomForTen/real_time"}});
    // Last, because the download benchmarks and the set-up of the hit benchmarks fetch from the
    // child process.
    server().stop();
    return status;
}
