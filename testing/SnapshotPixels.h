#pragma once

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>

#include "qor/platform/ui/Color.h"
#include "qor/platform/ui/Image.h"
#include "qor/platform/ui/Snapshot.h"
#include "qor/platform/ui/View.h"

namespace qor::testkit {

// The colour of a snapshot's pixel at `point`, in points of the view drawn at `scale`.
inline platform::ui::Color pixelAt(const platform::ui::Image& image, platform::ui::Point point, double scale) {
    const int x = std::clamp(static_cast<int>(std::floor(point.x * scale)), 0, image.pixelWidth() - 1);
    const int y = std::clamp(static_cast<int>(std::floor(point.y * scale)), 0, image.pixelHeight() - 1);
    const std::size_t i = (static_cast<std::size_t>(y) * static_cast<std::size_t>(image.pixelWidth()) +
                           static_cast<std::size_t>(x)) * 4;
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

}  // namespace qor::testkit
