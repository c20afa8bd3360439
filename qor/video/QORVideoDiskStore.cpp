/*
 * Keeps downloaded videos in one folder, each beside a JSON sidecar that describes it, within a
 * limit on total bytes. A finished download enters through commitDownload, which checks its length
 * and digest, has makeRoom evict older copies, moves the file into place and writes the sidecar;
 * lookup later verifies the file again and answers Fresh, Stale or Missing. entries_, byAccess_
 * and indexedBytes_ mirror the folder in memory and must change together, which is what remember
 * and forget are for. Operations that need this index call ensureIndexed first. The video_cache
 * functions at the end derive keys and file names and read lengths and digests from response
 * headers.
 */
#include "qor/video/QORVideoDiskStore.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>

#include "qor/base/JsonRecord.h"
#include "qor/platform/crypto/Digest.h"
#include "qor/platform/files/FileManager.h"
#include "qor/platform/http/HttpResponse.h"
#include "qor/platform/http/HttpResumeData.h"
#include "qor/platform/json/JsonValue.h"
#include "qor/platform/text/Base64.h"
#include "qor/platform/text/Hex.h"
#include "qor/platform/text/Uuid.h"
#include "qor/platform/url/URL.h"

namespace qor {

namespace fs = std::filesystem;
using platform::Bytes;
using platform::Date;
using Entry = QORVideoDiskStore::Entry;

namespace {

constexpr std::string_view kSidecarSuffix = ".metadata.json";
// removeAll compares this with path::extension(), which yields only the last dotted part, so it
// must keep a single leading dot.
constexpr std::string_view kResumeSuffix = ".resume";
constexpr std::string_view kPartialSuffix = ".partial";
// Files are hashed in pieces of this size, so memory use does not grow with the length of a video.
constexpr std::size_t kHashChunkBytes = 1'048'576;

// Never destroyed: a store that outlives function statics (the shared cache) still writes its sidecars at exit.
const JsonRecord<Entry>& videoEntryCoding() {
    // One table serves encoding and decoding, so the field names written and read cannot drift
    // apart.
    static const auto* const coding = new JsonRecord<Entry>{
        {"sourceURL", &Entry::sourceURL},         {"fileName", &Entry::fileName},
        {"contentLength", &Entry::contentLength}, {"eTag", &Entry::eTag},
        {"lastModified", &Entry::lastModified},   {"sha256", &Entry::sha256},
        {"createdAt", &Entry::createdAt},         {"lastAccessAt", &Entry::lastAccessAt},
        {"expiresAt", &Entry::expiresAt},
    };
    return *coding;
}

// The result is a view into the argument, so the caller's string must outlive it.
std::string_view trimBlanks(std::string_view text) {
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

std::string lowered(std::string_view text) {
    std::string out(text);
    // std::tolower is undefined for negative values other than EOF, which a plain char above 127
    // can be; hence the cast to unsigned char first.
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::optional<std::int64_t> parseInt64(std::string_view text, bool allowPlus) {
    // std::from_chars takes a minus but no plus, so one plus is stripped here. "+-5" keeps its
    // plus and fails below, as does a lone "+".
    if (allowPlus && text.size() > 1 && text.front() == '+' && text[1] != '-') text.remove_prefix(1);
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The number must take up the whole text: "12a" stops early and fails, and a value beyond 64
    // bits is reported through ec.
    if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

Date expiryFrom(Date now, double timeToLive) {
    // NaN is caught first because std::max(NaN, 1.0) would return the NaN. The floor of one second
    // keeps a new entry from being expired at the very moment it is stored.
    const double ttl = std::isnan(timeToLive) ? 1.0 : std::max(timeToLive, 1.0);
    return now.addingTimeInterval(ttl);
}

}  // namespace

QORVideoDiskCacheConfiguration QORVideoDiskCacheConfiguration::makeDefault(
    const std::shared_ptr<platform::FileManager>& files) {
    const auto manager = files ? files : platform::FileManager::defaultManager();
    fs::path base = manager->cachesDirectory();
    // An empty path means no caches directory was found; the temporary directory then serves as
    // the base.
    if (base.empty()) base = manager->temporaryDirectory();
    QORVideoDiskCacheConfiguration configuration;
    configuration.directoryURL = base / "com.lantrel.ads" / "video-cache-v1";
    return configuration;
}

Bytes Entry::encode() const {
    const auto text = videoEntryCoding().encode(*this).write();
    // Empty bytes stand for a failed encoding, and writeSidecar relies on that to leave the
    // sidecar on disk untouched.
    if (!text) return {};
    return Bytes(text->begin(), text->end());
}

std::optional<Entry> Entry::decode(const Bytes& json, std::string_view key) {
    auto value = platform::JsonValue::parse(json);
    if (!value) return std::nullopt;
    auto entry = videoEntryCoding().decode(*value);
    if (!entry || !video_cache::isOwnDataFileName(key, entry->fileName)) return std::nullopt;
    return std::move(*entry);
}

QORVideoDiskStore::QORVideoDiskStore(QORVideoDiskCacheConfiguration configuration,
                                     std::shared_ptr<platform::FileManager> fileManager)
    : configuration_(std::move(configuration)), fileManager_(std::move(fileManager)) {
    // The rest of the class dereferences the manager without a check, so a null argument is
    // replaced here.
    if (!fileManager_) fileManager_ = platform::FileManager::defaultManager();
    // Linux has no exclude-from-backup flag; the caches directory is not backed up anyway.
    (void)fileManager_->createDirectory(configuration_.directoryURL, true);
}

QORVideoDiskStore::~QORVideoDiskStore() { writeUnwrittenAccessTimes(); }

fs::path QORVideoDiskStore::sidecarPath(const std::string& key) const {
    return configuration_.directoryURL / (key + std::string(kSidecarSuffix));
}

fs::path QORVideoDiskStore::resumePath(const std::string& key) const {
    return configuration_.directoryURL / (key + std::string(kResumeSuffix));
}

// A missing sidecar, one that does not parse and one that names a foreign file all give the same
// empty answer.
std::optional<Entry> QORVideoDiskStore::readEntry(const std::string& key) const {
    const auto bytes = fileManager_->readFile(sidecarPath(key));
    if (!bytes) return std::nullopt;
    return Entry::decode(*bytes, key);
}

std::optional<std::int64_t> QORVideoDiskStore::sizeOf(const fs::path& path) const {
    // A link in the folder could hand the player, or the digest, a file from anywhere: only the entry itself counts.
    const auto attributes = fileManager_->attributes(path, platform::LinkOption::doNotFollow);
    // An empty file counts as no file, so a zero-byte video can be neither committed nor found
    // valid.
    if (!attributes || attributes->type != platform::FileType::regular || attributes->size < 1) return std::nullopt;
    return attributes->size;
}

void QORVideoDiskStore::ensureIndexed() {
    if (indexed_) return;
    // A sidecar's write killed halfway leaves its temporary file; nothing else would ever remove it.
    fileManager_->removeLeftoverTemporaryFiles(configuration_.directoryURL, kLeftoverTemporaryFileSeconds);
    rebuildIndex();
}

void QORVideoDiskStore::rebuildIndex() {
    // Set before the listing, so a folder that cannot be listed leaves an empty index instead of
    // being read again on every call. lookup can still find entries through their sidecars.
    indexed_ = true;
    entries_.clear();
    byAccess_.clear();
    strays_.clear();
    indexedBytes_ = 0;
    const auto items = fileManager_->contentsOfDirectory(configuration_.directoryURL);
    if (!items) return;
    // Sidecars go first: the second loop can tell an owned data file from a stray only once
    // entries_ is complete.
    for (const auto& item : *items) {
        if (!item.name.ends_with(kSidecarSuffix)) continue;
        std::string key = item.name.substr(0, item.name.size() - kSidecarSuffix.size());
        auto entry = readEntry(key);
        // A sidecar that cannot be used, or whose video is gone, is deleted. If a data file of
        // that key is still there, the second loop files it as a stray.
        if (!entry || !fileManager_->fileExists(configuration_.directoryURL / entry->fileName)) {
            (void)fileManager_->removeItem(item.path);
            continue;
        }
        // A link or an empty file is indexed with 0 bytes; the next lookup of its key finds it
        // invalid and removes it.
        const auto bytes = sizeOf(configuration_.directoryURL / entry->fileName).value_or(0);
        remember(key, std::move(*entry), bytes);
    }
    for (const auto& item : *items) {
        const std::size_t dot = item.name.find('.');
        // Names that begin with a dot are partial and transfer files, which belong to no entry.
        // Otherwise the key is the text before the first dot: with an entry for "ab" whose file is
        // "ab.video", a further "ab.mp4" is added to the strays of "ab".
        if (dot == 0 || dot == std::string::npos || item.name.ends_with(kSidecarSuffix) ||
            item.name.ends_with(kResumeSuffix)) {
            continue;
        }
        std::string key = item.name.substr(0, dot);
        const auto owner = entries_.find(key);
        if (owner == entries_.end() || owner->second.entry.fileName != item.name) {
            strays_[std::move(key)].push_back(item.name);
        }
    }
}

void QORVideoDiskStore::remember(const std::string& key, Entry entry, std::int64_t bytes) {
    // Dropping the old record first keeps its bytes from being counted twice and its old access
    // time from staying in byAccess_.
    forget(key);
    if (const auto stray = strays_.find(key); stray != strays_.end()) {
        // The file now has an owner, so it must no longer be listed as a stray.
        std::erase(stray->second, entry.fileName);
        if (stray->second.empty()) strays_.erase(stray);
    }
    // The access time is read here, before the entry is moved into the map below.
    byAccess_.emplace(entry.lastAccessAt, key);
    indexedBytes_ += bytes;
    entries_.insert_or_assign(key, Indexed{std::move(entry), bytes, false});
}

void QORVideoDiskStore::forget(const std::string& key) {
    const auto found = entries_.find(key);
    if (found == entries_.end()) return;
    // The pair is found only by the exact time stored in the entry, so lastAccessAt may not be
    // changed without updating byAccess_ as well.
    byAccess_.erase({found->second.entry.lastAccessAt, key});
    indexedBytes_ -= found->second.bytes;
    entries_.erase(found);
}

void QORVideoDiskStore::writeUnwrittenAccessTimes() {
    for (auto& [key, indexed] : entries_) {
        if (!indexed.accessUnwritten) continue;
        // Cleared whatever happens next, so each access time is tried once and a failed write is
        // not repeated.
        indexed.accessUnwritten = false;
        // A copy another instance removed meanwhile keeps no sidecar.
        if (!fileManager_->fileExists(configuration_.directoryURL / indexed.entry.fileName)) continue;
        (void)writeSidecar(indexed.entry, key);
    }
}

// An entry that does not match the request or whose file fails its check is deleted with its files
// and reported as Missing. An expired but intact one is kept and returned as Stale, with its ETag
// and modification date and without a new access time.
QORVideoDiskStore::Lookup QORVideoDiskStore::lookup(const std::string& key, const platform::URL& sourceURL,
                                                    const std::optional<std::string>& expectedSHA256, Date now) {
    ensureIndexed();
    const auto found = entries_.find(key);
    // A sidecar the index lacks was written by another instance, or behind its back: read it as a fresh store would.
    auto entry = found != entries_.end() ? std::optional<Entry>(found->second.entry) : readEntry(key);
    // The cheap comparisons run first because isValid may read the whole video. Digests are
    // compared as text, so expectedSHA256 must be in the lower-case form that normalizedSHA256
    // gives. An entry without a digest does not satisfy a request that names one.
    const bool usable = entry && entry->sourceURL == sourceURL.absoluteString() &&
                        (!expectedSHA256 || entry->sha256 == expectedSHA256) && isValid(*entry, expectedSHA256);
    if (!usable) {
        remove(key);
        return Missing{};
    }
    if (found == entries_.end()) {
        // From here on the adopted entry counts towards the byte total and can be evicted like the
        // others.
        remember(key, *entry, sizeOf(configuration_.directoryURL / entry->fileName).value_or(0));
    }
    // An entry is already stale at the exact instant of expiresAt.
    if (now >= entry->expiresAt) return Stale{std::move(*entry)};
    // Only recency is lost if this never reaches the disk, so it waits for the next write-out and is not flushed.
    auto& indexed = entries_.at(key);
    // The old pair must go before the field changes. In the other order the erase would look for
    // the new time and leave the old pair behind, and once the key was forgotten, entries_.at in
    // makeRoom would throw on it.
    byAccess_.erase({indexed.entry.lastAccessAt, key});
    indexed.entry.lastAccessAt = now;
    indexed.accessUnwritten = true;
    byAccess_.emplace(now, key);
    // entry is a copy taken before the update, so the caller's version needs the new time too.
    entry->lastAccessAt = now;
    // Braced initialisers are evaluated left to right, so fileName is read before entry is moved
    // from.
    return Fresh{configuration_.directoryURL / entry->fileName, std::move(*entry)};
}

bool QORVideoDiskStore::isValid(const Entry& entry, const std::optional<std::string>& expectedSHA256) const {
    const fs::path file = configuration_.directoryURL / entry.fileName;
    const auto size = sizeOf(file);
    if (!size) return false;
    // A recorded length of 0 or less is taken as unknown and not compared.
    if (entry.contentLength > 0 && entry.contentLength != *size) return false;
    // The caller's digest takes precedence over the recorded one. With neither, a matching size is
    // enough.
    const auto& wanted = expectedSHA256 ? expectedSHA256 : entry.sha256;
    if (!wanted) return true;
    const auto actual = video_cache::sha256Hex(*fileManager_, file);
    // A file that cannot be read to its end has no digest and so counts as invalid.
    return actual && *actual == *wanted;
}

bool QORVideoDiskStore::holdsIntactCopy(const std::string& key) {
    ensureIndexed();
    const auto found = entries_.find(key);
    const auto entry = found != entries_.end() ? std::optional<Entry>(found->second.entry) : readEntry(key);
    // Without a recorded digest there is nothing to prove the bytes by, so the answer is no.
    // Passing nullopt makes isValid use the recorded digest. Unlike lookup, this removes nothing
    // and leaves the access time alone.
    return entry && entry->sha256 && isValid(*entry, std::nullopt);
}

bool QORVideoDiskStore::writeSidecar(const Entry& entry, const std::string& key) const {
    const Bytes bytes = entry.encode();
    if (bytes.empty()) return false;
    return fileManager_->writeAtomically(sidecarPath(key), bytes).has_value();
}

bool QORVideoDiskStore::writeEntry(const Entry& entry, const std::string& key) {
    ensureIndexed();
    // When the write fails, the index stays as it was.
    if (!writeSidecar(entry, key)) return false;
    // What a fresh store would make of the sidecar just written.
    const auto found = entries_.find(key);
    // decode would refuse this sidecar when it is read back, so the index must not hold the entry
    // either.
    if (!video_cache::isOwnDataFileName(key, entry.fileName)) {
        forget(key);
    } else if (found != entries_.end() && found->second.entry.fileName == entry.fileName) {
        // The same data file keeps its known size, with no need to ask the disk. bytes is passed
        // by value, so it survives remember erasing the record that found points to. The new
        // record starts with accessUnwritten false, which fits a sidecar just written.
        remember(key, entry, found->second.bytes);
    } else if (fileManager_->fileExists(configuration_.directoryURL / entry.fileName)) {
        remember(key, entry, sizeOf(configuration_.directoryURL / entry.fileName).value_or(0));
    } else {
        forget(key);
    }
    return true;
}

void QORVideoDiskStore::remove(const std::string& key) {
    ensureIndexed();
    // Gathers the file names before anything is erased: the entry's file from the index, or else
    // from a sidecar on disk, and then the key's strays. Resume data is left alone.
    std::vector<std::string> names;
    if (const auto found = entries_.find(key); found != entries_.end()) {
        names.push_back(found->second.entry.fileName);
    } else if (const auto entry = readEntry(key)) {
        names.push_back(entry->fileName);
    }
    if (const auto stray = strays_.find(key); stray != strays_.end()) {
        names.insert(names.end(), stray->second.begin(), stray->second.end());
        strays_.erase(stray);
    }
    // Videos go before the sidecar. If the process dies in between, a sidecar without its video is
    // left, and the next rebuildIndex deletes it.
    for (const auto& name : names) (void)fileManager_->removeItem(configuration_.directoryURL / name);
    (void)fileManager_->removeItem(sidecarPath(key));
    forget(key);
}

bool QORVideoDiskStore::commitDownload(const std::string& key, const platform::URL& sourceURL,
                                       const fs::path& downloadedFile, const platform::HttpResponse& response,
                                       const std::optional<std::string>& expectedSHA256, Date now,
                                       const std::set<std::string>& pinnedKeys) {
    // Until the move further down, a refusal leaves downloadedFile where it is. After that move
    // the file belongs to the store, and a failure deletes it.
    const auto size = sizeOf(downloadedFile);
    if (!size) return false;
    const auto length = video_cache::expectedContentLength(response);
    if (!length) return false;
    // The outer value says that the length was readable, the inner one that a length was
    // announced, and the number comes last. With 1000 announced and 600 bytes on disk the download
    // is refused; with none announced the size is not checked.
    if (*length && **length >= 1 && **length != *size) return false;
    const auto advertised = video_cache::advertisedSHA256(response);
    std::optional<std::string> digest;
    if (expectedSHA256) {
        // Two digests that contradict each other settle the matter before the file is read.
        if (advertised && *advertised != *expectedSHA256) return false;
        digest = expectedSHA256;
    } else {
        digest = advertised;
    }
    // The digest is recorded even when nobody announced one, so every lookup can tell bytes spoilt on this disk
    // from the source's.
    const auto actual = video_cache::sha256Hex(*fileManager_, downloadedFile);
    if (!actual || (digest && *actual != *digest)) return false;
    digest = actual;
    // Room is made only after the checks, so a bad download evicts nothing. A previous copy of
    // this key still counts towards the total at this point.
    if (!makeRoom(*size, pinnedKeys, now)) return false;

    const auto extension = video_cache::sanitizedFileExtension(sourceURL.pathExtension());
    // "clip.MP4" gives "<key>.mp4"; an extension that is missing or not plain becomes "video".
    // Both forms pass isOwnDataFileName, without which the sidecar would be refused when read
    // back.
    const std::string fileName = key + "." + extension.value_or("video");
    const fs::path final = configuration_.directoryURL / fileName;
    // The file enters the folder under a temporary name, so the last step only changes names
    // within one directory. The leading dot makes rebuildIndex skip it, and the suffix lets
    // pruneStalePartials collect it after a crash.
    const fs::path temp = configuration_.directoryURL /
                          ("." + key + "." + platform::Uuid::random().uuidString() + std::string(kPartialSuffix));
    (void)fileManager_->removeItem(temp);
    if (!fileManager_->moveItem(downloadedFile, temp)) {
        (void)fileManager_->removeItem(temp);
        return false;
    }
    const bool placed = fileManager_->fileExists(final) ? fileManager_->replaceItem(final, temp).has_value()
                                                        : fileManager_->moveItem(temp, final).has_value();
    if (!placed) {
        (void)fileManager_->removeItem(temp);
        return false;
    }
    // contentLength is the measured size, not the announced one, so later checks work even when
    // the server gave no length.
    const Entry entry{
        .sourceURL = sourceURL.absoluteString(),
        .fileName = fileName,
        .contentLength = *size,
        .eTag = video_cache::headerValue("ETag", response),
        .lastModified = video_cache::headerValue("Last-Modified", response),
        .sha256 = digest,
        .createdAt = now,
        .lastAccessAt = now,
        .expiresAt = expiryFrom(now, configuration_.timeToLive),
    };
    // Without a sidecar the video could not be found again, so it is deleted. An earlier copy
    // under the same name has already been replaced, hence the forget.
    if (!writeSidecar(entry, key)) {
        (void)fileManager_->removeItem(final);
        forget(key);
        return false;
    }
    remember(key, entry, *size);
    // The download is complete, so there is nothing left to resume.
    removeResumeData(key);
    return true;
}

bool QORVideoDiskStore::makeRoom(std::int64_t incomingBytes, const std::set<std::string>& pinnedKeys, Date now) {
    // A file larger than the whole limit could never fit, so it is refused before anything is
    // evicted.
    if (incomingBytes < 0 || incomingBytes > configuration_.maximumBytes) return false;
    ensureIndexed();
    // Partial files are leftovers of interrupted transfers: an hour's grace, so a sweep now and then is enough.
    if (!lastPartialSweep_ || now < *lastPartialSweep_ ||
        now.timeIntervalSince(*lastPartialSweep_) >= kPartialSweepSeconds) {
        // A clock set back also leads here; otherwise the time since the last sweep would be
        // negative and no sweep would run until the clock caught up.
        pruneStalePartials(now);
        lastPartialSweep_ = now;
    }
    // A running estimate for choosing victims; indexedBytes_ itself changes only when they are
    // removed below.
    std::int64_t total = indexedBytes_;
    const auto fits = [&] { return total + incomingBytes <= configuration_.maximumBytes; };
    if (fits()) return true;
    // Expired copies first, then the rest; least recently used first within each.
    std::vector<std::string> victims;
    // With a limit of 100, 30 bytes coming in and, oldest first, A (40), an expired B (10) and C
    // (40), the total is 90. The first pass takes B, leaving 80, and 110 is still too much. The
    // second takes A, leaving 40, and 70 fits, so C stays.
    for (const bool expiredPass : {true, false}) {
        for (const auto& [accessed, key] : byAccess_) {
            if (fits()) break;
            const Entry& entry = entries_.at(key).entry;
            if ((now >= entry.expiresAt) != expiredPass || pinnedKeys.contains(key)) continue;
            // The clamp keeps a negative length read from a sidecar from raising the total.
            total -= std::max<std::int64_t>(entry.contentLength, 0);
            victims.push_back(key);
        }
    }
    // Removal waits until the loops are done because remove erases from byAccess_, which they
    // walk. The result is false when pinned copies keep the total too high.
    for (const auto& key : victims) remove(key);
    return fits();
}

void QORVideoDiskStore::pruneStalePartials(Date now) {
    const auto items = fileManager_->contentsOfDirectory(configuration_.directoryURL);
    if (!items) return;
    for (const auto& item : *items) {
        if (!item.name.ends_with(kPartialSuffix)) continue;
        // A file without a modification date counts as extremely old and is removed.
        const Date modified = item.modificationDate.value_or(Date::fromSecondsSince1970(-1e18));
        // The age runs from the last modification, so a partial file that is still being written
        // to stays young.
        if (now.timeIntervalSince(modified) > kPartialLifetimeSeconds) (void)fileManager_->removeItem(item.path);
    }
}

std::vector<std::pair<std::string, Entry>> QORVideoDiskStore::allEntries() {
    // Must come before the rebuild, which reads the entries from disk again and would lose access
    // times held only in memory.
    writeUnwrittenAccessTimes();
    rebuildIndex();
    std::vector<std::pair<std::string, Entry>> out;
    out.reserve(entries_.size());
    for (const auto& [key, indexed] : entries_) out.emplace_back(key, indexed.entry);
    return out;
}

std::int64_t QORVideoDiskStore::totalBytes() {
    // Written out first for the same reason as in allEntries.
    writeUnwrittenAccessTimes();
    rebuildIndex();
    return indexedBytes_;
}

void QORVideoDiskStore::removeAll(const std::set<std::string>& pinnedKeys) {
    ensureIndexed();
    // The keys are copied because remove erases from entries_, which must not happen while it is
    // being walked.
    std::vector<std::string> keys;
    for (const auto& [key, indexed] : entries_) {
        if (!pinnedKeys.contains(key)) keys.push_back(key);
    }
    for (const auto& key : keys) remove(key);
    if (const auto items = fileManager_->contentsOfDirectory(configuration_.directoryURL)) {
        for (const auto& item : *items) {
            // Resume files are dropped for pinned keys as well; pinning protects only stored
            // videos here.
            if (item.path.extension() == kResumeSuffix) dropResumeFile(item.path);
        }
    }
}

void QORVideoDiskStore::saveResumeData(const Bytes& data, const std::string& key) {
    // Empty or oversized data is silently not written, and anything saved earlier for the key
    // stays.
    if (data.empty() || data.size() > kMaximumResumeDataBytes) return;
    (void)fileManager_->writeAtomically(resumePath(key), data);
}

std::optional<Bytes> QORVideoDiskStore::loadResumeData(const std::string& key) {
    // The file is deleted after the read whether or not that succeeded, so a second call finds
    // nothing. The partial body stays for the caller.
    auto data = fileManager_->readFile(resumePath(key));
    (void)fileManager_->removeItem(resumePath(key));
    if (!data || data->empty()) return std::nullopt;
    return std::move(*data);
}

void QORVideoDiskStore::removeResumeData(const std::string& key) { dropResumeFile(resumePath(key)); }

void QORVideoDiskStore::dropResumeFile(const fs::path& resumeFile) {
    // The partial body it continues is of no use without it. Only a plain name of the downloader's own partial
    // files is taken from it, so the file can name nothing else in or outside the folder.
    if (const auto data = fileManager_->readFile(resumeFile)) {
        // Resume data that does not decode names no partial body, so only the resume file itself
        // is deleted.
        if (const auto resume = platform::HttpResumeData::decode(*data)) {
            const std::string& name = resume->partialFileName;
            if (name.starts_with(video_cache::kTransferFilePrefix) && name.ends_with(kPartialSuffix) &&
                name.find('/') == std::string::npos) {
                (void)fileManager_->removeItem(configuration_.directoryURL / name);
            }
        }
    }
    (void)fileManager_->removeItem(resumeFile);
}

namespace video_cache {

std::string cacheKey(const platform::URL& url, const std::optional<std::string>& expectedSHA256) {
    platform::Digest digest(platform::DigestAlgorithm::sha256);
    digest.update(url.absoluteString());
    // The separator is added even without a digest. One URL requested with and without an expected
    // digest therefore gets two keys and two separate copies.
    digest.update(std::string_view("|"));
    if (expectedSHA256) digest.update(*expectedSHA256);
    return platform::hexLower(digest.finish());
}

std::optional<std::string> normalizedSHA256(const std::optional<std::string>& value) {
    if (!value) return std::nullopt;
    std::string text = lowered(trimBlanks(*value));
    // Checked after trimming and lowering, so surrounding blanks and upper-case digits do no harm.
    if (text.size() != 64) return std::nullopt;
    for (char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return std::nullopt;
    }
    return text;
}

std::optional<std::string> sha256Hex(const platform::FileManager& files, const fs::path& path) {
    platform::Digest digest(platform::DigestAlgorithm::sha256);
    const auto read = files.readInChunks(
        path, kHashChunkBytes, [&](std::span<const std::uint8_t> piece) { digest.update(piece); },
        platform::LinkOption::doNotFollow);
    // A read that breaks off gives no digest, so the hash of a part is never taken for that of the
    // file.
    if (!read) return std::nullopt;
    return platform::hexLower(digest.finish());
}

std::optional<std::string> headerValue(std::string_view name, const platform::HttpResponse& response) {
    const auto value = response.headers.get(name);
    if (!value) return std::nullopt;
    const std::string_view trimmed = trimBlanks(*value);
    // A header that holds only blanks counts as absent.
    if (trimmed.empty()) return std::nullopt;
    return std::string(trimmed);
}

std::expected<std::optional<std::int64_t>, UnreadableLength> expectedContentLength(
    const platform::HttpResponse& response) {
    if (response.statusCode == 206) {
        const auto range = headerValue("Content-Range", response);
        if (range && range->find('/') != std::string::npos) {
            // In "bytes 200-999/1000" the total is 1000. Content-Length would give only the 800
            // bytes of this part, so it is not consulted once a range with a slash is present.
            const std::string_view total = std::string_view(*range).substr(range->rfind('/') + 1);
            // A star or nothing after the slash means that the total is not known, so there is no
            // length to check against.
            if (total.empty() || total == "*") return std::nullopt;
            return parseInt64(total, false);
        }
    }
    const auto length = headerValue("Content-Length", response);
    if (!length) return std::nullopt;
    // A list of equal numbers names one length; any other text may stand for any length.
    std::optional<std::int64_t> value;
    std::string_view rest = *length;
    // "500, 500" gives 500. "500, 600" fails because the numbers differ, and "500," because its
    // last item is empty.
    while (true) {
        const std::size_t comma = rest.find(',');
        const auto item = parseInt64(trimBlanks(rest.substr(0, comma)), true);
        if (!item || (value && *value != *item)) return std::unexpected(UnreadableLength{});
        value = item;
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
    // Zero and negative lengths are treated as not announced.
    if (*value > 0) return value;
    return std::nullopt;
}

std::optional<std::string> advertisedSHA256(const platform::HttpResponse& response) {
    // A direct header that is malformed does not end the search; the Digest header is tried next.
    if (auto direct = normalizedSHA256(headerValue("X-Content-SHA256", response))) return direct;
    const auto digest = headerValue("Digest", response);
    if (!digest) return std::nullopt;
    std::string_view rest = *digest;
    while (!rest.empty()) {
        const std::size_t comma = rest.find(',');
        const std::string_view piece = rest.substr(0, comma);
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
        if (piece.empty()) continue;
        // Splitting at the first equals sign leaves the Base64 padding at the end of the value
        // intact.
        const std::size_t eq = piece.find('=');
        if (eq == std::string_view::npos) continue;
        const std::string_view name = trimBlanks(piece.substr(0, eq));
        const std::string_view value = trimBlanks(piece.substr(eq + 1));
        if (piece.substr(0, eq).empty() || piece.substr(eq + 1).empty()) continue;
        if (lowered(name) != "sha-256") continue;
        const auto bytes = platform::base64Decode(value);
        // A sha-256 piece that does not decode to 32 bytes is passed over, and a later one may
        // still count.
        if (bytes && bytes->size() == 32) return platform::hexLower(*bytes);
    }
    return std::nullopt;
}

std::optional<std::string> sanitizedFileExtension(std::string_view text) {
    std::string out = lowered(text);
    if (out.empty() || out.size() > 12) return std::nullopt;
    for (char c : out) {
        // Letters and digits only: a dot or slash from a URL can therefore not reach a file name.
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return std::nullopt;
    }
    return out;
}

std::optional<std::int64_t> availableDiskCapacity(const platform::FileManager& files, const fs::path& directory) {
    const auto capacity = files.availableCapacity(directory);
    if (!capacity) return std::nullopt;
    return *capacity;
}

bool isOwnDataFileName(std::string_view key, std::string_view name) {
    // The length test comes first and ensures that name[key.size()] exists and that at least one
    // character follows the dot.
    if (key.empty() || name.size() <= key.size() + 1 || !name.starts_with(key) || name[key.size()] != '.') return false;
    const std::string_view extension = name.substr(key.size() + 1);
    const auto sanitized = sanitizedFileExtension(extension);
    // The extension must already be in its sanitized form: "K.mp4" passes, "K.MP4" does not, and
    // "K.metadata.json" fails on its second dot.
    return sanitized && *sanitized == extension;
}

}  // namespace video_cache

}  // namespace qor
