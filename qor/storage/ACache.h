// Internal: a small persistent key-value cache in one directory.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "qor/platform/Bytes.h"
#include "qor/platform/json/JsonValue.h"

namespace qor {

namespace platform {
class FileManager;
}

// A small persistent key-value cache in one directory: one JSON envelope file per key, named by the MD5 of the
// key, holding a text or bytes and an optional absolute expiry. An expired entry is deleted when it is read; a
// read refreshes the file's modification date; every write trims the directory to its count and size limits,
// least recently written or read files first. Nothing here throws or logs: failures show only in the results.
//
// Trimming only ever removes the cache's own files (regular files named like its entries); subdirectories and
// anything else a host keeps in the folder are left alone.
class ACache {
public:
    static constexpr std::int64_t TIME_HOUR = 3600;
    static constexpr std::int64_t TIME_DAY = 86400;
    static constexpr std::string_view defaultCacheName = "ads";
    static constexpr std::int64_t defaultMaxSize = 50'000'000;
    static constexpr std::int64_t defaultMaxCount = INT64_MAX;

    using StoredValue = std::variant<std::string, platform::Bytes>;

    struct Entry {
        StoredValue value;
        std::optional<std::int64_t> expiresAt;  // milliseconds since 1970

        bool operator==(const Entry&) const = default;
    };

    // The caches directory with "ads" appended (the temporary directory when there is no caches directory).
    static std::filesystem::path defaultDirectoryURL();

    // The one instance registered for a directory path, made on first request with the given limits; later
    // requests get that instance with its first limits. Registered instances live until the process ends.
    static std::shared_ptr<ACache> get();
    static std::shared_ptr<ACache> get(const std::filesystem::path& directory);
    static std::shared_ptr<ACache> get(const std::optional<std::filesystem::path>& directory);
    static std::shared_ptr<ACache> get(const std::filesystem::path& directory, std::int64_t maxSize,
                                       std::int64_t maxCount);

    // An unregistered instance. Creates the directory (failure ignored) and trims it.
    ACache(std::filesystem::path directoryURL, std::int64_t maxSize, std::int64_t maxCount,
           std::shared_ptr<platform::FileManager> fileManager);

    ACache(const ACache&) = delete;
    ACache& operator=(const ACache&) = delete;

    // Writes replace any earlier entry of the key. A lifetime of 0 or less never expires. A text that is not
    // well-formed UTF-8 cannot be encoded: nothing is written and any earlier entry stays.
    void put(std::string_view key, const std::string& value, std::int64_t lifetimeSeconds = 0);
    void put(std::string_view key, const char* value, std::int64_t lifetimeSeconds = 0);
    void put(std::string_view key, const platform::Bytes& value, std::int64_t lifetimeSeconds = 0);
    // Stores the compact JSON text with sorted keys; "{}" (or "[]") when the value has no JSON form (a number that
    // is not finite, a text that is not well-formed UTF-8).
    void putJSONObject(std::string_view key, const platform::JsonObject& value, std::int64_t lifetimeSeconds = 0);
    void putJSONArray(std::string_view key, const platform::JsonArray& value, std::int64_t lifetimeSeconds = 0);

    // A byte entry's bytes as UTF-8 text (absent when they are not valid UTF-8), or a text entry's text.
    std::optional<std::string> getAsString(std::string_view key);
    // A byte entry's bytes, or a text entry's UTF-8 bytes.
    std::optional<platform::Bytes> getAsBinary(std::string_view key);
    std::optional<platform::Bytes> get(std::string_view key) { return getAsBinary(key); }
    std::optional<platform::Bytes> get(const std::string& key) { return getAsBinary(key); }
    std::optional<platform::Bytes> get(const char* key) { return getAsBinary(key); }
    std::optional<platform::JsonObject> getAsJSONObject(std::string_view key);
    std::optional<platform::JsonArray> getAsJSONArray(std::string_view key);
    bool contains(std::string_view key);
    // The key's cache file when it exists and holds a live entry.
    std::optional<std::filesystem::path> file(std::string_view key);

    bool remove(std::string_view key);
    // Removes every item of the directory; the directory itself stays.
    void clear();
    // Items listed in the directory, and the sum of their file sizes; 0 when it cannot be listed.
    std::int64_t cacheCount() const;
    std::int64_t cacheSize() const;
    const std::filesystem::path& cacheDirectoryURL() const { return directoryURL_; }

    std::int64_t maxSize() const { return maxSize_; }
    std::int64_t maxCount() const { return maxCount_; }

    // The absolute expiry for a lifetime written now; none for a lifetime of 0 or less. Saturates rather than
    // overflows for huge lifetimes.
    static std::optional<std::int64_t> expiresAt(std::int64_t lifetimeSeconds);
    // The installed clock's time in whole milliseconds since 1970, truncated toward zero.
    static std::int64_t nowMillis();
    // The cache file name of a key: 32 lower-case hex digits of the MD5 of its UTF-8 bytes.
    static std::string fileName(std::string_view key);

private:
    std::filesystem::path pathForKey(std::string_view key) const;
    void writeEntry(std::string_view key, const Entry& entry);
    std::optional<Entry> readEntry(std::string_view key);
    void trimToLimits();  // with ioLock_ held

    std::filesystem::path directoryURL_;
    std::int64_t maxSize_;
    std::int64_t maxCount_;
    std::shared_ptr<platform::FileManager> fileManager_;
    std::mutex ioLock_;
};

}  // namespace qor
