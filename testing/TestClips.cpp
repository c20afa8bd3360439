/*
 * Resolves creative file names to paths and bytes under one process-wide folder. Each lookup goes
 * through testMediaFolder(), which takes the lock and falls back to the source tree while no
 * folder is set.
 */
#include "testing/TestClips.h"

#include <fstream>
#include <iterator>
#include <mutex>
#include <utility>

namespace qor::testkit {

namespace {

constexpr std::string_view kNames[] = {"clip-2s.mp4", "clip-2s.webm", "clip-8s.mp4", "clip-720p.mp4", kBannerMraidPage};

std::mutex folderMutex;
std::filesystem::path& folderOverride() {
    static std::filesystem::path folder;
    return folder;
}

}  // namespace

std::span<const std::string_view> testCreativeNames() { return kNames; }

std::filesystem::path testMediaFolder() {
    std::lock_guard lock(folderMutex);
    const auto& folder = folderOverride();
    // Returned by value: the copy is made while the lock is held, so a later setTestMediaFolder()
    // cannot change it under the caller.
    return folder.empty() ? std::filesystem::path(QOR_SOURCE_DIR) / "testing" / "media" : folder;
}

void setTestMediaFolder(std::filesystem::path folder) {
    std::lock_guard lock(folderMutex);
    folderOverride() = std::move(folder);
}

std::filesystem::path testClipPath(std::string_view name) { return testMediaFolder() / name; }

platform::Bytes testClipBytes(std::string_view name) {
    std::ifstream in(testClipPath(name), std::ios::binary);
    return platform::Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace qor::testkit
