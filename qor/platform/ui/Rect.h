// Public: points, sizes and rectangles of the user interface.
#pragma once

#include <limits>
#include <ostream>

namespace qor::platform::ui {

// Points of the user interface, double precision, y growing downwards.
struct Point {
    double x = 0;
    double y = 0;

    bool operator==(const Point&) const = default;
    Point operator+(Point o) const { return {x + o.x, y + o.y}; }
    Point operator-(Point o) const { return {x - o.x, y - o.y}; }
    Point operator*(double s) const { return {x * s, y * s}; }
};

struct Size {
    double width = 0;
    double height = 0;

    bool operator==(const Size&) const = default;
};

// An origin and a size. A rectangle with a negative size is allowed and reads through its standardized form
// (minX/maxX and friends); the null rectangle is what an empty intersection gives.
struct Rect {
    Point origin;
    Size size;

    constexpr Rect() = default;
    constexpr Rect(Point o, Size s) : origin(o), size(s) {}
    constexpr Rect(double x, double y, double w, double h) : origin{x, y}, size{w, h} {}

    bool operator==(const Rect&) const = default;

    static Rect null() {
        const double inf = std::numeric_limits<double>::infinity();
        return {inf, inf, 0, 0};
    }
    static Rect zero() { return {}; }

    bool isNull() const;
    // Null, or without area.
    bool isEmpty() const { return isNull() || size.width == 0 || size.height == 0; }

    double minX() const { return size.width < 0 ? origin.x + size.width : origin.x; }
    double minY() const { return size.height < 0 ? origin.y + size.height : origin.y; }
    double maxX() const { return minX() + width(); }
    double maxY() const { return minY() + height(); }
    double midX() const { return minX() + width() / 2; }
    double midY() const { return minY() + height() / 2; }
    double width() const;
    double height() const;
    Point center() const { return {midX(), midY()}; }

    Rect standardized() const {
        if (isNull()) return *this;
        return {minX(), minY(), width(), height()};
    }
    // Half-open: the min edges are inside, the max edges are not.
    bool contains(Point p) const {
        if (isNull()) return false;
        return p.x >= minX() && p.x < maxX() && p.y >= minY() && p.y < maxY();
    }
    bool contains(const Rect& r) const {
        if (isNull() || r.isNull()) return false;
        return r.minX() >= minX() && r.maxX() <= maxX() && r.minY() >= minY() && r.maxY() <= maxY();
    }
    // The common part, or the null rectangle when the two do not overlap (touching edges give a zero-sized
    // rectangle, as overlapping along a line).
    Rect intersection(const Rect& r) const;
    bool intersects(const Rect& r) const {
        const Rect i = intersection(r);
        return !i.isNull();
    }
    Rect united(const Rect& r) const;
    Rect insetBy(double dx, double dy) const {
        if (isNull()) return *this;
        Rect s = standardized();
        s.origin.x += dx;
        s.origin.y += dy;
        s.size.width -= 2 * dx;
        s.size.height -= 2 * dy;
        if (s.size.width < 0 || s.size.height < 0) return null();
        return s;
    }
    Rect offsetBy(double dx, double dy) const {
        if (isNull()) return *this;
        return {origin.x + dx, origin.y + dy, size.width, size.height};
    }
};

inline std::ostream& operator<<(std::ostream& os, Point p) { return os << "(" << p.x << ", " << p.y << ")"; }
inline std::ostream& operator<<(std::ostream& os, Size s) { return os << "(" << s.width << " x " << s.height << ")"; }
inline std::ostream& operator<<(std::ostream& os, const Rect& r) {
    return os << "(" << r.origin.x << ", " << r.origin.y << "; " << r.size.width << " x " << r.size.height << ")";
}

}  // namespace qor::platform::ui
