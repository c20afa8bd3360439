// Internal: what a snapshot drew, read back from its pixels.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "qor/platform/ui/Color.h"
#include "qor/platform/ui/Image.h"
#include "qor/platform/ui/Label.h"
#include "qor/platform/ui/Snapshot.h"
#include "qor/platform/ui/View.h"
#include "testing/ColourContrast.h"

// What a snapshot drew, read back from its pixels: a pixel's colour, what shows through a cover, how well a text
// stands out from what lies under it.

namespace qor::testkit {

// The colour of a snapshot's pixel at `point`, in points of the view drawn at `scale`.
inline platform::ui::Color pixelAt(const platform::ui::Image& image, platform::ui::Point point, double scale) {
    const int x = std::clamp(static_cast<int>(std::floor(point.x * scale)), 0, image.pixelWidth() - 1);
    const int y = std::clamp(static_cast<int>(std::floor(point.y * scale)), 0, image.pixelHeight() - 1);
    const std::size_t i =
        (static_cast<std::size_t>(y) * static_cast<std::size_t>(image.pixelWidth()) + static_cast<std::size_t>(x)) * 4;
    const auto& p = image.rgba();
    return {p[i] / 255.0, p[i + 1] / 255.0, p[i + 2] / 255.0, p[i + 3] / 255.0};
}

// How much of what lies under `cover` shows through it: `root` is drawn twice, `paintUnder` painting black under
// the cover the first time and white the second, and the answer is the largest change of a colour channel (0 to
// 255) among the pixels inside the cover's frame inset by `inset` points (its rounded corners left out). An opaque
// cover answers 0, whatever its texts draw, for they draw alike both times.
inline int showThrough(const platform::ui::View& root, const platform::ui::View& cover,
                       const std::function<void(const platform::ui::Color&)>& paintUnder, double inset) {
    using platform::ui::Snapshot;
    const double scale = 1;
    paintUnder(platform::ui::Color::black());
    const auto dark = Snapshot::image(root, Snapshot::Options{.scale = scale, .background = std::nullopt});
    paintUnder(platform::ui::Color::white());
    const auto light = Snapshot::image(root, Snapshot::Options{.scale = scale, .background = std::nullopt});
    if (!dark || !light) return 255;
    const platform::ui::Rect r = cover.convertRectTo(cover.bounds(), &root).insetBy(inset, inset);
    int worst = 0;
    for (double y = r.minY(); y < r.maxY(); y += 1) {
        for (double x = r.minX(); x < r.maxX(); x += 1) {
            const auto a = pixelAt(*dark, {x, y}, scale), b = pixelAt(*light, {x, y}, scale);
            for (const double d : {a.red - b.red, a.green - b.green, a.blue - b.blue}) {
                worst = std::max(worst, static_cast<int>(std::lround(std::fabs(d) * 255)));
            }
        }
    }
    return worst;
}

// How well a drawn text or symbol stands out from what is drawn under it, read from pixels: `root` is drawn once
// with `part` hidden (what lies under it) and once with it shown. Pixels inside the part's frame that changed are
// its ink. The frame is cut into squares as wide as it is high (about one character each); each square's best
// ink pixel against the same pixel underneath is its contrast, and the answer is the worst square's, so a text
// half over a dark picture and half over a white one answers for its white half. 21 when nothing was drawn.
struct DrawnContrast {
    double worst = 21;
    std::size_t inkPixels = 0;
};

// What `root` draws under `part`'s ink and with it, in that order.
struct DrawnPair {
    std::shared_ptr<const platform::ui::Image> under, drawn;
};

inline DrawnContrast drawnContrast(const platform::ui::View& root, const platform::ui::View& part,
                                   const DrawnPair& pair, double scale);

inline DrawnContrast drawnContrast(const platform::ui::View& root, platform::ui::View& part, double scale = 3) {
    using platform::ui::Color;
    using platform::ui::Snapshot;
    const bool wasHidden = part.isHidden();
    part.setHidden(true);
    DrawnPair pair;
    pair.under = Snapshot::image(root, {scale, Color::white()});
    part.setHidden(false);
    pair.drawn = Snapshot::image(root, {scale, Color::white()});
    part.setHidden(wasHidden);
    return drawnContrast(root, part, pair, scale);
}

// The same for a label that draws a background of its own (a tag): its text against that background, read
// with the text taken away instead of the whole label.
inline DrawnContrast drawnTextContrast(const platform::ui::View& root, platform::ui::Label& label, double scale = 3) {
    using platform::ui::Color;
    using platform::ui::Snapshot;
    const std::string text = label.text();
    label.setText(std::string());
    DrawnPair pair;
    pair.under = Snapshot::image(root, {scale, Color::white()});
    label.setText(text);
    pair.drawn = Snapshot::image(root, {scale, Color::white()});
    return drawnContrast(root, label, pair, scale);
}

inline DrawnContrast drawnContrast(const platform::ui::View& root, const platform::ui::View& part,
                                   const DrawnPair& pair, double scale) {
    using platform::ui::Color;
    const auto& under = pair.under;
    const auto& drawn = pair.drawn;
    DrawnContrast result;
    if (!under || !drawn || under->pixelWidth() != drawn->pixelWidth()) return result;
    const int w = drawn->pixelWidth(), h = drawn->pixelHeight();
    const platform::ui::Rect frame = part.convertRectTo(part.bounds(), &root);
    const int x0 = std::clamp(static_cast<int>(std::floor(frame.minX() * scale)), 0, w);
    const int x1 = std::clamp(static_cast<int>(std::ceil(frame.maxX() * scale)), 0, w);
    const int y0 = std::clamp(static_cast<int>(std::floor(frame.minY() * scale)), 0, h);
    const int y1 = std::clamp(static_cast<int>(std::ceil(frame.maxY() * scale)), 0, h);
    const int side = std::max(1, y1 - y0);
    const auto colour = [w](const platform::ui::Image& img, int x, int y) {
        const std::size_t i =
            (static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x)) * 4;
        const auto& p = img.rgba();
        return Color::rgb(p[i] / 255.0, p[i + 1] / 255.0, p[i + 2] / 255.0);
    };
    for (int step = x0; step < x1; step += side) {
        // The last square ends at the frame's end, overlapping the one before: no sliver of a square.
        const int sx = std::max(x0, std::min(step, x1 - side));
        double best = 0;
        std::size_t ink = 0;
        for (int y = y0; y < y1; ++y) {
            for (int x = sx; x < std::min(sx + side, x1); ++x) {
                const Color a = colour(*drawn, x, y), b = colour(*under, x, y);
                if (std::abs(a.red - b.red) + std::abs(a.green - b.green) + std::abs(a.blue - b.blue) < 3 / 255.0) {
                    continue;
                }
                ++ink;
                best = std::max(best, contrastRatio(a, b));
            }
        }
        // A square with a stray pixel or two of a neighbour's ink says nothing about this part.
        if (ink < 6) continue;
        result.inkPixels += ink;
        result.worst = std::min(result.worst, best);
    }
    return result;
}

}  // namespace qor::testkit
