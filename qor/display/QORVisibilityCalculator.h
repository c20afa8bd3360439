// Internal: measures how much of one ad view lies inside its window.
#pragma once

#include <memory>

#include "qor/display/QORVisibilitySnapshot.h"

namespace qor {

namespace platform::ui {
class View;
}

// Measures how much of one ad view lies inside its window. Only the window's bounds clip: ancestors count only
// through their hidden flag and alpha, and covering siblings are not looked at. Never keeps the view alive.
class QORVisibilityCalculator final : public QORVisibilityCalculating {
public:
    // `minimumAlpha`: the opacity the view and every ancestor must exceed.
    QORVisibilityCalculator(std::weak_ptr<platform::ui::View> view, double minimumAlpha);

    // Computed on the main thread; a caller elsewhere waits for it.
    QORVisibilitySnapshot snapshot() override;

    double minimumAlpha() const { return minimumAlpha_; }

private:
    std::weak_ptr<platform::ui::View> view_;
    double minimumAlpha_;
};

}  // namespace qor
