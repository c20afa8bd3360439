/*
 * Finds the orientation in an EXIF block and rearranges pixels to match it. readExifOrientation
 * checks the prefix, byte order and TIFF header, then walks the first directory through
 * TiffReader, whose bounds-checked reads turn a bad offset into the answer `up`. applyOrientation
 * goes through the output pixel by pixel and computes which input pixel belongs there, so every
 * output pixel is written exactly once.
 */
#include "qor/platform/image/ExifOrientation.h"

#include <cstring>
#include <utility>

namespace qor::platform::image {

namespace {

// Reads integers in the block's byte order. Each read reports false instead of going past the end,
// so offsets taken from the file can be passed in unchecked.
class TiffReader {
public:
    TiffReader(std::span<const std::uint8_t> bytes, bool bigEndian) : bytes_(bytes), bigEndian_(bigEndian) {}

    bool u16(std::size_t offset, std::uint32_t& out) const {
        // The first test keeps the subtraction from wrapping; comparing offset + 2 with the size
        // could overflow for a huge offset.
        if (offset > bytes_.size() || bytes_.size() - offset < 2) return false;
        const std::uint32_t a = bytes_[offset], b = bytes_[offset + 1];
        out = bigEndian_ ? (a << 8 | b) : (b << 8 | a);
        return true;
    }
    bool u32(std::size_t offset, std::uint32_t& out) const {
        std::uint32_t hi = 0, lo = 0;
        // The half that comes first in the file is the high one in big-endian data and the low one
        // in little-endian data.
        if (!u16(offset, bigEndian_ ? hi : lo) || !u16(offset + 2, bigEndian_ ? lo : hi)) return false;
        out = hi << 16 | lo;
        return true;
    }

private:
    std::span<const std::uint8_t> bytes_;
    bool bigEndian_;
};

constexpr std::uint32_t kOrientationTag = 0x0112;
constexpr std::uint32_t kTypeShort = 3;

}  // namespace

ImageOrientation readExifOrientation(std::span<const std::uint8_t> app1) {
    static constexpr std::uint8_t kExif[6] = {'E', 'x', 'i', 'f', 0, 0};
    // Eight bytes after the prefix are the TIFF header, which also makes the direct reads of
    // tiff[0] and tiff[1] valid.
    if (app1.size() < sizeof(kExif) + 8 || std::memcmp(app1.data(), kExif, sizeof(kExif)) != 0) {
        return ImageOrientation::up;
    }
    // Offsets inside the block count from the TIFF header, not from the start of the segment.
    const auto tiff = app1.subspan(sizeof(kExif));
    bool bigEndian = false;
    if (tiff[0] == 'M' && tiff[1] == 'M') {
        bigEndian = true;
    } else if (!(tiff[0] == 'I' && tiff[1] == 'I')) {
        return ImageOrientation::up;
    }
    const TiffReader reader(tiff, bigEndian);
    std::uint32_t magic = 0, ifd = 0, entries = 0;
    if (!reader.u16(2, magic) || magic != 42 || !reader.u32(4, ifd) || !reader.u16(ifd, entries)) {
        return ImageOrientation::up;
    }
    for (std::uint32_t i = 0; i < entries; ++i) {
        // A two-byte entry count precedes the 12-byte entries, so with the directory at 8, entry 1
        // starts at 8 + 2 + 12 = 22.
        const std::size_t entry = static_cast<std::size_t>(ifd) + 2 + static_cast<std::size_t>(i) * 12;
        std::uint32_t tag = 0, type = 0, count = 0, value = 0;
        // A single SHORT sits in the first two bytes of the four-byte value field in both byte
        // orders, so the value is read with u16.
        if (!reader.u16(entry, tag) || !reader.u16(entry + 2, type) || !reader.u32(entry + 4, count) ||
            !reader.u16(entry + 8, value)) {
            break;
        }
        if (tag != kOrientationTag) continue;
        if (type != kTypeShort || count != 1 || value < 1 || value > 8) break;
        return static_cast<ImageOrientation>(value);
    }
    return ImageOrientation::up;
}

Bitmap applyOrientation(Bitmap bitmap, ImageOrientation orientation) {
    if (orientation == ImageOrientation::up || !bitmap.isValid()) return bitmap;
    const int w = bitmap.width, h = bitmap.height;
    const bool swap = swapsAxes(orientation);
    Bitmap out = Bitmap::ofSize(swap ? h : w, swap ? w : h);
    const std::uint8_t* src = bitmap.pixels.data();
    for (int oy = 0; oy < out.height; ++oy) {
        std::uint8_t* dst = out.row(oy);
        for (int ox = 0; ox < out.width; ++ox) {
            // (ix, iy) is the input pixel that ends up at output (ox, oy). For `right` with a 3 ×
            // 2 input, the output is 2 × 3 and its top-left pixel comes from ix = 0, iy = 2 - 1 -
            // 0 = 1, the input's bottom-left, which is a clockwise quarter turn.
            int ix = ox, iy = oy;
            switch (orientation) {
                case ImageOrientation::up: break;
                case ImageOrientation::upMirrored: ix = w - 1 - ox; break;
                case ImageOrientation::down:
                    ix = w - 1 - ox;
                    iy = h - 1 - oy;
                    break;
                case ImageOrientation::downMirrored: iy = h - 1 - oy; break;
                case ImageOrientation::leftMirrored:
                    ix = oy;
                    iy = ox;
                    break;
                case ImageOrientation::right:
                    ix = oy;
                    iy = h - 1 - ox;
                    break;
                case ImageOrientation::rightMirrored:
                    ix = w - 1 - oy;
                    iy = h - 1 - ox;
                    break;
                case ImageOrientation::left:
                    ix = w - 1 - oy;
                    iy = ox;
                    break;
            }
            const std::size_t from =
                (static_cast<std::size_t>(iy) * static_cast<std::size_t>(w) + static_cast<std::size_t>(ix)) * 4;
            std::memcpy(dst + static_cast<std::size_t>(ox) * 4, src + from, 4);
        }
    }
    return out;
}

}  // namespace qor::platform::image
