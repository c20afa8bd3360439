// Internal: the partial file of one download.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

#include "qor/platform/http/URLError.h"

namespace qor::platform {

class OpenFolder;

// The partial file of one download, kept in the destination's folder so that the finished file can be
// renamed onto the destination atomically. The folder is opened once: the partial file is made, renamed and
// removed through its descriptor, so a name swapped meanwhile (for a link or another folder) is never followed.
// While open, the file carries an exclusive advisory lock (flock) of its descriptor: a sweep of leftovers removes
// only files it can lock itself (platform::leftovers). Not thread-safe: one transfer owns it at a time.
class DownloadFile {
public:
    DownloadFile() = default;
    ~DownloadFile();
    DownloadFile(DownloadFile&& other) noexcept;
    DownloadFile& operator=(DownloadFile&& other) noexcept;
    DownloadFile(const DownloadFile&) = delete;
    DownloadFile& operator=(const DownloadFile&) = delete;

    // A new, empty partial file next to `destination`; fails with cannotCreateFile.
    static std::expected<DownloadFile, URLError::Code> create(const std::filesystem::path& destination);
    // A new, empty partial file for `name` (a plain name) in `folder`, the folder as it was opened; fails with
    // cannotCreateFile.
    static std::expected<DownloadFile, URLError::Code> create(const OpenFolder& folder, const std::string& name);
    // The partial file `name` (a plain name) in `folder`, which must hold at least `offset` bytes; fails
    // with cannotOpenFile.
    static std::expected<DownloadFile, URLError::Code> openPartial(const std::filesystem::path& folder,
                                                                   const std::string& name, std::int64_t offset);

    bool isOpen() const { return fd_ >= 0; }
    const std::string& name() const { return name_; }
    const std::filesystem::path& path() const { return path_; }
    // Bytes written so far (the file's length).
    std::int64_t size() const { return size_; }

    // Cuts the file to `offset` bytes and continues writing there.
    bool restartAt(std::int64_t offset);
    bool write(const void* data, std::size_t length);
    // Flushes to disk and renames onto `name` in its folder; fails with cannotWriteToFile or cannotMoveFile
    // (and removes the partial file).
    std::expected<void, URLError::Code> commit(const std::string& name);
    // Closes and leaves the file for a later resume.
    void keep();
    // Closes and deletes the file.
    void discard();

private:
    static std::expected<DownloadFile, URLError::Code> createIn(int folder, const std::filesystem::path& folderPath,
                                                                const std::string& base);
    void closeAll();

    // The folder's descriptor, through which every name of the file is resolved.
    int folder_ = -1;
    int fd_ = -1;
    std::string name_;
    std::filesystem::path path_;
    std::int64_t size_ = 0;
};

}  // namespace qor::platform
