/*
 * Gives a guide's rectangle in its owning view's coordinates, from the engine where it has a
 * solution, and a name for log lines.
 */
#include "qor/platform/ui/LayoutGuide.h"

#include "qor/platform/ui/LayoutEngine.h"
#include "qor/platform/ui/View.h"

namespace qor::platform::ui {

LayoutGuide::~LayoutGuide() { detachConstraints(); }

Rect LayoutGuide::layoutFrame() const {
    if (!owningView_) return {};
    if (auto* engine = owningView_->rootView()->engine()) {
        if (auto solved = engine->solvedRect(*this)) {
            // Solved rectangles use root coordinates: x 130 in an owner at 100 becomes 30.
            const Point origin = engine->engineOrigin(*owningView_);
            return {solved->origin - origin, solved->size};
        }
    }
    // Before any solution exists, the insets alone still give the safe area; other guides report
    // an empty rectangle.
    if (safeArea_) return owningView_->safeAreaInsets().inset(owningView_->bounds());
    return {};
}

std::string LayoutGuide::layoutName() const {
    const std::string owner = owningView_ ? owningView_->layoutName() : std::string("(no view)");
    if (safeArea_) return owner + ".safeArea";
    return owner + ".guide" + (identifier_.empty() ? std::string() : "('" + identifier_ + "')");
}

}  // namespace qor::platform::ui
