// Public: one visibility sample of an ad view and what takes it.
#pragma once

namespace qor {

// One visibility sample of an ad view.
struct QORVisibilitySnapshot {
    // The view exists, is in a window, is not hidden, is opaque enough and has a size.
    bool isEligible = false;
    // Share of the view's own area inside its window, 0 to 1.
    double visibleRatio = 0;

    bool operator==(const QORVisibilitySnapshot&) const = default;
};

// Takes one visibility sample.
class QORVisibilityCalculating {
public:
    virtual ~QORVisibilityCalculating() = default;
    virtual QORVisibilitySnapshot snapshot() = 0;
};

}  // namespace qor
