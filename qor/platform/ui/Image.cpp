/*
 * Creates images from raw pixels, a single colour, a decoded bitmap, PNG bytes, a file in the
 * bundle folder or a symbol name. All the pixel routes end in fromPixels, which checks that the
 * buffer fits the dimensions, and failures come back as null. Images are filled in before they are
 * handed out as const, so they can be shared. The bundle folder is the one piece of changeable
 * global state here, and a mutex guards it.
 */
#include "qor/platform/ui/Image.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <span>

#include "qor/platform/image/ImageSource.h"

namespace qor::platform::ui {

namespace {
std::mutex& folderMutex() {
    static std::mutex m;
    return m;
}
// Callers hold folderMutex while they use the returned reference.
std::string& folderSlot() {
    static std::string folder;
    return folder;
}

std::optional<std::vector<std::uint8_t>> readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened gives nullopt, while an empty one gives an empty vector.
    if (!in) return std::nullopt;
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
}  // namespace

// The constructor is public because make_shared has to reach it; the private Key marks it as meant
// for the class's own factories. A scale that is zero, negative, infinite or NaN becomes 1, so
// size never divides by zero.
Image::Image(Key, int pixelWidth, int pixelHeight, double scale, std::vector<std::uint8_t> rgba)
    : pixelWidth_(pixelWidth),
      pixelHeight_(pixelHeight),
      scale_(scale > 0 && std::isfinite(scale) ? scale : 1),
      rgba_(std::move(rgba)) {}

std::shared_ptr<const Image> Image::fromPixels(int w, int h, std::vector<std::uint8_t> rgba, double scale) {
    if (w < 0 || h < 0) return nullptr;
    // Both sides are widened before multiplying, since the product could overflow an int. A 2 by 2
    // image needs 16 bytes, and an image with a zero side needs an empty buffer.
    if (rgba.size() != static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4) return nullptr;
    return std::make_shared<const Image>(Key{}, w, h, scale, std::move(rgba));
}

std::shared_ptr<const Image> Image::filled(Size points, const Color& color, double scale) {
    // Written as a negated test so that NaN also falls back to 1.
    if (!(scale > 0)) scale = 1;
    const auto toPixels = [scale](double v) {
        // Rounds up so that part of a pixel is still covered: 10.2 points at scale 2 are 20.4, so
        // 21 pixels. NaN, negative sizes and 16384 pixels or more become 0, which leaves the image
        // empty.
        const double px = std::ceil(v * scale);
        return px > 0 && px < 16384 ? static_cast<int>(px) : 0;
    };
    const int w = toPixels(points.width), h = toPixels(points.height);
    const auto channel = [](double v) {
        // NaN fails the first comparison and becomes 0. A value of 0.5 gives 127.5 and rounds to
        // 128.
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

std::shared_ptr<const Image> Image::fromBitmap(image::Bitmap bitmap, double scale) {
    if (!bitmap.isValid()) return nullptr;
    return fromPixels(bitmap.width, bitmap.height, std::move(bitmap.pixels), scale);
}

std::shared_ptr<const Image> Image::decodePng(const std::vector<std::uint8_t>& bytes, double scale) {
    auto source = image::ImageSource::create(std::span<const std::uint8_t>(bytes));
    // The type is checked before decoding, so other formats are turned away even if ImageSource
    // can read them.
    if (!source || source->type() != image::ImageType::png) return nullptr;
    auto bitmap = source->decode();
    if (!bitmap) return nullptr;
    return fromBitmap(std::move(*bitmap), scale);
}

void Image::setBundleFolder(std::string folder) {
    std::lock_guard lock(folderMutex());
    folderSlot() = std::move(folder);
}

std::string Image::bundleFolder() {
    std::lock_guard lock(folderMutex());
    // Returns a copy made under the lock, so a later setBundleFolder cannot change the caller's
    // string.
    return folderSlot();
}

std::shared_ptr<const Image> Image::named(const std::string& name) {
    // Only plain names inside the bundle folder.
    if (name.empty() || name.find('/') != std::string::npos || name.find('\\') != std::string::npos || name == "." ||
        name == "..") {
        return nullptr;
    }
    const std::string configured = bundleFolder();
    const std::filesystem::path folder =
        configured.empty() ? std::filesystem::path(".") : std::filesystem::path(configured);
    const std::pair<std::string, double> candidates[] = {
        {name + "@3x.png", 3}, {name + "@2x.png", 2}, {name + ".png", 1}, {name, 1}};
    for (const auto& [file, scale] : candidates) {
        auto bytes = readFile(folder / file);
        if (!bytes) continue;
        auto decoded = decodePng(*bytes, scale);
        // A file that exists but does not decode is passed over, and the next candidate gets its
        // turn.
        if (!decoded) continue;
        // The decoded image is const, so the name is set on a copy, which duplicates the pixels
        // too.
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
    // An unusable point size falls back to 17, the same as the default argument.
    image->symbolPointSize_ = pointSize > 0 && std::isfinite(pointSize) ? pointSize : 17;
    image->symbolWeight_ = weight;
    image->renderingMode_ = ImageRenderingMode::alwaysTemplate;
    return image;
}

Size Image::size() const {
    if (isSymbol()) return {symbolPointSize_, symbolPointSize_};
    // Pixels divided by scale give points: 300 pixels at scale 3 are 100 points.
    return {pixelWidth_ / scale_, pixelHeight_ / scale_};
}

std::shared_ptr<const Image> Image::withRenderingMode(ImageRenderingMode mode) const {
    // Copies the whole image, pixels included, so the shared original keeps its mode.
    auto copy = std::make_shared<Image>(*this);
    copy->renderingMode_ = mode;
    return copy;
}

}  // namespace qor::platform::ui
