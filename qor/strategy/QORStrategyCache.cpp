/*
 * Keeps strategies in a map behind a lock and mirrors each one as a JSON file, so a lookup can
 * fall back from memory to disk. A save stamps the entry with its times, puts it in memory, then
 * encodes and writes it; a load tries the map, then the file, and puts what it read back into the
 * map. Both load and clearExpired go through readFile, which reports a damaged file apart from one
 * that belongs to another key, because load deletes only the damaged one.
 */
#include "qor/strategy/QORStrategyCache.h"

#include <cmath>
#include <vector>

#include "qor/base/JsonCoder.h"
#include "qor/base/JsonRecord.h"
#include "qor/diagnostics/QORLogger.h"
#include "qor/platform/files/FileManager.h"
#include "qor/util/StringHashUtils.h"

namespace qor {

namespace {

constexpr const char* kFolder = "RIRADUZozAVE";
constexpr const char* kSubfolder = "Strategy";
// A save writes its temporary file and renames it within milliseconds; one older than this lost its writer.
constexpr double kLeftoverTemporaryFileAge = 60;

std::filesystem::path defaultDirectory(const platform::FileManager& files) {
    std::filesystem::path base = files.cachesDirectory();
    // With an empty base the result would be a relative path, resolved against the working
    // directory.
    if (base.empty()) base = files.temporaryDirectory();
    return base / kFolder / kSubfolder;
}

// Logs the file name alone, which is a digest, so neither the directory nor the key's parts appear
// in the message.
void warnCorrupted(const std::filesystem::path& path) {
    QORLogMetadata metadata;
    metadata.stage = QORAdTraceStage::error;
    metadata.event = "strategyCacheCorrupted";
    QORLogger::shared().log(QORLogLevel::warning, "strategy cache corrupted file=" + path.filename().string(),
                            QORErrorModule::strategy, std::string("strategyCache"), std::nullopt, std::move(metadata));
}

QORStrategyCacheError failure(QORStrategyCacheError::Kind kind, std::string message) {
    return QORStrategyCacheError{kind, std::move(message)};
}

}  // namespace

const JsonRecord<QORStrategyCache::Entry>& QORStrategyCache::entryCoding() {
    // Built once, on first use. The names are the stored format, so changing one changes how files
    // already on disk decode.
    static const JsonRecord<Entry> coding{
        {"strategy", &Entry::strategy},
        {"cachedAt", &Entry::cachedAt},
        {"expiresAt", &Entry::expiresAt},
    };
    return coding;
}

// The directory's default is worked out through files_, so files_ must stay declared before
// directoryURL_ in the class. NaN needs its own test: std::max(NaN, 60) finds NaN < 60 false and
// would return NaN.
QORStrategyCache::QORStrategyCache(std::optional<std::filesystem::path> directoryURL, double defaultTTL,
                                   std::shared_ptr<platform::FileManager> fileManager)
    : files_(fileManager ? std::move(fileManager) : platform::FileManager::defaultManager()),
      directoryURL_(directoryURL ? std::move(*directoryURL) : defaultDirectory(*files_)),
      defaultTTL_(std::isnan(defaultTTL) ? kMinimumDefaultTTL : std::max(defaultTTL, kMinimumDefaultTTL)) {
    // Saving creates it again and reports a failure then.
    (void)files_->createDirectory(directoryURL_, true);
    // A process killed while saving leaves its temporary file for good otherwise.
    files_->removeLeftoverTemporaryFiles(directoryURL_, kLeftoverTemporaryFileAge);
}

std::string QORStrategyCache::fileName(const QORStrategyCacheKey& key) {
    const std::string joined = key.appId + "|" + key.appBundle + "|" + key.appVersion + "|" + key.sdkVersion + "|" +
                               key.platform + "|" + key.environmentKey + "|" + key.mediaSiteId.value_or("_");
    // The digest gives a name of fixed length whatever characters the key parts hold, the form
    // isCacheFileName looks for.
    return StringHashUtils::md5(joined) + ".json";
}

std::filesystem::path QORStrategyCache::strategyCacheFileURL(const QORStrategyCacheKey& key) const {
    return directoryURL_ / fileName(key);
}

bool QORStrategyCache::isCacheFileName(const std::string& name) {
    static constexpr std::string_view kExtension = ".json";
    // The length must be 32 + 5 = 37, which also keeps the loop's index within the name.
    if (name.size() != 32 + kExtension.size() || !name.ends_with(kExtension)) return false;
    for (std::size_t i = 0; i < 32; ++i) {
        const char c = name[i];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

std::expected<void, QORStrategyCacheError> QORStrategyCache::save(const QORStrategyData& strategy,
                                                                  const QORStrategyCacheKey& key) {
    const platform::Date now = platform::Date::now();
    // The 60 s floor holds for the default alone: a document that asks for 5 s gets 5 s.
    double lifetime = strategy.ttlSeconds.value_or(defaultTTL_);
    // NaN is tested apart because NaN < 1 is false and would let it into the expiry time. A
    // lifetime of 0 or -40 becomes 1; 45.5 stays.
    if (std::isnan(lifetime) || lifetime < 1) lifetime = 1;
    Entry entry{strategy, now, now.addingTimeInterval(lifetime)};

    platform::JsonObject body;
    // Must run before the entry is moved into memory below, which leaves nothing dependable to
    // encode.
    entryCoding().encodeInto(entry, body);
    body.set("key", key.toJson());
    {
        std::lock_guard guard(lock_);
        memory_.insert_or_assign(key, std::move(entry));
    }

    auto encoded = JsonCoder::write(platform::JsonValue(std::move(body)));
    if (!encoded) return std::unexpected(failure(QORStrategyCacheError::Kind::encoding, encoded.error().text));
    // Done on each save, since the constructor ignores a failure here and the directory may have
    // been removed since.
    if (auto created = files_->createDirectory(directoryURL_, true); !created) {
        return std::unexpected(failure(QORStrategyCacheError::Kind::directory, created.error().message));
    }
    if (auto written = files_->writeAtomically(strategyCacheFileURL(key), *encoded); !written) {
        return std::unexpected(failure(QORStrategyCacheError::Kind::file, written.error().message));
    }
    return {};
}

// The flag starts true, so a failure to read, parse or decode returns with it set. It turns false
// once the entry has decoded; an empty result with false therefore means the file is another
// key's.
std::optional<QORStrategyCache::Entry> QORStrategyCache::readFile(const std::filesystem::path& path,
                                                                  const QORStrategyCacheKey* expectedKey,
                                                                  bool* unreadable) const {
    *unreadable = true;
    auto data = files_->readFile(path);
    if (!data) return std::nullopt;
    auto json = JsonCoder::read(*data);
    if (!json) return std::nullopt;
    // The document's raw maps keep pointing into the file's tree.
    const auto document = std::make_shared<const platform::JsonValue>(std::move(*json));
    auto entry = entryCoding().decode(*document, {JsonReading::strict, &document});
    if (!entry) return std::nullopt;
    *unreadable = false;

    // clearExpired passes null: it needs the times only, whoever wrote the file.
    if (expectedKey != nullptr) {
        // A file some other key wrote under the same name is not this key's entry.
        const platform::JsonValue* keyJson = document->find("key");
        // A missing or undecodable key counts as another key's file, so load leaves it on disk.
        if (keyJson == nullptr) return std::nullopt;
        auto key = QORStrategyCacheKey::fromJson(*keyJson);
        if (!key || *key != *expectedKey) return std::nullopt;
    }
    return std::move(*entry);
}

std::optional<QORStrategyCacheResult> QORStrategyCache::load(const QORStrategyCacheKey& key, platform::Date now) {
    {
        std::lock_guard guard(lock_);
        // An expired entry is passed over, not erased, and the search goes on to the file. Saved
        // at t for 120 s, it is served at t + 120 but not a millisecond later.
        if (auto found = memory_.find(key); found != memory_.end() && now <= found->second.expiresAt) {
            // Copied into the result under the lock, because another thread could replace or erase
            // the entry once it is released.
            const Entry& entry = found->second;
            return QORStrategyCacheResult{.strategy = entry.strategy,
                                          .source = QORStrategySource::memoryCache,
                                          .fetchedAt = entry.cachedAt,
                                          .expiresAt = entry.expiresAt,
                                          .isExpired = false};
        }
    }

    const std::filesystem::path path = strategyCacheFileURL(key);
    if (!files_->fileExists(path)) return std::nullopt;
    bool unreadable = false;
    std::optional<Entry> entry = readFile(path, &key, &unreadable);
    if (!entry) {
        if (unreadable) {
            (void)files_->removeItem(path);
            warnCorrupted(path);
        }
        return std::nullopt;
    }
    const bool expired = now > entry->expiresAt;
    QORStrategyCacheResult result{.strategy = entry->strategy,
                                  .source = expired ? QORStrategySource::staleDiskCache : QORStrategySource::diskCache,
                                  .fetchedAt = entry->cachedAt,
                                  .expiresAt = entry->expiresAt,
                                  .isExpired = expired};
    {
        // A stale entry goes in as well; the expiry test above keeps it from being served as
        // fresh, so later loads read the file again.
        std::lock_guard guard(lock_);
        memory_.insert_or_assign(key, std::move(*entry));
    }
    return result;
}

std::expected<void, QORStrategyCacheError> QORStrategyCache::invalidate(const QORStrategyCacheKey& key) {
    {
        std::lock_guard guard(lock_);
        // Memory is cleared first, so the entry is gone from there even if removing the file
        // fails.
        memory_.erase(key);
    }
    const std::filesystem::path path = strategyCacheFileURL(key);
    if (!files_->fileExists(path)) return {};
    if (auto removed = files_->removeItem(path); !removed) {
        // The file may vanish between the check and the removal; the outcome is the one wanted.
        if (removed.error().code == platform::FileError::Code::notFound) return {};
        return std::unexpected(failure(QORStrategyCacheError::Kind::file, removed.error().message));
    }
    return {};
}

std::expected<void, QORStrategyCacheError> QORStrategyCache::clearExpired(platform::Date now) {
    {
        std::lock_guard guard(lock_);
        // The same comparison as in load, so an entry at its exact expiry instant stays.
        std::erase_if(memory_, [&](const auto& item) { return now > item.second.expiresAt; });
    }
    auto listing = files_->contentsOfDirectory(directoryURL_);
    if (!listing) return std::unexpected(failure(QORStrategyCacheError::Kind::directory, listing.error().message));
    for (const platform::DirectoryEntry& item : *listing) {
        // The type test also passes over a directory that happens to carry such a name.
        if (!isCacheFileName(item.name) || item.type != platform::FileType::regular) continue;
        bool unreadable = false;
        const std::optional<Entry> entry = readFile(item.path, nullptr, &unreadable);
        // With no expected key, an empty result can only mean an unreadable file, so the flag is
        // not consulted. A failed removal is ignored and the sweep goes on.
        if (!entry || now > entry->expiresAt) (void)files_->removeItem(item.path);
    }
    files_->removeLeftoverTemporaryFiles(directoryURL_, kLeftoverTemporaryFileAge);
    return {};
}

}  // namespace qor
