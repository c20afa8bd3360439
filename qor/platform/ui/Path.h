// Internal: a recorded vector path.
#pragma once

#include <vector>

#include "qor/platform/ui/Rect.h"

namespace qor::platform::ui {

// A recorded vector path: shape layers keep one, snapshots draw it.
class Path {
public:
    enum class Kind { moveTo, lineTo, quadCurveTo, curveTo, close };
    struct Element {
        Kind kind = Kind::moveTo;
        Point points[3] = {};  // end point last; control points first
        bool operator==(const Element& o) const {
            return kind == o.kind && points[0] == o.points[0] && points[1] == o.points[1] && points[2] == o.points[2];
        }
    };

    Path() = default;
    static Path rect(const Rect& r);
    static Path roundedRect(const Rect& r, double cornerRadius);
    static Path ellipse(const Rect& r);

    Path& moveTo(Point p);
    Path& lineTo(Point p);
    Path& quadCurveTo(Point control, Point end);
    Path& curveTo(Point control1, Point control2, Point end);
    Path& close();
    // Appends an arc around `center` from `startAngle` to `endAngle` (radians, clockwise on screen when
    // `clockwise`), as cubic curves; starts with a line from the current point (a move when the path is empty).
    Path& addArc(Point center, double radius, double startAngle, double endAngle, bool clockwise);
    Path& addRect(const Rect& r);
    Path& addRoundedRect(const Rect& r, double cornerRadius);
    Path& addEllipse(const Rect& r);

    const std::vector<Element>& elements() const { return elements_; }
    bool isEmpty() const { return elements_.empty(); }
    // The box of every point, control points included; null for an empty path.
    Rect boundingBox() const;

    bool operator==(const Path&) const = default;

private:
    std::vector<Element> elements_;
};

}  // namespace qor::platform::ui
