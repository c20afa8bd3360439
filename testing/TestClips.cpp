#include "testing/TestClips.h"

#include <fstream>
#include <iterator>

namespace qor::testkit {

std::filesystem::path testClipPath(std::string_view name) {
    return std::filesystem::path(QOR_SOURCE_DIR) / "testing" / "media" / name;
}

platform::Bytes testClipBytes(std::string_view name) {
    std::ifstream in(testClipPath(name), std::ios::binary);
    return platform::Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace qor::testkit
