/*
 * Creates or adopts a folder and hands it out only once its type, owner and mode have been settled
 * on one open descriptor. Path-based steps come first and decide nothing; the checks after the
 * open do. A failure after the open closes the descriptor, and success passes it to the returned
 * OpenFolder.
 */
#include "qor/platform/files/PrivateFolder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>
#include <utility>

namespace qor::platform {

namespace {

FileError failure(FileError::Code code, int systemError, const std::filesystem::path& folder, const char* why) {
    std::string message = "private folder " + folder.string() + ": " + why;
    if (systemError != 0) message += std::string(": ") + std::strerror(systemError);
    return FileError{code, systemError, std::move(message)};
}

}  // namespace

// The OpenFolder is dropped on return, so the caller keeps a checked path but no hold on the
// folder.
FileResult<void> ensurePrivateFolder(const std::filesystem::path& folder) {
    auto open = openPrivateFolder(folder);
    if (!open) return std::unexpected(std::move(open.error()));
    return {};
}

FileResult<OpenFolder> openPrivateFolder(const std::filesystem::path& folder) {
    std::error_code ignored;
    // An error here can be ignored: if the parent is still missing, mkdir below fails and reports
    // it.
    if (folder.has_parent_path()) std::filesystem::create_directories(folder.parent_path(), ignored);
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        return std::unexpected(failure(FileError::Code::ioError, errno, folder, "cannot create"));
    }
    // Checked through the folder itself, opened without following a link: what was looked at is what is tightened.
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        // Saved first, since building the message may change errno.
        const int error = errno;
        return std::unexpected(failure(
            error == ELOOP || error == ENOTDIR ? FileError::Code::notADirectory : FileError::Code::permissionDenied,
            error, folder, "not a folder of our own"));
    }
    struct stat info {};
    const bool read = ::fstat(fd, &info) == 0;
    const int readError = errno;
    if (!read || info.st_uid != ::geteuid()) {
        ::close(fd);
        return std::unexpected(
            failure(FileError::Code::permissionDenied, read ? 0 : readError, folder, "owned by another user"));
    }
    // Mode 0755 & 077 gives 055, so the folder is tightened; 0700 gives 0 and is left alone.
    if ((info.st_mode & 077) != 0 && ::fchmod(fd, 0700) != 0) {
        const int error = errno;
        ::close(fd);
        return std::unexpected(failure(FileError::Code::permissionDenied, error, folder, "cannot close it to others"));
    }
    return OpenFolder(fd, folder);
}

}  // namespace qor::platform
