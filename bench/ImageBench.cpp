// Decoding a 1080 × 1920 ad picture through the SDK's image source (header reading, error guards, truncation
// checks) against bare libjpeg-turbo and libpng calls producing the same RGBA; and the backdrop's blur of a
// 720 × 1280 picture at radius 12 against a plain two-pass Gaussian kernel doing the same work.
#include <png.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "bench/BareJpeg.h"
#include "bench/BenchRatio.h"
#include "qor/platform/image/GaussianBlur.h"
#include "qor/platform/image/ImageSource.h"
#include "testing/ImageFixtures.h"

namespace {

using qor::platform::Bytes;
using qor::platform::image::Bitmap;
using qor::platform::image::ImageSource;
namespace fx = qor::testkit::ImageFixtures;

// Encoded on the first call and kept for the life of the process. The SDK and the bare decoder
// both read this one buffer, so their times differ by the decoding work and not by the input.
const std::shared_ptr<const Bytes>& jpegBytes() {
    static const auto bytes = std::make_shared<const Bytes>(fx::jpeg(fx::photoLike(1080, 1920), {.quality = 90}));
    return bytes;
}
const std::shared_ptr<const Bytes>& pngBytes() {
    static const auto bytes = std::make_shared<const Bytes>(fx::png(fx::photoLike(1080, 1920)));
    return bytes;
}
// Both blurs read this one picture. It is const, so each iteration starts from the same pixels.
const Bitmap& blurInput() {
    static const Bitmap picture = fx::photoLike(720, 1280);
    return picture;
}

void BM_SdkDecodeJpeg(benchmark::State& state) {
    for (auto _ : state) {
        // The source is created inside the loop, so the cost of setting it up is counted along
        // with the decoding.
        auto bitmap = ImageSource::create(jpegBytes())->decode();
        if (!bitmap) state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(bitmap);
    }
}
// UseRealTime adds "/real_time" to the reported name. The pairs in main spell out that suffix, so
// dropping it here means changing it there too.
BENCHMARK(BM_SdkDecodeJpeg)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_BareDecodeJpeg(benchmark::State& state) {
    const Bytes& bytes = *jpegBytes();
    for (auto _ : state) benchmark::DoNotOptimize(qor::bench::bareDecodeJpeg(bytes));
}
BENCHMARK(BM_BareDecodeJpeg)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_SdkDecodePng(benchmark::State& state) {
    for (auto _ : state) {
        auto bitmap = ImageSource::create(pngBytes())->decode();
        if (!bitmap) state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(bitmap);
    }
}
BENCHMARK(BM_SdkDecodePng)->UseRealTime()->Unit(benchmark::kMillisecond);

// The read position that libpng's callback carries between calls. It borrows the buffer, so the
// bytes must outlive the read; offset counts the bytes already handed over.
struct Cursor {
    const Bytes* bytes;
    std::size_t offset;
};

void BM_BareDecodePng(benchmark::State& state) {
    const Bytes& bytes = *pngBytes();
    for (auto _ : state) {
        png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        Cursor cursor{&bytes, 0};
        // libpng takes a plain function pointer, so the lambda can capture nothing and gets the
        // cursor back through png_get_io_ptr. The cursor starts at 0, so libpng reads the PNG
        // signature itself.
        png_set_read_fn(png, &cursor, [](png_structp p, png_bytep out, png_size_t n) {
            auto* c = static_cast<Cursor*>(png_get_io_ptr(p));
            std::memcpy(out, c->bytes->data() + c->offset, n);
            c->offset += n;
        });
        png_read_info(png, info);
        // The transforms bring other PNG layouts to 8-bit RGBA: palette, low-depth grey and
        // transparency chunks are expanded, 16-bit samples scaled to 8, and grey widened to RGB.
        // They must be requested before the info is updated below.
        png_set_expand(png);
        png_set_scale_16(png);
        png_set_gray_to_rgb(png);
        // Adds an opaque alpha byte after each RGB triple. Pixels that already have alpha keep
        // their own.
        png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
        png_set_interlace_handling(png);
        // Applies the requested transforms to info. Without it the stride would describe the
        // layout in the file: a 1080-pixel row takes 4320 bytes as RGBA but 3240 as 8-bit RGB, and
        // the buffer would come out too small.
        png_read_update_info(png, info);
        const std::size_t stride = png_get_rowbytes(png, info);
        const png_uint_32 height = png_get_image_height(png, info);
        std::vector<std::uint8_t> pixels(stride * height);
        std::vector<png_bytep> rows(height);
        // Row y starts at stride * y within one block, so the pixels end up contiguous. The
        // pointers hold because pixels is not resized after this.
        for (png_uint_32 y = 0; y < height; ++y) rows[y] = pixels.data() + stride * y;
        png_read_image(png, rows.data());
        // Reads on to the end of the PNG stream; the null info means that trailing chunks are not
        // stored.
        png_read_end(png, nullptr);
        png_destroy_read_struct(&png, &info, nullptr);
        benchmark::DoNotOptimize(pixels);
    }
}
BENCHMARK(BM_BareDecodePng)->UseRealTime()->Unit(benchmark::kMillisecond);

// What the image view asks for most: a 320-pixel bucket from the same JPEG (no bare counterpart).
void BM_SdkThumbnailJpeg320(benchmark::State& state) {
    for (auto _ : state) {
        auto bitmap = ImageSource::create(jpegBytes())->thumbnail(320);
        if (!bitmap) state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(bitmap);
    }
}
BENCHMARK(BM_SdkThumbnailJpeg320)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_SdkBlur(benchmark::State& state) {
    for (auto _ : state) {
        auto blurred = qor::platform::image::gaussianBlur(blurInput(), 12);
        if (!blurred) state.SkipWithError("blur failed");
        benchmark::DoNotOptimize(blurred);
    }
}
BENCHMARK(BM_SdkBlur)->UseRealTime()->Unit(benchmark::kMillisecond);

// A direct separable Gaussian: a kernel of ±3 sigma, float premultiplied channels, edges repeated.
void BM_KernelBlur(benchmark::State& state) {
    const Bitmap& input = blurInput();
    const double sigma = 12;
    // With sigma 12 this gives 36, so the kernel has 73 weights and the weight for offset i sits
    // at index i + 36.
    const int radius = static_cast<int>(std::ceil(3 * sigma));
    std::vector<float> kernel(static_cast<std::size_t>(2 * radius + 1));
    float total = 0;
    for (int i = -radius; i <= radius; ++i) {
        // The weight falls from 1 at the centre to about 0.61 at offset 12 and 0.011 at offset 36.
        // The assignment's value is added to total in the same step.
        total += kernel[static_cast<std::size_t>(i + radius)] =
            static_cast<float>(std::exp(-i * i / (2 * sigma * sigma)));
    }
    // Makes the weights sum to 1 up to rounding, so a flat area keeps its brightness.
    for (float& k : kernel) k /= total;
    const int w = input.width, h = input.height;
    for (auto _ : state) {
        // Allocated in each iteration, so the cost of the buffers is timed. First a holds the
        // premultiplied input, b takes the horizontal pass, and a is then reused for the vertical
        // pass.
        std::vector<float> a(input.pixels.size()), b(input.pixels.size());
        for (std::size_t i = 0; i < input.pixels.size(); i += 4) {
            // Colour is weighted by alpha so that transparent pixels don't bleed their colour into
            // neighbours. Alpha itself stays on the 0 to 255 scale: colour 200 at alpha 128 is
            // stored as about 100.4 and 128.
            const float alpha = input.pixels[i + 3] / 255.0f;
            for (std::size_t c = 0; c < 3; ++c) a[i + c] = input.pixels[i + c] * alpha;
            a[i + 3] = input.pixels[i + 3];
        }
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                float s[4] = {0, 0, 0, 0};
                for (int k = -radius; k <= radius; ++k) {
                    // Columns outside the picture read the nearest edge pixel. At x = 0 the
                    // offsets from -36 to 0 all read column 0.
                    const float* p =
                        &a[(static_cast<std::size_t>(y) * w + static_cast<std::size_t>(std::clamp(x + k, 0, w - 1))) *
                           4];
                    const float kw = kernel[static_cast<std::size_t>(k + radius)];
                    for (int c = 0; c < 4; ++c) s[c] += kw * p[c];
                }
                std::copy(s, s + 4, &b[(static_cast<std::size_t>(y) * w + static_cast<std::size_t>(x)) * 4]);
            }
        }
        // The vertical pass may overwrite a because it reads only b, which the horizontal pass has
        // filled completely.
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                float s[4] = {0, 0, 0, 0};
                for (int k = -radius; k <= radius; ++k) {
                    const float* p =
                        &b[(static_cast<std::size_t>(std::clamp(y + k, 0, h - 1)) * w + static_cast<std::size_t>(x)) *
                           4];
                    const float kw = kernel[static_cast<std::size_t>(k + radius)];
                    for (int c = 0; c < 4; ++c) s[c] += kw * p[c];
                }
                std::copy(s, s + 4, &a[(static_cast<std::size_t>(y) * w + static_cast<std::size_t>(x)) * 4]);
            }
        }
        Bitmap out = Bitmap::ofSize(w, h);
        for (std::size_t i = 0; i < out.pixels.size(); i += 4) {
            const float alpha = a[i + 3];
            out.pixels[i + 3] = static_cast<std::uint8_t>(std::lround(alpha));
            for (std::size_t c = 0; c < 3; ++c) {
                // Undoes the premultiplying: 100.4 * 255 / 128 gives 200 again. Zero alpha would
                // divide by zero, so such pixels become black, and the cap stops rounding from
                // wrapping past 255. The literal is a long to match what lround returns.
                out.pixels[i + c] =
                    alpha > 0 ? static_cast<std::uint8_t>(std::min(255L, std::lround(a[i + c] * 255 / alpha))) : 0;
            }
        }
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_KernelBlur)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // Make the pictures before anything is timed.
    jpegBytes();
    pngBytes();
    blurInput();
    // Each pair names the SDK run first and its bare counterpart second. The thumbnail benchmark
    // has no counterpart and so no pair.
    return qor::bench::runWithRatios(argc, argv,
                                     {{"BM_SdkDecodeJpeg/real_time", "BM_BareDecodeJpeg/real_time"},
                                      {"BM_SdkDecodePng/real_time", "BM_BareDecodePng/real_time"},
                                      {"BM_SdkBlur/real_time", "BM_KernelBlur/real_time"}});
}
