// Internal: strategy documents by key, in memory and on disk.
#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "qor/platform/runtime/Date.h"
#include "qor/strategy/QORStrategyCacheKey.h"
#include "qor/strategy/QORStrategyData.h"
#include "qor/strategy/QORStrategySource.h"

namespace qor::platform {
class FileManager;
}

namespace qor {

template <class Record>
class JsonRecord;

// What a cache lookup found: the document, whether it came from memory or from its file, and its times.
struct QORStrategyCacheResult {
    QORStrategyData strategy;
    // memoryCache, diskCache or staleDiskCache.
    QORStrategySource source = QORStrategySource::memoryCache;
    // When the entry was saved (not the document's own fetch time).
    platform::Date fetchedAt;
    platform::Date expiresAt;
    // True only with staleDiskCache.
    bool isExpired = false;

    bool operator==(const QORStrategyCacheResult&) const = default;
};

// Why saving, removing or listing failed.
struct QORStrategyCacheError {
    enum class Kind { encoding, directory, file };
    Kind kind = Kind::file;
    std::string message;

    const std::string& localizedDescription() const { return message; }
    bool operator==(const QORStrategyCacheError&) const = default;
};

// Strategy documents by cache key, in memory and as one JSON file per key in a directory that outlives the
// process. An entry is fresh up to and including its expiry instant. Each file also records the key that wrote
// it: keys that share a file name (a "|" inside a part, or no placement against the placement "_") never read
// each other's strategy. Any thread may call any operation; the lock guards the memory alone and is never held
// during encoding or file access.
class QORStrategyCache {
public:
    static constexpr double kMinimumDefaultTTL = 60;

    // Without a directory: <caches>/RIRADUZozAVE/Strategy (the temporary directory when there are no caches).
    // A default lifetime below 60 s (or not a number) becomes 60 s. The directory is created now if possible.
    explicit QORStrategyCache(std::optional<std::filesystem::path> directoryURL = std::nullopt,
                              double defaultTTL = 1800, std::shared_ptr<platform::FileManager> fileManager = nullptr);

    // Keeps the document for the key until now + its lifetime (its own ttlSeconds, else the default; at least
    // 1 s). Memory takes it first, so a failed write still leaves it served from memory.
    std::expected<void, QORStrategyCacheError> save(const QORStrategyData& strategy, const QORStrategyCacheKey& key);

    // A fresh memory entry; else the key's file (fresh or stale), which then goes into memory. A file that
    // cannot be read or decoded is deleted with one warning; a file another key wrote is a miss. Never fails.
    std::optional<QORStrategyCacheResult> load(const QORStrategyCacheKey& key, platform::Date now);

    // Forgets the key and removes its file; a missing file is no failure.
    std::expected<void, QORStrategyCacheError> invalidate(const QORStrategyCacheKey& key);

    // Forgets expired memory entries and deletes expired or unreadable files among those named like the cache's
    // own (32 lower-case hexadecimal digits and ".json"), and temporary files a killed save left more than a
    // minute ago (as constructing the cache does); other files are never touched. Fails only when the directory
    // cannot be listed.
    std::expected<void, QORStrategyCacheError> clearExpired(platform::Date now);

    const std::filesystem::path& directoryURL() const { return directoryURL_; }
    double defaultTTL() const { return defaultTTL_; }

    // MD5 of the seven key parts joined by "|" (no placement written "_"), lower-case hex, + ".json".
    static std::string fileName(const QORStrategyCacheKey& key);
    std::filesystem::path strategyCacheFileURL(const QORStrategyCacheKey& key) const;
    // Whether a file name has the form of the cache's own files.
    static bool isCacheFileName(const std::string& name);

private:
    // A file holds an entry's members and the key it was saved under.
    struct Entry {
        QORStrategyData strategy;
        platform::Date cachedAt;
        platform::Date expiresAt;
    };
    static const JsonRecord<Entry>& entryCoding();

    std::optional<Entry> readFile(const std::filesystem::path& path, const QORStrategyCacheKey* expectedKey,
                                  bool* unreadable) const;

    std::shared_ptr<platform::FileManager> files_;
    std::filesystem::path directoryURL_;
    double defaultTTL_;
    std::mutex lock_;
    std::unordered_map<QORStrategyCacheKey, Entry> memory_;
};

}  // namespace qor
