/*
 * Keeps one process-wide current cache behind a mutex and sends the storage operations to it. They
 * take their own shared_ptr from currentCache(), so the lock covers only the choice of the cache,
 * not the file work, and a cache swapped out meanwhile stays alive until the call using it ends.
 * JSON entries use the caller's key as given and resource bytes a prefixed one, while video copies
 * are placed as plain files in the cache's directory. The listener variants wrap the same lookups
 * and report before they return.
 */
#include "qor/storage/CacheManager.h"

#include <algorithm>
#include <initializer_list>
#include <mutex>
#include <utility>

#include "qor/diagnostics/QORAdErrorManager.h"
#include "qor/platform/files/CachesDirectory.h"
#include "qor/platform/files/FileManager.h"
#include "qor/platform/url/URL.h"
#include "qor/storage/ACache.h"

namespace qor {

namespace fs = std::filesystem;

namespace {

constexpr std::int64_t kLoadFailedCode = -999;

// `lock` guards `current`, which is empty until the first operation picks a cache.
struct State {
    std::mutex lock;
    std::shared_ptr<ACache> current;
};

State& state() {
    // Since it is never deleted, the mutex stays usable even for calls made while other statics
    // are being destroyed at exit.
    static State* instance = new State();  // lives for the process, like the registered caches
    return *instance;
}

// Whether `path`, with its links resolved, is a regular file strictly inside one of `folders`.
bool isFileInside(const fs::path& path, std::initializer_list<fs::path> folders) {
    // The error_code overloads keep a missing or unreadable path from throwing; canonical() fails
    // when the file does not exist, which counts as not inside.
    std::error_code error;
    const fs::path real = fs::canonical(path, error);
    if (error || !fs::is_regular_file(real, error)) return false;
    for (const fs::path& folder : folders) {
        // The folder is resolved like the file, or a link in the folder's own path (as /var on
        // macOS) would make the two differ. The weak form also accepts a folder that does not
        // exist yet.
        const fs::path root = fs::weakly_canonical(folder, error);
        if (error || root.empty()) continue;
        // Compares whole path components, not characters: for root /c/ads, the file /c/ads/x uses
        // up the root with "x" left over and passes, while /c/ads2/x differs at "ads2" and fails.
        const auto [rootEnd, realAt] = std::mismatch(root.begin(), root.end(), real.begin(), real.end());
        if (rootEnd == root.end() && realAt != real.end()) return true;
    }
    return false;
}

// "img" becomes "resource:img", so contains() and deleteCache() reach a resource only when given
// the prefixed key.
std::string resourceKey(std::string_view key) {
    std::string out(CacheManager::resourceKeyPrefix);
    out += key;
    return out;
}

}  // namespace

std::shared_ptr<ACache> CacheManager::currentCache() {
    State& s = state();
    std::lock_guard lock(s.lock);
    // Check and creation happen under one lock, so callers racing on the first use end up with the
    // same cache.
    if (!s.current)
        s.current = ACache::get(ACache::defaultDirectoryURL(), ACache::defaultMaxSize, ACache::defaultMaxCount);
    return s.current;
}

void CacheManager::init(const std::optional<fs::path>& directory) {
    State& s = state();
    std::lock_guard lock(s.lock);
    // Makes the default cache even when another directory is asked for, as configure() does.
    if (!s.current)
        s.current = ACache::get(ACache::defaultDirectoryURL(), ACache::defaultMaxSize, ACache::defaultMaxCount);
    s.current = ACache::get(directory ? *directory : ACache::defaultDirectoryURL(), ACache::defaultMaxSize,
                            ACache::defaultMaxCount);
}

void CacheManager::configure(std::shared_ptr<ACache> cache) {
    if (!cache) return;
    // Must come before the lock below: currentCache() takes the same non-recursive mutex and would
    // deadlock if called while it is held.
    currentCache();  // the default cache is made on first use, whatever that use is
    State& s = state();
    std::lock_guard lock(s.lock);
    s.current = std::move(cache);
}

void CacheManager::saveAsJson(std::string_view key, const platform::JsonObject& value, std::int64_t lifetimeSeconds) {
    currentCache()->putJSONObject(key, value, lifetimeSeconds);
}

std::optional<platform::JsonObject> CacheManager::loadAsJson(std::string_view key) {
    return currentCache()->getAsJSONObject(key);
}

bool CacheManager::contains(std::string_view key) { return currentCache()->contains(key); }

void CacheManager::deleteCache(std::string_view key) { (void)currentCache()->remove(key); }

void CacheManager::saveResourceData(std::string_view key, const platform::Bytes& data) {
    currentCache()->put(resourceKey(key), data);
}

std::optional<platform::Bytes> CacheManager::loadImageData(std::string_view key, CacheLoaderListener* listener) {
    auto bytes = currentCache()->getAsBinary(resourceKey(key));
    if (listener != nullptr) {
        // Tests for presence, not size: an entry with zero bytes would still be reported as ready.
        if (bytes) {
            listener->onResourceReady(0, 0);
        } else {
            listener->onLoadFailed(QORAdErrorInfo(kLoadFailedCode, "imageLoadFail"));
        }
    }
    return bytes;
}

std::optional<platform::Bytes> CacheManager::downloadImage(std::string_view key) { return loadImageData(key, nullptr); }

std::optional<std::string> CacheManager::downloadVideo(std::string_view source) {
    auto cache = currentCache();
    auto files = platform::FileManager::defaultManager();
    // The name depends on the source text, so one file given as a path and as a URL gets two
    // copies. An existing copy is returned before the source is looked at, even if that has since
    // changed or gone.
    const fs::path target = cache->cacheDirectoryURL() / ACache::fileName(source);
    if (files->fileExists(target)) return target.string();

    fs::path sourcePath;
    // The URL form is parsed, so "clip%20one.mp4" finds "clip one.mp4"; a plain path is taken
    // literally.
    if (source.starts_with("file://")) {
        auto url = platform::URL::parse(source);
        if (!url) return std::nullopt;
        sourcePath = url->path();
    } else if (source.starts_with("/")) {
        sourcePath = std::string(source);
    } else {
        return std::nullopt;  // remote sources are not fetched
    }
    if (sourcePath.empty() || !files->fileExists(sourcePath)) return std::nullopt;
    // A source text may come from ad data: only files the SDK itself keeps are copied, never an arbitrary file of
    // the host's (a path or a link that leads outside those folders).
    if (!isFileInside(sourcePath, {platform::CachesDirectory::path(), cache->cacheDirectoryURL()})) {
        return std::nullopt;
    }

    (void)files->createDirectory(target.parent_path(), true);
    // No lock is held during the copy, so a target that has appeared since the first check is
    // removed before copying.
    if (files->fileExists(target) && !files->removeItem(target)) return std::nullopt;
    if (!files->copyItem(sourcePath, target)) return std::nullopt;
    return target.string();
}

std::optional<std::string> CacheManager::loadVideoPath(std::string_view source, CacheLoaderListener* listener) {
    auto path = downloadVideo(source);
    if (listener != nullptr) {
        if (path) {
            listener->onResourceReady(0, 0);
        } else {
            // The same code and message cover every cause: an unsupported or missing source, one
            // outside the allowed folders, or a failed copy.
            listener->onLoadFailed(QORAdErrorInfo(kLoadFailedCode, "videoLoadFail"));
        }
    }
    return path;
}

// Only computes the path. For a resource, pass the key with its "resource:" prefix.
std::string CacheManager::getFileCacheDir(std::string_view key) {
    return (currentCache()->cacheDirectoryURL() / ACache::fileName(key)).string();
}

void CacheManager::clear() { currentCache()->clear(); }

}  // namespace qor
