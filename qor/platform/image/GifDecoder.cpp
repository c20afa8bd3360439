/*
 * Reads GIF data from memory through giflib. inspect walks every record up to the terminator,
 * counting frames and taking the picture size from the first, without decompressing pixels. decode
 * stops at the first frame, draws it onto a transparent canvas and shrinks the canvas to the
 * target size. Both use GifReader, which owns the giflib handle and turns its error codes into
 * ImageError. giflib reads strictly forward, so each record's data must be consumed before the
 * next record is asked for.
 */
#include "qor/platform/image/GifDecoder.h"

#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "qor/platform/image/AreaResampler.h"

namespace qor::platform::image {

namespace {

// The read position in the caller's bytes, which are viewed and not copied, so they must outlive
// the reader.
struct MemoryInput {
    std::span<const std::uint8_t> data;
    std::size_t offset = 0;
    bool ranOut = false;
};

// giflib's read callback. It hands out what is left when asked for more and remembers the
// shortfall in ranOut, which lets failure() tell a cut-off file from a damaged one.
int readMemory(GifFileType* gif, GifByteType* out, int length) {
    auto* in = static_cast<MemoryInput*>(gif->UserData);
    const std::size_t left = in->data.size() - in->offset;
    const std::size_t n = std::min<std::size_t>(left, length > 0 ? static_cast<std::size_t>(length) : 0);
    if (n < static_cast<std::size_t>(length)) in->ranOut = true;
    std::memcpy(out, in->data.data() + in->offset, n);
    in->offset += n;
    return static_cast<int>(n);
}

class GifReader {
public:
    explicit GifReader(std::span<const std::uint8_t> data) : input_{data} {
        int error = 0;
        // giflib reads the signature and screen descriptor during this call, so input_ has to be
        // set up already. On failure the handle is null and the reason is in `error`, which is
        // kept for failure().
        gif_ = DGifOpen(&input_, readMemory, &error);
        openError_ = error;
    }
    ~GifReader() {
        if (gif_) DGifCloseFile(gif_, nullptr);
    }
    // giflib holds a pointer to input_ inside this object, and the handle is closed by the
    // destructor; a copy would share the handle and close it twice.
    GifReader(const GifReader&) = delete;
    GifReader& operator=(const GifReader&) = delete;

    GifFileType* get() const { return gif_; }

    std::unexpected<ImageError> failure(const char* what) const {
        const int code = gif_ ? gif_->Error : openError_;
        const char* reason = GifErrorString(code);
        // Running out of bytes counts as truncation whatever code giflib reports, since a short
        // read can surface as some other error.
        const bool truncated = input_.ranOut || code == D_GIF_ERR_EOF_TOO_SOON;
        return imageError(truncated ? ImageError::Code::truncated : ImageError::Code::malformed,
                          std::string("GIF: ") + what + ": " + (reason ? reason : "unknown error"));
    }

    // Reads past an extension; a graphics control block's transparent index goes to `transparent`.
    bool readExtension(int& transparent) {
        int code = 0;
        GifByteType* block = nullptr;
        if (DGifGetExtension(gif_, &code, &block) == GIF_ERROR) return false;
        GraphicsControlBlock control;
        // The block starts with its own length byte, so the payload is at block + 1. A control
        // block without a transparent colour sets NO_TRANSPARENT_COLOR, which also clears an index
        // left by an earlier one.
        if (code == GRAPHICS_EXT_FUNC_CODE && block && DGifExtensionToGCB(block[0], block + 1, &control) == GIF_OK) {
            transparent = control.TransparentColor;
        }
        // The remaining sub-blocks must be read up to the terminator, which giflib reports as
        // null; otherwise the next record would be looked for in the middle of this extension.
        while (block) {
            if (DGifGetExtensionNext(gif_, &block) == GIF_ERROR) return false;
        }
        return true;
    }

    // Steps over the compressed sub-blocks without decompressing them, so damage inside the
    // compressed codes goes unnoticed here.
    bool skipImageData() {
        int codeSize = 0;
        GifByteType* block = nullptr;
        if (DGifGetCode(gif_, &codeSize, &block) == GIF_ERROR) return false;
        while (block) {
            if (DGifGetCodeNext(gif_, &block) == GIF_ERROR) return false;
        }
        return true;
    }

private:
    MemoryInput input_;
    GifFileType* gif_ = nullptr;
    int openError_ = 0;
};

struct Canvas {
    int width = 0;
    int height = 0;
};

// Frames may be empty (they draw nothing) but not larger than the cap.
ImageResult<void> checkFrameSize(const GifImageDesc& frame) {
    // Handled before the size check so that an empty frame passes.
    if (frame.Width == 0 || frame.Height == 0) return {};
    return checkDeclaredSize(frame.Width, frame.Height, "GIF frame");
}

// Falls back to the area reaching from the origin to the frame's far corner when the screen has no
// size: a frame 50 wide at left 10 gives a canvas 60 wide.
Canvas canvasOf(const GifFileType* gif, const GifImageDesc& first) {
    if (gif->SWidth > 0 && gif->SHeight > 0) return {gif->SWidth, gif->SHeight};
    return {first.Left + first.Width, first.Top + first.Height};
}

}  // namespace

ImageResult<ImageProperties> GifDecoder::inspect(std::span<const std::uint8_t> data) {
    // The length test comes first so that neither comparison reads past the end of short data.
    if (data.size() < 6 || (std::memcmp(data.data(), "GIF87a", 6) != 0 && std::memcmp(data.data(), "GIF89a", 6) != 0)) {
        return imageError(ImageError::Code::unsupportedFormat, "GIF: no GIF signature");
    }
    GifReader reader(data);
    GifFileType* gif = reader.get();
    if (!gif) return reader.failure("cannot read the screen descriptor");

    ImageProperties props;
    props.type = ImageType::gif;
    std::size_t frames = 0;
    for (;;) {
        GifRecordType record = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif, &record) == GIF_ERROR) return reader.failure("cannot read a record");
        if (record == TERMINATE_RECORD_TYPE) break;
        if (record == EXTENSION_RECORD_TYPE) {
            int transparent = NO_TRANSPARENT_COLOR;
            if (!reader.readExtension(transparent)) return reader.failure("broken extension");
            continue;
        }
        if (record != IMAGE_DESC_RECORD_TYPE) return reader.failure("unexpected record");
        if (DGifGetImageDesc(gif) == GIF_ERROR) return reader.failure("broken image descriptor");
        if (auto ok = checkFrameSize(gif->Image); !ok) return std::unexpected(ok.error());
        // The canvas is settled by the first frame, as in decode, so both report the same picture
        // size; later frames add to the count.
        if (frames == 0) {
            const Canvas canvas = canvasOf(gif, gif->Image);
            if (auto ok = checkDeclaredSize(canvas.width, canvas.height, "GIF"); !ok)
                return std::unexpected(ok.error());
            props.pixelWidth = canvas.width;
            props.pixelHeight = canvas.height;
        }
        ++frames;
        if (!reader.skipImageData()) return reader.failure("broken image data");
    }
    if (frames == 0) return imageError(ImageError::Code::malformed, "GIF: no image");
    props.frameCount = frames;
    return props;
}

ImageResult<Bitmap> GifDecoder::decode(std::span<const std::uint8_t> data, int targetWidth, int targetHeight) {
    GifReader reader(data);
    GifFileType* gif = reader.get();
    if (!gif) return reader.failure("cannot read the screen descriptor");

    // Set by graphics control extensions ahead of the frame; the last one before the image
    // applies.
    int transparent = NO_TRANSPARENT_COLOR;
    for (;;) {
        GifRecordType record = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif, &record) == GIF_ERROR) return reader.failure("cannot read a record");
        if (record == TERMINATE_RECORD_TYPE) return imageError(ImageError::Code::malformed, "GIF: no image");
        if (record == EXTENSION_RECORD_TYPE) {
            if (!reader.readExtension(transparent)) return reader.failure("broken extension");
            continue;
        }
        if (record == IMAGE_DESC_RECORD_TYPE) break;
        return reader.failure("unexpected record");
    }
    if (DGifGetImageDesc(gif) == GIF_ERROR) return reader.failure("broken image descriptor");
    // A copy of the descriptor, but its colour table still belongs to the giflib handle, so it is
    // usable while `reader` lives.
    const GifImageDesc frame = gif->Image;
    if (auto ok = checkFrameSize(frame); !ok) return std::unexpected(ok.error());
    const Canvas canvas = canvasOf(gif, frame);
    if (auto ok = checkDeclaredSize(canvas.width, canvas.height, "GIF"); !ok) return std::unexpected(ok.error());
    if (targetWidth <= 0 || targetHeight <= 0 || targetWidth > canvas.width || targetHeight > canvas.height) {
        return imageError(ImageError::Code::invalidArgument, "GIF: target size outside the picture");
    }
    // A frame's own colour table takes precedence over the one shared by the whole file.
    const ColorMapObject* colors = frame.ColorMap ? frame.ColorMap : gif->SColorMap;
    if (!colors || !colors->Colors || colors->ColorCount <= 0) {
        return imageError(ImageError::Code::malformed, "GIF: no colour table");
    }

    // Starts fully transparent, so canvas areas the frame does not cover stay that way.
    Bitmap bitmap = Bitmap::ofSize(canvas.width, canvas.height);
    if (frame.Width == 0 || frame.Height == 0) {
        // An empty frame draws nothing; its data must still be sound.
        if (!reader.skipImageData()) return reader.failure("broken image data");
        return AreaResampler::resample(bitmap, targetWidth, targetHeight);
    }
    std::vector<GifPixelType> line(static_cast<std::size_t>(frame.Width));
    // Interlaced frames store rows in four passes.
    static constexpr int kPassStart[4] = {0, 4, 2, 1};
    static constexpr int kPassStep[4] = {8, 8, 4, 2};
    int pass = 0, passRow = 0;
    for (int i = 0; i < frame.Height; ++i) {
        int row = i;
        if (frame.Interlace) {
            // Moves on when the current pass has no rows left, and may skip several passes in a
            // short frame. With 3 rows, pass 0 gives row 0, pass 1 would start at row 4 and is
            // skipped, pass 2 gives row 2 and pass 3 gives row 1.
            while (pass < 4 && kPassStart[pass] + passRow * kPassStep[pass] >= frame.Height) {
                ++pass;
                passRow = 0;
            }
            if (pass >= 4) break;
            row = kPassStart[pass] + passRow * kPassStep[pass];
            ++passRow;
        }
        // Lines are decompressed in sequence, so even a row that falls below the canvas has to be
        // read before it can be dropped.
        if (DGifGetLine(gif, line.data(), frame.Width) == GIF_ERROR) return reader.failure("broken image data");
        const int y = frame.Top + row;
        if (y < 0 || y >= canvas.height) continue;
        std::uint8_t* out = bitmap.row(y);
        for (int x = 0; x < frame.Width; ++x) {
            const int cx = frame.Left + x;
            if (cx >= canvas.width) break;
            const int index = line[static_cast<std::size_t>(x)];
            // Transparent pixels and indices beyond the colour table leave the canvas pixel as it
            // was, with alpha 0.
            if (index == transparent || index >= colors->ColorCount) continue;
            const GifColorType& c = colors->Colors[index];
            std::uint8_t* p = out + static_cast<std::size_t>(cx) * 4;
            p[0] = c.Red;
            p[1] = c.Green;
            p[2] = c.Blue;
            p[3] = 255;
        }
    }
    // Returning the local bitmap here avoids the full copy that resample makes when the sizes
    // match.
    if (targetWidth == canvas.width && targetHeight == canvas.height) return bitmap;
    return AreaResampler::resample(bitmap, targetWidth, targetHeight);
}

}  // namespace qor::platform::image
