/*
 * Converts a touch's stored window points into a view's coordinates on request; a null view gets
 * them back unconverted.
 */
#include "qor/platform/ui/Touch.h"

#include "qor/platform/ui/View.h"

namespace qor::platform::ui {

Point Touch::location(const View* view) const { return view ? view->convertPointFrom(location_, nullptr) : location_; }

Point Touch::previousLocation(const View* view) const {
    return view ? view->convertPointFrom(previous_, nullptr) : previous_;
}

}  // namespace qor::platform::ui
