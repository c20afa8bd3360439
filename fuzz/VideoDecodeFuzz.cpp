// Feeds arbitrary bytes, as a media file, to the video decoder behind players (type finding, MP4 and WebM
// demuxers, the H.264, VP8 and VP9 decoders). Every outcome must be a clear error or media with a positive
// duration and picture size whose frames, at the start, a little after it (decoded on, not sought) and past the
// end, have that size.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "fuzz/FuzzCheck.h"
#include "qor/platform/media/VideoDecoder.h"
#include "qor/platform/ui/Image.h"

using qor::fuzz::check;
using qor::platform::media::VideoDecoder;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const auto file =
        std::filesystem::temp_directory_path() / ("qor-video-fuzz-" + std::to_string(::getpid()) + ".bin");
    std::ofstream(file, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    auto decoder = VideoDecoder::openFile(file);
    if (!decoder) {
        check(decoder.error().localizedDescription == VideoDecoder::cannotDecodeDescription ||
              decoder.error().localizedDescription == VideoDecoder::cannotOpenDescription);
        return 0;
    }
    const auto& media = **decoder;
    check(media.durationSeconds() > 0);
    check(media.presentationSize().width > 0 && media.presentationSize().height > 0);
    for (const double at : {0.0, 0.1, media.durationSeconds() + 1}) {
        if (const auto frame = (*decoder)->frameAt(at)) {
            check(frame->pixelWidth() == static_cast<int>(media.presentationSize().width) &&
                  frame->pixelHeight() == static_cast<int>(media.presentationSize().height));
        }
    }
    return 0;
}

// As in scripts/lsan.supp: GLib's quark block left behind when GStreamer's start grows the table (only a fully
// unwound stack reaches the library constructor that made it), the texts of a demuxer's error message, and the
// value the Matroska demuxer loses on a damaged file.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:_dl_init\nleak:_gst_element_error_printf\nleak:libgstmatroska.so\n";
}
extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }
