// qor-make-creatives: draws the creatives the demo and qor-ad-service show, with the SDK's own drawing (views
// snapshotted through cairo and Pango, products as colour emoji), so nothing is downloaded and every picture can
// be made again. Run by testing/creatives/make-creatives.sh, which encodes the clips' frames.
// Usage: qor-make-creatives pictures <folder> [png] writes the pictures and app icons (JPEG, or PNG to look at)
//        qor-make-creatives frames <clip> <fps>    writes the clip's raw RGBA frames to standard output
//        qor-make-creatives clips                  lists the clips: name, width, height, seconds
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "qor/platform/image/Bitmap.h"
#include "qor/platform/ui/Color.h"
#include "qor/platform/ui/Font.h"
#include "qor/platform/ui/Image.h"
#include "qor/platform/ui/Label.h"
#include "qor/platform/ui/Layer.h"
#include "qor/platform/ui/Snapshot.h"
#include "qor/platform/ui/View.h"
#include "testing/Creatives.h"
#include "testing/ImageFixtures.h"

namespace fs = std::filesystem;
using namespace qor::platform::ui;
using qor::platform::image::Bitmap;

namespace {

using qor::testkit::CreativeBrand;
using Brand = CreativeBrand;

const Brand& brand(std::string_view key) {
    for (const auto& b : qor::testkit::creativeBrands()) {
        if (key == b.key) return b;
    }
    return qor::testkit::creativeBrands().front();
}

std::shared_ptr<View> gradientBackground(const Rect& frame, std::uint32_t from, std::uint32_t to, double turn) {
    auto view = View::make(frame);
    auto gradient = std::make_shared<GradientLayer>();
    gradient->setFrame({0, 0, frame.size.width, frame.size.height});
    gradient->setColors({Color::hex(from), Color::hex(to)});
    gradient->setStartPoint({0.5 - 0.5 * std::cos(turn), 0.5 - 0.5 * std::sin(turn)});
    gradient->setEndPoint({0.5 + 0.5 * std::cos(turn), 0.5 + 0.5 * std::sin(turn)});
    view->layer().addSublayer(gradient);
    view->setClipsToBounds(true);
    return view;
}

std::shared_ptr<Label> label(const std::string& text, double size, Font::Weight weight, const Color& color,
                             const Rect& frame, TextAlignment alignment = TextAlignment::left) {
    auto l = std::make_shared<Label>(frame);
    l->setText(text);
    l->setFont(Font::system(size, weight));
    l->setTextColor(color);
    l->setTextAlignment(alignment);
    l->setNumberOfLines(2);
    l->setShadowColor(Color::rgb(0, 0, 0, 0.25));
    l->setShadowOffset({0, size / 16});
    return l;
}

// A soft disc of light behind the product, as a studio shot has.
std::shared_ptr<View> halo(Point centre, double radius, const Color& color) {
    auto view = View::make(Rect{centre.x - radius, centre.y - radius, radius * 2, radius * 2});
    auto glow = std::make_shared<GradientLayer>();
    glow->setType(GradientType::radial);
    glow->setFrame({0, 0, radius * 2, radius * 2});
    glow->setColors({color, Color::rgb(color.red, color.green, color.blue, 0)});
    glow->setStartPoint({0.5, 0.5});
    glow->setEndPoint({1, 0.5});
    view->layer().addSublayer(glow);
    return view;
}

std::shared_ptr<Label> emoji(const char* text, Point centre, double size) {
    auto l = std::make_shared<Label>(Rect{centre.x - size * 0.75, centre.y - size * 0.75, size * 1.5, size * 1.5});
    l->setText(text);
    l->setFont(Font::system(size));
    l->setTextAlignment(TextAlignment::center);
    return l;
}

std::shared_ptr<View> pill(const std::string& text, const Rect& frame, const Color& fill, const Color& ink) {
    auto view = View::make(frame);
    view->setBackgroundColor(fill);
    view->layer().setCornerRadius(frame.size.height / 2);
    view->addSubview(label(text, frame.size.height * 0.42, Font::Weight::semibold, ink,
                           {0, frame.size.height * 0.2, frame.size.width, frame.size.height * 0.6},
                           TextAlignment::center));
    return view;
}

// Where an ad's parts go: the product on one side (or above, in a tall picture), the words on the other.
struct Scene {
    double t = 1;  // 0 at a clip's start, 1 once everything has come in
    // A picture for a template that draws the ad's own title, description and button beside or over it carries
    // none of its own: only the product on the brand's colours.
    bool words = true;
    // A splash picture leaves the bottom third to the splash's own notice, button and swipe zone.
    bool freeBottomThird = false;
    // A clip leaves its call to action to the player's panel, which covers the lower third in some views.
    bool action = true;
};

double ease(double x) {
    x = std::clamp(x, 0.0, 1.0);
    return x * x * (3 - 2 * x);
}

std::shared_ptr<View> adPicture(const Brand& b, double width, double height, Scene scene) {
    const double t = scene.t;
    auto root = gradientBackground({0, 0, width, height}, b.from, b.to, 0.6 + 0.5 * t);
    const bool tall = height >= width * 0.9;
    const double unit = std::min(width, height);
    const Color white = Color::white();
    const Color accent = Color::hex(b.accent);
    if (tall) {
        // The words from the bottom up, the product in the room above them.
        // A full-screen picture keeps its words above the bottom third, where ads put their own cards.
        const double subTop = scene.freeBottomThird  ? height * 0.58 - unit * 0.08
                              : height > width * 1.5 ? height * 0.66
                                                     : height - unit * 0.17;
        const double headlineTop = subTop - unit * 0.2;
        const double nameTop = headlineTop - unit * 0.09;
        // Without words the product takes the middle of the picture.
        const double shotSize = scene.words ? std::min(unit * 0.46, nameTop * 0.6) : unit * 0.5;
        const Point shot{width / 2, scene.words ? nameTop * 0.48 : height * 0.45};
        root->addSubview(halo(shot, shotSize * 1.2, Color::rgb(1, 1, 1, 0.35)));
        auto product = emoji(b.product, {shot.x - unit * 0.04 * (1 - ease(t)), shot.y}, shotSize);
        product->setAlpha(ease(t * 2));
        root->addSubview(product);
        root->addSubview(emoji(b.prop, {shot.x + shotSize * 0.7, shot.y + shotSize * 0.45}, shotSize * 0.35));
        if (!scene.words) return root;
        const double inset = unit * 0.08;
        root->addSubview(label(b.name, unit * 0.06, Font::Weight::semibold, accent,
                               {inset, nameTop, width - inset * 2, unit * 0.09}, TextAlignment::center));
        root->addSubview(label(b.headline, unit * 0.075, Font::Weight::bold, white,
                               {inset, headlineTop, width - inset * 2, unit * 0.2}, TextAlignment::center));
        root->addSubview(label(b.subline, unit * 0.045, Font::Weight::regular, white,
                               {inset, subTop, width - inset * 2, unit * 0.08}, TextAlignment::center));
        return root;
    }
    const double wide = width / height;
    const Point shot{width * (wide > 3 ? 0.12 : 0.72), height * 0.5};
    const double shotSize = wide > 3 ? height * 0.62 : unit * 0.5;
    root->addSubview(halo(shot, shotSize * 1.05, Color::rgb(1, 1, 1, 0.3)));
    auto product = emoji(b.product, {shot.x + width * 0.06 * (1 - ease(t)), shot.y}, shotSize);
    product->setAlpha(ease(t * 1.6));
    product->setTransform(AffineTransform::scale(0.8 + 0.2 * ease(t), 0.8 + 0.2 * ease(t)));
    root->addSubview(product);
    if (wide <= 3)
        root->addSubview(emoji(b.prop, {shot.x + shotSize * 0.55, shot.y + shotSize * 0.38}, shotSize * 0.36));
    const double left = wide > 3 ? height * 1.2 : unit * 0.09;
    const double textWidth = wide > 3 ? width - left - height * 0.3 : width * 0.5;
    const double words = ease(t * 1.4 - 0.2);
    // A 16:9 picture or clip keeps its words between a player's top controls (the upper fifth) and the texts'
    // panel the views lay over its lower part.
    const bool band = wide >= 1.5 && wide <= 3;
    const double nameTop = wide > 3 ? 0.12 : band ? 0.21 : 0.16;
    auto name = label(b.name, unit * (wide > 3 ? 0.2 : 0.065), Font::Weight::semibold, accent,
                      {left, height * nameTop, textWidth, unit * (wide > 3 ? 0.3 : 0.1)});
    // A picture not much wider than high has half its width for the words: smaller words keep them whole.
    const double headlineSize = wide > 3 ? 0.28 : (wide < 1.5 ? 0.085 : 0.1);
    auto headline = label(b.headline, unit * headlineSize, Font::Weight::bold, white,
                          {left, height * (wide > 3 ? 0.42 : 0.27), textWidth, unit * (wide > 3 ? 0.4 : 0.3)});
    name->setAlpha(words);
    headline->setAlpha(words);
    if (!scene.words) return root;
    root->addSubview(name);
    root->addSubview(headline);
    if (wide <= 3) {
        const bool narrow = wide < 1.5;
        auto sub = label(b.subline, unit * (narrow ? 0.045 : 0.055), Font::Weight::regular, white,
                         {left, height * (band ? 0.51 : 0.6), textWidth, unit * (narrow ? 0.14 : 0.09)});
        sub->setAlpha(words);
        root->addSubview(sub);
        if (!scene.action) return root;
        auto action = pill(b.action, {left, height * (band ? 0.615 : 0.74), unit * 0.42, unit * (band ? 0.11 : 0.12)},
                           white, Color::hex(b.from));
        action->setAlpha(ease(t * 1.4 - 0.5));
        root->addSubview(action);
    }
    return root;
}

std::shared_ptr<View> appIcon(const Brand& b, double side) {
    auto root = gradientBackground({0, 0, side, side}, b.to, b.from, 1.1);
    root->addSubview(halo({side / 2, side * 0.45}, side * 0.45, Color::rgb(1, 1, 1, 0.3)));
    root->addSubview(emoji(b.product, {side / 2, side / 2}, side * 0.52));
    return root;
}

Bitmap draw(const View& view) {
    const auto image = Snapshot::image(view, {.scale = 1, .background = Color::white()});
    Bitmap bitmap = Bitmap::ofSize(image->pixelWidth(), image->pixelHeight());
    bitmap.pixels = image->rgba();
    return bitmap;
}

bool writeFile(const fs::path& file, const std::vector<std::uint8_t>& bytes) {
    fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out.flush());
}

// The pictures: each brand in the formats' shapes, and its app icon.
struct PictureShape {
    const char* suffix;
    int width, height;
    Scene scene;
};

const PictureShape kShapes[] = {
    {"landscape", 1080, 607},                             // 16:9: interstitials, native covers, video posters
    {"portrait", 1080, 1920, {.freeBottomThird = true}},  // 9:16: splash
    {"poster", 720, 1280},                                // posters and feed cards
    {"square", 800, 800},                                 // native cards
    {"banner", 1080, 607, {.words = false}},              // banners: the banner draws the words and the button
    {"banner-tall", 1080, 1920, {.words = false}},        // the same beside a tall card's texts (300 x 250)
    {"companion", 600, 500},                              // 6:5: a video's companion, in its 300 x 250 slot
};

// The clips: a brand, its shape and length.
struct Clip {
    const char* name;
    const char* brand;
    int width, height;
    int seconds;
};

const Clip kClips[] = {
    {"ad-coffee-8s", "coffee", 640, 360, 8},
    {"ad-running-8s", "running", 640, 360, 8},
    {"ad-game-8s", "game", 640, 360, 8},
    {"ad-grocery-8s", "grocery", 640, 360, 8},
    // Full-screen: rewarded video, video splash, the immersive pager.
    {"ad-coffee-tall-8s", "coffee", 1080, 1920, 8},
    {"ad-running-tall-8s", "running", 1080, 1920, 8},
    {"ad-game-tall-8s", "game", 1080, 1920, 8},
};

// JPEG as ads serve them, or PNG to look at.
int pictures(const fs::path& folder, bool png) {
    const auto encode = [png](const Bitmap& bitmap) {
        return png ? qor::testkit::ImageFixtures::png(bitmap)
                   : qor::testkit::ImageFixtures::jpeg(bitmap, {.quality = 88});
    };
    const std::string extension = png ? ".png" : ".jpg";
    for (const auto& b : qor::testkit::creativeBrands()) {
        for (const auto& shape : kShapes) {
            const auto file = folder / (std::string(b.key) + "-" + shape.suffix + extension);
            if (!writeFile(file, encode(draw(*adPicture(b, shape.width, shape.height, shape.scene))))) return 1;
        }
        if (!writeFile(folder / (std::string(b.key) + "-icon" + extension), encode(draw(*appIcon(b, 256))))) return 1;
    }
    return 0;
}

int frames(std::string_view name, int fps) {
    for (const auto& clip : kClips) {
        if (name != clip.name) continue;
        const int count = clip.seconds * fps;
        for (int i = 0; i < count; ++i) {
            // Comes in over the first three seconds, then drifts slowly so that every frame differs.
            const double t = std::min(1.0, i / (3.0 * fps)) + 0.02 * std::sin(i * 0.15);
            const auto bitmap =
                draw(*adPicture(brand(clip.brand), clip.width, clip.height, Scene{.t = t, .action = false}));
            if (std::fwrite(bitmap.pixels.data(), 1, bitmap.pixels.size(), stdout) != bitmap.pixels.size()) return 1;
        }
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    std::fprintf(stderr, "qor-make-creatives: no clip %.*s\n", static_cast<int>(name.size()), name.data());
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    if ((args.size() == 2 || (args.size() == 3 && args[2] == "png")) && args[0] == "pictures") {
        return pictures(fs::path(args[1]), args.size() == 3);
    }
    if (args.size() == 3 && args[0] == "frames") return frames(args[1], std::stoi(std::string(args[2])));
    if (args.size() == 1 && args[0] == "clips") {
        for (const auto& clip : kClips) std::printf("%s %d %d %d\n", clip.name, clip.width, clip.height, clip.seconds);
        return 0;
    }
    std::fprintf(stderr, "usage: qor-make-creatives pictures <folder> [png] | frames <clip> <fps> | clips\n");
    return 2;
}
