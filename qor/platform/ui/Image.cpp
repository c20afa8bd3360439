#include "qor/platform/ui/Image.h"

#include <cairo.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>

namespace qor::platform::ui {

namespace {
std::mutex& folderMutex() {
    static std::mutex m;
    return m;
}
std::string& folderSlot() {
    static std::string folder;
    return folder;
}

struct ReadCursor {
    const std::vector<std::uint8_t>* bytes;
    std::size_t offset;
};

cairo_status_t readFromMemory(void* closure, unsigned char* data, unsigned int length) {
    auto* cursor = static_cast<ReadCursor*>(closure);
    if (cursor->offset + length > cursor->bytes->size()) return CAIRO_STATUS_READ_ERROR;
    std::memcpy(data, cursor->bytes->data() + cursor->offset, length);
    cursor->offset += length;
    return CAIRO_STATUS_SUCCESS;
}

// Cairo keeps premultiplied native-endian ARGB; images keep straight RGBA.
std::shared_ptr<const Image> fromSurface(cairo_surface_t* surface, double scale) {
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) return nullptr;
    cairo_surface_flush(surface);
    const int w = cairo_image_surface_get_width(surface);
    const int h = cairo_image_surface_get_height(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    if (w <= 0 || h <= 0 || !data) return nullptr;
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4);
    for (int y = 0; y < h; ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
        for (int x = 0; x < w; ++x) {
            const std::uint32_t px = row[x];
            const unsigned a = px >> 24;
            unsigned r = (px >> 16) & 0xFF, g = (px >> 8) & 0xFF, b = px & 0xFF;
            if (a > 0 && a < 255) {
                r = (r * 255 + a / 2) / a;
                g = (g * 255 + a / 2) / a;
                b = (b * 255 + a / 2) / a;
            }
            const std::size_t i = (static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x)) * 4;
            rgba[i] = static_cast<std::uint8_t>(r > 255 ? 255 : r);
            rgba[i + 1] = static_cast<std::uint8_t>(g > 255 ? 255 : g);
            rgba[i + 2] = static_cast<std::uint8_t>(b > 255 ? 255 : b);
            rgba[i + 3] = static_cast<std::uint8_t>(a);
        }
    }
    return Image::fromPixels(w, h, std::move(rgba), scale);
}

std::optional<std::vector<std::uint8_t>> readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
}  // namespace

Image::Image(Key, int pixelWidth, int pixelHeight, double scale, std::vector<std::uint8_t> rgba)
    : pixelWidth_(pixelWidth), pixelHeight_(pixelHeight), scale_(scale > 0 && std::isfinite(scale) ? scale : 1),
      rgba_(std::move(rgba)) {}

std::shared_ptr<const Image> Image::fromPixels(int w, int h, std::vector<std::uint8_t> rgba, double scale) {
    if (w < 0 || h < 0) return nullptr;
    if (rgba.size() != static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4) return nullptr;
    return std::make_shared<const Image>(Key{}, w, h, scale, std::move(rgba));
}

std::shared_ptr<const Image> Image::filled(Size points, const Color& color, double scale) {
    if (!(scale > 0)) scale = 1;
    const auto toPixels = [scale](double v) {
        const double px = std::ceil(v * scale);
        return px > 0 && px < 16384 ? static_cast<int>(px) : 0;
    };
    const int w = toPixels(points.width), h = toPixels(points.height);
    const auto channel = [](double v) {
        return static_cast<std::uint8_t>(std::lround((v > 0 ? (v < 1 ? v : 1) : 0) * 255));
    };
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4);
    for (std::size_t i = 0; i < rgba.size(); i += 4) {
        rgba[i] = channel(color.red);
        rgba[i + 1] = channel(color.green);
        rgba[i + 2] = channel(color.blue);
        rgba[i + 3] = channel(color.alpha);
    }
    return fromPixels(w, h, std::move(rgba), scale);
}

std::shared_ptr<const Image> Image::decodePng(const std::vector<std::uint8_t>& bytes, double scale) {
    static const std::uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (bytes.size() < 8 || std::memcmp(bytes.data(), signature, 8) != 0) return nullptr;
    ReadCursor cursor{&bytes, 0};
    cairo_surface_t* surface = cairo_image_surface_create_from_png_stream(readFromMemory, &cursor);
    auto image = fromSurface(surface, scale);
    cairo_surface_destroy(surface);
    return image;
}

void Image::setBundleFolder(std::string folder) {
    std::lock_guard lock(folderMutex());
    folderSlot() = std::move(folder);
}

std::string Image::bundleFolder() {
    std::lock_guard lock(folderMutex());
    return folderSlot();
}

std::shared_ptr<const Image> Image::named(const std::string& name) {
    // Only plain names inside the bundle folder.
    if (name.empty() || name.find('/') != std::string::npos || name.find('\\') != std::string::npos || name == "." ||
        name == "..") {
        return nullptr;
    }
    const std::string configured = bundleFolder();
    const std::filesystem::path folder = configured.empty() ? std::filesystem::path(".") : std::filesystem::path(configured);
    const std::pair<std::string, double> candidates[] = {
        {name + "@3x.png", 3}, {name + "@2x.png", 2}, {name + ".png", 1}, {name, 1}};
    for (const auto& [file, scale] : candidates) {
        auto bytes = readFile(folder / file);
        if (!bytes) continue;
        auto decoded = decodePng(*bytes, scale);
        if (!decoded) continue;
        auto image = std::make_shared<Image>(*decoded);
        image->name_ = name;
        return image;
    }
    return nullptr;
}

std::shared_ptr<const Image> Image::systemSymbol(const std::string& name, double pointSize, Font::Weight weight) {
    if (name.empty()) return nullptr;
    auto image = std::make_shared<Image>(Key{}, 0, 0, 1, std::vector<std::uint8_t>{});
    image->symbolName_ = name;
    image->symbolPointSize_ = pointSize > 0 && std::isfinite(pointSize) ? pointSize : 17;
    image->symbolWeight_ = weight;
    image->renderingMode_ = ImageRenderingMode::alwaysTemplate;
    return image;
}

Size Image::size() const {
    if (isSymbol()) return {symbolPointSize_, symbolPointSize_};
    return {pixelWidth_ / scale_, pixelHeight_ / scale_};
}

std::shared_ptr<const Image> Image::withRenderingMode(ImageRenderingMode mode) const {
    auto copy = std::make_shared<Image>(*this);
    copy->renderingMode_ = mode;
    return copy;
}

}  // namespace qor::platform::ui
