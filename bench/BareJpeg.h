#pragma once

// A JPEG decoded into RGBA with bare libjpeg-turbo calls, at `scaleNum`/8 of its size (the library's DCT scaling),
// for the bare side of image benchmarks.
// clang-format off
#include <cstddef>
#include <cstdio>
#include <jpeglib.h>
// clang-format on

#include <cstdint>
#include <vector>

namespace qor::bench {

struct BareRgba {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;
};

inline BareRgba bareDecodeJpeg(const std::vector<std::uint8_t>& bytes, unsigned scaleNum = 8) {
    jpeg_decompress_struct cinfo{};
    jpeg_error_mgr err{};
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&cinfo, TRUE);
    cinfo.out_color_space = JCS_EXT_RGBA;
    cinfo.scale_num = scaleNum;
    cinfo.scale_denom = 8;
    jpeg_start_decompress(&cinfo);
    BareRgba out{static_cast<int>(cinfo.output_width), static_cast<int>(cinfo.output_height), {}};
    const std::size_t stride = static_cast<std::size_t>(cinfo.output_width) * 4;
    out.pixels.resize(stride * cinfo.output_height);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = out.pixels.data() + stride * cinfo.output_scanline;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return out;
}

}  // namespace qor::bench
