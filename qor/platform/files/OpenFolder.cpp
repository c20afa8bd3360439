/*
 * Each object owns at most one folder descriptor, -1 standing for none, and a move leaves -1
 * behind so that the descriptor is closed just once.
 */
#include "qor/platform/files/OpenFolder.h"

#include <fcntl.h>
#include <unistd.h>

#include <utility>

namespace qor::platform {

OpenFolder::OpenFolder(int descriptor, std::filesystem::path path) noexcept
    : descriptor_(descriptor), path_(std::move(path)) {}

OpenFolder::~OpenFolder() {
    if (descriptor_ >= 0) ::close(descriptor_);
}

OpenFolder::OpenFolder(OpenFolder&& other) noexcept
    : descriptor_(std::exchange(other.descriptor_, -1)), path_(std::move(other.path_)) {}

OpenFolder& OpenFolder::operator=(OpenFolder&& other) noexcept {
    if (this != &other) {
        if (descriptor_ >= 0) ::close(descriptor_);
        descriptor_ = std::exchange(other.descriptor_, -1);
        path_ = std::move(other.path_);
    }
    return *this;
}

// Close-on-exec is set in the same call, leaving no gap in which another thread's fork and exec
// could inherit the copy.
int OpenFolder::duplicate() const { return descriptor_ >= 0 ? ::fcntl(descriptor_, F_DUPFD_CLOEXEC, 0) : -1; }

}  // namespace qor::platform
