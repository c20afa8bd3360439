/*
 * Reads PNG data in two separate ways. inspect walks the chunk headers by hand, without libpng,
 * and stops at the first IDAT, so no pixels are decoded. decode drives libpng through steps run by
 * guarded: readInfo first, then either readRowsIntoResampler or readWholeImage, then readEnd. The
 * steps and the libpng callbacks share one PngJob, which carries the input position, the row
 * targets and the reason for a failure. A step that fails makes guarded return false, and failure
 * turns what the job recorded into an ImageError.
 */
#include "qor/platform/image/PngDecoder.h"

#include <png.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "qor/platform/image/AreaResampler.h"

namespace qor::platform::image {

namespace {

constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// Reads four bytes, most significant first, so 00 00 01 00 gives 256. The caller must have checked
// that four bytes are there.
std::uint32_t be32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
           static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}

// libpng reports errors through a callback that must not return; it jumps back to the guard of the running
// step. Everything the steps touch lives in this plain struct, owned outside the jump, so no destructor is
// skipped.
struct PngJob {
    png_structp png = nullptr;
    png_infop info = nullptr;
    std::span<const std::uint8_t> data;
    std::size_t offset = 0;
    // Set by readBytes alone, so that failure can tell input that ran out from input that is
    // wrong.
    bool truncated = false;
    char message[128] = {};

    // Filled by readInfo.
    int passes = 1;
    std::size_t rowBytes = 0;
    // Decoding targets.
    png_bytepp rows = nullptr;       // whole picture (interlaced, or no shrinking)
    png_bytep scratchRow = nullptr;  // one row for the resampler
    AreaResampler* resampler = nullptr;
    png_uint_32 height = 0;

    // Also runs when decode gives up halfway through the setup, so either pointer may still be
    // null.
    ~PngJob() {
        if (png) png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    }
};

[[noreturn]] void onError(png_structp png, png_const_charp text) {
    auto* job = static_cast<PngJob*>(png_get_error_ptr(png));
    // Copies at most 127 characters into the zeroed buffer, so the last byte stays 0 and ends the
    // text.
    std::strncpy(job->message, text ? text : "error", sizeof(job->message) - 1);
    png_longjmp(png, 1);
}

void onWarning(png_structp, png_const_charp) {}

void readBytes(png_structp png, png_bytep out, png_size_t length) {
    auto* job = static_cast<PngJob*>(png_get_io_ptr(png));
    // offset never passes the size, because it grows only after this check. Subtracting therefore
    // cannot wrap, while offset + length could.
    if (job->data.size() - job->offset < length) {
        job->truncated = true;
        png_error(png, "PNG data ended early");
    }
    std::memcpy(out, job->data.data() + job->offset, length);
    job->offset += length;
}

// Runs one step under the error jump. The step may hold only trivially destructible locals.
bool guarded(PngJob& job, void (*step)(PngJob&)) {
    // setjmp gives 0 when first called and the step runs; after onError jumps, it returns a second
    // time with 1. The jump target is set anew for each step because it is valid only while this
    // call is still active.
    if (setjmp(png_jmpbuf(job.png))) return false;
    step(job);
    return true;
}

void readInfo(PngJob& job) {
    png_structp png = job.png;
    png_infop info = job.info;
    // The limits must be in place before png_read_info, so that libpng refuses an oversized header
    // while reading it.
    png_set_user_limits(png, kMaxPixelsPerSide, kMaxPixelsPerSide);
    png_set_read_fn(png, &job, readBytes);
    png_read_info(png, info);
    // This and the next three calls bring every colour type to 8-bit RGBA: palettes, low-bit gray
    // and tRNS are expanded, 16-bit samples scaled down, gray spread to RGB, and 0xFF added as
    // alpha where the picture has none.
    png_set_expand(png);
    png_set_scale_16(png);
    png_set_gray_to_rgb(png);
    png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    job.passes = png_set_interlace_handling(png);
    // Applies the transformations to the info struct. Asked before this call, the row size would
    // still be that of the stored format.
    png_read_update_info(png, info);
    job.rowBytes = png_get_rowbytes(png, info);
    job.height = png_get_image_height(png, info);
}

// Goes through all interlace passes itself; job.rows must hold one pointer for each picture row.
void readWholeImage(PngJob& job) { png_read_image(job.png, job.rows); }

void readRowsIntoResampler(PngJob& job) {
    for (png_uint_32 y = 0; y < job.height; ++y) {
        png_read_row(job.png, job.scratchRow, nullptr);
        job.resampler->pushRow(job.scratchRow);
    }
}

// Reads on through IEND, so a file cut off or damaged after its last row is refused although its
// pixels are complete.
void readEnd(PngJob& job) { png_read_end(job.png, nullptr); }

std::unexpected<ImageError> failure(const PngJob& job) {
    return imageError(job.truncated ? ImageError::Code::truncated : ImageError::Code::malformed,
                      std::string("PNG: ") + job.message);
}

}  // namespace

ImageResult<ImageProperties> PngDecoder::inspect(std::span<const std::uint8_t> data) {
    if (data.size() < sizeof(kSignature) || std::memcmp(data.data(), kSignature, sizeof(kSignature)) != 0) {
        return imageError(ImageError::Code::unsupportedFormat, "PNG: no PNG signature");
    }
    ImageProperties props;
    props.type = ImageType::png;
    bool sawHeader = false;
    std::size_t offset = sizeof(kSignature);
    // Walk the chunks ahead of the image data: IHDR first, then perhaps acTL.
    for (;;) {
        // A chunk starts with 4 bytes of length and 4 of type. offset stays within the data, since
        // it advances only past chunks found to be whole.
        if (data.size() - offset < 8)
            return imageError(ImageError::Code::truncated, "PNG: data ended before the image data");
        const std::uint32_t length = be32(data.data() + offset);
        const std::uint8_t* type = data.data() + offset + 4;
        const std::uint8_t* body = data.data() + offset + 8;
        // The PNG format caps a chunk length at 2^31 - 1.
        if (length > 0x7FFFFFFFu) return imageError(ImageError::Code::malformed, "PNG: chunk length out of range");
        if (!sawHeader) {
            if (std::memcmp(type, "IHDR", 4) != 0 || length != 13) {
                return imageError(ImageError::Code::malformed, "PNG: the first chunk is not a header");
            }
            if (data.size() - offset - 8 < 13) return imageError(ImageError::Code::truncated, "PNG: header cut short");
            sawHeader = true;
            const std::uint32_t w = be32(body), h = be32(body + 4);
            if (auto ok = checkDeclaredSize(w, h, "PNG"); !ok) return std::unexpected(ok.error());
            props.pixelWidth = static_cast<int>(w);
            props.pixelHeight = static_cast<int>(h);
        } else if (std::memcmp(type, "IDAT", 4) == 0) {
            // An acTL after this point is not seen, and the frame count keeps its default.
            return props;
        } else if (std::memcmp(type, "acTL", 4) == 0 && length == 8 && data.size() - offset - 8 >= 8) {
            const std::uint32_t frames = be32(body);
            if (frames > 0) props.frameCount = frames;
        }
        // The 4 extra bytes are the chunk's CRC, which is skipped here and not verified. With the
        // 13-byte header chunk at offset 8, the next chunk starts at 8 + 8 + 13 + 4 = 33.
        if (data.size() - offset - 8 < static_cast<std::size_t>(length) + 4) {
            return imageError(ImageError::Code::truncated, "PNG: chunk cut short");
        }
        offset += 8 + static_cast<std::size_t>(length) + 4;
    }
}

ImageResult<Bitmap> PngDecoder::decode(std::span<const std::uint8_t> data, int targetWidth, int targetHeight) {
    auto job = std::make_unique<PngJob>();
    job->data = data;
    job->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, job.get(), onError, onWarning);
    if (!job->png) return imageError(ImageError::Code::tooLarge, "PNG: cannot create a reader");
    job->info = png_create_info_struct(job->png);
    if (!job->info) return imageError(ImageError::Code::tooLarge, "PNG: cannot create a reader");
    if (!guarded(*job, readInfo)) return failure(*job);

    const png_uint_32 width = png_get_image_width(job->png, job->info);
    const png_uint_32 height = png_get_image_height(job->png, job->info);
    if (auto ok = checkDeclaredSize(width, height, "PNG"); !ok) return std::unexpected(ok.error());
    // The buffers below count on 4 bytes per pixel, so a picture 100 wide must have rows of 400
    // bytes.
    if (job->rowBytes != static_cast<std::size_t>(width) * 4) {
        return imageError(ImageError::Code::malformed, "PNG: unexpected row layout");
    }
    if (targetWidth <= 0 || targetHeight <= 0 || static_cast<png_uint_32>(targetWidth) > width ||
        static_cast<png_uint_32>(targetHeight) > height) {
        return imageError(ImageError::Code::invalidArgument, "PNG: target size outside the picture");
    }

    const bool shrink =
        static_cast<png_uint_32>(targetWidth) != width || static_cast<png_uint_32>(targetHeight) != height;
    Bitmap bitmap;
    // Only a picture with a single pass delivers finished rows from top to bottom, as the
    // resampler needs them. An interlaced one has to be held whole and shrunk afterwards.
    if (shrink && job->passes == 1) {
        // Row by row: the full-size picture is never held.
        AreaResampler resampler(static_cast<int>(width), static_cast<int>(height), targetWidth, targetHeight);
        // The scratch row and the resampler live in this frame, not in the step, so a jump out of
        // the step does not skip their destructors.
        std::vector<png_byte> scratch(job->rowBytes);
        job->scratchRow = scratch.data();
        job->resampler = &resampler;
        if (!guarded(*job, readRowsIntoResampler) || !guarded(*job, readEnd)) return failure(*job);
        return resampler.finish();
    }
    bitmap = Bitmap::ofSize(static_cast<int>(width), static_cast<int>(height));
    std::vector<png_bytep> rows(height);
    // libpng writes straight into the bitmap through these pointers, so its pixel storage must
    // stay put until the image is read.
    for (png_uint_32 y = 0; y < height; ++y) rows[y] = bitmap.row(static_cast<int>(y));
    job->rows = rows.data();
    if (!guarded(*job, readWholeImage) || !guarded(*job, readEnd)) return failure(*job);
    if (shrink) return AreaResampler::resample(bitmap, targetWidth, targetHeight);
    return bitmap;
}

}  // namespace qor::platform::image
