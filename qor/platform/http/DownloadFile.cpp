/*
 * Writes a download into a partial file and gives it its final name by a rename within the same
 * folder. An object comes from create or openPartial, takes bytes through write, and ends with
 * commit, keep or discard. Names are resolved against the folder descriptor, which therefore has
 * to stay open until the rename or unlink is done. Destruction only closes descriptors, so a
 * partial file that was neither committed nor discarded stays on disk.
 */
#include "qor/platform/http/DownloadFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>
#include <utility>

#include "qor/platform/files/OpenFolder.h"

namespace qor::platform {

namespace {

// Sixteen hex digits plus the terminating null fill the 17 bytes; the value 255 becomes
// "00000000000000ff". One generator per thread needs no lock.
std::string randomSuffix() {
    static thread_local std::mt19937_64 generator{std::random_device{}()};
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(generator()));
    return text;
}

// Keeps a name inside its folder: "a/b" and ".." would lead openat or renameat elsewhere.
bool isPlainName(const std::string& name) {
    return !name.empty() && name.find('/') == std::string::npos && name != "." && name != "..";
}

int openFolderAt(const std::filesystem::path& folder) {
    // A bare destination such as "movie.mp4" has an empty parent path, which means the current
    // folder.
    return ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

}  // namespace

DownloadFile::~DownloadFile() { closeAll(); }

DownloadFile::DownloadFile(DownloadFile&& other) noexcept
    : folder_(std::exchange(other.folder_, -1)),
      fd_(std::exchange(other.fd_, -1)),
      name_(std::move(other.name_)),
      path_(std::move(other.path_)),
      size_(other.size_) {}

DownloadFile& DownloadFile::operator=(DownloadFile&& other) noexcept {
    if (this != &other) {
        // Releases this object's own descriptors before they are overwritten; its partial file
        // stays on disk.
        closeAll();
        folder_ = std::exchange(other.folder_, -1);
        fd_ = std::exchange(other.fd_, -1);
        name_ = std::move(other.name_);
        path_ = std::move(other.path_);
        size_ = other.size_;
    }
    return *this;
}

void DownloadFile::closeAll() {
    if (fd_ >= 0) ::close(fd_);
    if (folder_ >= 0) ::close(folder_);
    // Resetting both makes a second call harmless, as when the destructor runs after commit.
    fd_ = -1;
    folder_ = -1;
}

std::expected<DownloadFile, URLError::Code> DownloadFile::create(const std::filesystem::path& destination) {
    const auto folder = destination.parent_path();
    return createIn(openFolderAt(folder), folder, destination.filename().string());
}

std::expected<DownloadFile, URLError::Code> DownloadFile::create(const OpenFolder& folder, const std::string& name) {
    if (!isPlainName(name)) return std::unexpected(URLError::Code::cannotCreateFile);
    return createIn(folder.duplicate(), folder.path(), name);
}

// Takes over `folder`, a descriptor of the folder at `folderPath`.
std::expected<DownloadFile, URLError::Code> DownloadFile::createIn(int folder, const std::filesystem::path& folderPath,
                                                                   const std::string& base) {
    DownloadFile file;
    // Stored before the checks, so that each failing return closes the descriptor through the
    // destructor.
    file.folder_ = folder;
    if (folder < 0 || base.empty()) return std::unexpected(URLError::Code::cannotCreateFile);
    // Only a name already taken earns another try with a new suffix; other errors would just
    // repeat. Base "a.bin" gives a name like "a.bin.00000000000000ff.partial".
    for (int attempt = 0; attempt < 8; ++attempt) {
        file.name_ = base + "." + randomSuffix() + ".partial";
        file.path_ = folderPath / file.name_;
        // Only this user reads what the SDK downloads; a name planted meanwhile is never followed.
        file.fd_ = ::openat(folder, file.name_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (file.fd_ >= 0) {
            // Held while the descriptor lives: the mark by which a sweep in any process, whatever process ids
            // it sees, knows the file is being written. A file system without locks leaves only the name's.
            (void)::flock(file.fd_, LOCK_EX | LOCK_NB);
            return file;
        }
        if (errno != EEXIST) break;
    }
    return std::unexpected(URLError::Code::cannotCreateFile);
}

std::expected<DownloadFile, URLError::Code> DownloadFile::openPartial(const std::filesystem::path& folder,
                                                                      const std::string& name, std::int64_t offset) {
    if (!isPlainName(name) || offset < 0) return std::unexpected(URLError::Code::cannotOpenFile);
    DownloadFile file;
    file.folder_ = openFolderAt(folder);
    if (file.folder_ < 0) return std::unexpected(URLError::Code::cannotOpenFile);
    file.name_ = name;
    file.path_ = folder / name;
    // O_NOFOLLOW: the name comes from stored resume data; never write through a link planted in its place.
    file.fd_ = ::openat(file.folder_, name.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
    if (file.fd_ < 0) return std::unexpected(URLError::Code::cannotOpenFile);
    struct stat info {};
    // With offset 600, a file of 600 or 1000 bytes passes and one of 599 is refused, as the bytes
    // to resume after are not all there.
    if (::fstat(file.fd_, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < offset) {
        return std::unexpected(URLError::Code::cannotOpenFile);
    }
    // Another writer still on it: two writers would interleave their bytes.
    if (::flock(file.fd_, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        return std::unexpected(URLError::Code::cannotOpenFile);
    }
    // This is the whole file's size, not `offset`, and the write position is still 0. Call
    // restartAt before write, or the new bytes land over the start of the file.
    file.size_ = static_cast<std::int64_t>(info.st_size);
    return file;
}

bool DownloadFile::restartAt(std::int64_t offset) {
    if (fd_ < 0 || offset < 0 || offset > size_) return false;
    if (::ftruncate(fd_, static_cast<off_t>(offset)) != 0) return false;
    // Truncating does not move the write position. Left at 0 it would overwrite kept bytes; left
    // past the new end, the next write would leave a gap of zeros.
    if (::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0) return false;
    size_ = offset;
    return true;
}

bool DownloadFile::write(const void* data, std::size_t length) {
    if (fd_ < 0) return false;
    const auto* bytes = static_cast<const char*>(data);
    while (length > 0) {
        // The system may take fewer bytes than asked: of 4096 it may accept 1000, and the loop
        // goes on with 3096. The size grows with each piece, so after a failure it still counts
        // what was written.
        const auto written = ::write(fd_, bytes, length);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes += written;
        length -= static_cast<std::size_t>(written);
        size_ += written;
    }
    return true;
}

std::expected<void, URLError::Code> DownloadFile::commit(const std::string& name) {
    if (fd_ < 0) return std::unexpected(URLError::Code::cannotWriteToFile);
    // Synced before the rename, so the final name does not appear ahead of its data. The close
    // runs even if the sync failed, and its result counts because some file systems report write
    // errors only there.
    const bool synced = ::fsync(fd_) == 0;
    const bool closed = ::close(fd_) == 0;
    // Cleared at once: closeAll below would otherwise close the same number again, which another
    // thread may have been given meanwhile.
    fd_ = -1;
    std::expected<void, URLError::Code> result;
    if (!synced || !closed) {
        result = std::unexpected(URLError::Code::cannotWriteToFile);
    } else if (!isPlainName(name) || ::renameat(folder_, name_.c_str(), folder_, name.c_str()) != 0) {
        result = std::unexpected(URLError::Code::cannotMoveFile);
    }
    // Any failure past the first check removes the partial file, so a failed commit cannot be
    // retried or resumed. A rename that succeeds replaces a file already at `name`.
    if (!result) ::unlinkat(folder_, name_.c_str(), 0);
    closeAll();
    return result;
}

// Closing gives up the lock but leaves the file, which openPartial can then reopen.
void DownloadFile::keep() { closeAll(); }

void DownloadFile::discard() {
    // Has to come before closeAll, which gives up the folder descriptor. After commit or keep that
    // descriptor is already -1, so a late discard removes nothing.
    if (folder_ >= 0 && !name_.empty()) ::unlinkat(folder_, name_.c_str(), 0);
    closeAll();
    path_.clear();
}

}  // namespace qor::platform
