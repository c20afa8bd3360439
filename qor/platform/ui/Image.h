// Public: a picture or a named system symbol.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "qor/platform/ui/Color.h"
#include "qor/platform/ui/Font.h"
#include "qor/platform/ui/Rect.h"

namespace qor::platform::image {
struct Bitmap;
}

namespace qor::platform::ui {

enum class ImageRenderingMode { automatic, alwaysOriginal, alwaysTemplate };

// A picture: pixels (straight RGBA, 8 bits a channel, rows top to bottom) with a scale that turns pixels into
// points, or a named system symbol that is only recorded (its size is its point size square). Images are
// immutable and shared.
class Image {
    struct Key {};

public:
    Image(Key, int pixelWidth, int pixelHeight, double scale, std::vector<std::uint8_t> rgba);

    static std::shared_ptr<const Image> fromPixels(int pixelWidth, int pixelHeight, std::vector<std::uint8_t> rgba,
                                                   double scale = 1);
    // A decoded picture (its straight RGBA is what images keep); none for an invalid bitmap.
    static std::shared_ptr<const Image> fromBitmap(image::Bitmap bitmap, double scale = 1);
    // A picture of one colour.
    static std::shared_ptr<const Image> filled(Size points, const Color& color, double scale = 1);
    // A PNG in memory; none when the bytes are not a whole, readable PNG.
    static std::shared_ptr<const Image> decodePng(const std::vector<std::uint8_t>& bytes, double scale = 1);
    // From the bundle folder: "<name>@3x.png", "<name>@2x.png", "<name>.png" or the name as given, first found;
    // the suffix sets the scale.
    static std::shared_ptr<const Image> named(const std::string& name);
    static std::shared_ptr<const Image> systemSymbol(const std::string& name, double pointSize = 17,
                                                     Font::Weight weight = Font::Weight::regular);

    // Where named images come from (the host's resource folder); empty: the working directory.
    static void setBundleFolder(std::string folder);
    static std::string bundleFolder();

    Size size() const;
    int pixelWidth() const { return pixelWidth_; }
    int pixelHeight() const { return pixelHeight_; }
    double scale() const { return scale_; }
    const std::vector<std::uint8_t>& rgba() const { return rgba_; }
    bool hasPixels() const { return !rgba_.empty(); }
    const std::string& name() const { return name_; }
    const std::string& symbolName() const { return symbolName_; }
    bool isSymbol() const { return !symbolName_.empty(); }
    double symbolPointSize() const { return symbolPointSize_; }
    Font::Weight symbolWeight() const { return symbolWeight_; }
    ImageRenderingMode renderingMode() const { return renderingMode_; }
    std::shared_ptr<const Image> withRenderingMode(ImageRenderingMode mode) const;

private:
    int pixelWidth_ = 0;
    int pixelHeight_ = 0;
    double scale_ = 1;
    std::vector<std::uint8_t> rgba_;
    std::string name_;
    std::string symbolName_;
    double symbolPointSize_ = 0;
    Font::Weight symbolWeight_ = Font::Weight::regular;
    ImageRenderingMode renderingMode_ = ImageRenderingMode::automatic;
};

}  // namespace qor::platform::ui
