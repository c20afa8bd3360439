// Internal: decoded RGBA pixels.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qor::platform::image {

// Decoded pixels: RGBA, 8 bits a channel, straight (not premultiplied) alpha, rows top to bottom and packed
// (bytesPerRow is width × 4). Straight alpha is what ui::Image keeps; drawing premultiplies for cairo.
struct Bitmap {
    int width = 0;
    int height = 0;
    std::size_t bytesPerRow = 0;
    std::vector<std::uint8_t> pixels;

    // An empty bitmap of the given size (all channels 0).
    static Bitmap ofSize(int width, int height) {
        Bitmap b;
        if (width <= 0 || height <= 0) return b;
        b.width = width;
        b.height = height;
        b.bytesPerRow = static_cast<std::size_t>(width) * 4;
        b.pixels.resize(b.bytesPerRow * static_cast<std::size_t>(height));
        return b;
    }

    // Width, height, row length and buffer agree, and there is at least one pixel.
    bool isValid() const {
        return width > 0 && height > 0 && bytesPerRow == static_cast<std::size_t>(width) * 4 &&
               pixels.size() == bytesPerRow * static_cast<std::size_t>(height);
    }

    // What holding the bitmap costs a memory cache: bytes per row × height, at least 1.
    std::size_t cost() const {
        const std::size_t bytes = bytesPerRow * static_cast<std::size_t>(height > 0 ? height : 0);
        return bytes > 0 ? bytes : 1;
    }

    std::uint8_t* row(int y) { return pixels.data() + bytesPerRow * static_cast<std::size_t>(y); }
    const std::uint8_t* row(int y) const { return pixels.data() + bytesPerRow * static_cast<std::size_t>(y); }

    bool operator==(const Bitmap&) const = default;
};

}  // namespace qor::platform::image
