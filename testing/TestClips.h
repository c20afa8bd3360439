// Internal: the creative files of the test ad service and where they are read from.
#pragma once

#include <filesystem>
#include <span>
#include <string_view>

#include "qor/platform/Bytes.h"

namespace qor::testkit {

// The creative files of the test ad service and the tests, in one folder (testing/media of the source tree; the
// installed qor-ad-service reads the copy installed beside it). Creatives are looked up here by name only, so a
// file can be swapped for another of the same name.
//   clip-2s.mp4, clip-2s.webm   2 s, 320 x 180: a moving test pattern with a tone, H.264 and AAC in MP4, or VP8
//                               and Vorbis in WebM (made by make-clips.sh there)
//   clip-8s.mp4                 8 s, 320 x 180
//   clip-720p.mp4               2 s, 1280 x 720
//   banner-mraid.html           the MRAID banner's page, self-contained
std::span<const std::string_view> testCreativeNames();
inline constexpr std::string_view kBannerMraidPage = "banner-mraid.html";

// The folder the creatives are read from; testing/media of the source tree unless set.
std::filesystem::path testMediaFolder();
// Set once, before any server starts.
void setTestMediaFolder(std::filesystem::path folder);

std::filesystem::path testClipPath(std::string_view name);
// The clip's bytes; empty when there is no such clip.
platform::Bytes testClipBytes(std::string_view name);

}  // namespace qor::testkit
