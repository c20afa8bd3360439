/*
 * Keeps values on disk, one file per key, and finds them again by hashing the key. Each put turns
 * its value into an Entry with an absolute expiry, and writeEntry encodes that as a JSON envelope,
 * replaces the file, stamps its date and trims the directory. Each getter goes through readEntry,
 * which decodes the envelope, drops it when expired or stamps it as used, and then converts the
 * value to the wanted form. The file dates are the only record of use, so trimming depends on both
 * paths setting them. ioLock_ serialises this work within one instance; instances made separately
 * for the same directory share only the files.
 */
#include "qor/storage/ACache.h"

#include <algorithm>
#include <map>
#include <utility>
#include <vector>

#include "qor/base/JsonRecord.h"
#include "qor/platform/crypto/Digest.h"
#include "qor/platform/files/FileManager.h"
#include "qor/platform/runtime/Clock.h"
#include "qor/platform/text/Base64.h"
#include "qor/platform/text/Hex.h"
#include "qor/platform/text/NumberText.h"
#include "qor/platform/text/Text.h"

namespace qor {

namespace fs = std::filesystem;
using platform::Bytes;
using platform::Date;
using platform::JsonArray;
using platform::JsonObject;
using platform::JsonValue;

namespace {

// The lock guards the map. Its keys are directory paths as text without trailing slashes, and its
// pointers keep each registered instance alive after callers drop theirs.
struct Registry {
    std::mutex lock;
    std::map<std::string, std::shared_ptr<ACache>> caches;
};

Registry& registry() {
    static Registry* instance = new Registry();  // never destroyed: registered caches live for the process
    return *instance;
}

// The names this cache gives its files; only these are ever trimmed.
bool isCacheFileName(std::string_view name) {
    // An MD5 digest has 16 bytes, two hex digits each, hence 32. This test must stay in step with
    // fileName, or trimming would skip the cache's own files.
    if (name.size() != 32) return false;
    return std::all_of(name.begin(), name.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// An entry's file: its kind, "string" or "binary", the optional expiry and the stored value. A member that is
// absent or null reads as none; any other kind than the wanted one makes the envelope unreadable.
struct Envelope {
    // Selects which value member readEntry looks at; if it stays empty it matches neither kind and
    // the entry is refused.
    std::string type;
    std::optional<std::int64_t> expiresAt;
    // A write fills either this or dataBase64, according to the type, and leaves the other one
    // out.
    std::optional<std::string> stringValue;
    std::optional<std::string> dataBase64;
};

// These names are the file format. Renaming "expiresAt", for instance, would make stored entries
// read as if they never expired, because an absent expiry means none.
const JsonRecord<Envelope>& envelopeCoding() {
    static const JsonRecord<Envelope> coding{
        {"type", &Envelope::type},
        {"expiresAt", &Envelope::expiresAt},
        {"stringValue", &Envelope::stringValue},
        {"dataBase64", &Envelope::dataBase64},
    };
    return coding;
}

// Bytes are checked because they may hold anything: C3 A9 becomes "é", while FF FE gives no text.
std::optional<std::string> entryText(const ACache::Entry& entry) {
    if (const auto* text = std::get_if<std::string>(&entry.value)) return *text;
    const auto& bytes = std::get<Bytes>(entry.value);
    std::string text = platform::toString(bytes);
    if (!platform::text::isValidUtf8(text)) return std::nullopt;
    return text;
}

// No entry, bytes that are not text and text that is not JSON all end as none. Whether the result
// is an object or an array is left to the caller.
std::optional<JsonValue> entryJson(const std::optional<ACache::Entry>& entry) {
    if (!entry) return std::nullopt;
    auto text = entryText(*entry);
    if (!text) return std::nullopt;
    auto parsed = JsonValue::parse(*text);
    if (!parsed) return std::nullopt;
    return std::move(*parsed);
}

// Texts the JSON writer would have to repair are not representable: the stored text would not be the value.
bool hasOnlyValidText(const JsonValue& value) {
    // Walks arrays and objects recursively and checks member names as well as values, so one bad
    // text at any depth rejects the whole value.
    if (const std::string* text = value.ifString()) return platform::text::isValidUtf8(*text);
    if (const JsonArray* array = value.ifArray()) {
        return std::all_of(array->begin(), array->end(), [](const JsonValue& v) { return hasOnlyValidText(v); });
    }
    if (const JsonObject* object = value.ifObject()) {
        return std::all_of(object->begin(), object->end(), [](const JsonObject::Entry& member) {
            return platform::text::isValidUtf8(member.first) && hasOnlyValidText(member.second);
        });
    }
    // Numbers, booleans and null hold no text. A number that is not finite passes here too and is
    // caught by the writer in jsonText.
    return true;
}

// The fallback replaces the whole value, not just the part that cannot be written.
std::string jsonText(const JsonValue& value, const char* fallback) {
    if (!hasOnlyValidText(value)) return fallback;
    platform::JsonWriteOptions options;
    // Equal content gives equal text, whatever order the members were inserted in.
    options.sortedKeys = true;
    auto written = value.write(options);
    return written ? std::move(*written) : std::string(fallback);
}

}  // namespace

fs::path ACache::defaultDirectoryURL() {
    auto manager = platform::FileManager::defaultManager();
    fs::path caches = manager->cachesDirectory();
    if (caches.empty()) caches = manager->temporaryDirectory();
    return caches / std::string(defaultCacheName);
}

std::shared_ptr<ACache> ACache::get() { return get(defaultDirectoryURL(), defaultMaxSize, defaultMaxCount); }

std::shared_ptr<ACache> ACache::get(const fs::path& directory) {
    return get(directory, defaultMaxSize, defaultMaxCount);
}

// No path means the default directory, so get(std::nullopt) and get() lead to the same instance.
std::shared_ptr<ACache> ACache::get(const std::optional<fs::path>& directory) {
    return get(directory ? *directory : defaultDirectoryURL(), defaultMaxSize, defaultMaxCount);
}

// Only the lookup key loses its slashes, so "/x/ads/" and "/x/ads" both become "/x/ads"; the size
// check keeps "/" itself from turning into an empty key.
std::shared_ptr<ACache> ACache::get(const fs::path& directory, std::int64_t maxSize, std::int64_t maxCount) {
    // A directory's path names it with or without a trailing slash.
    std::string key = directory.string();
    while (key.size() > 1 && key.back() == '/') key.pop_back();
    Registry& reg = registry();
    // Held from the lookup to the insertion, so two threads asking for a new directory at once
    // cannot each create an instance.
    std::lock_guard lock(reg.lock);
    auto found = reg.caches.find(key);
    if (found != reg.caches.end()) return found->second;
    // The new instance trims inside its constructor, so that first trim runs under the registry lock.
    auto cache = std::make_shared<ACache>(directory, maxSize, maxCount, platform::FileManager::defaultManager());
    reg.caches.emplace(std::move(key), cache);
    return cache;
}

// A null file manager is replaced by the default one. A directory that cannot be created is no
// error here: trimming returns when it cannot list, and each write tries to create the directory
// again.
ACache::ACache(fs::path directoryURL, std::int64_t maxSize, std::int64_t maxCount,
               std::shared_ptr<platform::FileManager> fileManager)
    : directoryURL_(std::move(directoryURL)),
      maxSize_(maxSize),
      maxCount_(maxCount),
      fileManager_(fileManager ? std::move(fileManager) : platform::FileManager::defaultManager()) {
    (void)fileManager_->createDirectory(directoryURL_, true);
    // What a write killed halfway left; a minute is far longer than any live write takes.
    fileManager_->removeLeftoverTemporaryFiles(directoryURL_, 60);
    // No other thread can know this object yet; the lock is taken to keep the rule that
    // trimToLimits runs with it held.
    std::lock_guard lock(ioLock_);
    trimToLimits();
}

// Hashing gives keys of any length or content, slashes included, a flat name of fixed length.
std::string ACache::fileName(std::string_view key) { return platform::hexLower(platform::Digest::md5(key)); }

fs::path ACache::pathForKey(std::string_view key) const { return directoryURL_ / fileName(key); }

std::int64_t ACache::nowMillis() {
    return platform::text::saturatingInt64(Date::now().timeIntervalSince1970() * 1000.0);
}

// A lifetime of 60 at 1,700,000,000,000 ms gives 1,700,000,060,000. Both the conversion to
// milliseconds and the addition can overflow, so each is checked; INT64_MAX then never lies before
// the current time.
std::optional<std::int64_t> ACache::expiresAt(std::int64_t lifetimeSeconds) {
    if (lifetimeSeconds <= 0) return std::nullopt;
    std::int64_t lifetimeMillis = 0;
    if (__builtin_mul_overflow(lifetimeSeconds, std::int64_t{1000}, &lifetimeMillis)) return INT64_MAX;
    std::int64_t expiry = 0;
    if (__builtin_add_overflow(lifetimeMillis, nowMillis(), &expiry)) return INT64_MAX;
    return expiry;
}

// MARK: - Writes

void ACache::put(std::string_view key, const std::string& value, std::int64_t lifetimeSeconds) {
    // The expiry is fixed before writeEntry takes the lock, so time spent waiting for it counts
    // against the lifetime.
    writeEntry(key, Entry{value, expiresAt(lifetimeSeconds)});
}

// A null pointer is stored as an empty text, since a std::string must not be built from null.
void ACache::put(std::string_view key, const char* value, std::int64_t lifetimeSeconds) {
    put(key, std::string(value ? value : ""), lifetimeSeconds);
}

void ACache::put(std::string_view key, const Bytes& value, std::int64_t lifetimeSeconds) {
    writeEntry(key, Entry{value, expiresAt(lifetimeSeconds)});
}

// The result is an ordinary text entry, so getAsString returns the JSON text.
void ACache::putJSONObject(std::string_view key, const JsonObject& value, std::int64_t lifetimeSeconds) {
    put(key, jsonText(JsonValue(value), "{}"), lifetimeSeconds);
}

void ACache::putJSONArray(std::string_view key, const JsonArray& value, std::int64_t lifetimeSeconds) {
    put(key, jsonText(JsonValue(value), "[]"), lifetimeSeconds);
}

// The directory is created anew each time because it may have been removed since the last write. A
// value that cannot be encoded returns before the file is touched and before any trimming.
void ACache::writeEntry(std::string_view key, const Entry& entry) {
    std::lock_guard lock(ioLock_);
    Envelope envelope{.expiresAt = entry.expiresAt};
    if (const auto* text = std::get_if<std::string>(&entry.value)) {
        // JSON holds only well-formed text; anything else cannot be encoded, so nothing is written.
        if (!platform::text::isValidUtf8(*text)) return;
        envelope.type = "string";
        envelope.stringValue = *text;
    } else {
        envelope.type = "binary";
        envelope.dataBase64 = platform::base64Encode(std::get<Bytes>(entry.value));
    }
    auto encoded = envelopeCoding().encode(envelope).write();
    if (!encoded) return;

    (void)fileManager_->createDirectory(directoryURL_, true);
    const fs::path path = pathForKey(key);
    const auto* data = reinterpret_cast<const std::uint8_t*>(encoded->data());
    // Replacing the file in one step lets a reader in another instance see the old or the new
    // envelope, not a mixture.
    if (fileManager_->writeAtomically(path, std::span<const std::uint8_t>(data, encoded->size()))) {
        // Dates come from the installed clock, like the ones reads set, so trimming orders by one time line.
        (void)fileManager_->setModificationDate(path, Date::now());
    }
    // Must follow the date stamp, which makes the new file the most recent one. With a limit of
    // zero even that file is removed again.
    trimToLimits();
}

// MARK: - Reads

std::optional<ACache::Entry> ACache::readEntry(std::string_view key) {
    // Held through the expiry check, removal and date stamp, so a put on this instance cannot
    // place a fresh file that the removal would then delete.
    std::lock_guard lock(ioLock_);
    const fs::path path = pathForKey(key);
    auto bytes = fileManager_->readFile(path);
    if (!bytes) return std::nullopt;
    auto parsed = JsonValue::parse(*bytes);
    if (!parsed) return std::nullopt;
    auto envelope = envelopeCoding().decode(*parsed);
    if (!envelope) return std::nullopt;

    Entry entry;
    // A text entry without a value reads as empty text, whereas a binary one without data is
    // refused.
    if (envelope->type == "string") {
        entry.value = envelope->stringValue.value_or(std::string());
    } else if (envelope->type == "binary") {
        if (!envelope->dataBase64) return std::nullopt;
        auto decoded = platform::base64Decode(*envelope->dataBase64);
        if (!decoded) return std::nullopt;
        entry.value = std::move(*decoded);
    } else {
        return std::nullopt;
    }
    // The expiry is looked at only once the value has been decoded, so a broken envelope is left
    // on disk even if it is out of date.
    entry.expiresAt = envelope->expiresAt;

    // The comparison is strict: an entry is still live in the very millisecond it expires.
    if (entry.expiresAt && *entry.expiresAt < nowMillis()) {
        (void)fileManager_->removeItem(path);
        return std::nullopt;
    }
    (void)fileManager_->setModificationDate(path, Date::now());
    // The refreshed date moves the file to the back of the trimming order; if it cannot be set,
    // the value is returned all the same.
    return entry;
}

std::optional<std::string> ACache::getAsString(std::string_view key) {
    auto entry = readEntry(key);
    if (!entry) return std::nullopt;
    return entryText(*entry);
}

std::optional<Bytes> ACache::getAsBinary(std::string_view key) {
    auto entry = readEntry(key);
    if (!entry) return std::nullopt;
    if (auto* text = std::get_if<std::string>(&entry->value)) return platform::toBytes(*text);
    return std::get<Bytes>(std::move(entry->value));
}

std::optional<JsonObject> ACache::getAsJSONObject(std::string_view key) {
    auto json = entryJson(readEntry(key));
    if (!json || !json->isObject()) return std::nullopt;
    return *json->ifObject();
}

std::optional<JsonArray> ACache::getAsJSONArray(std::string_view key) {
    auto json = entryJson(readEntry(key));
    if (!json || !json->isArray()) return std::nullopt;
    return *json->ifArray();
}

// This is a full read: it deletes an expired entry, and a successful check counts as use and
// delays trimming.
bool ACache::contains(std::string_view key) { return readEntry(key).has_value(); }

std::optional<fs::path> ACache::file(std::string_view key) {
    fs::path path = pathForKey(key);
    if (!fileManager_->fileExists(path)) return std::nullopt;
    if (!readEntry(key)) return std::nullopt;
    return path;
}

// MARK: - Maintenance

bool ACache::remove(std::string_view key) {
    std::lock_guard lock(ioLock_);
    const fs::path path = pathForKey(key);
    // Expiry plays no part here: removing an expired entry that no read has deleted yet still
    // returns true.
    if (!fileManager_->fileExists(path)) return false;
    return fileManager_->removeItem(path).has_value();
}

void ACache::clear() {
    std::lock_guard lock(ioLock_);
    auto items = fileManager_->contentsOfDirectory(directoryURL_);
    if (!items) return;
    // Unlike trimming, this applies no name check, so host files and subfolders go too. A failed
    // removal does not stop the rest.
    for (const auto& item : *items) {
        (void)fileManager_->removeItem(item.path, platform::RemoveOption::recursively);
    }
}

// Counts whatever is listed, including host files and subfolders that trimming would pass over.
std::int64_t ACache::cacheCount() const {
    auto items = fileManager_->contentsOfDirectory(directoryURL_);
    return items ? static_cast<std::int64_t>(items->size()) : 0;
}

std::int64_t ACache::cacheSize() const {
    auto items = fileManager_->contentsOfDirectory(directoryURL_);
    if (!items) return 0;
    std::int64_t total = 0;
    for (const auto& item : *items) {
        if (item.size) total = platform::saturatingAdd(total, *item.size);
    }
    return total;
}

// Works in two passes over one list sorted by age, first for the count and then for the size. Both
// advance the same index, so the second starts at the oldest file the first one kept.
void ACache::trimToLimits() {
    auto listed = fileManager_->contentsOfDirectory(directoryURL_);
    if (!listed) return;
    std::vector<platform::DirectoryEntry> items;
    for (auto& item : *listed) {
        if (item.type == platform::FileType::regular && isCacheFileName(item.name)) items.push_back(std::move(item));
    }
    // Oldest first; an unreadable date counts as the earliest. Equal dates go by name, for a stable order.
    std::sort(items.begin(), items.end(), [](const platform::DirectoryEntry& a, const platform::DirectoryEntry& b) {
        // Two missing dates compare equal and fall through to the names, which keeps the ordering
        // consistent for std::sort.
        if (a.modificationDate != b.modificationDate) {
            if (!a.modificationDate) return true;
            if (!b.modificationDate) return false;
            return *a.modificationDate < *b.modificationDate;
        }
        return a.name < b.name;
    });

    std::size_t first = 0;
    const auto overCount = [&] {
        const auto left = static_cast<std::int64_t>(items.size() - first);
        // The check for zero matters when maxCount_ is negative: 0 > -1 would otherwise keep the
        // loop going past the end of the list.
        return left > 0 && left > maxCount_;
    };
    while (overCount()) {
        (void)fileManager_->removeItem(items[first].path);
        ++first;
    }

    std::int64_t total = 0;
    for (std::size_t i = first; i < items.size(); ++i)
        total = platform::saturatingAdd(total, items[i].size.value_or(0));
    // With four files of size s and a limit of 3s, 4s is too much and one file goes; 3s is not
    // above the limit, so the loop stops. The index check ends it when maxSize_ is negative.
    while (total > maxSize_ && first < items.size()) {
        (void)fileManager_->removeItem(items[first].path);
        total -= items[first].size.value_or(0);
        ++first;
    }
}

}  // namespace qor
