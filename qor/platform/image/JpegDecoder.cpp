#include "qor/platform/image/JpegDecoder.h"

// clang-format off
#include <cstddef>
#include <cstdio>
#include <csetjmp>
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "qor/platform/image/AreaResampler.h"
#include "qor/platform/image/ExifOrientation.h"

namespace qor::platform::image {

namespace {

// libjpeg reports errors by calling error_exit, which must not return: it jumps back to the guard that started
// the step. Everything a step touches lives in this plain struct, owned by a C++ frame outside the jump, so
// the jump never skips a destructor.
struct JpegJob {
    jpeg_decompress_struct cinfo{};
    jpeg_error_mgr errorManager{};
    jpeg_progress_mgr progress{};
    std::jmp_buf jump{};
    char message[JMSG_LENGTH_MAX] = {};
    bool truncated = false;
    bool created = false;

    std::span<const std::uint8_t> data;
    // Decoding: rows go straight into `direct` (packed RGBA, target size) or through `resampler`.
    std::uint8_t* direct = nullptr;
    AreaResampler* resampler = nullptr;
    JSAMPROW scratchRow = nullptr;  // RGBA row for the resampler, from libjpeg's pool
    JSAMPROW cmykRow = nullptr;     // CMYK scanline before conversion, from libjpeg's pool
};

JpegJob& jobOf(j_common_ptr cinfo) { return *static_cast<JpegJob*>(cinfo->client_data); }

[[noreturn]] void onError(j_common_ptr cinfo) {
    JpegJob& job = jobOf(cinfo);
    (*cinfo->err->format_message)(cinfo, job.message);
    std::longjmp(job.jump, 1);
}

// Warnings that mean pixels were lost or invented end the decode; harmless ones (extra bytes before a marker,
// an unknown JFIF revision) do not.
void onMessage(j_common_ptr cinfo, int level) {
    if (level >= 0) return;
    const int code = cinfo->err->msg_code;
    if (code == JWRN_JPEG_EOF) jobOf(cinfo).truncated = true;
    if (code == JWRN_JPEG_EOF || code == JWRN_HIT_MARKER || code == JWRN_HUFF_BAD_CODE || code == JWRN_ARITH_BAD_CODE ||
        code == JWRN_MUST_RESYNC || code == JWRN_BOGUS_PROGRESSION) {
        onError(cinfo);
    }
}

void ignoreOutput(j_common_ptr) {}

// Every progressive scan costs a pass over the whole picture, and a few bytes can declare thousands of them.
constexpr int kMaxScans = 500;

void onProgress(j_common_ptr cinfo) {
    const auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
    if (d->progressive_mode && d->input_scan_number > kMaxScans) {
        std::strncpy(jobOf(cinfo).message, "JPEG has too many progressive scans", sizeof(jobOf(cinfo).message) - 1);
        std::longjmp(jobOf(cinfo).jump, 1);
    }
}

// Runs one step under the error jump. The step may hold only trivially destructible locals.
bool guarded(JpegJob& job, void (*step)(JpegJob&)) {
    if (setjmp(job.jump)) return false;
    step(job);
    return true;
}

void createAndReadHeader(JpegJob& job) {
    job.cinfo.err = jpeg_std_error(&job.errorManager);
    job.errorManager.error_exit = onError;
    job.errorManager.emit_message = onMessage;
    job.errorManager.output_message = ignoreOutput;
    job.cinfo.client_data = &job;  // creation keeps err and client_data
    jpeg_create_decompress(&job.cinfo);
    job.created = true;
    job.progress.progress_monitor = onProgress;
    job.cinfo.progress = &job.progress;
    jpeg_mem_src(&job.cinfo, job.data.data(), static_cast<unsigned long>(job.data.size()));
    jpeg_save_markers(&job.cinfo, JPEG_APP0 + 1, 0xFFFF);
    if (jpeg_read_header(&job.cinfo, TRUE) != JPEG_HEADER_OK) {
        std::strncpy(job.message, "no image in the JPEG stream", sizeof(job.message) - 1);
        std::longjmp(job.jump, 1);
    }
}

bool isCmyk(const jpeg_decompress_struct& c) {
    return c.jpeg_color_space == JCS_CMYK || c.jpeg_color_space == JCS_YCCK;
}

void startDecompress(JpegJob& job) {
    jpeg_start_decompress(&job.cinfo);
    const auto rowOfPool = [](JpegJob& j) {
        return static_cast<JSAMPROW>((*j.cinfo.mem->alloc_large)(reinterpret_cast<j_common_ptr>(&j.cinfo), JPOOL_IMAGE,
                                                                 static_cast<std::size_t>(j.cinfo.output_width) * 4));
    };
    if (job.resampler) job.scratchRow = rowOfPool(job);
    if (job.cinfo.out_color_space == JCS_CMYK) job.cmykRow = rowOfPool(job);
}

// Light left by each ink is 255 − ink; Adobe stores exactly that (inverted CMYK), others store the ink.
void cmykToRgba(const std::uint8_t* cmyk, std::uint8_t* rgba, JDIMENSION width, bool inverted) {
    for (JDIMENSION x = 0; x < width; ++x, cmyk += 4, rgba += 4) {
        const auto light = [inverted](std::uint8_t v) { return inverted ? unsigned{v} : 255u - v; };
        const unsigned k = light(cmyk[3]);
        rgba[0] = static_cast<std::uint8_t>((light(cmyk[0]) * k + 127) / 255);
        rgba[1] = static_cast<std::uint8_t>((light(cmyk[1]) * k + 127) / 255);
        rgba[2] = static_cast<std::uint8_t>((light(cmyk[2]) * k + 127) / 255);
        rgba[3] = 255;
    }
}

void readRows(JpegJob& job) {
    jpeg_decompress_struct& c = job.cinfo;
    const std::size_t stride = static_cast<std::size_t>(c.output_width) * 4;
    while (c.output_scanline < c.output_height) {
        const JDIMENSION y = c.output_scanline;
        JSAMPROW target = job.direct ? job.direct + stride * y : job.scratchRow;
        JSAMPROW row = job.cmykRow ? job.cmykRow : target;
        if (jpeg_read_scanlines(&c, &row, 1) != 1) {
            job.truncated = true;
            std::strncpy(job.message, "JPEG data ended early", sizeof(job.message) - 1);
            std::longjmp(job.jump, 1);
        }
        if (job.cmykRow) cmykToRgba(job.cmykRow, target, c.output_width, c.saw_Adobe_marker);
        if (job.resampler) job.resampler->pushRow(target);
    }
}

void finishDecompress(JpegJob& job) { jpeg_finish_decompress(&job.cinfo); }

struct JobGuard {
    JpegJob& job;
    ~JobGuard() {
        if (job.created) jpeg_destroy_decompress(&job.cinfo);
    }
};

std::unexpected<ImageError> failure(const JpegJob& job) {
    return imageError(job.truncated ? ImageError::Code::truncated : ImageError::Code::malformed,
                      std::string("JPEG: ") + job.message);
}

}  // namespace

ImageResult<ImageProperties> JpegDecoder::inspect(std::span<const std::uint8_t> data) {
    auto job = std::make_unique<JpegJob>();
    job->data = data;
    JobGuard guard{*job};
    if (!guarded(*job, createAndReadHeader)) return failure(*job);

    if (auto ok = checkDeclaredSize(job->cinfo.image_width, job->cinfo.image_height, "JPEG"); !ok) {
        return std::unexpected(ok.error());
    }
    ImageProperties props;
    props.type = ImageType::jpeg;
    props.pixelWidth = static_cast<int>(job->cinfo.image_width);
    props.pixelHeight = static_cast<int>(job->cinfo.image_height);
    for (jpeg_saved_marker_ptr m = job->cinfo.marker_list; m; m = m->next) {
        if (m->marker != JPEG_APP0 + 1) continue;
        const auto orientation = readExifOrientation({m->data, m->data_length});
        if (orientation != ImageOrientation::up) {
            props.orientation = orientation;
            break;
        }
    }
    return props;
}

ImageResult<Bitmap> JpegDecoder::decode(std::span<const std::uint8_t> data, int targetWidth, int targetHeight) {
    auto job = std::make_unique<JpegJob>();
    job->data = data;
    JobGuard guard{*job};
    if (!guarded(*job, createAndReadHeader)) return failure(*job);
    jpeg_decompress_struct& c = job->cinfo;
    if (auto ok = checkDeclaredSize(c.image_width, c.image_height, "JPEG"); !ok) return std::unexpected(ok.error());
    if (targetWidth <= 0 || targetHeight <= 0 || static_cast<JDIMENSION>(targetWidth) > c.image_width ||
        static_cast<JDIMENSION>(targetHeight) > c.image_height) {
        return imageError(ImageError::Code::invalidArgument, "JPEG: target size outside the picture");
    }

    c.out_color_space = isCmyk(c) ? JCS_CMYK : JCS_EXT_RGBA;
    // The smallest DCT scale that still covers the target.
    c.scale_denom = 8;
    for (unsigned m = 1; m <= 8; ++m) {
        c.scale_num = m;
        if (!guarded(*job, [](JpegJob& j) { jpeg_calc_output_dimensions(&j.cinfo); })) return failure(*job);
        if (c.output_width >= static_cast<JDIMENSION>(targetWidth) &&
            c.output_height >= static_cast<JDIMENSION>(targetHeight)) {
            break;
        }
    }
    const int decodedWidth = static_cast<int>(c.output_width), decodedHeight = static_cast<int>(c.output_height);
    if (decodedWidth < targetWidth || decodedHeight < targetHeight) {
        return imageError(ImageError::Code::malformed, "JPEG: cannot decode at the requested size");
    }

    Bitmap bitmap;
    std::unique_ptr<AreaResampler> resampler;
    if (decodedWidth == targetWidth && decodedHeight == targetHeight) {
        bitmap = Bitmap::ofSize(targetWidth, targetHeight);
        job->direct = bitmap.pixels.data();
    } else {
        resampler = std::make_unique<AreaResampler>(decodedWidth, decodedHeight, targetWidth, targetHeight);
        job->resampler = resampler.get();
    }
    if (!guarded(*job, startDecompress) || !guarded(*job, readRows) || !guarded(*job, finishDecompress)) {
        return failure(*job);
    }
    if (resampler) bitmap = resampler->finish();
    return bitmap;
}

}  // namespace qor::platform::image
