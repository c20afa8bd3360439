/*
 * Builds small JPEG, PNG, APNG, WebP and GIF files in memory, along with the RGBA bitmaps that go
 * into them. The painters produce four bytes per pixel, and each encoder drives its codec library
 * over them and returns a byte vector that it owns. PNG and GIF output arrives through callbacks
 * that append to that vector, while the JPEG and WebP libraries allocate their own buffer, which
 * is copied and then released. Animated PNGs are put together by hand: each frame goes through the
 * still PNG encoder, is split into chunks and is written back with the animation chunks around its
 * data. No state is kept between calls, so equal input gives equal pixels.
 */
#include "testing/ImageFixtures.h"

// clang-format off
#include <cstddef>
#include <cstdio>
#include <jpeglib.h>
// clang-format on
#include <gif_lib.h>
#include <png.h>
#include <webp/encode.h>
#include <webp/mux.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace qor::testkit::ImageFixtures {

namespace {

// Big-endian, as PNG wants its numbers: 0x01020304 is appended as 01 02 03 04.
void put32(Bytes& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}
void put16(Bytes& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
}

// Writes length, type, body and CRC. The length counts the body alone, and the CRC covers type and
// body but not the length, which is why `start` is taken after the length is out. `type` must have
// at least four characters; exactly four are copied.
void appendChunk(Bytes& out, const char* type, const Bytes& body) {
    put32(out, static_cast<std::uint32_t>(body.size()));
    const std::size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), body.begin(), body.end());
    const uLong crc = crc32(0, out.data() + start, static_cast<uInt>(out.size() - start));
    put32(out, static_cast<std::uint32_t>(crc));
}

struct Chunk {
    std::string type;
    Bytes body;
};

// Splits a PNG into its chunks and drops the CRCs, since appendChunk computes new ones. Expects
// well-formed input such as png() returns: each length is taken from the data as it stands.
std::vector<Chunk> chunksOf(const Bytes& pngBytes) {
    std::vector<Chunk> chunks;
    // The first 8 bytes are the PNG signature. Each chunk then costs 12 bytes besides its body
    // (length, type, CRC), so a 13-byte IHDR moves `at` from 8 to 33.
    std::size_t at = 8;
    while (at + 12 <= pngBytes.size()) {
        const std::uint32_t length = static_cast<std::uint32_t>(pngBytes[at]) << 24 |
                                     static_cast<std::uint32_t>(pngBytes[at + 1]) << 16 |
                                     static_cast<std::uint32_t>(pngBytes[at + 2]) << 8 | pngBytes[at + 3];
        Chunk c;
        c.type.assign(reinterpret_cast<const char*>(pngBytes.data() + at + 4), 4);
        c.body.assign(pngBytes.begin() + static_cast<std::ptrdiff_t>(at + 8),
                      pngBytes.begin() + static_cast<std::ptrdiff_t>(at + 8 + length));
        chunks.push_back(std::move(c));
        at += 12 + length;
    }
    return chunks;
}

// Builds the APP1 payload: the 6-byte Exif prefix, then a TIFF block in the chosen byte order. The
// offset 8 written below counts from the byte-order mark, not from the prefix. The whole block is
// 44 bytes: 6 + 8 header + 2 count + 2 × 12 entries + 4 for the next-IFD offset.
Bytes exifBlock(int orientation, bool bigEndian) {
    Bytes b = {'E', 'x', 'i', 'f', 0, 0};
    const auto u16 = [&](std::uint32_t v) {
        if (bigEndian) {
            put16(b, v);
        } else {
            b.push_back(static_cast<std::uint8_t>(v));
            b.push_back(static_cast<std::uint8_t>(v >> 8));
        }
    };
    const auto u32 = [&](std::uint32_t v) {
        if (bigEndian) {
            u16(v >> 16);
            u16(v & 0xFFFF);
        } else {
            u16(v & 0xFFFF);
            u16(v >> 16);
        }
    };
    b.push_back(bigEndian ? 'M' : 'I');
    b.push_back(bigEndian ? 'M' : 'I');
    u16(42);
    u32(8);  // IFD0 right after the header
    u16(2);  // two entries: a resolution unit first, so the reader has to walk
    // An entry is tag, type (3 is a 16-bit value), count and a 4-byte value field. A 16-bit value
    // sits in the first two bytes of that field in either byte order, so a zero u16 pads it;
    // writing it with u32 would put it in the wrong half in big-endian files.
    u16(0x0128);
    u16(3);
    u32(1);
    u16(2);
    u16(0);
    u16(0x0112);
    u16(3);
    u32(1);
    u16(static_cast<std::uint32_t>(orientation));
    u16(0);
    u32(0);  // no next IFD
    return b;
}

// The io pointer is the Bytes handed to png_set_write_fn, so that vector must outlive the png
// struct's last write.
void writeToVector(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}
// Nothing is buffered here, but the callback must exist: given a null one, libpng falls back to
// its stdio flush, which takes the io pointer for a FILE.
void flushNothing(png_structp) {}

// giflib takes any return value other than `length` as a failed write.
int writeGif(GifFileType* gif, const GifByteType* data, int length) {
    auto* out = static_cast<Bytes*>(gif->UserData);
    out->insert(out->end(), data, data + length);
    return length;
}

}  // namespace

// Halves round down, so with odd sizes the right and bottom blocks get the extra pixel: width 5
// gives columns 0 and 1 to the left and 2 to 4 to the right. A 1 × 1 picture is all `bottomRight`.
Bitmap quadrants(int width, int height, Rgba topLeft, Rgba topRight, Rgba bottomLeft, Rgba bottomRight) {
    Bitmap b = Bitmap::ofSize(width, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const Rgba& c =
                y < height / 2 ? (x < width / 2 ? topLeft : topRight) : (x < width / 2 ? bottomLeft : bottomRight);
            std::memcpy(b.row(y) + static_cast<std::size_t>(x) * 4, c.data(), 4);
        }
    }
    return b;
}

Bitmap solid(int width, int height, Rgba color) { return quadrants(width, height, color, color, color, color); }

// Red ramps from left to right, green from top to bottom, and blue alternates between 60 and 200
// in 16-pixel squares. The noise starts from a fixed seed, so a given size yields the same pixels
// on every run.
Bitmap photoLike(int width, int height) {
    Bitmap b = Bitmap::ofSize(width, height);
    std::uint32_t noise = 12345;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            noise = noise * 1103515245u + 12345u;
            // Uses bits 16 to 19 because the low bits of such a generator repeat quickly. The
            // result lies between -8 and 7, and that is why the channels need clamping: at x = 255
            // of width 256 the ramp gives 254, and 254 + 7 would overflow a byte.
            const int n = static_cast<int>((noise >> 16) & 15) - 8;
            std::uint8_t* p = b.row(y) + static_cast<std::size_t>(x) * 4;
            const auto clamp = [](int v) { return static_cast<std::uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); };
            p[0] = clamp(x * 255 / width + n);
            p[1] = clamp(y * 255 / height + n);
            p[2] = clamp(((x / 16 + y / 16) % 2 ? 200 : 60) + n);
            p[3] = 255;
        }
    }
    return b;
}

Bytes jpeg(const Bitmap& picture, const JpegOptions& options) {
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr err{};
    // libjpeg's standard handler ends the process on a fatal error, so the calls below have no
    // failure path.
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = static_cast<JDIMENSION>(picture.width);
    cinfo.image_height = static_cast<JDIMENSION>(picture.height);
    cinfo.input_components = options.grayscale ? 1 : 4;
    // Must be set before jpeg_set_defaults, which picks the file's colour space and component
    // count from it. `grayscale` wins over `cmyk`, and the RGBA input's alpha byte is ignored.
    cinfo.in_color_space = options.grayscale ? JCS_GRAYSCALE : (options.cmyk ? JCS_CMYK : JCS_EXT_RGBA);
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, options.quality, TRUE);
    // Comes after jpeg_set_defaults, which turns the Adobe marker on for CMYK.
    if (options.cmyk && options.plainCmyk) cinfo.write_Adobe_marker = FALSE;
    if (options.progressive) jpeg_simple_progression(&cinfo);
    // Declared outside the `if` because cinfo keeps a pointer into it until compression finishes.
    // The pointer is taken only after the last push_back, since growth would move the array.
    std::vector<jpeg_scan_info> scans;
    if (options.scanPerCoefficientBit) {
        // DC of all components, then every AC coefficient of every component from bit 3 down to bit 0.
        scans.push_back({cinfo.num_components, {0, 1, 2, 3}, 0, 0, 0, 3});
        // Each scan names its components, first and last coefficient, then the previous and the
        // new bit position. Refinement adds one bit at a time: 3 to 2, 2 to 1, 1 to 0.
        for (int al = 2; al >= 0; --al) scans.push_back({cinfo.num_components, {0, 1, 2, 3}, 0, 0, al + 1, al});
        for (int c = 0; c < cinfo.num_components; ++c) {
            for (int k = 1; k < 64; ++k) {
                // AC scans may hold only one component, hence the loop over `c`. With three
                // components this makes 4 DC scans + 3 × 63 × 4 AC scans = 760; a grayscale file
                // gets 256.
                scans.push_back({1, {c, 0, 0, 0}, k, k, 0, 3});
                for (int al = 2; al >= 0; --al) scans.push_back({1, {c, 0, 0, 0}, k, k, al + 1, al});
            }
        }
        cinfo.scan_info = scans.data();
        cinfo.num_scans = static_cast<int>(scans.size());
    }
    jpeg_start_compress(&cinfo, TRUE);
    // Extra markers are accepted only between jpeg_start_compress and the first scanline.
    if (options.exifOrientation) {
        const Bytes exif = exifBlock(*options.exifOrientation, options.exifBigEndian);
        jpeg_write_marker(&cinfo, JPEG_APP0 + 1, exif.data(), static_cast<unsigned>(exif.size()));
    }
    std::vector<std::uint8_t> converted(static_cast<std::size_t>(picture.width) * 4);
    while (cinfo.next_scanline < cinfo.image_height) {
        const std::uint8_t* src = picture.row(static_cast<int>(cinfo.next_scanline));
        JSAMPROW row = const_cast<JSAMPROW>(src);
        if (options.grayscale) {
            for (int x = 0; x < picture.width; ++x) {
                const std::uint8_t* p = src + static_cast<std::size_t>(x) * 4;
                // The weights add up to 256, so the shift by 8 keeps white at 255; pure red
                // becomes 255 × 77 >> 8 = 76.
                converted[static_cast<std::size_t>(x)] =
                    static_cast<std::uint8_t>((p[0] * 77 + p[1] * 150 + p[2] * 29) >> 8);
            }
            row = converted.data();
        } else if (options.cmyk) {
            // Inverted C, M, Y are R, G, B; inverted K of no black is 255. Plain ink is the complement.
            const std::uint8_t flip = options.plainCmyk ? 255 : 0;
            // A red value of 200 is stored as 200 with the Adobe marker and as 55 without it; K is
            // 255 or 0, which means no black ink in both cases.
            for (int x = 0; x < picture.width; ++x) {
                std::uint8_t* o = converted.data() + static_cast<std::size_t>(x) * 4;
                for (int c = 0; c < 3; ++c)
                    o[c] = static_cast<std::uint8_t>(
                        src[static_cast<std::size_t>(x) * 4 + static_cast<std::size_t>(c)] ^ flip);
                o[3] = static_cast<std::uint8_t>(255 ^ flip);
            }
            row = converted.data();
        }
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    // `buffer` and `size` are final only after jpeg_finish_compress, as libjpeg may have moved to
    // a larger block on the way. The block comes from malloc and jpeg_destroy_compress leaves it
    // alone, so it is freed separately.
    Bytes out(buffer, buffer + size);
    jpeg_destroy_compress(&cinfo);
    std::free(buffer);
    return out;
}

Bytes png(const Bitmap& picture, const PngOptions& options) {
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(png, &out, writeToVector, flushNothing);
    png_set_IHDR(png, info, static_cast<png_uint_32>(picture.width), static_cast<png_uint_32>(picture.height), 8,
                 PNG_COLOR_TYPE_RGB_ALPHA, options.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // png_write_image takes all rows at once because it runs over them several times when Adam7 is
    // on. The pointers refer to the picture's own pixels, which libpng only reads.
    std::vector<png_bytep> rows(static_cast<std::size_t>(picture.height));
    for (int y = 0; y < picture.height; ++y) rows[static_cast<std::size_t>(y)] = const_cast<png_bytep>(picture.row(y));
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

// `indexes` holds one byte per pixel, row by row, so it needs width × height entries, each below
// the palette size. Transparency comes from the fourth byte of each palette colour, so entry 0 is
// transparent only when the caller gives it alpha 0.
Bytes palettePng(int width, int height, const std::vector<std::uint8_t>& indexes, const std::vector<Rgba>& palette) {
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(png, &out, writeToVector, flushNothing);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_color> colors;
    std::vector<png_byte> alphas;
    for (const Rgba& c : palette) {
        colors.push_back(png_color{c[0], c[1], c[2]});
        alphas.push_back(c[3]);
    }
    png_set_PLTE(png, info, colors.data(), static_cast<int>(colors.size()));
    // PLTE and tRNS must be set before png_write_info, which writes them out.
    png_set_tRNS(png, info, alphas.data(), static_cast<int>(alphas.size()), nullptr);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y) {
        png_write_row(
            png, const_cast<png_bytep>(indexes.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width)));
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

// Only the first frame's IHDR is kept and every frame is placed at offset 0,0, so later frames
// must fit inside the first. They share its pixel format because all go through png() with default
// options.
Bytes apng(const std::vector<Bitmap>& frames) {
    static constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes out(kSignature, kSignature + 8);
    // fcTL and fdAT chunks share one counter, and a gap or repeat makes the animation invalid. Two
    // frames with one IDAT each give fcTL 0, IDAT, fcTL 1, fdAT 2.
    std::uint32_t sequence = 0;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const auto chunks = chunksOf(png(frames[i]));
        if (i == 0) {
            // acTL has to come before the first IDAT, so it is written right after the header.
            appendChunk(out, "IHDR", chunks.front().body);
            Bytes actl;
            put32(actl, static_cast<std::uint32_t>(frames.size()));
            put32(actl, 0);  // loop forever
            appendChunk(out, "acTL", actl);
        }
        Bytes fctl;
        put32(fctl, sequence++);
        put32(fctl, static_cast<std::uint32_t>(frames[i].width));
        put32(fctl, static_cast<std::uint32_t>(frames[i].height));
        put32(fctl, 0);
        put32(fctl, 0);
        put16(fctl, 1);  // delay 1/10 s
        put16(fctl, 10);
        fctl.push_back(0);  // dispose: none
        fctl.push_back(0);  // blend: source
        appendChunk(out, "fcTL", fctl);
        for (const Chunk& c : chunks) {
            if (c.type != "IDAT") continue;
            if (i == 0) {
                appendChunk(out, "IDAT", c.body);
            } else {
                // An fdAT is an IDAT body behind a 4-byte sequence number. Each IDAT of a frame
                // becomes its own fdAT, with its own number.
                Bytes fdat;
                put32(fdat, sequence++);
                fdat.insert(fdat.end(), c.body.begin(), c.body.end());
                appendChunk(out, "fdAT", fdat);
            }
        }
    }
    appendChunk(out, "IEND", {});
    return out;
}

Bytes webp(const Bitmap& picture, bool lossless) {
    std::uint8_t* buffer = nullptr;
    const int stride = static_cast<int>(picture.bytesPerRow);
    // The lossy path uses quality 90. On failure the size is 0 and the buffer null, which gives an
    // empty result.
    const std::size_t size =
        lossless ? WebPEncodeLosslessRGBA(picture.pixels.data(), picture.width, picture.height, stride, &buffer)
                 : WebPEncodeRGBA(picture.pixels.data(), picture.width, picture.height, stride, 90, &buffer);
    Bytes out(buffer, buffer + size);
    WebPFree(buffer);
    return out;
}

// Needs at least one frame. The first sets the canvas, and the encoder accepts only frames of that
// same size.
Bytes animatedWebp(const std::vector<Bitmap>& frames) {
    WebPAnimEncoderOptions options;
    WebPAnimEncoderOptionsInit(&options);
    WebPAnimEncoder* encoder = WebPAnimEncoderNew(frames.front().width, frames.front().height, &options);
    int timestamp = 0;
    for (const Bitmap& frame : frames) {
        WebPConfig config;
        WebPConfigInit(&config);
        config.lossless = 1;
        WebPPicture picture;
        WebPPictureInit(&picture);
        // Lossless coding works on ARGB. This flag and the size must be set before the import,
        // which allocates and fills the picture from them.
        picture.use_argb = 1;
        picture.width = frame.width;
        picture.height = frame.height;
        WebPPictureImportRGBA(&picture, frame.pixels.data(), static_cast<int>(frame.bytesPerRow));
        WebPAnimEncoderAdd(encoder, &picture, timestamp, &config);
        WebPPictureFree(&picture);
        timestamp += 100;
    }
    // A null frame closes the animation and gives the last picture its duration: three frames
    // start at 0, 100 and 200 ms, and this call ends the third at 300.
    WebPAnimEncoderAdd(encoder, nullptr, timestamp, nullptr);
    WebPData data;
    WebPDataInit(&data);
    WebPAnimEncoderAssemble(encoder, &data);
    Bytes out(data.bytes, data.bytes + data.size);
    WebPDataClear(&data);
    WebPAnimEncoderDelete(encoder);
    return out;
}

Bytes gif(int screenWidth, int screenHeight, const std::vector<Rgba>& palette, const std::vector<GifFrame>& frames) {
    Bytes out;
    int error = 0;
    GifFileType* file = EGifOpen(&out, writeGif, &error);
    // Graphics control extensions belong to GIF89a. The version goes out with the screen
    // description, before any extension is written, so it has to be chosen here.
    EGifSetGifVersion(file, true);
    // giflib accepts only colour maps whose size is a power of two, so five colours get a map of
    // 8, with the unused entries black.
    int colorCount = 2;
    while (colorCount < static_cast<int>(palette.size())) colorCount *= 2;
    std::vector<GifColorType> colors(static_cast<std::size_t>(colorCount), GifColorType{0, 0, 0});
    for (std::size_t i = 0; i < palette.size(); ++i)
        colors[i] = GifColorType{palette[i][0], palette[i][1], palette[i][2]};
    ColorMapObject* map = GifMakeMapObject(colorCount, colors.data());
    EGifPutScreenDesc(file, screenWidth, screenHeight, 8, 0, map);
    // The screen description keeps its own copy of the map.
    GifFreeMapObject(map);
    for (const GifFrame& frame : frames) {
        GraphicsControlBlock control{};
        control.DisposalMode = DISPOSAL_UNSPECIFIED;
        // In hundredths of a second, so 100 ms.
        control.DelayTime = 10;
        control.TransparentColor = frame.transparentIndex.value_or(NO_TRANSPARENT_COLOR);
        GifByteType extension[4];
        const std::size_t length = EGifGCBToExtension(&control, extension);
        // The extension applies to the image that follows it, so it must precede that image's
        // description.
        EGifPutExtension(file, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(length), extension);
        EGifPutImageDesc(file, frame.left, frame.top, frame.width, frame.height, frame.interlaced, nullptr);
        // giflib only records the interlace flag and stores lines as they come, so the rows must
        // be fed in interlaced order. For height 10 the passes give 0 8, then 4, then 2 6, then 1
        // 3 5 7 9.
        std::vector<int> order;
        if (frame.interlaced) {
            static constexpr int kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
            for (int pass = 0; pass < 4; ++pass) {
                for (int y = kStart[pass]; y < frame.height; y += kStep[pass]) order.push_back(y);
            }
        } else {
            for (int y = 0; y < frame.height; ++y) order.push_back(y);
        }
        for (const int y : order) {
            auto* line = const_cast<GifPixelType*>(frame.indexes.data() +
                                                   static_cast<std::size_t>(y) * static_cast<std::size_t>(frame.width));
            EGifPutLine(file, line, frame.width);
        }
    }
    // Closing writes the trailer through writeGif, so `out` is complete only after this call.
    EGifCloseFile(file, &error);
    return out;
}

}  // namespace qor::testkit::ImageFixtures
