/*
 * Reads WebP data through libwebp. inspect checks the container with the demuxer and reports
 * canvas size and frame count. decode takes those properties back, looks at the container's
 * animation flag and picks one of two paths: decodeStill lets libwebp scale and write directly
 * into the result, while decodeFirstAnimationFrame composes the first frame on a canvas and
 * shrinks it with AreaResampler. Both paths refuse data whose size differs from the properties
 * passed in.
 */
#include "qor/platform/image/WebPDecoder.h"

#include <webp/decode.h>
#include <webp/demux.h>

#include <cstring>
#include <memory>
#include <string>

#include "qor/platform/image/AreaResampler.h"

namespace qor::platform::image {

namespace {

struct DemuxDeleter {
    void operator()(WebPDemuxer* d) const { WebPDemuxDelete(d); }
};
struct AnimDecoderDeleter {
    void operator()(WebPAnimDecoder* d) const { WebPAnimDecoderDelete(d); }
};

// Borrows the bytes without copying them, so the data must outlive a demuxer or decoder made from
// the result.
WebPData webpData(std::span<const std::uint8_t> data) { return WebPData{data.data(), data.size()}; }

// Out of memory is reported as tooLarge, and a feature libwebp does not support as malformed;
// statuses without a case of their own keep their number in the message.
std::unexpected<ImageError> statusError(VP8StatusCode status) {
    switch (status) {
        case VP8_STATUS_NOT_ENOUGH_DATA: return imageError(ImageError::Code::truncated, "WebP: data ended early");
        case VP8_STATUS_OUT_OF_MEMORY: return imageError(ImageError::Code::tooLarge, "WebP: out of memory");
        case VP8_STATUS_UNSUPPORTED_FEATURE:
            return imageError(ImageError::Code::malformed, "WebP: unsupported feature");
        default: return imageError(ImageError::Code::malformed, "WebP: bitstream error " + std::to_string(status));
    }
}

ImageResult<Bitmap> decodeStill(std::span<const std::uint8_t> data, int width, int height, int targetWidth,
                                int targetHeight) {
    WebPDecoderConfig config;
    // Fails when the libwebp headers this was built with do not match the library in use. It also
    // sets the defaults, so it has to come before any field is filled in.
    if (!WebPInitDecoderConfig(&config)) return imageError(ImageError::Code::malformed, "WebP: library mismatch");
    if (const VP8StatusCode s = WebPGetFeatures(data.data(), data.size(), &config.input); s != VP8_STATUS_OK) {
        return statusError(s);
    }
    // A still picture must fill its canvas: the container could declare 200 by 100 around a
    // bitstream of 100 by 100, and that is refused.
    if (config.input.width != width || config.input.height != height) {
        return imageError(ImageError::Code::malformed, "WebP: bitstream size differs from the canvas");
    }
    Bitmap bitmap = Bitmap::ofSize(targetWidth, targetHeight);
    // libwebp scales while decoding, so no full-size bitmap is allocated here.
    if (targetWidth != width || targetHeight != height) {
        config.options.use_scaling = 1;
        config.options.scaled_width = targetWidth;
        config.options.scaled_height = targetHeight;
    }
    config.output.colorspace = MODE_RGBA;
    // Makes libwebp write into the bitmap's own pixels. The size and stride below tell it how far
    // it may write, and the bitmap keeps ownership of the memory.
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = bitmap.pixels.data();
    config.output.u.RGBA.stride = static_cast<int>(bitmap.bytesPerRow);
    config.output.u.RGBA.size = bitmap.pixels.size();
    const VP8StatusCode status = WebPDecode(data.data(), data.size(), &config);
    // Called before the status is looked at, so it covers failure as well as success. It leaves
    // external memory alone, and the bitmap's pixels survive it.
    WebPFreeDecBuffer(&config.output);
    if (status != VP8_STATUS_OK) return statusError(status);
    return bitmap;
}

ImageResult<Bitmap> decodeFirstAnimationFrame(std::span<const std::uint8_t> data, int width, int height,
                                              int targetWidth, int targetHeight) {
    WebPAnimDecoderOptions options;
    if (!WebPAnimDecoderOptionsInit(&options)) return imageError(ImageError::Code::malformed, "WebP: library mismatch");
    options.color_mode = MODE_RGBA;
    options.use_threads = 0;
    const WebPData input = webpData(data);
    // The options must be complete by now, as the decoder takes its colour mode from them when it
    // is created.
    std::unique_ptr<WebPAnimDecoder, AnimDecoderDeleter> decoder(WebPAnimDecoderNew(&input, &options));
    if (!decoder) return imageError(ImageError::Code::malformed, "WebP: cannot read the animation");
    WebPAnimInfo info;
    if (!WebPAnimDecoderGetInfo(decoder.get(), &info) || static_cast<int>(info.canvas_width) != width ||
        static_cast<int>(info.canvas_height) != height) {
        return imageError(ImageError::Code::malformed, "WebP: animation canvas differs from the container");
    }
    std::uint8_t* canvas = nullptr;
    int timestamp = 0;
    // The first call yields frame 0 already composed on the full canvas, even if the frame itself
    // covers only part of it. The canvas belongs to the decoder, so its pixels must be taken over
    // before the decoder is destroyed.
    if (!WebPAnimDecoderGetNext(decoder.get(), &canvas, &timestamp) || !canvas) {
        return imageError(ImageError::Code::malformed, "WebP: cannot decode the first frame");
    }
    // The canvas is RGBA without gaps between rows: at a width of 50, row 3 starts at byte 600.
    const std::size_t stride = static_cast<std::size_t>(width) * 4;
    if (targetWidth == width && targetHeight == height) {
        Bitmap bitmap = Bitmap::ofSize(width, height);
        std::memcpy(bitmap.pixels.data(), canvas, bitmap.pixels.size());
        return bitmap;
    }
    AreaResampler resampler(width, height, targetWidth, targetHeight);
    for (int y = 0; y < height; ++y) resampler.pushRow(canvas + stride * static_cast<std::size_t>(y));
    return resampler.finish();
}

}  // namespace

ImageResult<ImageProperties> WebPDecoder::inspect(std::span<const std::uint8_t> data) {
    // The 4 bytes between the two tags hold the RIFF size, which is not looked at here.
    if (data.size() < 12 || std::memcmp(data.data(), "RIFF", 4) != 0 || std::memcmp(data.data() + 8, "WEBP", 4) != 0) {
        return imageError(ImageError::Code::unsupportedFormat, "WebP: no RIFF WEBP header");
    }
    const WebPData input = webpData(data);
    WebPDemuxState state = WEBP_DEMUX_PARSE_ERROR;
    // The partial demuxer accepts incomplete data and reports how far it got, which lets a file
    // cut short be told from a broken one.
    std::unique_ptr<WebPDemuxer, DemuxDeleter> demux(WebPDemuxPartial(&input, &state));
    if (!demux || state == WEBP_DEMUX_PARSE_ERROR) {
        return imageError(ImageError::Code::malformed, "WebP: broken container");
    }
    if (state != WEBP_DEMUX_DONE) return imageError(ImageError::Code::truncated, "WebP: data ended early");

    ImageProperties props;
    props.type = ImageType::webp;
    const std::uint32_t width = WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_WIDTH);
    const std::uint32_t height = WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_HEIGHT);
    // Checked while the values are still unsigned, ahead of the casts to int.
    if (auto ok = checkDeclaredSize(width, height, "WebP"); !ok) return std::unexpected(ok.error());
    props.pixelWidth = static_cast<int>(width);
    props.pixelHeight = static_cast<int>(height);
    props.frameCount = WebPDemuxGetI(demux.get(), WEBP_FF_FRAME_COUNT);
    if (props.frameCount == 0) return imageError(ImageError::Code::malformed, "WebP: no frame");
    return props;
}

ImageResult<Bitmap> WebPDecoder::decode(std::span<const std::uint8_t> data, const ImageProperties& properties,
                                        int targetWidth, int targetHeight) {
    const int width = properties.pixelWidth, height = properties.pixelHeight;
    // Shrinking and the original size are allowed, enlarging is not. Properties without a positive
    // size are refused here too, since no target fits them.
    if (targetWidth <= 0 || targetHeight <= 0 || targetWidth > width || targetHeight > height) {
        return imageError(ImageError::Code::invalidArgument, "WebP: target size outside the picture");
    }
    const WebPData input = webpData(data);
    // Unlike the partial call in inspect, this one gives no demuxer for incomplete data, so a file
    // cut short ends up as a broken container here.
    std::unique_ptr<WebPDemuxer, DemuxDeleter> demux(WebPDemux(&input));
    if (!demux) return imageError(ImageError::Code::malformed, "WebP: broken container");
    // The flag decides, not the frame count, so an animation with a single frame still takes the
    // animation path.
    const bool animated = (WebPDemuxGetI(demux.get(), WEBP_FF_FORMAT_FLAGS) & ANIMATION_FLAG) != 0;
    // The demuxer was needed only for the flag; both paths open the data again themselves.
    demux.reset();
    if (animated) return decodeFirstAnimationFrame(data, width, height, targetWidth, targetHeight);
    return decodeStill(data, width, height, targetWidth, targetHeight);
}

}  // namespace qor::platform::image
