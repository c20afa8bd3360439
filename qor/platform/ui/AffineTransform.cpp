/*
 * Builds rotations, inverts transforms and maps rectangles to their bounding boxes.
 */
#include "qor/platform/ui/AffineTransform.h"

#include <cmath>

namespace qor::platform::ui {

// The bodies that need <cmath> live here, so a host including the geometry does not parse it.

AffineTransform AffineTransform::rotation(double radians) {
    const double cs = std::cos(radians), sn = std::sin(radians);
    return {cs, sn, -sn, cs, 0, 0};
}

bool AffineTransform::isInvertible() const { return determinant() != 0 && std::isfinite(determinant()); }

AffineTransform AffineTransform::inverted() const {
    const double det = determinant();
    // Callers that must tell a failed inversion from a real one need isInvertible(), since the
    // result here is just the input.
    if (det == 0 || !std::isfinite(det)) return *this;
    return {d / det, -b / det, -c / det, a / det, (c * ty - d * tx) / det, (b * tx - a * ty) / det};
}

Rect AffineTransform::apply(const Rect& r) const {
    if (r.isNull()) return r;
    // All four corners are needed because a rotation changes which are outermost: a 10 by 20
    // rectangle at the origin turned by 90° spans x -20 to 0 and y 0 to 10.
    const Point p[4] = {apply(Point{r.minX(), r.minY()}), apply(Point{r.maxX(), r.minY()}),
                        apply(Point{r.minX(), r.maxY()}), apply(Point{r.maxX(), r.maxY()})};
    double x0 = p[0].x, x1 = p[0].x, y0 = p[0].y, y1 = p[0].y;
    for (const Point& q : p) {
        x0 = std::fmin(x0, q.x);
        x1 = std::fmax(x1, q.x);
        y0 = std::fmin(y0, q.y);
        y1 = std::fmax(y1, q.y);
    }
    return {x0, y0, x1 - x0, y1 - y0};
}

}  // namespace qor::platform::ui
