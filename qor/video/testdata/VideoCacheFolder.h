// Internal: a fresh temporary folder for a video cache test.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "qor/platform/Bytes.h"

namespace qor::testkit {

// A fresh folder under the system's temporary directory, removed with everything in it afterwards.
class VideoCacheFolder {
public:
    VideoCacheFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "qor-video-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
        root_ = pattern;
    }
    ~VideoCacheFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }
    VideoCacheFolder(const VideoCacheFolder&) = delete;
    VideoCacheFolder& operator=(const VideoCacheFolder&) = delete;

    const std::filesystem::path& root() const { return root_; }
    std::filesystem::path cache() const { return root_ / "cache"; }

    // Bytes 0, 1, 2 ... wrapping at 251, so a cut or shifted copy shows.
    static platform::Bytes pattern(std::size_t size) {
        platform::Bytes out(size);
        for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<std::uint8_t>(i % 251);
        return out;
    }

private:
    std::filesystem::path root_;
};

}  // namespace qor::testkit
