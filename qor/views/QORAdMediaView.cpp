/*
 * Gives a plain view the SDK's secondary background and rounded corners, and clips its content to
 * its bounds.
 */
#include "qor/views/QORAdMediaView.h"

#include "qor/platform/ui/Layer.h"
#include "qor/views/QORAdUIStyle.h"

namespace qor {

QORAdMediaView::QORAdMediaView(const platform::ui::Rect& frame) : View(frame) {
    setBackgroundColor(QORAdUIStyle::secondaryBackgroundColor());
    layer().setCornerRadius(QORAdUIStyle::imageCornerRadius);
    setClipsToBounds(true);
}

}  // namespace qor
