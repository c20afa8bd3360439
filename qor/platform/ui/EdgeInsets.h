// Public: distances inwards from each edge of a rectangle.
#pragma once

#include "qor/platform/ui/Rect.h"

namespace qor::platform::ui {

// Distances inwards from each edge of a rectangle; negative values grow it.
struct EdgeInsets {
    double top = 0;
    double left = 0;
    double bottom = 0;
    double right = 0;

    bool operator==(const EdgeInsets&) const = default;

    static EdgeInsets all(double v) { return {.top = v, .left = v, .bottom = v, .right = v}; }
    double horizontal() const { return left + right; }
    double vertical() const { return top + bottom; }

    // The rectangle shrunk by the insets; a size that would turn negative is zero.
    Rect inset(const Rect& r) const {
        if (r.isNull()) return r;
        Rect s = r.standardized();
        s.origin.x += left;
        s.origin.y += top;
        s.size.width = s.size.width - left - right;
        s.size.height = s.size.height - top - bottom;
        if (s.size.width < 0) s.size.width = 0;
        if (s.size.height < 0) s.size.height = 0;
        return s;
    }
};

}  // namespace qor::platform::ui
