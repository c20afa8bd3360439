// Internal: colour compositing and WCAG contrast for picture tests.
#pragma once

#include <algorithm>
#include <cmath>

#include "qor/platform/ui/Color.h"

namespace qor::testkit {

// `top` composited over an opaque `under`.
inline platform::ui::Color over(const platform::ui::Color& top, const platform::ui::Color& under) {
    const double a = std::clamp(top.alpha, 0.0, 1.0);
    return {top.red * a + under.red * (1 - a), top.green * a + under.green * (1 - a),
            top.blue * a + under.blue * (1 - a), 1};
}

// The WCAG contrast ratio of two opaque colours, from 1 (alike) to 21 (black on white). Text of 3 or more reads
// as large text does; below it a button's title looks greyed out.
inline double contrastRatio(const platform::ui::Color& a, const platform::ui::Color& b) {
    const auto luminance = [](const platform::ui::Color& c) {
        const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.red) + 0.7152 * channel(c.green) + 0.0722 * channel(c.blue);
    };
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

}  // namespace qor::testkit
