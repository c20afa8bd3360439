#pragma once

#include <filesystem>
#include <string_view>

#include "qor/platform/Bytes.h"

namespace qor::testkit {

// The video clips of testing/media (made by make-clips.sh there): a moving test pattern with a tone, H.264 and
// AAC in MP4, or VP8 and Vorbis in WebM.
//   clip-2s.mp4, clip-2s.webm   2 s, 320 x 180
//   clip-8s.mp4                 8 s, 320 x 180
//   clip-720p.mp4               2 s, 1280 x 720
std::filesystem::path testClipPath(std::string_view name);
// The clip's bytes; empty when there is no such clip.
platform::Bytes testClipBytes(std::string_view name);

}  // namespace qor::testkit
