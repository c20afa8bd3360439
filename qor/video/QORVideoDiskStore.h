// Internal: the file side of the video cache.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "qor/platform/Bytes.h"
#include "qor/platform/runtime/Date.h"
#include "qor/video/QORVideoDiskCacheConfiguration.h"

namespace qor {

namespace platform {
class FileManager;
class URL;
struct HttpResponse;
}  // namespace platform

// The file side of the video cache: the directory is its whole state. Each key K (64 hex digits) owns a data
// file "K.<ext>", a sidecar "K.metadata.json", resume data "K.resume" and transient ".K.<UUID>.partial" files.
// Not safe for concurrent use: the cache calls it from its state queue only. Failures become false, absent
// values or skipped deletions. A commit records the SHA-256 of every copy, announced or not, so a lookup finds a
// copy spoilt on disk (same size, other bytes) and answers it as missing.
//
// The first use reads the folder and its sidecars once into an index in memory; from then on a lookup, a commit
// and an eviction touch only the files of the keys involved. The index takes this instance to be the one writer
// of the folder while it lives (the cache owns one store per folder): another instance may read, and what changes
// behind its back is noticed where it is met: a data file that vanished is a miss, a sidecar the index lacks is
// read on lookup. A hit's access time reaches its sidecar lazily, when the store ends or the folder is read anew
// (allEntries, totalBytes): a crash loses only that recency.
class QORVideoDiskStore {
public:
    // The sidecar of one stored video.
    struct Entry {
        std::string sourceURL;
        std::string fileName;
        std::int64_t contentLength = 0;
        std::optional<std::string> eTag;
        std::optional<std::string> lastModified;
        std::optional<std::string> sha256;
        platform::Date createdAt;
        platform::Date lastAccessAt;
        platform::Date expiresAt;

        platform::Bytes encode() const;
        // The sidecar of `key`; a fileName that is not the key's own data-file name is refused, so a sidecar
        // never makes the store delete or play a file outside its folder or another key's file.
        static std::optional<Entry> decode(const platform::Bytes& json, std::string_view key);

        bool operator==(const Entry&) const = default;
    };

    struct Fresh {
        std::filesystem::path fileURL;
        Entry entry;
        bool operator==(const Fresh&) const = default;
    };
    struct Stale {
        Entry entry;
        bool operator==(const Stale&) const = default;
    };
    struct Missing {
        bool operator==(const Missing&) const = default;
    };
    using Lookup = std::variant<Fresh, Stale, Missing>;

    QORVideoDiskStore(QORVideoDiskCacheConfiguration configuration, std::shared_ptr<platform::FileManager> fileManager);
    ~QORVideoDiskStore();
    // One index per folder: a copy would be a second writer.
    QORVideoDiskStore(const QORVideoDiskStore&) = delete;
    QORVideoDiskStore& operator=(const QORVideoDiskStore&) = delete;

    const QORVideoDiskCacheConfiguration& configuration() const { return configuration_; }
    const std::shared_ptr<platform::FileManager>& fileManager() const { return fileManager_; }

    Lookup lookup(const std::string& key, const platform::URL& sourceURL,
                  const std::optional<std::string>& expectedSHA256, platform::Date now);
    bool isValid(const Entry& entry, const std::optional<std::string>& expectedSHA256) const;
    // Whether the copy of `key` still holds the bytes it was stored with: a recorded digest that its file matches.
    bool holdsIntactCopy(const std::string& key);
    bool writeEntry(const Entry& entry, const std::string& key);
    void remove(const std::string& key);
    bool commitDownload(const std::string& key, const platform::URL& sourceURL,
                        const std::filesystem::path& downloadedFile, const platform::HttpResponse& response,
                        const std::optional<std::string>& expectedSHA256, platform::Date now,
                        const std::set<std::string>& pinnedKeys);
    // Evicts by the index; the folder's stale partial files are swept at most every kPartialSweepSeconds of `now`.
    bool makeRoom(std::int64_t incomingBytes, const std::set<std::string>& pinnedKeys, platform::Date now);
    void pruneStalePartials(platform::Date now);
    // Both read the folder anew, as a fresh store would, and rebuild the index from it.
    std::vector<std::pair<std::string, Entry>> allEntries();
    std::int64_t totalBytes();
    void removeAll(const std::set<std::string>& pinnedKeys);
    void saveResumeData(const platform::Bytes& data, const std::string& key);
    // Hands the data over: its partial body now belongs to the download that continues it.
    std::optional<platform::Bytes> loadResumeData(const std::string& key);
    // Deletes the resume data and the partial body it names.
    void removeResumeData(const std::string& key);

    std::filesystem::path sidecarPath(const std::string& key) const;
    std::filesystem::path resumePath(const std::string& key) const;

    static constexpr std::size_t kMaximumResumeDataBytes = 10'485'760;
    static constexpr double kPartialLifetimeSeconds = 3600;
    // A sidecar's temporary file older than this lost its writer (a write takes milliseconds).
    static constexpr double kLeftoverTemporaryFileSeconds = 60;
    static constexpr double kPartialSweepSeconds = 600;

private:
    struct Indexed {
        Entry entry;
        std::int64_t bytes = 0;        // of the data file when indexed; 0 for a link or an empty file
        bool accessUnwritten = false;  // lastAccessAt is newer than the sidecar's
    };

    std::optional<Entry> readEntry(const std::string& key) const;
    void dropResumeFile(const std::filesystem::path& resumeFile);
    bool writeSidecar(const Entry& entry, const std::string& key) const;
    // The size of a regular file of at least one byte at `path` itself; none for anything else, links included.
    std::optional<std::int64_t> sizeOf(const std::filesystem::path& path) const;

    void ensureIndexed();
    void rebuildIndex();
    void remember(const std::string& key, Entry entry, std::int64_t bytes);
    void forget(const std::string& key);
    void writeUnwrittenAccessTimes();

    QORVideoDiskCacheConfiguration configuration_;
    std::shared_ptr<platform::FileManager> fileManager_;

    bool indexed_ = false;
    std::map<std::string, Indexed> entries_;
    // Eviction order before the expiry split: least recently used first, ties by key as a listing orders them.
    std::set<std::pair<platform::Date, std::string>> byAccess_;
    // Other "K.*" files the listing showed beside no entry of theirs (a crash between moving a video into place
    // and writing its sidecar): removing K removes them too.
    std::map<std::string, std::vector<std::string>> strays_;
    std::int64_t indexedBytes_ = 0;
    std::optional<platform::Date> lastPartialSweep_;
};

// Functions the store and the cache share.
namespace video_cache {

// How the names of downloads in progress in the folder begin (their partial files too): no key's file begins so.
inline constexpr std::string_view kTransferFilePrefix = ".transfer-";

// Lower-case hex SHA-256 of the URL's absolute string, "|" and the normalised expected digest.
std::string cacheKey(const platform::URL& url, const std::optional<std::string>& expectedSHA256);
// Trimmed, lower-cased, and only when exactly 64 hex digits.
std::optional<std::string> normalizedSHA256(const std::optional<std::string>& value);
// Of the regular file at `path` itself; none for a link or any other kind of item.
std::optional<std::string> sha256Hex(const platform::FileManager& files, const std::filesystem::path& path);
// A length the response announces in a form that cannot be read: no file can be shown to be whole against it.
struct UnreadableLength {
    bool operator==(const UnreadableLength&) const = default;
};
// The length the body should have: a 206's Content-Range total decides alone; else a positive Content-Length
// (a list of equal numbers is that number); none when neither announces one.
std::expected<std::optional<std::int64_t>, UnreadableLength> expectedContentLength(
    const platform::HttpResponse& response);
// X-Content-SHA256 when it normalises, else the first sha-256 piece of Digest holding 32 Base64 bytes.
std::optional<std::string> advertisedSHA256(const platform::HttpResponse& response);
std::optional<std::string> headerValue(std::string_view name, const platform::HttpResponse& response);
// 1 to 12 lower-case letters and digits.
std::optional<std::string> sanitizedFileExtension(std::string_view text);
std::optional<std::int64_t> availableDiskCapacity(const platform::FileManager& files,
                                                  const std::filesystem::path& directory);
// Whether `name` is the data-file name the store gives `key`: "K." + a sanitized extension, or "K.video".
bool isOwnDataFileName(std::string_view key, std::string_view name);

}  // namespace video_cache

}  // namespace qor
