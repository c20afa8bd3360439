/*
 * Rectangle arithmetic on the min and max edges and absolute sizes, so intersection and union
 * treat a negative size like its standardized form.
 */
#include "qor/platform/ui/Rect.h"

#include <cmath>

namespace qor::platform::ui {

// The bodies that need <cmath> live here, so a host including the geometry does not parse it.

bool Rect::isNull() const { return std::isinf(origin.x) || std::isinf(origin.y); }

double Rect::width() const { return std::fabs(size.width); }
double Rect::height() const { return std::fabs(size.height); }

Rect Rect::intersection(const Rect& r) const {
    if (isNull() || r.isNull()) return null();
    const double x0 = std::fmax(minX(), r.minX());
    const double y0 = std::fmax(minY(), r.minY());
    const double x1 = std::fmin(maxX(), r.maxX());
    const double y1 = std::fmin(maxY(), r.maxY());
    // Strict, so two rectangles sharing the edge x = 10 give a width of 10 - 10 = 0 rather than
    // null.
    if (x1 < x0 || y1 < y0) return null();
    return {x0, y0, x1 - x0, y1 - y0};
}

Rect Rect::united(const Rect& r) const {
    // The null rectangle adds nothing; its infinite maxX would otherwise make the union infinitely
    // wide.
    if (isNull()) return r.standardized();
    if (r.isNull()) return standardized();
    const double x0 = std::fmin(minX(), r.minX());
    const double y0 = std::fmin(minY(), r.minY());
    return {x0, y0, std::fmax(maxX(), r.maxX()) - x0, std::fmax(maxY(), r.maxY()) - y0};
}

}  // namespace qor::platform::ui
