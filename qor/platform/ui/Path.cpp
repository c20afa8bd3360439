/*
 * Builds a path as a list of elements, each with a kind and up to three points. The basic calls
 * append one element, and the shape methods are composed from them, with arcs and ellipses
 * approximated by cubic curves. The building calls return the path itself, so they can be chained.
 * Order matters, because each segment starts where the previous one ended.
 */
#include "qor/platform/ui/Path.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace qor::platform::ui {

Path Path::rect(const Rect& r) { return Path().addRect(r); }
Path Path::roundedRect(const Rect& r, double cornerRadius) { return Path().addRoundedRect(r, cornerRadius); }
Path Path::ellipse(const Rect& r) { return Path().addEllipse(r); }

Path& Path::moveTo(Point p) {
    elements_.push_back({Kind::moveTo, {p, {}, {}}});
    return *this;
}
Path& Path::lineTo(Point p) {
    // A line needs a starting point, so on an empty path the first one becomes a move.
    if (elements_.empty()) return moveTo(p);
    elements_.push_back({Kind::lineTo, {p, {}, {}}});
    return *this;
}
Path& Path::quadCurveTo(Point control, Point end) {
    elements_.push_back({Kind::quadCurveTo, {control, end, {}}});
    return *this;
}
Path& Path::curveTo(Point c1, Point c2, Point end) {
    elements_.push_back({Kind::curveTo, {c1, c2, end}});
    return *this;
}
Path& Path::close() {
    elements_.push_back({Kind::close, {}});
    return *this;
}

// Starts a new subpath if the path is empty or just closed, otherwise joins the arc with a
// straight line. Clockwise means growing angles.
Path& Path::addArc(Point center, double radius, double startAngle, double endAngle, bool clockwise) {
    // An angle that is not a number has no point on the circle.
    if (!std::isfinite(startAngle) || !std::isfinite(endAngle)) return *this;
    const auto at = [&](double a) { return Point{center.x + radius * std::cos(a), center.y + radius * std::sin(a)}; };
    if (elements_.empty() || elements_.back().kind == Kind::close) {
        moveTo(at(startAngle));
    } else {
        lineTo(at(startAngle));
    }
    double sweep = endAngle - startAngle;
    const double full = 2 * std::numbers::pi;
    // Turns beyond one full circle are folded away by remainder: adding one turn at a time would never end for
    // a sweep so large that a turn is below its precision.
    if (clockwise) {
        // Brings the sweep to the requested direction: from 0 to -pi/2 clockwise becomes 3*pi/2.
        // Sweeps beyond a full turn are cut to one.
        if (sweep < 0) sweep = std::fmod(sweep, full);
        if (sweep < 0) sweep += full;
        sweep = std::fmin(sweep, full);
    } else {
        if (sweep > 0) sweep = std::fmod(sweep, full);
        if (sweep > 0) sweep -= full;
        sweep = std::fmax(sweep, -full);
    }
    // One curve covers at most a quarter turn. The small subtraction keeps rounding from adding a
    // curve, and the minimum of one avoids dividing by zero.
    const int segments = std::max(1, static_cast<int>(std::ceil(std::fabs(sweep) / (std::numbers::pi / 2) - 1e-9)));
    const double step = sweep / segments;
    // Handle length for a radius of one, about 0.5523 for a quarter turn. It is negative for a
    // negative step, which turns the handles round for counterclockwise arcs.
    const double k = 4.0 / 3.0 * std::tan(step / 4);
    double a = startAngle;
    for (int i = 0; i < segments; ++i) {
        const double b = a + step;
        const Point p0 = at(a), p3 = at(b);
        const Point c1{p0.x - k * radius * std::sin(a), p0.y + k * radius * std::cos(a)};
        const Point c2{p3.x + k * radius * std::sin(b), p3.y - k * radius * std::cos(b)};
        curveTo(c1, c2, p3);
        a = b;
    }
    return *this;
}

Path& Path::addRect(const Rect& r0) {
    const Rect r = r0.standardized();
    moveTo({r.minX(), r.minY()});
    lineTo({r.maxX(), r.minY()});
    lineTo({r.maxX(), r.maxY()});
    lineTo({r.minX(), r.maxY()});
    return close();
}

Path& Path::addRoundedRect(const Rect& r0, double cornerRadius) {
    const Rect r = r0.standardized();
    // Corners can't overlap: a 100 by 20 rectangle limits a radius of 15 to 10.
    const double rad = std::clamp(cornerRadius, 0.0, std::fmin(r.width(), r.height()) / 2);
    // Written as a negation so that a radius that is not a number also gives a plain rectangle.
    if (!(rad > 0)) return addRect(r);
    const double pi = std::numbers::pi;
    moveTo({r.minX() + rad, r.minY()});
    lineTo({r.maxX() - rad, r.minY()});
    addArc({r.maxX() - rad, r.minY() + rad}, rad, -pi / 2, 0, true);
    lineTo({r.maxX(), r.maxY() - rad});
    addArc({r.maxX() - rad, r.maxY() - rad}, rad, 0, pi / 2, true);
    lineTo({r.minX() + rad, r.maxY()});
    addArc({r.minX() + rad, r.maxY() - rad}, rad, pi / 2, pi, true);
    lineTo({r.minX(), r.minY() + rad});
    addArc({r.minX() + rad, r.minY() + rad}, rad, pi, 3 * pi / 2, true);
    return close();
}

Path& Path::addEllipse(const Rect& r0) {
    const Rect r = r0.standardized();
    // The same quarter-turn handle length as in addArc, scaled separately for each axis.
    const double kx = r.width() / 2 * 0.5522847498, ky = r.height() / 2 * 0.5522847498;
    const double cx = r.midX(), cy = r.midY();
    moveTo({r.maxX(), cy});
    curveTo({r.maxX(), cy + ky}, {cx + kx, r.maxY()}, {cx, r.maxY()});
    curveTo({cx - kx, r.maxY()}, {r.minX(), cy + ky}, {r.minX(), cy});
    curveTo({r.minX(), cy - ky}, {cx - kx, r.minY()}, {cx, r.minY()});
    curveTo({cx + kx, r.minY()}, {r.maxX(), cy - ky}, {r.maxX(), cy});
    return close();
}

Rect Path::boundingBox() const {
    Rect box = Rect::null();
    for (const Element& e : elements_) {
        // Counts only the points a kind uses; the unused ones are zero and would pull the origin
        // into the box. Control points are included, so the box can be larger than the curve. An
        // empty path gives the null rectangle.
        const int n = e.kind == Kind::close ? 0 : e.kind == Kind::curveTo ? 3 : e.kind == Kind::quadCurveTo ? 2 : 1;
        for (int i = 0; i < n; ++i) box = box.united(Rect{e.points[i], Size{0, 0}});
    }
    return box;
}

}  // namespace qor::platform::ui
