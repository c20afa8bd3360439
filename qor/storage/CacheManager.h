// Internal: file cache operations for hosts.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "qor/platform/Bytes.h"
#include "qor/platform/json/JsonValue.h"

namespace qor {

class ACache;
struct QORAdErrorInfo;

// Told how a resource lookup of CacheManager ended, on the calling thread before the lookup returns.
class CacheLoaderListener {
public:
    virtual ~CacheLoaderListener() = default;
    // CacheManager always passes 0 and 0.
    virtual void onResourceReady(std::int64_t first, std::int64_t second) = 0;
    // Code -999 with "imageLoadFail" or "videoLoadFail".
    virtual void onLoadFailed(const QORAdErrorInfo& errorInfo) = 0;
};

// Operations over one current file cache, for hosts: JSON objects, resource bytes under a key prefix, and copies
// of local video files in the cache directory. Nothing here transfers anything over the network. The first use
// of any operation selects the default cache (the "ads" folder in the caches directory).
class CacheManager {
public:
    static constexpr std::int64_t maxCapacity = 30;
    static constexpr std::string_view adCachePath = "ads";
    static constexpr std::string_view resourceKeyPrefix = "resource:";

    CacheManager() = delete;

    // Selects the registered cache of the directory (the default directory when absent).
    static void init(const std::optional<std::filesystem::path>& directory = std::nullopt);
    static void configure(std::shared_ptr<ACache> cache);
    static std::shared_ptr<ACache> currentCache();

    static void saveAsJson(std::string_view key, const platform::JsonObject& value, std::int64_t lifetimeSeconds);
    static std::optional<platform::JsonObject> loadAsJson(std::string_view key);
    static bool contains(std::string_view key);
    static void deleteCache(std::string_view key);

    // Stored under "resource:" + key and never expires.
    static void saveResourceData(std::string_view key, const platform::Bytes& data);
    static std::optional<platform::Bytes> loadImageData(std::string_view key, CacheLoaderListener* listener);
    static std::optional<platform::Bytes> downloadImage(std::string_view key);

    // Copies a local video ("file://" URL or absolute path) into the cache directory, named by the MD5 of the
    // source text, and returns the copy's path; an existing copy is returned as it is. Remote sources give none.
    static std::optional<std::string> downloadVideo(std::string_view source);
    static std::optional<std::string> loadVideoPath(std::string_view source, CacheLoaderListener* listener);

    // Where the key's entry file lies in the current cache, whether or not it exists.
    static std::string getFileCacheDir(std::string_view key);
    static void clear();
};

}  // namespace qor
