// Internal: a folder held open by its descriptor.
#pragma once

#include <filesystem>

namespace qor::platform {

// A folder held open by its descriptor: what is made, renamed or removed through it stays in the folder that was
// opened (and checked), whatever its path names later. Closes the descriptor when it goes.
class OpenFolder {
public:
    OpenFolder() = default;
    // Takes over `descriptor`, the folder opened at `path`.
    OpenFolder(int descriptor, std::filesystem::path path) noexcept;
    ~OpenFolder();
    OpenFolder(OpenFolder&& other) noexcept;
    OpenFolder& operator=(OpenFolder&& other) noexcept;
    OpenFolder(const OpenFolder&) = delete;
    OpenFolder& operator=(const OpenFolder&) = delete;

    bool isOpen() const { return descriptor_ >= 0; }
    int descriptor() const { return descriptor_; }
    // Where the folder was when it was opened: for messages, and for what is handed on by path.
    const std::filesystem::path& path() const { return path_; }
    // A descriptor of its own for the same folder (closed on exec), or -1.
    int duplicate() const;

private:
    int descriptor_ = -1;
    std::filesystem::path path_;
};

}  // namespace qor::platform
