// Internal: file and directory operations.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "qor/platform/Bytes.h"
#include "qor/platform/files/FileError.h"
#include "qor/platform/runtime/Date.h"

namespace qor::platform {

enum class FileType { regular, directory, symbolicLink, other };

struct FileAttributes {
    FileType type = FileType::other;
    std::int64_t size = 0;  // bytes; meaningful for regular files
    Date modificationDate;

    bool operator==(const FileAttributes&) const = default;
};

// One item of a directory listing. Type, size and date are absent when they could not be read (the item
// vanished meanwhile); size is given for regular files only.
struct DirectoryEntry {
    std::string name;
    std::filesystem::path path;
    std::optional<FileType> type;
    std::optional<std::int64_t> size;
    std::optional<Date> modificationDate;

    bool operator==(const DirectoryEntry&) const = default;
};

enum class RemoveOption { itemOnly, recursively };

// Whether a symbolic link at the end of a path stands for its target (follow) or for itself (doNotFollow). Links
// earlier in the path are always followed.
enum class LinkOption { follow, doNotFollow };

// File operations with errors as values. The default manager works on the real file system; tests may
// subclass it to make single operations fail. All operations are safe to call from any thread.
class FileManager {
public:
    static std::shared_ptr<FileManager> defaultManager();

    virtual ~FileManager() = default;

    // The caches directory (see CachesDirectory) and the system's temporary directory.
    virtual std::filesystem::path cachesDirectory() const;
    virtual std::filesystem::path temporaryDirectory() const;

    virtual bool fileExists(const std::filesystem::path& path) const;
    // Attributes of the item; a symbolic link is followed, or with doNotFollow described itself (symbolicLink).
    virtual FileResult<FileAttributes> attributes(const std::filesystem::path& path,
                                                  LinkOption links = LinkOption::follow) const;

    // With intermediates, an existing directory is success; without, the parent must exist and the directory
    // must not.
    virtual FileResult<void> createDirectory(const std::filesystem::path& path, bool withIntermediates = true) const;

    virtual FileResult<Bytes> readFile(const std::filesystem::path& path) const;
    // A regular file of at most `maxBytes`, judged on the opened file itself, so a name swapped after a check
    // cannot hand over a pipe, a device or a larger file: another kind fails (invalidArgument), as does a file
    // that is or grows past the cap while read (a kernel file's size says nothing of what it yields). Never waits
    // for a writer.
    virtual FileResult<Bytes> readRegularFile(const std::filesystem::path& path, std::size_t maxBytes) const;
    // Hands the file to `consume` in successive pieces of at most `chunkBytes`, so memory stays bounded
    // whatever the file's size. With doNotFollow only a regular file is read: a symbolic link, a pipe or a
    // device fails without being opened through.
    virtual FileResult<void> readInChunks(const std::filesystem::path& path, std::size_t chunkBytes,
                                          const std::function<void(std::span<const std::uint8_t>)>& consume,
                                          LinkOption links = LinkOption::follow) const;

    // Writes into a new temporary file beside the target, flushes it to disk and renames it over the target, so
    // readers see the old content or the new, never a part. No temporary file is left behind on failure.
    virtual FileResult<void> writeAtomically(const std::filesystem::path& path,
                                             std::span<const std::uint8_t> data) const;

    // Removes the temporary files writeAtomically leaves in `directory` when its writer dies mid-write, once they
    // are at least `minimumAgeSeconds` old by the system's own time (a live writer's file is young); nothing else is
    // touched. Returns how many went; a folder that cannot be listed removes none.
    std::size_t removeLeftoverTemporaryFiles(const std::filesystem::path& directory, double minimumAgeSeconds) const;
    // Whether `name` is one writeAtomically gives its temporary files.
    static bool isTemporaryFileName(std::string_view name);

    // Every item of the directory, hidden ones included, sorted by name.
    virtual FileResult<std::vector<DirectoryEntry>> contentsOfDirectory(const std::filesystem::path& path) const;

    virtual FileResult<void> setModificationDate(const std::filesystem::path& path, Date date) const;

    // Removes a file, a symbolic link or an empty directory; a directory with content only when asked to
    // remove recursively (links inside are removed, never followed).
    virtual FileResult<void> removeItem(const std::filesystem::path& path,
                                        RemoveOption option = RemoveOption::itemOnly) const;

    // Fails with alreadyExists when the destination exists. Works across file systems.
    virtual FileResult<void> moveItem(const std::filesystem::path& from, const std::filesystem::path& to) const;
    // Puts `replacement` in the place of `target` in one step; `target` need not exist.
    virtual FileResult<void> replaceItem(const std::filesystem::path& target,
                                         const std::filesystem::path& replacement) const;
    // Copies a regular file; fails with alreadyExists when the destination exists.
    virtual FileResult<void> copyItem(const std::filesystem::path& from, const std::filesystem::path& to) const;

    // Bytes an unprivileged process may still write on the volume holding `path`.
    virtual FileResult<std::int64_t> availableCapacity(const std::filesystem::path& path) const;
};

}  // namespace qor::platform
