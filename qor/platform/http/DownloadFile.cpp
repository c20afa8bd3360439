#include "qor/platform/http/DownloadFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>
#include <utility>

namespace qor::platform {

namespace {

std::string randomSuffix() {
    static thread_local std::mt19937_64 generator{std::random_device{}()};
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(generator()));
    return text;
}

}  // namespace

DownloadFile::~DownloadFile() {
    if (fd_ >= 0) ::close(fd_);
}

DownloadFile::DownloadFile(DownloadFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      name_(std::move(other.name_)),
      path_(std::move(other.path_)),
      size_(other.size_) {}

DownloadFile& DownloadFile::operator=(DownloadFile&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        name_ = std::move(other.name_);
        path_ = std::move(other.path_);
        size_ = other.size_;
    }
    return *this;
}

std::expected<DownloadFile, URLError::Code> DownloadFile::create(const std::filesystem::path& destination) {
    const auto folder = destination.parent_path();
    const auto base = destination.filename().string();
    if (base.empty()) return std::unexpected(URLError::Code::cannotCreateFile);
    for (int attempt = 0; attempt < 8; ++attempt) {
        DownloadFile file;
        file.name_ = base + "." + randomSuffix() + ".partial";
        file.path_ = folder / file.name_;
        // Only this user reads what the SDK downloads; a name planted meanwhile is never followed.
        file.fd_ = ::open(file.path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (file.fd_ >= 0) return file;
        if (errno != EEXIST) break;
    }
    return std::unexpected(URLError::Code::cannotCreateFile);
}

std::expected<DownloadFile, URLError::Code> DownloadFile::openPartial(const std::filesystem::path& folder,
                                                                      const std::string& name, std::int64_t offset) {
    if (name.empty() || name.find('/') != std::string::npos || name == "." || name == ".." || offset < 0) {
        return std::unexpected(URLError::Code::cannotOpenFile);
    }
    DownloadFile file;
    file.name_ = name;
    file.path_ = folder / name;
    // O_NOFOLLOW: the name comes from stored resume data; never write through a link planted in its place.
    file.fd_ = ::open(file.path_.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
    if (file.fd_ < 0) return std::unexpected(URLError::Code::cannotOpenFile);
    struct stat info {};
    if (::fstat(file.fd_, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < offset) {
        return std::unexpected(URLError::Code::cannotOpenFile);
    }
    file.size_ = static_cast<std::int64_t>(info.st_size);
    return file;
}

bool DownloadFile::restartAt(std::int64_t offset) {
    if (fd_ < 0 || offset < 0 || offset > size_) return false;
    if (::ftruncate(fd_, static_cast<off_t>(offset)) != 0) return false;
    if (::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0) return false;
    size_ = offset;
    return true;
}

bool DownloadFile::write(const void* data, std::size_t length) {
    if (fd_ < 0) return false;
    const auto* bytes = static_cast<const char*>(data);
    while (length > 0) {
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

std::expected<void, URLError::Code> DownloadFile::commit(const std::filesystem::path& destination) {
    if (fd_ < 0) return std::unexpected(URLError::Code::cannotWriteToFile);
    const bool synced = ::fsync(fd_) == 0;
    const bool closed = ::close(fd_) == 0;
    fd_ = -1;
    if (!synced || !closed) {
        ::unlink(path_.c_str());
        return std::unexpected(URLError::Code::cannotWriteToFile);
    }
    if (::rename(path_.c_str(), destination.c_str()) != 0) {
        ::unlink(path_.c_str());
        return std::unexpected(URLError::Code::cannotMoveFile);
    }
    return {};
}

void DownloadFile::keep() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

void DownloadFile::discard() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!path_.empty()) ::unlink(path_.c_str());
    path_.clear();
}

}  // namespace qor::platform
