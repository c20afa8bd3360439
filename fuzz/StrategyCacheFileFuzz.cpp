// Puts arbitrary bytes in the strategy cache's file for one key, in a temporary caches folder, and reads them back
// through the cache. Checks that an entry is served exactly when the file holds a stored document, both times and
// this key (another key's file is a miss and stays, a corrupted one is deleted), that it is served as it was stored
// and marked stale exactly when its expiry has passed, that an entry saved again reads back equal from disk, and
// that clearing expired entries removes exactly the expired and unreadable files and nothing else.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz/FuzzCheck.h"
#include "qor/diagnostics/QORLogger.h"
#include "qor/platform/files/CachesDirectory.h"
#include "qor/platform/json/JsonValue.h"
#include "qor/platform/runtime/Clock.h"
#include "qor/strategy/QORStrategyCache.h"

using qor::fuzz::check;

namespace {

using qor::QORStrategyCache;
using qor::QORStrategyCacheKey;
using qor::QORStrategyData;
using qor::platform::Date;
using qor::platform::JsonValue;

const QORStrategyCacheKey kKey{"app-1", "com.example.app", "1.2.3", "4.5.6", "ios", "prod", "p1"};

struct Setup {
    std::filesystem::path caches;
    std::filesystem::path bystander;

    Setup() {
        qor::platform::Clock::install(std::make_shared<qor::platform::ManualClock>());
        qor::QORLogger::shared().setDiscardingAll(true);
        std::string pattern = (std::filesystem::temp_directory_path() / "qor-fuzz-strategy-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        caches = pattern;
        qor::platform::CachesDirectory::setOverride(caches);
        const QORStrategyCache cache;
        check(cache.directoryURL().string().starts_with(caches.string()));
        // A file of someone else's in the cache's folder: never the cache's to delete.
        bystander = cache.directoryURL() / "notes.txt";
        std::ofstream(bystander) << "kept";
    }
    ~Setup() {
        std::error_code ec;
        std::filesystem::remove_all(caches, ec);
    }
};

void writeFile(const std::filesystem::path& path, const std::uint8_t* data, std::size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

// What the file holds as the cache stores it: the document and its two times, and whether it names this key.
struct StoredEntry {
    QORStrategyData strategy;
    Date cachedAt;
    Date expiresAt;
    bool sameKey = false;
};

bool namesKey(const JsonValue& key) {
    const std::pair<const char*, const std::string*> texts[] = {
        {"appId", &kKey.appId},
        {"appBundle", &kKey.appBundle},
        {"appVersion", &kKey.appVersion},
        {"sdkVersion", &kKey.sdkVersion},
        {"platform", &kKey.platform},
        {"environmentKey", &kKey.environmentKey},
        {"mediaSiteId", &*kKey.mediaSiteId},
    };
    if (!key.isObject()) return false;
    for (const auto& [name, expected] : texts) {
        if (key[name].asString() != *expected) return false;
    }
    return true;
}

std::optional<StoredEntry> referenceReading(const std::uint8_t* data, std::size_t size) {
    const auto json = JsonValue::parse(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!json || !json->isObject()) return std::nullopt;
    const auto strategy = QORStrategyData::fromJson((*json)["strategy"]);
    const auto cachedAt = (*json)["cachedAt"].asDate();
    const auto expiresAt = (*json)["expiresAt"].asDate();
    if (!strategy || !cachedAt || !expiresAt) return std::nullopt;
    return StoredEntry{*strategy, *cachedAt, *expiresAt, namesKey((*json)["key"])};
}

bool closeTo(Date a, Date b) {
    return a == b || std::fabs(a.secondsSince1970 - b.secondsSince1970) <= std::fabs(b.secondsSince1970) * 1e-15;
}

// Equal documents, the fetch time to within rounding of its stored 2001-based form.
bool sameDocument(QORStrategyData a, const QORStrategyData& b) {
    if (a.fetchedAt.has_value() != b.fetchedAt.has_value()) return false;
    if (a.fetchedAt) {
        if (!closeTo(*a.fetchedAt, *b.fetchedAt)) return false;
        a.fetchedAt = b.fetchedAt;
    }
    return a == b;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Setup setup;
    const Date now = Date::now();
    const auto stored = referenceReading(data, size);

    QORStrategyCache cache;
    const auto file = cache.strategyCacheFileURL(kKey);
    writeFile(file, data, size);
    const auto loaded = cache.load(kKey, now);
    check(loaded.has_value() == (stored && stored->sameKey));
    check(std::filesystem::exists(file) == stored.has_value());
    if (loaded) {
        const bool expired = now > stored->expiresAt;
        check(loaded->strategy == stored->strategy);
        check(loaded->fetchedAt == stored->cachedAt && loaded->expiresAt == stored->expiresAt);
        check(loaded->isExpired == expired);
        check(loaded->source == (expired ? qor::QORStrategySource::staleDiskCache : qor::QORStrategySource::diskCache));
        const auto again = cache.load(kKey, now);
        check(again.has_value() && again->strategy == loaded->strategy);
        check(again->source ==
              (expired ? qor::QORStrategySource::staleDiskCache : qor::QORStrategySource::memoryCache));

        const auto saved = cache.save(loaded->strategy, kKey);
        if (saved) {
            QORStrategyCache fresh;
            const auto reread = fresh.load(kKey, now);
            check(reread.has_value() && reread->source == qor::QORStrategySource::diskCache);
            check(sameDocument(reread->strategy, loaded->strategy));
            check(closeTo(reread->fetchedAt, now));
        } else {
            // Only a lifetime that does not fit a JSON number can keep the entry from being written.
            check(saved.error().kind == qor::QORStrategyCacheError::Kind::encoding);
            check(!std::isfinite(now.secondsSince1970 + loaded->strategy.ttlSeconds.value_or(0)) ||
                  !loaded->strategy.toJson().write());
        }
    }

    writeFile(file, data, size);
    QORStrategyCache sweeper;
    check(sweeper.clearExpired(now).has_value());
    check(std::filesystem::exists(file) == (stored && now <= stored->expiresAt));
    check(std::filesystem::exists(setup.bystander));
    return 0;
}
